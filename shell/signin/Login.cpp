#include "shell/signin/Login.h"

#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "core/startup/App.h"
#include "core/startup/LastChoices.h"
#include "core/startup/OrderlyStop.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Images.h"
#include "shell/controls/Styles.h"
#include "shell/signin/MainWindowHost.h"
#include "shell/signin/SignInResources.h"
#include "shell/signin/SignInWidgets.h"
#include "shell/signin/Welcome.h"
#include "shell/signin/WelcomeVM.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

namespace Corvanti::SignIn {

using Core::Utils::Globals;

namespace {

constexpr QSize WindowSize(1294, 800);
constexpr int CaptionHeight = 190;
constexpr int CaptionButtonSize = 30;
constexpr int CaptionButtonTop = 8;
const QString WindowTitle = QStringLiteral("科文迪翻译");

// The caption strip over the top of the window: a press on it drags the window. Its buttons stand
// at given distances from its right edge.
class CaptionStrip : public QWidget {
public:
    using QWidget::QWidget;
    QList<QPair<QWidget *, int>> placed;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
        event->accept();
    }
    void resizeEvent(QResizeEvent *) override
    {
        for (const auto &[w, right] : placed)
            w->setGeometry(width() - right - CaptionButtonSize, CaptionButtonTop, CaptionButtonSize, CaptionButtonSize);
    }
};

// Two layers: the content fills the panel, the caption strip lies across its top.
class Layers : public QWidget {
public:
    using QWidget::QWidget;
    QWidget *content = nullptr;
    QWidget *caption = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (content)
            content->setGeometry(rect());
        if (caption)
            caption->setGeometry(0, 0, width(), CaptionHeight);
    }
};

QWidget *firstTopLevel(const char *shortName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (Core::Utils::T::CategoryOf(w) == QLatin1String(shortName))
            return w;
    }
    return nullptr;
}

} // namespace

Login::Login(WelcomeVM *viewModel, QWidget *parent) : QWidget(parent), m_vm(viewModel)
{
    EnsureSignInResources();
    // The tray icon comes first and stays for the life of the process.
    m_tray = new QSystemTrayIcon(this);
    m_exit = [](int) { Core::OrderlyStop::Request(QStringLiteral("the tray's exit")); };
    setObjectName(QStringLiteral("Login"));
    Controls::SetDataContext(this, m_vm);
    Controls::SetCommandContext(this, m_vm);
    InitializeComponent();
    QMetaObject::invokeMethod(
        this, [this] { fireAndForget(OnInitialized(), QStringLiteral("Login.OnInitialized")); }, Qt::QueuedConnection);
}

QSize Login::SizeFor(const QSize &available)
{
    return WindowSize.boundedTo(available);
}

Login::~Login()
{
    // Without the sign-in window, the program is in the day look it starts in.
    Controls::Styles::ApplyTheme(true);
}

std::unique_ptr<QWidget> Login::CreateFirstWindow()
{
    auto *vm = new WelcomeVM();
    // In the look last chosen on this machine.
    vm->setLightOrDark(Core::LastChoices::Read().DayMode.value_or(true));
    auto login = std::make_unique<Login>(vm);
    vm->setParent(login.get());
    return login;
}

void Login::InitializeComponent()
{
    // Tray icon and its menu.
    m_tray->setToolTip(WindowTitle);
    m_tray->setIcon(QIcon(QPixmap::fromImage(Controls::ResourceImages::Load(QString::fromLatin1(TrayImage)))));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            NotifyIcon_DoubleClick();
    });
    m_trayMenu = new QMenu(this);
    connect(m_trayMenu->addAction(QStringLiteral("显示")), &QAction::triggered, this,
            [this] { NotifyIcon_DoubleClick(); });
    // Through the event loop, so the program shuts down as it does from the close button: the
    // store and the browser engine are closed on the way out.
    QAction *exit = m_trayMenu->addAction(QStringLiteral("退出"));
    // Named, as its text follows the interface language.
    exit->setObjectName(QStringLiteral("trayExit"));
    connect(exit, &QAction::triggered, this, [this] { m_exit(0); });
    m_tray->setContextMenu(m_trayMenu);
    m_tray->show();

    // The window: frameless, the content paints the background and the caption.
    setWindowTitle(WindowTitle);
    setWindowFlag(Qt::FramelessWindowHint);
    const QScreen *screen = QGuiApplication::primaryScreen();
    resize(SizeFor(screen ? screen->availableGeometry().size() : WindowSize));
    CentreOn(screen);
    setAcceptDrops(true);
    applySheet(m_vm->LightOrDark());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("border"));
    outer->addWidget(border);
    auto *borderLayout = new QVBoxLayout(border);
    borderLayout->setContentsMargins(0, 0, 0, 0);
    auto *background = new QFrame(border);
    background->setObjectName(QStringLiteral("MainBackground"));
    Controls::SetClasses(background, {QStringLiteral("MainBackground")});
    borderLayout->addWidget(background);
    auto *backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);

    auto *layers = new Layers(background);
    backgroundLayout->addWidget(layers);
    auto *content = new QWidget(layers);
    content->setObjectName(QStringLiteral("content"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_welcome = new Welcome(content);
    contentLayout->addWidget(m_welcome);
    connect(m_welcome, &Welcome::Click, this, &Login::OnContentChange);
    layers->content = content;

    auto *caption = new CaptionStrip(layers);
    caption->setObjectName(QStringLiteral("caption"));
    layers->caption = caption;
    m_themeButton = new Controls::FaButton(caption);
    m_themeButton->setObjectName(QStringLiteral("themeButton"));
    m_themeButton->setFixedSize(CaptionButtonSize, CaptionButtonSize);
    m_themeButton->SetIconPostion(Controls::IconPostion::Left);
    Controls::SetClasses(m_themeButton, {QStringLiteral("MainForeground")});
    m_themeButton->setToolTip(QStringLiteral("日间模式/夜间模式"));
    m_themeButton->setCursor(Qt::PointingHandCursor);
    Binding::bind(m_themeButton, "Text", m_vm, QStringLiteral("LightOrDark"), BindingMode::OneWay,
                  std::make_shared<FunctionConverter>(
                      [](const QVariant &light) { return QString(QChar(light.toBool() ? MoonGlyph : SunGlyph)); }));
    connect(m_themeButton, &QPushButton::clicked, this, &Login::toggleTheme);

    auto *minimize = new CaptionGlyph(CaptionGlyph::Kind::Minimize, QStringLiteral("最小化"), caption);
    minimize->setObjectName(QStringLiteral("min"));
    connect(minimize, &CaptionGlyph::Pressed, this, &QWidget::showMinimized);
    m_max = new CaptionGlyph(CaptionGlyph::Kind::Maximize, QStringLiteral("最大化"), caption);
    m_max->setObjectName(QStringLiteral("max"));
    connect(m_max, &CaptionGlyph::Pressed, this, &QWidget::showMaximized);
    m_nor = new CaptionGlyph(CaptionGlyph::Kind::Restore, QStringLiteral("向下还原"), caption);
    m_nor->setObjectName(QStringLiteral("nor"));
    connect(m_nor, &CaptionGlyph::Pressed, this, &QWidget::showNormal);
    auto *closeGlyph = new CaptionGlyph(CaptionGlyph::Kind::Close, QStringLiteral("关闭"), caption);
    closeGlyph->setObjectName(QStringLiteral("close"));
    connect(closeGlyph, &CaptionGlyph::Pressed, this, &QWidget::close);

    // Distances from the right edge: theme 120, min 80, max and nor 40, close 0.
    caption->placed = {{m_themeButton, 120}, {minimize, 80}, {m_max, 40}, {m_nor, 40}, {closeGlyph, 0}};
    updateCaptionButtons();

    Binding::bind(this, "windowIcon", &Globals::Instance(), QStringLiteral("Icon"), BindingMode::OneWay,
                  std::make_shared<FunctionConverter>([](const QVariant &image) {
                      return QVariant::fromValue(QIcon(QPixmap::fromImage(image.value<QImage>())));
                  }));
    // Once more over the built content: the sheet set before it existed left the sign-in button
    // in the toolkit's plain grey at the first showing (its colour rule only took once the sheet was
    // set again); the texts were sized under the first.
    applySheet(m_vm->LightOrDark());
}

void Login::applySheet(bool light)
{
    applyLook(light);
    // The sheets of both looks: a switch polishes the window once, with the rest.
    Controls::Styles::SetLookSheets(this, QString::fromLatin1(LightSheet), QString::fromLatin1(DarkSheet),
                                    {QString::fromLatin1(Controls::Styles::ButtonsSheet)});
}

void Login::applyLook(bool light)
{
    m_sheet = QString::fromLatin1(light ? LightSheet : DarkSheet);
    // Until the main window opens, the sign-in window's theme is the program's.
    Controls::Styles::ApplyTheme(light);
}

void Login::toggleTheme()
{
    const bool light = !m_vm->LightOrDark();
    m_vm->ChooseLightOrDark(light);
    applyLook(light);
}

void Login::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        updateCaptionButtons();
}

void Login::updateCaptionButtons()
{
    if (!m_max)
        return;
    m_max->setVisible(!isMaximized());
    m_nor->setVisible(windowState() != Qt::WindowNoState);
}

QCoro::Task<void> Login::OnInitialized()
{
    QPointer<Login> self(this);
    WelcomeVM *vm = m_vm;
    const bool signedIn = co_await vm->AutoLoginAsync();
    if (!self)
        co_return;
    if (signedIn)
        OnContentChange();
    co_await Core::Utils::T::InitCultureOnLoaded(this);
    if (!self)
        co_return;
    const QString logo = Globals::Instance().GlobalCultureName() == QLatin1String("zh-CN")
                             ? QStringLiteral("res://Corvanti/Resources/head.png")
                             : QStringLiteral("res://Corvanti/Resources/head_en.png");
    Globals::Instance().setIcon(Controls::ResourceImages::Load(logo));
    m_initialized = true;
}

void Login::OnContentChange()
{
    // A sign-in that ends while the program stops opens nothing more.
    if (Core::OrderlyStop::Requested())
        return;
    if (MainWindowHost::SignOutRunning()) {
        fireAndForget(
            [](QPointer<Login> self) -> QCoro::Task<void> {
                auto waiting = MainWindowHost::UntilSignedOut();
                co_await std::move(waiting);
                if (self)
                    self->OnContentChange();
            }(this),
            QStringLiteral("the sign-in after a sign-out"));
        return;
    }
    const MainWindowHost host = MainWindowHost::Current();
    ObservableObject *mainViewModel = host.ViewModel ? host.ViewModel() : nullptr;
    if (mainViewModel)
        mainViewModel->SetValue(QStringLiteral("LightOrDark"), m_vm->LightOrDark());
    if (!Core::App::FindMainWindow()) {
        QWidget *main = host.Create();
        if (!connect(main, SIGNAL(Closed()), this, SLOT(OnMainWindowClose())))
            connect(main, &QObject::destroyed, this, &Login::OnMainWindowClose);
        if (mainViewModel) {
            Controls::SetDataContext(main, mainViewModel);
            Controls::SetCommandContext(main, mainViewModel);
        }
        setWindowOpacity(0);
        main->show();
    }
    hide();
}

void Login::OnMainWindowClose()
{
    QObject *main = sender();
    if (main && main->property("DialogResult").toString() == QLatin1String("Close")) {
        close();
        return;
    }
    // Signed out: not signed in again by the next start, and whoever comes to the desk next must
    // type the password, unless it is remembered.
    m_vm->SignedOut();
    if (!m_vm->RememberPassword())
        m_vm->setPassword(QString());
    // The sign-in window comes back in the look the user left the main window in.
    m_vm->setLightOrDark(Core::Utils::CurrentUserUtil::Instance().DayMode());
    // The main window changed the program's theme and its sheets while it was open: the sign-in
    // window's own theme and sheets are in force again, and it comes back in the middle of the
    // screen the main window was on (a window shown again is otherwise left where the system puts it).
    applySheet(m_vm->LightOrDark());
    // The main window puts the day look back as it goes, after it has said it closed.
    if (main)
        connect(main, &QObject::destroyed, this, [this] { applySheet(m_vm->LightOrDark()); });
    auto *closed = qobject_cast<QWidget *>(main);
    CentreOn(closed && closed->screen() ? closed->screen() : screen());
    setWindowOpacity(1);
    show();
}

void Login::CentreOn(const QScreen *screen)
{
    if (!screen || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect area = screen->availableGeometry();
    // The frame the system draws around it, where it has one, counts into the centring.
    const QSize outer = frameGeometry().size().expandedTo(size());
    move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

void Login::NotifyIcon_DoubleClick()
{
    QWidget *window = Core::App::FindMainWindow();
    if (!window)
        window = firstTopLevel("Login");
    if (!window)
        return;
    window->showNormal();
}

} // namespace Corvanti::SignIn
