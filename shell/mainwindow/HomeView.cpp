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
#include "shell/controls/Marks.h"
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
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvanti::View {

namespace {

// Tiles keep their fixed size; this many stand in a row.
constexpr int TilesPerRow = 4;

// The user card's 60 px round picture inside its 80 px frame: the account's own picture when it
// can be read ("url(<address>) Clamp Fill"), else the name's initial.
QPixmap userPicture(const QString &name, const QString &fill)
{
    constexpr int Scale = 2;
    QImage picture;
    if (fill.startsWith(QLatin1String("url(")) && fill.contains(QLatin1Char(')'))) {
        const QString address = fill.mid(4, fill.indexOf(QLatin1Char(')')) - 4);
        if (!address.startsWith(QLatin1String("http")))
            picture = Controls::ResourceImages::Load(address);
    }
    QImage frame(80 * Scale, 80 * Scale, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF circle(10 * Scale, 10 * Scale, 60 * Scale, 60 * Scale);
    if (picture.isNull()) {
        p.drawImage(circle, Controls::Marks::Initial(name, 60 * Scale));
    } else {
        QPainterPath clip;
        clip.addEllipse(circle);
        p.setClipPath(clip);
        p.drawImage(circle, picture);
    }
    p.end();
    QPixmap out = QPixmap::fromImage(frame);
    out.setDevicePixelRatio(Scale);
    return out;
}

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
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    m_appListPanel->setStyleSheet(QStringLiteral("#appListPanel { border-radius: 10px; }"));
    new QGridLayout(m_appListPanel);
    grid->addWidget(m_appListPanel, 0, 0, Qt::AlignTop);

    auto *right = new QVBoxLayout;
    grid->addLayout(right, 0, 1);
    // The user card.
    auto *card = new QWidget(content);
    card->setObjectName(QStringLiteral("userCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // A shade of the product colour on which the white texts read.
    card->setStyleSheet(QStringLiteral("#userCard { background: #0E7F76; border-radius: 20px; }"));
    auto *cardGrid = new QGridLayout(card);
    m_avatar = new QLabel(card);
    m_avatar->setObjectName(QStringLiteral("userPicture"));
    m_avatar->setFixedSize(80, 80);
    m_avatar->setStyleSheet(QStringLiteral("border: 1px solid #fff; border-radius: 40px;"));
    cardGrid->addWidget(m_avatar, 0, 0, 2, 1);
    auto *buttons = new QHBoxLayout;
    const auto &login = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
    m_avatar->setPixmap(userPicture(login.UserName, m_homeVM ? m_homeVM->UserAvatar() : QString()));
    m_badge =
        new QLabel(Core::Utils::T::L(QStringLiteral("MainWindow"),
                                     login.parent.isEmpty() ? QStringLiteral("主账号") : QStringLiteral("子账号")),
                   card);
    m_badge->setObjectName(QStringLiteral("accountBadge"));
    m_badge->setFixedHeight(25);
    m_badge->setStyleSheet(
        QStringLiteral("background: #DBB292; border-radius: 13px; color: #5C3A28; font-size: 14px; padding: 0 8px;"));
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
    notices->setStyleSheet(QStringLiteral("#announcements { border-radius: 10px; }"));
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
                m_avatar->setPixmap(
                    userPicture(Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName, m_homeVM->UserAvatar()));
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
    // Its colours are the theme sheets' (class "homeTile").
    tile->setProperty("class", QStringLiteral("homeTile"));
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
