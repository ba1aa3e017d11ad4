#include "shell/mainwindow/MainWindow.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "core/i18n/T.h"
#include "core/startup/LastChoices.h"
#include "core/startup/OrderlyStop.h"
#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "platform/ui/BadgeIconHelper.h"
#include "platform/ui/OverlayIcon.h"
#include "shell/assistant/LumeroView.h"
#include "shell/assistant/OpenAiChat.h"
#include "shell/assistant/TranslationSettingsView.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/controls/ListEntries.h"
#include "shell/controls/Marks.h"
#include "shell/controls/Styles.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/mainwindow/HomeView.h"
#include "shell/mainwindow/MainWindowContent.h"
#include "shell/mainwindow/MainWindowResources.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/settings/ProxySettingsView.h"
#include "shell/settings/SystemSettingCenter.h"
#include "shell/tools/CustomerCenter.h"
#include "shell/tools/FanRemarkView.h"
#include "shell/tools/GroupMessageView.h"
#include "shell/tools/ReplyPanels.h"
#include "shell/tools/UserCenter.h"
#include "shell/workspace/AppCenterView.h"
#include "shell/workspace/AppWakeWindow.h"
#include "shell/workspace/EditGroupWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <QCoro/QCoroTimer>

#include <chrono>

namespace Corvanti::View {

using Core::Utils::Globals;
using Core::Utils::T;
using ViewModel::enumRightView;
using ViewModel::MainWindowVM;

namespace {

constexpr int RouteBoxWidth = 140;
constexpr int RightTitlePadding = 2; // above and below a right panel's title of more lines than one

QString glyph(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

Controls::FaButton *faButton(QWidget *parent, char32_t code, const QString &toolTip, int fontSize, const QString &name)
{
    auto *b = new Controls::FaButton(parent);
    b->setObjectName(name);
    b->SetIconPostion(Controls::IconPostion::Left);
    b->SetText(glyph(code));
    b->setToolTip(toolTip);
    b->setProperty("class", QStringLiteral("MainForeground"));
    b->setFixedSize(30, 30);
    b->setCursor(Qt::PointingHandCursor);
    // The window's glyph buttons are pointer controls: they never hold the keyboard focus, so a key
    // typed later (a space) cannot press one.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("font-size: %1px;").arg(fontSize));
    return b;
}

QPixmap svgPixmap(const QString &resource, const QColor &fill, QSize size)
{
    QFile f(resource);
    QByteArray svg = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    svg.replace("currentColor", fill.name().toLatin1());
    QSvgRenderer renderer(svg);
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    renderer.render(&p);
    return pm;
}

int kindIndex(enumRightView kind)
{
    return int(kind);
}

} // namespace

// ---------------------------------------------------------------------------------------------
WindowControl::WindowControl(const QString &name, const QString &toolTip, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setToolTip(toolTip);
    setFixedSize(30, 30);
}

void WindowControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover)
        p.fillRect(rect(), QColor(255, 255, 255, 40));
    // The glyph's colour is the theme sheets' ("color" of the control).
    QPen pen(palette().color(QPalette::WindowText), 2);
    p.setPen(pen);
    const QPointF c = QRectF(rect()).center();
    const QString n = objectName();
    if (n == QLatin1String("min")) {
        p.drawLine(QPointF(c.x() - 7, c.y()), QPointF(c.x() + 7, c.y()));
    } else if (n == QLatin1String("max")) {
        p.drawRect(QRectF(c.x() - 7, c.y() - 6, 14, 12));
    } else if (n == QLatin1String("nor")) {
        p.setPen(QPen(pen.color(), 1.5));
        p.drawRect(QRectF(c.x() - 7, c.y() - 4, 10, 9));
        p.setPen(pen);
        p.drawPolyline(
            QPolygonF({QPointF(c.x() - 4, c.y() - 7), QPointF(c.x() + 7, c.y() - 7), QPointF(c.x() + 7, c.y() + 3)}));
    } else {
        p.drawLine(QPointF(c.x() - 7, c.y() - 7), QPointF(c.x() + 7, c.y() + 7));
        p.drawLine(QPointF(c.x() + 7, c.y() - 7), QPointF(c.x() - 7, c.y() + 7));
    }
}

void WindowControl::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // the press must not also move the window
    emit Pressed();
}

void WindowControl::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void WindowControl::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

// ---------------------------------------------------------------------------------------------
MainWindowVM *MainWindow::CreateViewModel()
{
    auto &ioc = Core::Utils::IocUtil::Instance();
    return new MainWindowVM(
        ioc.Resolve<Core::Service::IChatListService>(), ioc.Resolve<SupabaseClient::Service::IPromotionNoticeService>(),
        ioc.Resolve<SupabaseClient::Service::IUserProfilesService>(), ioc.Resolve<Core::Store::DocumentStore>());
}

MainWindow::MainWindow(MainWindowVM *vm, QWidget *parent, PageFactory pages)
    : QWidget(parent), m_vm(vm), m_pages(std::move(pages))
{
    if (!m_vm)
        m_vm = CreateViewModel();
    m_vm->setParent(this);
    // Deleted by its sign-out once that has ended (see closeEvent), not at the close.
    InitializeComponent();
    // The workspace loop is asynchronous: it only needs starting.
    QMetaObject::invokeMethod(
        this, [this] { StartBackgroundThread(); }, Qt::QueuedConnection);
    fireAndForget(T::InitCultureOnLoaded(this), QStringLiteral("translating the main window"));
}

MainWindow::~MainWindow()
{
    TearDown();
    // The program goes back to the day look the sign-in window starts in, once nothing of the
    // window is left to restyle.
    if (!m_dayRestored)
        Controls::Styles::ApplyTheme(true);
}

namespace {
int g_signOuts = 0;
} // namespace

int MainWindow::SignOutsRunning()
{
    return g_signOuts;
}

QCoro::Task<void> MainWindow::UntilSignedOut()
{
    // Bounded as the program's stop is: a client that never ends keeps nobody out for good.
    QElapsedTimer waited;
    waited.start();
    while (g_signOuts > 0) {
        if (waited.elapsed() > Core::OrderlyStop::Bound().count()) {
            Log::warning(QStringLiteral("the last sign-out did not end within %1 ms: the sign-in goes on")
                             .arg(Core::OrderlyStop::Bound().count()));
            co_return;
        }
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(10));
        co_await std::move(pause);
    }
}

void MainWindow::TearDown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    // Nothing that outlives the window calls into it from now on.
    disconnect(&Globals::Instance(), nullptr, this, nullptr);
    disconnect(&Core::Utils::CurrentUserUtil::Instance(), nullptr, this, nullptr);
    if (m_vm)
        disconnect(m_vm, nullptr, this, nullptr);
    if (m_titleBar)
        m_titleBar->removeEventFilter(this);
    // The loop first, then the pages, then every other part; the view models go last (the view model
    // is the window's first child and would otherwise go before what shows it).
    AppCenterView *workspace = m_workspace;
    m_workspace = nullptr;
    if (workspace) {
        workspace->StopBackgroundLoop();
        workspace->Close();
    }
    m_overlay = nullptr;
    m_home = nullptr;
    m_titleBar = nullptr;
    m_logo = nullptr;
    m_routes = nullptr;
    m_shield = nullptr;
    m_linkText = nullptr;
    m_theme = nullptr;
    m_pin = nullptr;
    m_max = nullptr;
    m_restore = nullptr;
    m_entries = nullptr;
    m_rightPanel = nullptr;
    m_rightTitle = nullptr;
    m_rightClose = nullptr;
    m_rightStack = nullptr;
    m_emptyPanel = nullptr;
    m_stripButtons.fill(nullptr);
    delete workspace;
    QList<QPointer<QObject>> rest;
    for (QObject *child : children())
        if (child != m_vm)
            rest << child;
    for (const QPointer<QObject> &child : std::as_const(rest))
        delete child.data();
    ViewModel::MainWindowVM *vm = m_vm;
    m_vm = nullptr;
    delete vm;
}

QCoro::Task<void> MainWindow::SignOutAsync()
{
    ++g_signOuts;
    struct Ended {
        ~Ended() { --g_signOuts; }
    } ended;
    QPointer<MainWindow> self(this);
    QPointer<AppCenterView> workspace = m_workspace;
    QElapsedTimer took;
    took.start();
    Log::info(QStringLiteral("signing out"));
    if (workspace) {
        workspace->StopBackgroundLoop();
        // The accounts' own clients end before their pages and what their folders hold is written.
        auto ending = workspace->EndClientsAsync();
        co_await std::move(ending);
    }
    if (workspace) {
        auto closing = workspace->ClosePagesAsync();
        co_await std::move(closing);
    }
    Log::info(QStringLiteral("signed out in %1 ms").arg(took.elapsed()));
    // Nothing of this user's unread counts is shown to whoever signs in next.
    for (ViewModel::AppItemVM *entry : Core::Utils::CurrentAppUtil::Instance().AppList())
        entry->setUnreadAppCount(0);
    Globals::Instance().setUnreadAppCount(0);
    if (!self)
        co_return;
    TearDown();
    deleteLater();
}

void MainWindow::InitializeComponent()
{
    EnsureMainWindowResources();
    auto &globals = Globals::Instance();
    m_unread = globals.UnreadAppCount();
    connect(&globals, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("UnreadAppCount"))
            setUnreadAppCount(Globals::Instance().UnreadAppCount());
        else if (name == QLatin1String("IsConnected"))
            updateLinkStatus();
        // A route keeps the name its server gave it (Chinese), whatever the language was then: its
        // text is read anew in the language chosen now.
        else if (name == QLatin1String("CurrentRoute") || name == QLatin1String("Routes") ||
                 name == QLatin1String("GlobalCultureName"))
            updateRoutes();
        else if (name == QLatin1String("Icon") && m_logo)
            m_logo->setPixmap(QPixmap::fromImage(Controls::Marks::ProductLogo(m_logo->size() * 2)));
    });
    applySheets();
    // A theme chosen elsewhere (the settings centre) is the window's too.
    connect(&Core::Utils::CurrentUserUtil::Instance(), &ObservableObject::PropertyChanged, this,
            [this](const QString &name) {
                if (name == QLatin1String("DayMode") &&
                    Core::Utils::CurrentUserUtil::Instance().DayMode() != m_vm->LightOrDark())
                    SwitchTheme();
            });
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Corvanti"));
    resize(1000, 700);
    FitScreen();

    m_overlay = new MainWindowContent;
    m_home = new HomeView(m_vm);
    m_workspace = new AppCenterView(m_vm, nullptr, std::move(m_pages));

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto *background = new QWidget(this);
    background->setObjectName(QStringLiteral("mainBackground"));
    background->setProperty("class", QStringLiteral("MainBackground"));
    background->setAttribute(Qt::WA_StyledBackground);
    frame->addWidget(background);
    auto *grid = new QGridLayout(background);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowMinimumHeight(0, 56);
    grid->setRowStretch(1, 1);
    grid->setColumnMinimumWidth(0, 77);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(3, 80);

    grid->addWidget(buildTitleBar(), 0, 0, 1, 4);
    grid->addWidget(m_workspace, 1, 1);
    grid->addWidget(buildLeftColumn(), 1, 0);
    grid->addWidget(buildRightPanel(), 1, 2);
    grid->addWidget(buildButtonStrip(), 1, 3);
    grid->addWidget(m_home, 1, 1, 1, 3);
    grid->addWidget(m_overlay, 1, 1, 1, 3);

    connect(m_home, &HomeView::FastTrackClick, this, &MainWindow::OnFastTrackClick);
    connect(m_overlay, &MainWindowContent::VisibilityChanged, this, [this] { updateMiddle(true); });
    connect(m_vm, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("CurrentAppType")) {
            m_workspace->setCurrentAppType(m_vm->CurrentAppType());
            updateMiddle(false);
        } else if (name.startsWith(QLatin1String("RightView"))) {
            updateRightPanel();
        }
    });
    connect(m_workspace, &AppCenterView::PropertyChanged, this, [this](const QString &name) {
        if (name != QLatin1String("CurrentAppVM"))
            return;
        if (auto *view =
                qobject_cast<TranslationSettingsView *>(m_panels[kindIndex(enumRightView::TranslationSettings)].data()))
            view->SetDataContext(m_workspace->CurrentAppVM());
        if (auto *view = qobject_cast<Tools::FanRemarkView *>(m_panels[kindIndex(enumRightView::FanRemark)].data()))
            view->SetAppViewModel(m_workspace->CurrentAppVM());
        if (auto *view =
                qobject_cast<Settings::ProxySettingsView *>(m_panels[kindIndex(enumRightView::ProxySettings)].data()))
            view->SetDataContext(m_workspace->CurrentAppVM());
    });
    updateLinkStatus();
    updateRoutes();
    updateWindowControls();
    updateRightPanel();
    updateMiddle(false);
}

void MainWindow::applySheets()
{
    applyLook();
    // The sheets of both looks, from the start: a switch polishes the window once, with the rest.
    Controls::Styles::SetLookSheets(this, QString::fromLatin1(LightSheet), QString::fromLatin1(DarkSheet),
                                    {QString::fromLatin1(Controls::Styles::ButtonsSheet),
                                     QString::fromLatin1(Controls::Styles::IconsSheet)});
}

void MainWindow::applyLook()
{
    const bool light = m_vm->LightOrDark();
    // The whole program follows the window's theme, and the shared user state tells it.
    Controls::Styles::ApplyTheme(light);
    Core::Utils::CurrentUserUtil::Instance().setDayMode(light);
}

void MainWindow::paintRightClose()
{
    if (!m_rightClose)
        return;
    // The day's slate reads on the white card; at night a light grey on the dark one.
    const QColor mark(m_vm->LightOrDark() ? QStringLiteral("#415058") : QStringLiteral("#c0c4cc"));
    m_rightClose->setIcon(QIcon(svgPixmap(QStringLiteral(":/Corvanti/Resources/goback.svg"), mark, {10, 10})));
}

QWidget *MainWindow::buildTitleBar()
{
    m_titleBar = new QWidget;
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(56);
    m_titleBar->installEventFilter(this);
    auto *row = new QHBoxLayout(m_titleBar);
    row->setContentsMargins(11, 0, 10, 0);
    row->setSpacing(0);

    m_logo = new QLabel(m_titleBar);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setFixedSize(78, 23);
    m_logo->setScaledContents(true);
    // The resources hold no product picture: the mark is drawn.
    m_logo->setPixmap(QPixmap::fromImage(Controls::Marks::ProductLogo(m_logo->size() * 2)));
    row->addWidget(m_logo);
    row->addSpacing(40);

    m_routes = new Controls::ElSelect(m_titleBar);
    m_routes->setObjectName(QStringLiteral("routeSelector"));
    m_routes->setProperty("class", QStringLiteral("MainForeground"));
    m_routes->setFixedSize(RouteBoxWidth, 20);
    m_routes->setStyleSheet(QStringLiteral("border: 1px solid #DCDFE6; border-radius: 4px;"));
    // As wide as its longest entry needs (a route's name and time in the interface language),
    // never narrower than the title bar's design.
    m_routes->FitChoices(RouteBoxWidth);
    connect(m_routes, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const auto routes = Globals::Instance().Routes();
        if (index >= 0 && index < routes.size())
            Globals::Instance().setCurrentRoute(routes.at(index));
    });
    row->addWidget(m_routes);
    row->addSpacing(10);
    auto *refresh = faButton(m_titleBar, 0xF021, QStringLiteral("刷新"), 12, QStringLiteral("refreshRoutes"));
    refresh->setFixedSize(20, 20);
    connect(refresh, &QPushButton::clicked, this, [] { Globals::Instance().getRootes(); });
    row->addWidget(refresh);
    row->addSpacing(20);

    m_shield = new QLabel(m_titleBar);
    m_shield->setObjectName(QStringLiteral("linkShield"));
    m_shield->setFixedSize(20, 20);
    m_shield->setPixmap(
        svgPixmap(QStringLiteral(":/Corvanti/Resources/security.svg"), QColor(QStringLiteral("#11998E")), {20, 20}));
    row->addWidget(m_shield);
    row->addSpacing(4);
    m_linkText = new QLabel(m_titleBar);
    m_linkText->setObjectName(QStringLiteral("linkText"));
    row->addWidget(m_linkText);
    row->addStretch();

    struct Tool {
        const char *tip;
        const char *classes;
        std::function<void()> action;
    };
    const QList<Tool> tools = {
        {"一键唤醒", "el-icon,el-icon-s-grid,MainForeground", [this] { AppWakeWindow::Open(m_workspace, this); }},
        {"用户中心", "el-icon,el-icon-user,MainForeground",
         [this] {
             auto *center = new Tools::UserCenter;
             center->SetMainViewModel(m_vm);
             m_overlay->Open(T::L(this, QStringLiteral("用户中心")), center);
         }},
        {"客户中心", "el-icon,el-icon-s-custom,MainForeground", [this] { OpenCustomerCenter(); }},
        {"系统设置", "el-icon,el-icon-setting,MainForeground", [this] { OpenSystemSettings(); }},
        {"AI角色", "el-icon,el-icon-chat-line-round,MainForeground", [] { View::OpenAgentsWindow(); }},
    };
    for (const Tool &tool : tools) {
        auto *b = new QPushButton(m_titleBar);
        b->setObjectName(QStringLiteral("tool_") + QString::fromUtf8(tool.tip));
        b->setToolTip(QString::fromUtf8(tool.tip));
        b->setFixedSize(40, 50);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        // The glyph comes from the icon sheet by its classes.
        auto *icon = new Controls::TextBlock(b);
        icon->setObjectName(QStringLiteral("toolGlyph"));
        icon->setProperty("class", QString::fromLatin1(tool.classes).replace(QLatin1Char(','), QLatin1Char(' ')));
        icon->setAlignment(Qt::AlignCenter);
        icon->setGeometry(5, 10, 30, 30);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setStyleSheet(QStringLiteral("QLabel { font-size: 18px; } QLabel:hover { color: rgb(229,243,251); }"));
        b->setEnabled(bool(tool.action));
        if (tool.action)
            connect(b, &QPushButton::clicked, this, tool.action);
        row->addSpacing(15);
        row->addWidget(b);
    }
    row->addSpacing(20);

    m_theme = faButton(m_titleBar, m_vm->LightOrDark() ? 0xF186 : 0xF185, QStringLiteral("日间模式/夜间模式"), 14,
                       QStringLiteral("dayNight"));
    connect(m_theme, &QPushButton::clicked, this, &MainWindow::SwitchTheme);
    row->addWidget(m_theme);
    row->addSpacing(10);
    m_pin = faButton(m_titleBar, 0xF08D, QStringLiteral("置顶"), 14, QStringLiteral("pin"));
    connect(m_pin, &QPushButton::clicked, this, &MainWindow::ToggleTopmost);
    row->addWidget(m_pin);
    row->addSpacing(10);

    auto *min = new WindowControl(QStringLiteral("min"), QStringLiteral("最小化"), m_titleBar);
    connect(min, &WindowControl::Pressed, this, [this] { setWindowState(Qt::WindowMinimized); });
    m_max = new WindowControl(QStringLiteral("max"), QStringLiteral("最大化"), m_titleBar);
    connect(m_max, &WindowControl::Pressed, this, [this] { setWindowState(Qt::WindowMaximized); });
    m_restore = new WindowControl(QStringLiteral("nor"), QStringLiteral("向下还原"), m_titleBar);
    connect(m_restore, &WindowControl::Pressed, this, [this] { setWindowState(Qt::WindowNoState); });
    auto *close = new WindowControl(QStringLiteral("close"), QStringLiteral("关闭"), m_titleBar);
    // Hidden, the window comes back only through the tray; without one it is minimised instead.
    connect(close, &WindowControl::Pressed, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            hide();
        else
            setWindowState(windowState() | Qt::WindowMinimized);
    });
    for (QWidget *w : {static_cast<QWidget *>(min), static_cast<QWidget *>(m_max), static_cast<QWidget *>(m_restore),
                       static_cast<QWidget *>(close)}) {
        row->addWidget(w);
        row->addSpacing(10);
    }
    return m_titleBar;
}

QWidget *MainWindow::buildLeftColumn()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("leftColumn"));
    column->setAttribute(Qt::WA_StyledBackground);
    column->setFixedWidth(77);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *home = faButton(column, 0xF015, QStringLiteral("主页"), 30, QStringLiteral("homeEntry"));
    home->setFixedSize(77, 70);
    // At night the pale hover fill would swallow the light glyph: a dark fill of its own then.
    Controls::FollowTheme(home,
                          QStringLiteral("QPushButton { font-size: 30px; border: none; background: transparent; }"
                                         "QPushButton:hover { background: rgb(229,243,251); }"),
                          QStringLiteral("QPushButton:hover { background: #3a3b40; }"));
    connect(home, &QPushButton::clicked, this, &MainWindow::GoHome);
    layout->addWidget(home);

    m_entries = new Controls::ListBox(column);
    m_entries->setObjectName(QStringLiteral("entryList"));
    m_entries->SetItemTemplate([] { return new Controls::IconListBoxItemTemplate; });
    auto &apps = Core::Utils::CurrentAppUtil::Instance();
    const auto fill = [this] {
        QList<QObject *> items;
        for (auto *entry : Core::Utils::CurrentAppUtil::Instance().AppList())
            items << entry;
        m_entries->SetItemsSource(QVariant::fromValue(items));
    };
    fill();
    connect(&apps, &ObservableObject::PropertyChanged, this, [fill](const QString &name) {
        if (name == QLatin1String("AppList"))
            fill();
    });
    connect(m_entries, &Controls::ListBox::SelectionChanged, this, [this] {
        m_vm->setCurrentAppType(qobject_cast<ViewModel::AppItemVM *>(m_entries->SelectedItem()));
        m_overlay->CloseFromOutside();
    });
    // A press on the entry already selected changes no selection: it leaves an open page (the user
    // centre) for that entry's workspace all the same (eventFilter).
    m_entries->installEventFilter(this);
    layout->addWidget(m_entries, 1);

    auto *groups = new QWidget(column);
    groups->setObjectName(QStringLiteral("groupsBar"));
    groups->setFixedHeight(40);
    groups->setAttribute(Qt::WA_StyledBackground);
    groups->setStyleSheet(QStringLiteral("#groupsBar { border-top: 1px solid #DCDFE6; }"));
    auto *groupRow = new QHBoxLayout(groups);
    groupRow->setContentsMargins(0, 5, 0, 5);
    auto *edit = faButton(groups, 0xF009, QStringLiteral("编辑分组"), 26, QStringLiteral("editGroups"));
    edit->setStyleSheet(QStringLiteral("QPushButton { font-size: 26px; color: #409EFF; border: none; }"
                                       "QPushButton:hover { color: #11998E; }"));
    groupRow->addWidget(edit, 0, Qt::AlignHCenter);
    connect(edit, &QPushButton::clicked, this, [this] {
        EditGroupWindow::Open(m_vm, this);
        m_workspace->InitTabControlItems();
    });
    layout->addWidget(groups);
    return column;
}

QWidget *MainWindow::buildRightPanel()
{
    m_rightPanel = new QWidget;
    m_rightPanel->setObjectName(QStringLiteral("rightPanel"));
    auto *outer = new QHBoxLayout(m_rightPanel);
    outer->setContentsMargins(10, 0, 0, 0);
    auto *card = new QWidget(m_rightPanel);
    card->setObjectName(QStringLiteral("rightCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(200);
    // Its colours are the theme sheets'.
    card->setStyleSheet(QStringLiteral("#rightCard { border-radius: 10px; }"));
    outer->addWidget(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 10, 0);
    m_rightTitle = new Controls::TextBlock(card);
    m_rightTitle->setObjectName(QStringLiteral("rightPanelTitle"));
    // A longer translation of a title takes a second line, and the header grows for it: in the
    // design's 40 px its lines were cut at their foot, against the panel below.
    m_rightTitle->setFixedWidth(150);
    m_rightTitle->setMinimumHeight(40);
    m_rightTitle->setWordWrap(true);
    m_rightTitle->setContentsMargins(0, RightTitlePadding, 0, RightTitlePadding);
    header->addWidget(m_rightTitle);
    header->addStretch();
    auto *close = new QPushButton(card);
    close->setObjectName(QStringLiteral("rightPanelClose"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setFixedSize(10, 10);
    close->setFocusPolicy(Qt::NoFocus);
    close->setFlat(true);
    close->setStyleSheet(QStringLiteral("border: none;"));
    m_rightClose = close;
    paintRightClose();
    connect(close, &QPushButton::clicked, m_vm, &MainWindowVM::CloseRightView);
    header->addWidget(close);
    layout->addLayout(header);
    auto *content = new QWidget(card);
    m_rightStack = new QStackedLayout(content);
    m_emptyPanel = new QWidget(content);
    m_rightStack->addWidget(m_emptyPanel);
    layout->addWidget(content, 1);
    return m_rightPanel;
}

QWidget *MainWindow::RightPanelContent(enumRightView kind) const
{
    return m_panels[kindIndex(kind)].data();
}

QWidget *MainWindow::buildButtonStrip()
{
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("buttonStripHost"));
    auto *outer = new QVBoxLayout(strip);
    outer->setContentsMargins(10, 10, 10, 10);
    auto *stack = new QWidget(strip);
    stack->setObjectName(QStringLiteral("buttonStrip"));
    stack->setAttribute(Qt::WA_StyledBackground);
    stack->setFixedWidth(60);
    stack->setStyleSheet(QStringLiteral("#buttonStrip { border-radius: 30px; }"));
    outer->addWidget(stack);
    auto *layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(20);
    struct Entry {
        const char *label;
        char32_t code;
        enumRightView kind;
    };
    const QList<Entry> entries = {
        {" AI \r\n翻译", 0xF4FB, enumRightView::Lumero},
        {"快捷\r\n回复", 0xF27A, enumRightView::QuickReply},
        {"翻译\r\n设置", 0xF0AE, enumRightView::TranslationSettings},
        {"粉丝\r\n备注", 0xF279, enumRightView::FanRemark},
        {"代理\r\n设置", 0xF11C, enumRightView::ProxySettings},
    };
    for (const Entry &e : entries) {
        auto *b = new Controls::TopIconButton(stack);
        b->setObjectName(QStringLiteral("strip_%1").arg(int(e.kind)));
        b->SetText(glyph(e.code));
        b->setText(QString::fromUtf8(e.label));
        b->setStyleSheet(QStringLiteral("font-size: 12px;"));
        b->setFocusPolicy(Qt::NoFocus);
        const enumRightView kind = e.kind;
        connect(b, &QPushButton::clicked, m_vm, [this, kind] { m_vm->ToggleRightView(kind); });
        m_stripButtons[kindIndex(kind)] = b;
        layout->addWidget(b, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    return strip;
}

void MainWindow::updateRightPanel()
{
    m_rightPanel->setVisible(m_vm->RightViewVisibility() == ViewModel::Visibility::Visible);
    m_rightTitle->setText(m_vm->RightViewTitle());
    const enumRightView kind = m_vm->RightViewType();
    for (int i = 0; i < int(m_stripButtons.size()); ++i)
        if (m_stripButtons[i])
            m_stripButtons[i]->SetIsSelected(i == kindIndex(kind));
    QPointer<QWidget> &panel = m_panels[kindIndex(kind)];
    // Each panel is made the first time its kind opens and is then kept, with its state.
    if (!panel) {
        switch (kind) {
        case enumRightView::TranslationSettings: {
            auto *view = new TranslationSettingsView;
            view->SetDataContext(m_workspace->CurrentAppVM());
            panel = view;
            break;
        }
        case enumRightView::FanRemark: {
            auto *view = new Tools::FanRemarkView;
            view->SetAppViewModel(m_workspace->CurrentAppVM());
            panel = view;
            break;
        }
        case enumRightView::Lumero: {
            auto *view = new LumeroView;
            view->setAppCenter(m_workspace);
            panel = view;
            break;
        }
        case enumRightView::ProxySettings: {
            auto *view = new Settings::ProxySettingsView;
            view->SetDataContext(m_workspace->CurrentAppVM());
            panel = view;
            break;
        }
        case enumRightView::QuickReply:
            panel = new Tools::QuickReplyView;
            break;
        case enumRightView::AutoReply:
            panel = new Tools::AutoReplyView;
            break;
        case enumRightView::GroupMessage:
            panel = new Tools::GroupMessageView;
            break;
        default:
            break;
        }
        if (panel)
            m_rightStack->addWidget(panel);
    }
    m_rightStack->setCurrentWidget(panel ? panel.data() : m_emptyPanel);
}

void MainWindow::updateMiddle(bool fromOverlay)
{
    const bool selected = m_vm->CurrentAppType() != nullptr;
    m_home->setVisible(!selected);
    if (fromOverlay)
        m_workspace->setVisible(m_overlay->isHidden());
    else
        m_workspace->setVisible(selected);
}

void MainWindow::updateLinkStatus()
{
    bool up = Globals::Instance().IsConnected();
    // Without a route server there is nothing to connect to: said once, not as an endless attempt.
    const bool noRoute = Globals::Instance().Routes().isEmpty();
    m_shield->setVisible(up && !noRoute);
    m_linkText->setText(noRoute ? T::L(this, QStringLiteral("加入安全加密链路失败，未配置线路服务器"))
                                : T::L(this, up ? QStringLiteral("加入安全加密链路，连接成功")
                                                : QStringLiteral("加入安全加密链路失败，连接中...")));
    up = up && !noRoute;
    // The night's green is a lighter shade, one that reads on the dark title bar.
    const bool day = m_vm->LightOrDark();
    const QString colour = up ? (day ? QStringLiteral("#11998E") : QStringLiteral("#3CC4B8"))
                              : QStringLiteral("#F56C6C");
    m_linkText->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

void MainWindow::updateRoutes()
{
    const QSignalBlocker block(m_routes);
    m_routes->clear();
    const auto routes = Globals::Instance().Routes();
    for (auto *route : routes) {
        m_routes->addItem(route->ToString());
        // The latency arrives after the list; the entry's text follows it.
        connect(route, &ObservableObject::PropertyChanged, this, &MainWindow::updateRoutes, Qt::UniqueConnection);
    }
    m_routes->SetPlaceholder(routes.isEmpty() ? T::L(this, QStringLiteral("未配置线路")) : QString());
    m_routes->setCurrentIndex(int(routes.indexOf(Globals::Instance().CurrentRoute())));
    updateLinkStatus();
}

void MainWindow::updateWindowControls()
{
    const Qt::WindowStates state = windowState();
    m_max->setVisible(!(state & Qt::WindowMaximized));
    m_restore->setVisible(state & (Qt::WindowMaximized | Qt::WindowMinimized));
}

void MainWindow::setUnreadAppCount(int count)
{
    m_unread = count;
    RegisterIcon(count);
}

void MainWindow::RegisterIcon(int count)
{
    const std::shared_ptr<Platform::IOverlayIcon> overlay = Globals::Instance().OverlayIcon();
    if (!overlay)
        return;
    overlay->SetOverlayIcon(this, Platform::BadgeIconHelper::CreateBadgeIcon(count, 32), QString::number(count));
}

void MainWindow::FitScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Qt's geometry is in device-independent pixels already: 90 % of the screen either way, but
    // never more than its working area, in whose middle the window opens.
    const QRect bounds = screen->geometry();
    const QRect area = screen->availableGeometry();
    const QSize size(qMin(int(bounds.width() * 0.9), area.width()), qMin(int(bounds.height() * 0.9), area.height()));
    resize(size);
    move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

void MainWindow::StartBackgroundThread()
{
    if (m_workspace && !m_signingOut)
        m_workspace->StartBackgroundThread();
}

namespace {

// The title bar's switch is the user's choice as the settings centre's is: the next sign-in and
// the next start come back in it.
void keepLook(bool day)
{
    Core::LastChoices::KeepDayMode(day);
    try {
        auto settings = Core::Utils::IocUtil::Instance().Resolve<Core::Service::ISystemSettingService>();
        const QString user = Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId;
        if (!settings || user.isEmpty())
            return;
        if (auto record = settings->GetSystemSetting(user); record && (record->DayMode != day || !record->LookChosen)) {
            record->DayMode = day;
            record->LookChosen = true;
            settings->UpdateSystemSetting(*record);
        }
    } catch (const std::exception &e) {
        Log::tellUser(QStringLiteral("The look chosen was not stored for this user: %1.").arg(describeException(e)));
    }
}

} // namespace

void MainWindow::SwitchTheme()
{
    m_vm->setLightOrDark(!m_vm->LightOrDark());
    keepLook(m_vm->LightOrDark());
    applyLook();
    paintRightClose();
    m_theme->SetText(glyph(m_vm->LightOrDark() ? 0xF186 : 0xF185));
    updateLinkStatus();
}

void MainWindow::ToggleTopmost()
{
    m_topmost = !m_topmost;
    if (QWindow *w = windowHandle()) {
        w->setFlag(Qt::WindowStaysOnTopHint, m_topmost);
    }
    // Off, the pin takes the title bar's text colour: black by day, light by night.
    const QString off = m_vm->LightOrDark() ? QStringLiteral("#000000") : QStringLiteral("#e5e6eb");
    const QString colour = m_topmost ? QStringLiteral("#F56C6C") : off;
    m_pin->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(colour));
    m_pin->setProperty("PinColor", colour);
}

void MainWindow::GoHome()
{
    m_vm->setCurrentAppType(nullptr);
    {
        const QSignalBlocker block(m_entries);
        m_entries->SetSelectedIndex(-1);
    }
    m_vm->setRightViewVisibility(ViewModel::Visibility::Collapsed);
    m_vm->setRightViewType(enumRightView::None);
    m_overlay->CloseFromOutside();
    m_home->reflash();
}

void MainWindow::OpenCustomerCenter()
{
    m_overlay->Open(T::L(this, QStringLiteral("客户中心")), new Tools::CustomerCenter);
}

void MainWindow::OpenSystemSettings()
{
    m_overlay->Open(T::L(this, QStringLiteral("系统设置")), new Settings::SystemSettingCenter);
}

void MainWindow::OnFastTrackClick(const QString &content)
{
    if (content == T::L(this, QStringLiteral("应用设置"))) {
        OpenSystemSettings();
        return;
    }
    if (content == T::L(this, QStringLiteral("翻译设置")))
        m_vm->TranslationSettings();
    else if (content == T::L(this, QStringLiteral("代理设置")))
        m_vm->ProxySettings();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The press reaches the list after its entry has taken it (the entry lets it go on).
    if (watched == m_entries && m_entries && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_overlay && m_overlay->isVisible() &&
        m_entries->SelectedItem())
        m_overlay->CloseFromOutside();
    if (watched == m_titleBar) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            setWindowState(windowState() & Qt::WindowMaximized ? Qt::WindowNoState : Qt::WindowMaximized);
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (QWindow *w = windowHandle())
                w->startSystemMove();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_max)
        updateWindowControls();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted() || m_signingOut)
        return;
    m_signingOut = true;
    setProperty(SigningOutProperty, true);
    // The agents window belongs to the signed-in user: it goes with the sign-out.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<OpenAiChat *>(w))
            w->close();
    // The program's stop, when one comes meanwhile, waits for the sign-out before the windows go.
    Core::OrderlyStop::Track(Core::OrderlyStop::Rank::Clients, QStringLiteral("the sign-out"), SignOutAsync());
    // The sign-in window comes in the day look it starts in.
    Controls::Styles::ApplyTheme(true);
    m_dayRestored = true;
    emit Closed();
}

} // namespace Corvanti::View
