#pragma once
// The shell's main window after sign-in: a title bar of its own (logo, route selector, link
// status, tool buttons, day/night switch, pin, window controls) over the left column of service
// kinds, the workspace or the home page, the right-side panel and its button strip, and the
// overlay host above them. Its close button only hides it; Closed is raised when it really closes.

#include "core/models/enumAppType.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace Corvanti::Controls {
class ElSelect;
class FaButton;
class ListBox;
class TextBlock;
class TopIconButton;
} // namespace Corvanti::Controls

namespace Corvanti::ViewModel {
class MainWindowVM;
enum class enumRightView : qint32;
} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class AppCenterView;
class BaseApp;
class HomeView;
class MainWindowContent;

// One of the four drawn window controls ("min", "max", "nor", "close").
class WindowControl : public QWidget {
    Q_OBJECT
public:
    WindowControl(const QString &name, const QString &toolTip, QWidget *parent);

signals:
    void Pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hover = false;
};

class MainWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int UnreadAppCount READ UnreadAppCount WRITE setUnreadAppCount)
    Q_PROPERTY(QVariant DialogResult MEMBER m_dialogResult)
public:
    static constexpr const char *LightSheet = "res://Corvanti/View/MainWindow.light.css";
    static constexpr const char *DarkSheet = "res://Corvanti/View/MainWindow.dark.css";

    // The window takes the view model over (it becomes the view model's parent).
    // What makes the workspace's account pages (the hosted services' own, unless given).
    using PageFactory = std::function<std::unique_ptr<BaseApp>(ViewModel::enumAppType type, const QString &id)>;

    explicit MainWindow(ViewModel::MainWindowVM *vm, QWidget *parent = nullptr, PageFactory pages = {});
    ~MainWindow() override;

    // A view model over the container's services, for the window made after sign-in.
    static ViewModel::MainWindowVM *CreateViewModel();

    ViewModel::MainWindowVM *ViewModel() const { return m_vm; }
    MainWindowContent *Overlay() const { return m_overlay; }
    AppCenterView *Workspace() const { return m_workspace; }
    HomeView *Home() const { return m_home; }
    QWidget *RightPanel() const { return m_rightPanel; }
    QWidget *RightPanelContent(ViewModel::enumRightView kind) const;

    int UnreadAppCount() const { return m_unread; }
    void setUnreadAppCount(int count);
    // Draws the taskbar badge for the count, when the taskbar service is there.
    void RegisterIcon(int count);

    void FitScreen();
    void StartBackgroundThread();
    // Day/night: flips LightOrDark and swaps the sheets in place.
    void SwitchTheme();
    void ToggleTopmost();
    bool IsTopmost() const { return m_topmost; }
    // Home entry: none selected, right panel closed, overlay closed, tiles rebuilt.
    void GoHome();
    void OpenSystemSettings();
    void OpenCustomerCenter();
    // The home page's quick links.
    void OnFastTrackClick(const QString &content);

    // ---- sign-out ----
    // The window's close is the sign-out, one ordered stop: the workspace loop stops, the accounts'
    // own clients end and are waited for, the pages close (their profiles written), then the rest of
    // the window goes with the view models last, and the window is deleted. Closed is raised at its
    // start, so the sign-in window shows at once; a sign-in waits until the last sign-out has ended.
    // The property a signing-out window carries; it is no longer the program's main window.
    static constexpr const char *SigningOutProperty = "SigningOut";
    // Sign-outs still under way in the process.
    static int SignOutsRunning();
    // Returns once no sign-out is under way.
    static QCoro::Task<void> UntilSignedOut();

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> SignOutAsync();
    // What the window holds goes in order: the loop and the pages, then every other part, the view
    // models last. Run by the sign-out and by the destructor (the program's stop deletes the window).
    void TearDown();
    void InitializeComponent();
    QWidget *buildTitleBar();
    QWidget *buildLeftColumn();
    QWidget *buildRightPanel();
    QWidget *buildButtonStrip();
    void applySheets();
    void applyLook();
    void paintRightClose();
    void updateLinkStatus();
    void updateRoutes();
    void updateWindowControls();
    void updateRightPanel();
    void updateMiddle(bool fromOverlay);

    ViewModel::MainWindowVM *m_vm = nullptr;
    PageFactory m_pages; // handed to the workspace when it is made
    MainWindowContent *m_overlay = nullptr;
    AppCenterView *m_workspace = nullptr;
    HomeView *m_home = nullptr;
    QWidget *m_titleBar = nullptr;
    QLabel *m_logo = nullptr;
    Controls::ElSelect *m_routes = nullptr;
    QLabel *m_shield = nullptr;
    QLabel *m_linkText = nullptr;
    Controls::FaButton *m_theme = nullptr;
    Controls::FaButton *m_pin = nullptr;
    WindowControl *m_max = nullptr;
    WindowControl *m_restore = nullptr;
    Controls::ListBox *m_entries = nullptr;
    QWidget *m_rightPanel = nullptr;
    Controls::TextBlock *m_rightTitle = nullptr;
    QPointer<QPushButton> m_rightClose; // repainted on a theme switch, which may come after TearDown
    QStackedLayout *m_rightStack = nullptr;
    QWidget *m_emptyPanel = nullptr;
    std::array<QPointer<QWidget>, 10> m_panels{};
    std::array<Controls::TopIconButton *, 10> m_stripButtons{};
    bool m_topmost = false;
    bool m_signingOut = false;
    bool m_tornDown = false;
    bool m_dayRestored = false;
    int m_unread = 0;
    QVariant m_dialogResult;
};

} // namespace Corvanti::View
