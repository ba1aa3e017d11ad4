#pragma once
// The small modal window that offers a newer version, downloads it with a progress display and
// hands it to the updater. Its data context is an UpdateWindowVM.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace Corvanti::Settings {

class UpdateWindowVM;

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateWindow(UpdateWindowVM *vm, QWidget *parent = nullptr);

    UpdateWindowVM *ViewModel() const { return m_vm; }
    bool IsLight() const { return m_light; }
    void ToggleTheme();

private:
    UpdateWindowVM *m_vm;
    bool m_light = true;
    QLabel *m_themeIcon = nullptr;
};

} // namespace Corvanti::Settings
