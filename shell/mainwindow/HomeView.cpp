#include "shell/mainwindow/HomeView.h"

#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/http/Client.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/controls/ListEntries.h"
#include "shell/mainwindow/HomeListVM.h"
#include "shell/mainwindow/HomeListWindow.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/mainwindow/MainWindowResources.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/tools/UserCenter.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <mutex>

// The default user picture is one of the assistant's pictures.
static void initUserPictureResources()
{
    Q_INIT_RESOURCE(AssistantResources);
}

namespace Corvanti::View {

namespace {

// Tiles keep their fixed size; this many stand in a row.
constexpr int TilesPerRow = 4;

void ensureHomeResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        initUserPictureResources();
        EnsureMainWindowResources();
    });
}

// The address inside a fill description "url(address) Clamp Fill"; the text itself otherwise.
QString fillAddress(const QString &fill)
{
    static const QRegularExpression url(QStringLiteral("^\\s*url\\(([^)]*)\\)"));
    const QRegularExpressionMatch m = url.match(fill);
    return (m.hasMatch() ? m.captured(1) : fill).trimmed();
}

// The user card's background: its picture stretched over the card, in the card's rounded corners.
class CardBackground : public QWidget {
public:
    explicit CardBackground(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("userCard"));
        ensureHomeResources();
        m_image = Controls::ResourceImages::Load(QString::fromLatin1(HomeView::CardBackgroundFill));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 20, 20);
        p.setClipPath(shape);
        if (m_image.isNull())
            p.fillRect(rect(), QColor(0x11, 0x99, 0x8E));
        else
            p.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

} // namespace

UserPicture::UserPicture(QWidget *parent) : QWidget(parent)
{
    ensureHomeResources();
    setObjectName(QStringLiteral("userPicture"));
    setFixedSize(80, 80);
    SetFill(QString::fromLatin1(HomeView::DefaultUserFill));
}

UserPicture::~UserPicture()
{
    m_stop.request_stop();
}

void UserPicture::SetFill(const QString &fill)
{
    const QString address = fillAddress(fill);
    if (address.isEmpty() || address == m_address)
        return;
    m_address = address;
    ++m_generation;
    const QUrl url(address);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        fireAndForget(download(url, m_generation), QStringLiteral("user picture"));
        return;
    }
    show(Controls::ResourceImages::Load(address));
}

QCoro::Task<void> UserPicture::download(QUrl url, quint64 generation)
{
    QPointer<UserPicture> self(this);
    const std::stop_token stop = m_stop.get_token();
    Http::Request request;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    request.redirects = Http::Redirects::NoLessSafe;
    request.bodyLimit = 8 * 1024 * 1024;
    const Http::Response response = co_await Http::SendAsync(nullptr, std::move(request), stop);
    if (!self || generation != m_generation)
        co_return;
    if (!response.IsSuccess()) {
        Log::warning(QStringLiteral("the user picture could not be loaded: %1")
                         .arg(response.status ? QString::number(response.status) : response.error));
        co_return;
    }
    QImage image = QImage::fromData(response.body);
    if (image.isNull())
        Log::warning(QStringLiteral("the user picture is not an image"));
    else
        show(image);
}

void UserPicture::show(const QImage &image)
{
    // A picture that cannot be read leaves the one shown.
    if (image.isNull())
        return;
    m_image = image;
    update();
    emit PictureChanged();
}

void UserPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // The picture in a 60 x 60 circle in the middle, filling it.
    const QRectF circle(10, 10, 60, 60);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.setClipPath(clip);
    if (m_image.isNull())
        return;
    const QSizeF scaled = QSizeF(m_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(circle.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_image);
}

HomeView::HomeView(ViewModel::MainWindowVM *homeVM, QWidget *parent) : QWidget(parent), m_homeVM(homeVM)
{
    InitializeComponent();
    OnInitialized();
}

HomeView::~HomeView()
{
    // The tiles that show the entries go before the entries.
    for (QWidget *tile : Tiles())
        delete tile;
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
    // Its colours are the theme sheets'.
    m_appListPanel->setStyleSheet(QStringLiteral("#appListPanel { border-radius: 10px; }"));
    new QGridLayout(m_appListPanel);
    grid->addWidget(m_appListPanel, 0, 0, Qt::AlignTop);

    auto *right = new QVBoxLayout;
    grid->addLayout(right, 0, 1);
    // The user card.
    auto *card = new CardBackground(content);
    auto *cardGrid = new QGridLayout(card);
    m_avatar = new UserPicture(card);
    if (m_homeVM)
        m_avatar->SetFill(m_homeVM->UserAvatar());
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
        QStringLiteral("background: #DBB292; border-radius: 13px; color: #5C3A21; font-size: 14px; padding: 0 8px;"));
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
                m_avatar->SetFill(m_homeVM->UserAvatar());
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
    Controls::SetDataContext(tile, vm);
    tile->setFixedSize(240, 120);
    auto *shadow = new QGraphicsDropShadowEffect(tile);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 0x33));
    tile->setGraphicsEffect(shadow);
    // A widget takes one effect: the shadow falls from the tile, the body inside it is 90 % opaque.
    auto *body = new QWidget(tile);
    body->setObjectName(QStringLiteral("tileBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    // Its colours are the theme sheets' (class "homeTile").
    body->setProperty("class", QStringLiteral("homeTile"));
    auto *opacity = new QGraphicsOpacityEffect(body);
    opacity->setOpacity(TileOpacity);
    body->setGraphicsEffect(opacity);
    auto *frame = new QVBoxLayout(tile);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(body);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(10, 0, 4, 0);
    auto *logo = new QLabel(body);
    logo->setFixedSize(40, 40);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap::fromImage(Controls::ResourceImages::Load(vm->AppImage())));
    row->addWidget(logo);
    row->addSpacing(10);
    auto *name = new QLabel(vm->AppName(), body);
    row->addWidget(name, 1);
    auto *toggle = new Controls::ElSwitch(body);
    toggle->setObjectName(QStringLiteral("tileSwitch"));
    // Both ways: the entry's choice made elsewhere moves the switch too.
    Binding::bind(toggle, "IsChecked", vm, QStringLiteral("IsUsed"), BindingMode::TwoWay);
    connect(toggle, &QAbstractButton::toggled, vm, [vm] { vm->SaveTranslationSettings(); });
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
