#pragma once
// The first window of the workstation: it hosts the sign-in pages, owns the tray icon for the
// whole process, tries the automatic sign-in when it opens, and hands over to the main window once
// the user is signed in (coming back when the main window closes).

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QScreen;
class QSystemTrayIcon;

namespace Corvanti::Controls {
class FaButton;
}

namespace Corvanti::SignIn {

class CaptionGlyph;
class Welcome;
class WelcomeVM;

class Login : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *LightSheet = "res://Corvanti/View/Login.light.css";
    static constexpr const char *DarkSheet = "res://Corvanti/View/Login.dark.css";
    static constexpr const char *TrayImage = "res://Corvanti/Resources/App.png";
    static constexpr char16_t MoonGlyph = 0xF186;
    static constexpr char16_t SunGlyph = 0xF185;

    // The view model is the window's data and command context; it must outlive the window.
    explicit Login(WelcomeVM *viewModel, QWidget *parent = nullptr);
    ~Login() override;

    // The window's size on a screen with this much room: its own size, less where the screen is smaller.
    static QSize SizeFor(const QSize &available);

    // The start-up's first window: a new WelcomeVM and the window over it (which owns it).
    static std::unique_ptr<QWidget> CreateFirstWindow();

    // What the tray's exit does; the orderly stop unless replaced.
    using ExitHandler = std::function<void(int code)>;
    void SetExitHandler(ExitHandler exit) { m_exit = std::move(exit); }

    // Automatic sign-in, language pass and the product logo; runs once after construction.
    QCoro::Task<void> OnInitialized();
    // Goes on to the main window (after a sign-in).
    void OnContentChange();
    void NotifyIcon_DoubleClick();

    WelcomeVM *ViewModel() const { return m_vm; }
    Welcome *View() const { return m_welcome; }
    QSystemTrayIcon *TrayIcon() const { return m_tray; }
    QMenu *TrayMenu() const { return m_trayMenu; }
    // The sheet the window shows now.
    QString CurrentSheet() const { return m_sheet; }
    // Completes once OnInitialized has run.
    bool IsInitialized() const { return m_initialized; }
    // Moves the window (in its normal state) to the middle of the screen's working area.
    void CentreOn(const QScreen *screen);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void OnMainWindowClose();

private:
    void InitializeComponent();
    void applySheet(bool light);
    void applyLook(bool light);
    void toggleTheme();
    void updateCaptionButtons();

    WelcomeVM *m_vm;
    QSystemTrayIcon *m_tray = nullptr;
    // A child of this window, so that it goes with it and with nothing else.
    QMenu *m_trayMenu = nullptr;
    Welcome *m_welcome = nullptr;
    Controls::FaButton *m_themeButton = nullptr;
    CaptionGlyph *m_max = nullptr;
    CaptionGlyph *m_nor = nullptr;
    QString m_sheet;
    ExitHandler m_exit;
    bool m_initialized = false;
};

} // namespace Corvanti::SignIn
