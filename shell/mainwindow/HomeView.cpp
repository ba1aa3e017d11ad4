#include "shell/mainwindow/HomeView.h"

#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/i18n/T.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/controls/ListEntries.h"
#include "shell/mainwindow/HomeListVM.h"
#include "shell/mainwindow/HomeListWindow.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/tools/UserCenter.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvanti::View {

namespace {

// Tiles keep their fixed size; this many stand in a row.
constexpr int TilesPerRow = 4;

} // namespace

HomeView::HomeView(ViewModel::MainWindowVM *homeVM, QWidget *parent) : QWidget(parent), m_homeVM(homeVM)
{
    InitializeComponent();
    OnInitialized();
}

HomeView::~HomeView()
{
    qDeleteAll(m_tileVMs);
}

void HomeView::InitializeComponent()
{
    setProperty("class", QStringLiteral("MainBackground"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // A window narrower than the tiles and the user column beside them scrolls sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("homeContent"));
    scroll->setWidget(content);
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(10, 20, 10, 10);
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 320);

    m_appListPanel = new QWidget(content);
    m_appListPanel->setObjectName(QStringLiteral("appListPanel"));
    m_appListPanel->setAttribute(Qt::WA_StyledBackground);
    m_appListPanel->setStyleSheet(QStringLiteral("#appListPanel { background: #fff; border-radius: 10px; }"));
    new QGridLayout(m_appListPanel);
    grid->addWidget(m_appListPanel, 0, 0, Qt::AlignTop);

    auto *right = new QVBoxLayout;
    grid->addLayout(right, 0, 1);
    // The user card.
    auto *card = new QWidget(content);
    card->setObjectName(QStringLiteral("userCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#userCard { background: #11998E; border-radius: 20px; }"));
    auto *cardGrid = new QGridLayout(card);
    m_avatar = new QLabel(card);
    m_avatar->setObjectName(QStringLiteral("userPicture"));
    m_avatar->setFixedSize(80, 80);
    m_avatar->setStyleSheet(QStringLiteral("border: 1px solid #fff; border-radius: 40px;"));
    cardGrid->addWidget(m_avatar, 0, 0, 2, 1);
    auto *buttons = new QHBoxLayout;
    const auto &login = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
    m_badge =
        new QLabel(Core::Utils::T::L(QStringLiteral("MainWindow"),
                                     login.parent.isEmpty() ? QStringLiteral("主账号") : QStringLiteral("子账号")),
                   card);
    m_badge->setObjectName(QStringLiteral("accountBadge"));
    m_badge->setFixedHeight(25);
    m_badge->setStyleSheet(
        QStringLiteral("background: #DBB292; border-radius: 13px; color: #875940; font-size: 14px; padding: 0 8px;"));
    buttons->addWidget(m_badge);
    auto *password = new Controls::ElButton(card);
    password->setObjectName(QStringLiteral("changePassword"));
    password->setText(QStringLiteral("密码"));
    password->setToolTip(QStringLiteral("修改密码"));
    connect(password, &QPushButton::clicked, this, [this] { Tools::openChangePasswordWindow(m_homeVM, this); });
    buttons->addWidget(password);
    auto *logout = new Controls::ElButton(card);
    logout->setObjectName(QStringLiteral("logOut"));
    logout->setText(QStringLiteral("退出"));
    logout->setToolTip(QStringLiteral("退出登录"));
    connect(logout, &QPushButton::clicked, this, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<MainWindow *>(w)) {
                w->close();
                return;
            }
        }
    });
    buttons->addSpacing(30);
    buttons->addWidget(logout);
    cardGrid->addLayout(buttons, 0, 1);
    auto *name = new QLabel(login.UserName, card);
    name->setObjectName(QStringLiteral("loginName"));
    name->setStyleSheet(QStringLiteral("color: #fff; font-size: 18px;"));
    cardGrid->addWidget(name, 1, 1);
    right->addWidget(card, 1);

    // The announcements.
    auto *notices = new QWidget(content);
    notices->setObjectName(QStringLiteral("announcements"));
    notices->setAttribute(Qt::WA_StyledBackground);
    notices->setStyleSheet(QStringLiteral("#announcements { background: #fff; border-radius: 10px; }"));
    auto *noticeLayout = new QVBoxLayout(notices);
    auto *title = new QLabel(QStringLiteral("公告"), notices);
    title->setStyleSheet(QStringLiteral("font-size: 18px; margin: 30px 0 0 30px;"));
    noticeLayout->addWidget(title);
    m_list = new Controls::ListBox(notices);
    m_list->setObjectName(QStringLiteral("announcementList"));
    m_list->SetItemTemplate([] { return new Controls::HomeListBoxTemplate; });
    noticeLayout->addWidget(m_list, 1);
    right->addWidget(notices, 4);

    Controls::HomeListBoxTemplate::SetWindowFactory(
        [](const QString &body) -> QDialog * { return new HomeListWindow(body); });
    if (m_homeVM) {
        connect(m_homeVM, &ObservableObject::PropertyChanged, this, [this](const QString &property) {
            if (property == QLatin1String("Datas"))
                updateAnnouncements();
            else if (property == QLatin1String("UserAvatar"))
                m_avatar->setToolTip(m_homeVM->UserAvatar());
        });
    }
}

void HomeView::OnInitialized()
{
    fillTiles();
    if (!m_homeVM)
        return;
    QPointer<HomeView> self(this);
    fireAndForget(
        [](QPointer<ViewModel::MainWindowVM> vm) -> QCoro::Task<void> {
            if (vm)
                co_await vm->Init();
        }(m_homeVM),
        QStringLiteral("loading the home page"));
}

void HomeView::reflash()
{
    fillTiles();
    if (m_homeVM)
        fireAndForget(m_homeVM->Init(), QStringLiteral("reloading the home page"));
}

void HomeView::fillTiles()
{
    for (QWidget *tile : Tiles())
        delete tile;
    qDeleteAll(m_tileVMs);
    m_tileVMs.clear();
    for (ViewModel::AppItemVM *vm : Core::Utils::CurrentAppUtil::AppListItem(false))
        AddApp(vm);
}

QList<QWidget *> HomeView::Tiles() const
{
    QList<QWidget *> tiles;
    auto *layout = static_cast<QGridLayout *>(m_appListPanel->layout());
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget *w = layout->itemAt(i)->widget())
            tiles << w;
    return tiles;
}

void HomeView::AddApp(ViewModel::AppItemVM *vm, int index)
{
    if (!m_tileVMs.contains(vm))
        m_tileVMs.append(vm);
    auto *tile = new QWidget(m_appListPanel);
    tile->setObjectName(QStringLiteral("tile_") + vm->AppName());
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setFixedSize(240, 120);
    tile->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: #FFF; border: 1px solid #E0E0E0; border-radius: 12px; }"
                       "QWidget#%1:hover { background: #11998E; }")
            .arg(tile->objectName()));
    auto *shadow = new QGraphicsDropShadowEffect(tile);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 0x33));
    tile->setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 0, 4, 0);
    auto *logo = new QLabel(tile);
    logo->setFixedSize(40, 40);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap::fromImage(Controls::ResourceImages::Load(vm->AppImage())));
    row->addWidget(logo);
    row->addSpacing(10);
    auto *name = new QLabel(vm->AppName(), tile);
    row->addWidget(name, 1);
    auto *toggle = new Controls::ElSwitch(tile);
    toggle->setObjectName(QStringLiteral("tileSwitch"));
    toggle->setChecked(vm->IsUsed());
    connect(toggle, &QAbstractButton::toggled, vm, [vm](bool on) {
        vm->setIsUsed(on);
        vm->SaveTranslationSettings();
    });
    row->addWidget(toggle);

    auto *layout = static_cast<QGridLayout *>(m_appListPanel->layout());
    QList<QWidget *> tiles = Tiles();
    if (index < 0 || index > tiles.size())
        tiles.append(tile);
    else
        tiles.insert(index, tile);
    for (QWidget *t : tiles)
        layout->removeWidget(t);
    for (int i = 0; i < tiles.size(); ++i)
        layout->addWidget(tiles[i], i / TilesPerRow, i % TilesPerRow);
}

void HomeView::updateAnnouncements()
{
    QList<QObject *> items;
    for (auto *entry : m_homeVM->Datas())
        items << entry;
    m_list->SetItemsSource(QVariant::fromValue(items));
}

} // namespace Corvanti::View
