/*
 * Fills the list with one widget row per filtered story and keeps the highlight in step with the
 * view model's selected story. Control runs both ways: a PropertyChanged name leads to rebuild or
 * showSelection, while currentRowChanged writes the picked row into the view model. The m_applying
 * flag separates the two, being set while the code itself changes the list.
 */
#include "client/ui/stories/StoryListBox.h"

#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/viewmodels/stories/StoryListItem.h"

namespace Quelvan::Controls::Stories {

StoryListBox::StoryListBox(ViewModels::MainViewModel &vm, QWidget *parent) : QListWidget(parent), m_vm(vm)
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The rows draw their own hover and selected fill.
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: 0; outline: 0; }"
                                 "QListWidget::item, QListWidget::item:selected, QListWidget::item:hover "
                                 "{ background: transparent; border: 0; padding: 0; }"));
    connect(&vm, &Corvanti::ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("FilteredStories"))
            rebuild();
        else if (name == QLatin1String("SelectedStory"))
            showSelection();
    });
    // Rows changed by rebuild or showSelection are ignored, as is -1, which means no current row.
    // After a pick the highlight is read back from the view model, so it ends on the story held
    // there.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_applying || row < 0)
            return;
        const auto rows = m_vm.FilteredStories();
        if (row < rows.size())
            m_vm.SetSelectedStory(rows.at(row));
        showSelection();
    });
    rebuild();
}

StoryListItem *StoryListBox::Row(int index) const
{
    QListWidgetItem *entry = item(index);
    return entry ? qobject_cast<StoryListItem *>(itemWidget(entry)) : nullptr;
}

int StoryListBox::SelectedIndex() const
{
    const auto *selected = m_vm.SelectedStory();
    for (int i = 0; i < count(); ++i)
        if (const StoryListItem *row = Row(i); row && selected && row->Story().Key() == selected->Key())
            return i;
    return -1;
}

void StoryListBox::rebuild()
{
    m_applying = true;
    clear();
    for (const auto &story : m_vm.FilteredStories()) {
        auto *entry = new QListWidgetItem(this);
        auto *row = new StoryListItem(story);
        // A widget set on an item does not size it, so the height must be given here; without it
        // the row would not get the widget's height.
        entry->setSizeHint(QSize(0, row->sizeHint().height()));
        setItemWidget(entry, row);
    }
    m_applying = false;
    showSelection();
}

void StoryListBox::showSelection()
{
    const int at = SelectedIndex();
    m_applying = true;
    for (int i = 0; i < count(); ++i)
        if (StoryListItem *row = Row(i))
            row->SetSelected(i == at);
    // With no selected story in the list, at is -1, which also clears the current row.
    setCurrentRow(at);
    if (at < 0)
        clearSelection();
    m_applying = false;
}

} // namespace Quelvan::Controls::Stories
