#pragma once
// The list of stories in the stories tab: one StoryListItem per filtered story, the selected story
// highlighted. A row the user clicks selects its story in the view model; a selection the view
// model makes (playback moving on, a reload) moves the highlight. Rows are rebuilt when the list is.

#include <QListWidget>

namespace Quelvan::Controls {
class StoryListItem;
}

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Stories {

class StoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit StoryListBox(ViewModels::MainViewModel &vm, QWidget *parent = nullptr);

    StoryListItem *Row(int index) const;
    int SelectedIndex() const;

private:
    void rebuild();
    void showSelection();

    ViewModels::MainViewModel &m_vm;
    bool m_applying = false;
};

} // namespace Quelvan::Controls::Stories
