#pragma once
// The client's view inside a host. This is a small stand-in until the client's main window is
// built: the status line, registration by phone, a direct chat by account id, the selected chat's
// rows with their processed lines, and the composer, with the members the host drives (the view
// model, forwarded input, host state and disposal).

#include <QPointer>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QTimer;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Host {

class IRovoziAppHost;

class RovoziAppView : public QWidget {
    Q_OBJECT
public:
    RovoziAppView(ViewModels::MainViewModel *viewModel, IRovoziAppHost *host, QWidget *parent = nullptr);
    ~RovoziAppView() override;

    ViewModels::MainViewModel *ViewModel() const { return m_viewModel; }
    // Input that reached the host's page first.
    void HandlePreviewMouseDown(QMouseEvent *event);
    void HandleKeyDown(QKeyEvent *event);
    // Re-applies what the host decides: capture exclusion, top-most and the video window.
    void ApplyHostState();
    // Lets go of the view model; the view shows nothing more.
    void DisposeView();
    bool IsDisposed() const { return m_disposed; }
    // How often the host's state was applied and input forwarded (for the host's checks).
    int HostStateApplied() const { return m_hostStateApplied; }
    int ForwardedInput() const { return m_forwardedInput; }

private:
    void refresh();

    QPointer<ViewModels::MainViewModel> m_viewModel;
    IRovoziAppHost *m_host;
    QLabel *m_status;
    QWidget *m_register;
    QLineEdit *m_newChat;
    QListWidget *m_rows;
    QLineEdit *m_composer;
    QTimer *m_refresh;
    QMetaObject::Connection m_changes;
    int m_hostStateApplied = 0;
    int m_forwardedInput = 0;
    bool m_disposed = false;
};

} // namespace Quelvan::Controls::Host
