#include "shell/signin/Welcome.h"

#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/browser/CefHelper.h"
#include "core/i18n/T.h"
#include "core/models/enumAppType.h"
#include "core/net/ServerSettings.h"
#include "core/state/AppItemVM.h"
#include "core/state/Globals.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Marks.h"
#include "shell/controls/PopList.h"
#include "shell/controls/FlowRow.h"
#include "shell/controls/Styles.h"
#include "shell/mainwindow/MainWindow.h"
#include "shell/signin/LoginProgressWindow.h"
#include "shell/signin/SignInResources.h"
#include "shell/signin/SignInSettings.h"
#include "shell/signin/SignInWidgets.h"
#include "shell/signin/WelcomeVM.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Corvanti::SignIn {

using Controls::TextBlock;
using Core::Utils::Globals;
using ViewModel::AppItemVM;
using ViewModel::enumAppType;

namespace {

constexpr QSize AreaSize(1294, 800);
constexpr QRect WatermarkGeometry(70, 111, 1230, 220);
constexpr QRect CardGeometry(754, 160, 430, 510);
constexpr QRect PageGeometry(21, 64, 410, 490);
constexpr QSize ButtonSize(356, 52);
constexpr int SupportRowBottom = 96;
constexpr int SupportRowSide = 169;
constexpr int TilesBottom = 32;
constexpr int TileSize = 36;
constexpr int AgreeGap = 4;
constexpr int TilePictureSize = 30;
constexpr int CountdownIntervalMs = 1000;
constexpr char16_t ChevronGlyph = 0xF078;
const QString LoginSection = QStringLiteral("Login");
const QString PopupTitle = QStringLiteral("CEF Popup");

QFont decorativeFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("SourceHanSansCN"), QStringLiteral("Noto Sans CJK SC")});
    return font;
}

QLabel *label(const QString &text, const QString &cls, QWidget *parent)
{
    auto *l = new TextBlock(text, parent);
    if (!cls.isEmpty())
        Controls::SetClasses(l, {cls});
    return l;
}

// A picture of the resources at a fixed size, mirrored left to right when asked.
QLabel *picture(const QString &address, QRect geometry, QWidget *parent, bool mirrored = false)
{
    auto *l = new QLabel(parent);
    QImage image = Controls::ResourceImages::Load(address);
    if (mirrored)
        image = image.mirrored(true, false);
    l->setPixmap(QPixmap::fromImage(image));
    l->setScaledContents(true);
    l->setGeometry(geometry);
    return l;
}

// Keeps a card at least as wide as its text needs (and never narrower than it was laid out).
class GrowToText : public QObject {
public:
    GrowToText(QWidget *card, QWidget *text, int width) : QObject(card), m_card(card), m_text(text), m_width(width)
    {
        card->installEventFilter(this);
        text->installEventFilter(this);
        m_left = card->x();
        fit();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::Polish:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The text's width in the font the style sheet gives it; a card that would run past its panel
    // moves left instead.
    void fit()
    {
        const QMargins m = m_card->layout() ? m_card->layout()->contentsMargins() : QMargins();
        m_text->ensurePolished();
        const auto *label = qobject_cast<QLabel *>(m_text);
        const int text = label ? label->fontMetrics().horizontalAdvance(label->text()) : m_text->sizeHint().width();
        const int wanted = qMax(m_width, qMax(text, m_text->sizeHint().width()) + m.left() + m.right() + 8);
        int left = m_left;
        if (QWidget *panel = m_card->parentWidget(); panel && left + wanted > panel->width())
            left = qMax(0, panel->width() - wanted);
        if (m_card->width() != wanted || m_card->x() != left)
            m_card->setGeometry(left, m_card->y(), wanted, m_card->height());
    }
    QWidget *m_card;
    QWidget *m_text;
    int m_width;
    int m_left = 0;
};

// The options row of two boxes and a link: on one line while they fit, else the link under the
// boxes (right-aligned), else the second box beside the link on the second line.
class WrapOptions : public QObject {
public:
    WrapOptions(QWidget *row, QGridLayout *grid, QWidget *first, QWidget *second, QWidget *last)
        : QObject(row), m_row(row), m_grid(grid), m_first(first), m_second(second), m_last(last)
    {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place();
        return false;
    }

private:
    // On one line the boxes, a stretch and the link take four columns (three gaps); on two, the
    // boxes take the first two columns and the link spans them; then the first box spans the
    // second box and the link; at last each has a line.
    void place()
    {
        const int gap = qMax(0, m_grid->horizontalSpacing());
        const int a = m_first->sizeHint().width(), b = m_second->sizeHint().width(), c = m_last->sizeHint().width();
        const int room = m_row->width();
        const int lines = a + b + c + 3 * gap <= room ? 1 : a + b + gap <= room ? 2 : b + c + gap <= room ? 3 : 4;
        if (lines == m_lines)
            return;
        m_lines = lines;
        for (QWidget *w : {m_first, m_second, m_last})
            m_grid->removeWidget(w);
        m_grid->setColumnStretch(2, lines == 1 ? 1 : 0);
        if (lines == 1) {
            m_grid->addWidget(m_first, 0, 0);
            m_grid->addWidget(m_second, 0, 1);
            m_grid->addWidget(m_last, 0, 3);
        } else if (lines == 2) {
            m_grid->addWidget(m_first, 0, 0);
            m_grid->addWidget(m_second, 0, 1);
            m_grid->addWidget(m_last, 1, 0, 1, 2, Qt::AlignRight);
        } else if (lines == 3) {
            m_grid->addWidget(m_first, 0, 0, 1, 2);
            m_grid->addWidget(m_second, 1, 0);
            m_grid->addWidget(m_last, 1, 1, Qt::AlignRight);
        } else {
            // Each on a line of its own: the row grows by a line into the free space below it.
            m_grid->addWidget(m_first, 0, 0);
            m_grid->addWidget(m_second, 1, 0);
            m_grid->addWidget(m_last, 2, 0, Qt::AlignRight);
        }
        if (m_height == 0)
            m_height = m_row->height();
        m_row->resize(m_row->width(), lines == 4 ? m_height * 3 / 2 : m_height);
        // Laid out now, not a round of events later: the first frame shows the texts whole.
        m_grid->activate();
    }
    QWidget *m_row;
    QGridLayout *m_grid;
    QWidget *m_first, *m_second, *m_last;
    int m_lines = 1;
    int m_height = 0;
};

QFrame *shadowCard(const QString &name, const QString &cls, QRect geometry, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    if (!cls.isEmpty())
        Controls::SetClasses(card, {cls});
    card->setGeometry(geometry);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(15);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0xDD, 0xDD, 0xDD));
    card->setGraphicsEffect(shadow);
    return card;
}

Controls::ElButton *primaryButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new Controls::ElButton(parent);
    button->setObjectName(name);
    Controls::SetClasses(button, {QStringLiteral("primary")});
    button->setText(caption);
    button->setFixedSize(ButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Shown while the view-model flag is true, collapsed otherwise.
void bindVisible(QWidget *element, ObservableObject *vm, const QString &flag)
{
    if (vm)
        Binding::bind(Controls::VisibilityTarget::Of(element), "Visible", vm, flag);
}

// The grey down-chevron that opens the remembered logins on mouse-up.
class Chevron : public TextBlock {
public:
    Chevron(std::function<void()> onRelease, QWidget *parent)
        : TextBlock(QString(QChar(ChevronGlyph)), parent), m_onRelease(std::move(onRelease))
    {
        setObjectName(QStringLiteral("chevron"));
        Controls::SetClasses(this, {QStringLiteral("icon_free")});
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        if (rect().contains(event->position().toPoint()))
            m_onRelease();
    }

private:
    std::function<void()> m_onRelease;
};

// "已有账号？" and a link back to the sign-in page.
QWidget *backToLoginRow(const QString &linkName, std::function<void()> back, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(label(QStringLiteral("已有账号？"), QStringLiteral("smallText"), row));
    auto *link = new Link(QStringLiteral("立即登录"), row);
    link->setObjectName(linkName);
    Controls::SetClasses(link, {QStringLiteral("smallLink")});
    QObject::connect(link, &Link::Activated, row, std::move(back));
    layout->addWidget(link);
    layout->addStretch();
    return row;
}

// A page of the card besides the login: its title over a group shown while the view model's `flag`
// holds, whose column starts `top` pixels down.
struct SidePanel {
    QWidget *page;
    QVBoxLayout *stack;
    QWidget *group;
    QVBoxLayout *column;
};

SidePanel sidePanel(QWidget *card, const QString &name, const QString &title, const QString &groupName,
                    ObservableObject *vm, const QString &flag, int top)
{
    SidePanel p{};
    p.page = new QWidget(card);
    p.page->setObjectName(name);
    p.stack = new QVBoxLayout(p.page);
    p.stack->setContentsMargins(0, 0, 0, 0);
    p.stack->setSpacing(0);
    // A longer translation of the title takes a second line instead of being cut.
    QLabel *heading = label(title, QStringLiteral("pageTitle"), p.page);
    heading->setWordWrap(true);
    p.stack->addWidget(heading);
    p.group = new QWidget(p.page);
    p.group->setObjectName(groupName);
    bindVisible(p.group, vm, flag);
    p.column = new QVBoxLayout(p.group);
    p.column->setContentsMargins(0, 0, 0, 0);
    p.column->setSpacing(0);
    p.column->addSpacing(top);
    return p;
}

// Puts the group in place with the way back to the login 12 pixels under it.
QWidget *finishSidePanel(const SidePanel &p, const QString &linkName, std::function<void()> back)
{
    p.stack->addWidget(p.group);
    p.stack->addSpacing(12);
    p.stack->addWidget(backToLoginRow(linkName, std::move(back), p.page));
    p.stack->addStretch();
    return p.page;
}

// The route selector: the process's routes by their text form, the chosen one selected; choosing
// one makes it the current route.
void bindRoutes(Controls::ElSelect *select)
{
    auto &globals = Globals::Instance();
    auto refill = [select] {
        auto &g = Globals::Instance();
        const QSignalBlocker block(select);
        select->clear();
        for (auto *route : g.Routes())
            select->addItem(route->ToString(), QVariant::fromValue<QObject *>(route));
        select->setCurrentIndex(g.Routes().indexOf(g.CurrentRoute()));
        for (auto *route : g.Routes())
            QObject::connect(route, &ObservableObject::PropertyChanged, select, [select, route](const QString &) {
                const int at = select->findData(QVariant::fromValue<QObject *>(route));
                if (at >= 0)
                    select->setItemText(at, route->ToString());
            });
    };
    refill();
    QObject::connect(&globals, &ObservableObject::PropertyChanged, select, [select, refill](const QString &name) {
        // A route's text is read anew in a language chosen now.
        if (name == QLatin1String("Routes") || name == QLatin1String("GlobalCultureName")) {
            refill();
        } else if (name == QLatin1String("CurrentRoute")) {
            const QSignalBlocker block(select);
            select->setCurrentIndex(Globals::Instance().Routes().indexOf(Globals::Instance().CurrentRoute()));
        }
    });
    QObject::connect(select, &QComboBox::activated, select, [select](int index) {
        if (auto *route = qobject_cast<ViewModel::WelcomeRouteVM *>(select->itemData(index).value<QObject *>()))
            Globals::Instance().setCurrentRoute(route);
    });
}

QWidget *firstLoginWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (Core::Utils::T::CategoryOf(w) == QLatin1String("Login") && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

Welcome::Welcome(QWidget *parent) : QWidget(parent)
{
    EnsureSignInResources();
    countdownTime = CountdownSeconds;
    InitializeComponent();
}

Welcome::~Welcome() = default;

void Welcome::InitializeComponent()
{
    m_vm = qobject_cast<WelcomeVM *>(Controls::DataContextOf(this));
    setObjectName(QStringLiteral("Welcome"));
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("welcomeArea"));
    area->setFixedSize(AreaSize);
    outer->addWidget(area, 0, 0, Qt::AlignCenter);

    auto *watermark = new QLabel(QStringLiteral("WELCOME"), area);
    watermark->setObjectName(QStringLiteral("watermark"));
    QFont watermarkFont;
    watermarkFont.setFamilies({QStringLiteral("FuturaMdBTBold"), QStringLiteral("DejaVu Sans")});
    watermark->setFont(watermarkFont);
    watermark->setAlignment(Qt::AlignCenter);
    watermark->setGeometry(WatermarkGeometry);

    buildDecoration(area);
    buildCard(area);
    buildFooter(area);
}

QWidget *Welcome::buildDecoration(QWidget *area)
{
    auto *panel = new QWidget(area);
    panel->setObjectName(QStringLiteral("decoration"));
    panel->setGeometry(0, 0, 740, AreaSize.height());
    const QString base = QStringLiteral("res://Corvanti/Resources/Welcome/");
    picture(base + QStringLiteral("10.png"), {80, 150, 520, 520}, panel);
    picture(base + QStringLiteral("8.png"), {120, 200, 120, 90}, panel, true);
    picture(base + QStringLiteral("2.png"), {260, 250, 180, 300}, panel);
    picture(base + QStringLiteral("9.png"), {560, 230, 70, 70}, panel);
    picture(base + QStringLiteral("6.png"), {150, 590, 40, 40}, panel);

    const QFont font = decorativeFont();
    const auto textCard = [&](const QString &text, QRect geometry) {
        auto *card = shadowCard(QString(), QStringLiteral("welcomeCard"), geometry, panel);
        auto *layout = new QHBoxLayout(card);
        auto *l = label(text, QStringLiteral("welcomeCardText"), card);
        l->setFont(font);
        layout->addWidget(l, 0, Qt::AlignCenter);
        // A longer translation widens the card to the right, so that the words are whole.
        new GrowToText(card, l, geometry.width());
        return card;
    };
    textCard(QStringLiteral("随时随地·欢乐沟通"), {420, 180, 190, 48});
    textCard(QStringLiteral("沟通无碍·一拍即合"), {80, 480, 190, 48});
    auto *greeting =
        shadowCard(QStringLiteral("greetingCard"), QStringLiteral("welcomeCard"), {300, 568, 290, 40}, panel);
    auto *greetingLayout = new QHBoxLayout(greeting);
    auto *greetingText = label(QStringLiteral("Hi,I am Corvi, welcome to Corvanti"), QString(), greeting);
    greetingText->setObjectName(QStringLiteral("welcomeGreeting"));
    greetingText->setFont(font);
    greetingText->setAlignment(Qt::AlignCenter);
    greetingLayout->addWidget(greetingText);

    auto *green = new QFrame(panel);
    green->setObjectName(QStringLiteral("greenBubble"));
    green->setGeometry(470, 400, 170, 36);
    auto *greenLayout = new QHBoxLayout(green);
    greenLayout->setContentsMargins(14, 0, 14, 0);
    auto *name = label(QStringLiteral("小科丨   "), QString(), green);
    name->setFont(font);
    greenLayout->addWidget(name);
    auto *play = new Controls::Picture(green);
    play->SetSource(base + QStringLiteral("play.svg"));
    play->setFixedSize(16, 16);
    greenLayout->addWidget(play);
    auto *voice = new Controls::Picture(green);
    voice->SetSource(base + QStringLiteral("voice.svg"));
    voice->setFixedSize(16, 16);
    greenLayout->addWidget(voice);
    greenLayout->addStretch();
    greenLayout->addWidget(label(QStringLiteral("+"), QString(), green));

    auto *grey = new QFrame(panel);
    grey->setObjectName(QStringLiteral("greyBubble"));
    grey->setGeometry(340, 622, 260, 40);
    auto *greyLayout = new QHBoxLayout(grey);
    auto *greyText = label(QStringLiteral("Hi，我是小科，欢迎来到科文迪"), QString(), grey);
    greyText->setObjectName(QStringLiteral("greyBubbleText"));
    greyText->setFont(font);
    greyLayout->addWidget(greyText, 0, Qt::AlignCenter);
    new GrowToText(grey, greyText, 260);
    return panel;
}

QWidget *Welcome::buildCard(QWidget *area)
{
    auto *card = shadowCard(QStringLiteral("loginCard"), QString(), CardGeometry, area);
    auto *logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setGeometry(21, 8, 112, 34);
    logo->setScaledContents(true);
    // The resources hold no product picture: the mark is drawn, in the language the logo follows.
    Binding::bind(logo, "pixmap", &Globals::Instance(), QStringLiteral("Icon"), BindingMode::OneWay,
                  std::make_shared<FunctionConverter>([logo](const QVariant &) {
                      return QVariant::fromValue(QPixmap::fromImage(Controls::Marks::ProductLogo(logo->size() * 2)));
                  }));

    LoginPanel = buildLoginPanel(card);
    registerPanel = buildRegisterPanel(card);
    registerCodePanel = buildRegisterCodePanel(card);
    ForGetPasswordPanel = buildForGetPasswordPanel(card);
    for (QWidget *page : {LoginPanel, registerPanel, registerCodePanel, ForGetPasswordPanel})
        page->setGeometry(PageGeometry);
    registerPanel->hide();
    registerCodePanel->hide();
    ForGetPasswordPanel->hide();
    return card;
}

QWidget *Welcome::buildLoginPanel(QWidget *card)
{
    auto *page = new QWidget(card);
    page->setObjectName(QStringLiteral("LoginPanel"));
    auto *title = label(QStringLiteral("账号密码登录"), QStringLiteral("pageTitle"), page);
    title->move(0, 0);
    title->adjustSize();
    // A translation is longer or shorter than the text the title was sized for.

    auto *registerLink = new Link(QStringLiteral("免费注册"), page);
    registerLink->setObjectName(QStringLiteral("registerLink"));
    Controls::SetClasses(registerLink, {QStringLiteral("link")});
    registerLink->adjustSize();
    registerLink->move(PageGeometry.width() - 30 - registerLink->width(), 49);
    connect(registerLink, &Link::Activated, this, &Welcome::showRegisterPage);
    // The title keeps one line while it fits beside the link; a longer translation wraps onto a
    // second line left of the link, above the box.
    const auto fitTitle = [title, registerLink] {
        title->setWordWrap(false);
        title->adjustSize();
        const int room = registerLink->x() - 10;
        if (title->width() > room) {
            title->setWordWrap(true);
            title->resize(room, title->heightForWidth(room));
        }
    };
    connect(registerLink, &TextBlock::TextChanged, registerLink, [registerLink, fitTitle] {
        registerLink->adjustSize();
        registerLink->move(PageGeometry.width() - 30 - registerLink->width(), 49);
        fitTitle();
    });
    connect(static_cast<TextBlock *>(title), &TextBlock::TextChanged, title, fitTitle);
    fitTitle();

    auto *box = new PressBox(page);
    box->setObjectName(QStringLiteral("loginBox"));
    Controls::SetClasses(box, {QStringLiteral("loginBox")});
    box->setGeometry(0, 70, 358, 480);
    auto *group = new QWidget(box);
    group->setObjectName(QStringLiteral("emailLoginGroup"));
    group->setGeometry(0, 0, 358, 480);
    bindVisible(group, m_vm, QStringLiteral("emailLoginPanel"));

    auto *user = new TextField(m_vm, QStringLiteral("UserName"), QStringLiteral("用户名"), TextField::Icon::Person,
                               false, group);
    user->setObjectName(QStringLiteral("userNameField"));
    user->Box()->setObjectName(QStringLiteral("loginNamesPanel"));
    user->move(0, 4);
    auto *chevron = new Chevron([this] { Pop(); }, user);
    chevron->setGeometry(TextField::FieldSize.width() - 34, (TextField::FieldSize.height() - 24) / 2, 24, 24);

    auto *password =
        new TextField(m_vm, QStringLiteral("Password"), QStringLiteral("密码"), TextField::Icon::Lock, true, group);
    password->setObjectName(QStringLiteral("passwordField"));
    password->move(0, 74);

    auto *routes = new Controls::ElSelect(group);
    routes->setObjectName(QStringLiteral("routeSelect"));
    Controls::SetClasses(routes, {QStringLiteral("el-textbox")});
    routes->setEditable(true);
    routes->SetPlaceholder(QStringLiteral("智能切换线路"));
    routes->setGeometry(0, 144, TextField::FieldSize.width(), TextField::FieldSize.height());
    bindRoutes(routes);

    auto *agreement = new QWidget(group);
    agreement->setObjectName(QStringLiteral("agreementRow"));
    // Up to the sign-in button: a translation too long for one line goes on in a second.
    agreement->setGeometry(0, 205, 358, 42);
    auto *agreementLayout = new Controls::FlowRow(agreement);
    auto *agree = new QRadioButton(agreement);
    agree->setObjectName(QStringLiteral("agreeRadio"));
    agree->setCursor(Qt::PointingHandCursor);
    if (m_vm)
        Binding::bind(agree, "checked", m_vm, QStringLiteral("IsCheckedAgree"), BindingMode::TwoWay);
    // Its circle keeps a little room from the text beside it, which else runs against it.
    agree->setFixedWidth(agree->sizeHint().width() + AgreeGap);
    agreementLayout->addWidget(agree);
    agreementLayout->addWidget(label(QStringLiteral("我已经阅读并同意"), QStringLiteral("plainText"), agreement));
    auto *userAgreement = new Link(QStringLiteral("《服务协议》"), agreement);
    userAgreement->setObjectName(QStringLiteral("userAgreementLink"));
    Controls::SetClasses(userAgreement, {QStringLiteral("link")});
    connect(userAgreement, &Link::Activated, this,
            [this] { openLegalPage(QString::fromLatin1(SignInSettings::UserAgreementPath)); });
    agreementLayout->addWidget(userAgreement);
    agreementLayout->addWidget(label(QStringLiteral("、"), QStringLiteral("plainText"), agreement));
    auto *privacy = new Link(QStringLiteral("《隐私条款》"), agreement);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    Controls::SetClasses(privacy, {QStringLiteral("link")});
    connect(privacy, &Link::Activated, this, [this] { openLegalPage(SignInSettings::Current().PrivacyPolicyPath); });
    agreementLayout->addWidget(privacy);

    auto *signIn = primaryButton(QStringLiteral("signInButton"), QStringLiteral("登  录"), group);
    signIn->move(0, 247);
    connect(signIn, &QPushButton::clicked, this,
            [this, signIn] { fireAndForget(signInFlow(signIn), QStringLiteral("SignIn")); });
    // Enter in the password field signs in as the button does (not while a sign-in runs).
    connect(password->Box(), &QLineEdit::returnPressed, signIn, [signIn] {
        if (signIn->isEnabled() && signIn->isVisible())
            signIn->click();
    });

    auto *options = new QWidget(group);
    options->setObjectName(QStringLiteral("optionsRow"));
    options->setGeometry(0, 300, 358, 40);
    auto *optionsLayout = new QGridLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setVerticalSpacing(0);
    auto *remember = new QCheckBox(QStringLiteral("记住密码"), options);
    remember->setObjectName(QStringLiteral("rememberPassword"));
    auto *autoLogin = new QCheckBox(QStringLiteral("自动登录"), options);
    autoLogin->setObjectName(QStringLiteral("autoLogin"));
    if (m_vm) {
        Binding::bind(remember, "checked", m_vm, QStringLiteral("RememberPassword"), BindingMode::TwoWay);
        Binding::bind(autoLogin, "checked", m_vm, QStringLiteral("AutoLogin"), BindingMode::TwoWay);
        // Before the box toggles: ticking automatic sign-in ticks remember-password too.
        WelcomeVM *vm = m_vm;
        connect(autoLogin, &QAbstractButton::pressed, vm, [vm] { vm->selectEdRememberPassword(); });
    }
    // The row is as wide as the card: longer translations are cut, whole in their tooltips.
    Controls::ElideButtonText(remember);
    Controls::ElideButtonText(autoLogin);
    optionsLayout->addWidget(remember, 0, 0);
    optionsLayout->addWidget(autoLogin, 0, 1);
    optionsLayout->setColumnStretch(2, 1);
    auto *forget = new Link(QStringLiteral("忘记密码？"), options);
    forget->setObjectName(QStringLiteral("forgetLink"));
    Controls::SetClasses(forget, {QStringLiteral("link")});
    connect(forget, &Link::Activated, this, &Welcome::showForGetPasswordPage);
    optionsLayout->addWidget(forget, 0, 3);
    // Where the three do not fit one line (a longer translation), the link goes under the boxes.
    new WrapOptions(options, optionsLayout, remember, autoLogin, forget);
    return page;
}

QWidget *Welcome::buildRegisterPanel(QWidget *card)
{
    const SidePanel panel = sidePanel(card, QStringLiteral("registerPanel"), QStringLiteral("注册免费账号"),
                                      QStringLiteral("emailRegisterGroup"), m_vm, QStringLiteral("emailPanel"), 34);
    QWidget *group = panel.group;
    QVBoxLayout *column = panel.column;
    auto *email = new TextField(m_vm, QStringLiteral("ResUserName"), QStringLiteral("请输入您的邮箱地址"),
                                TextField::Icon::Person, false, group);
    email->setObjectName(QStringLiteral("resUserNameField"));
    column->addWidget(email);
    column->addSpacing(20);
    auto *password = new TextField(m_vm, QStringLiteral("ResPassword"), QStringLiteral("请输入您的密码"),
                                   TextField::Icon::Lock, true, group);
    password->setObjectName(QStringLiteral("resPasswordField"));
    column->addWidget(password);
    column->addSpacing(20);
    auto *repeat = new TextField(m_vm, QStringLiteral("ResPassword2"), QStringLiteral("请再次输入密码"),
                                 TextField::Icon::Lock, true, group);
    repeat->setObjectName(QStringLiteral("resPassword2Field"));
    column->addWidget(repeat);
    column->addSpacing(30);

    auto *agreement = new QWidget(group);
    agreement->setObjectName(QStringLiteral("resAgreementRow"));
    auto *agreementLayout = new Controls::FlowRow(agreement);
    auto *agree = new QRadioButton(agreement);
    agree->setObjectName(QStringLiteral("resAgreeRadio"));
    agree->setCursor(Qt::PointingHandCursor);
    if (m_vm)
        Binding::bind(agree, "checked", m_vm, QStringLiteral("ResIsCheckedAgree"), BindingMode::TwoWay);
    agree->setFixedWidth(agree->sizeHint().width() + AgreeGap);
    agreementLayout->addWidget(agree);
    agreementLayout->addWidget(label(QStringLiteral("我已经阅读并同意"), QStringLiteral("plainText"), agreement));
    auto *userAgreement = new Link(QStringLiteral("《服务协议》"), agreement);
    Controls::SetClasses(userAgreement, {QStringLiteral("link")});
    connect(userAgreement, &Link::Activated, this,
            [this] { openLegalPage(QString::fromLatin1(SignInSettings::UserAgreementPath)); });
    agreementLayout->addWidget(userAgreement);
    agreementLayout->addWidget(label(QStringLiteral("、"), QStringLiteral("plainText"), agreement));
    auto *privacy = new Link(QStringLiteral("《隐私条款》"), agreement);
    Controls::SetClasses(privacy, {QStringLiteral("link")});
    connect(privacy, &Link::Activated, this, [this] { openLegalPage(SignInSettings::Current().PrivacyPolicyPath); });
    agreementLayout->addWidget(privacy);
    column->addWidget(agreement);
    column->addSpacing(10);

    auto *signUp = primaryButton(QStringLiteral("registerButton"), QStringLiteral("立即注册"), group);
    connect(signUp, &QPushButton::clicked, this,
            [this] { fireAndForget(signUpFlow(), QStringLiteral("EmailSignUp")); });
    column->addWidget(signUp);
    return finishSidePanel(panel, QStringLiteral("registerToLoginLink"), [this] { CloseRegisterPage(); });
}

QWidget *Welcome::buildRegisterCodePanel(QWidget *card)
{
    const SidePanel panel = sidePanel(card, QStringLiteral("registerCodePanel"), QStringLiteral("邮箱验证"),
                                      QStringLiteral("emailCodeGroup"), m_vm, QStringLiteral("emailPanel"), 20);
    QWidget *group = panel.group;
    QVBoxLayout *column = panel.column;
    auto *address = new QLabel(group);
    address->setObjectName(QStringLiteral("codeAddress"));
    if (m_vm)
        Binding::bind(address, "text", m_vm, QStringLiteral("ResUserName"));
    column->addWidget(address);
    column->addSpacing(20);

    auto *codeRow = new PressBox(group);
    codeRow->setObjectName(QStringLiteral("codeRow"));
    Controls::SetClasses(codeRow, {QStringLiteral("textBox")});
    codeRow->setFixedSize(TextField::FieldSize);
    auto *codeLayout = new QHBoxLayout(codeRow);
    codeLayout->setContentsMargins(10, 0, 6, 0);
    auto *codeLabel = new TextBlock(QStringLiteral("验证码："), codeRow);
    codeLabel->setObjectName(QStringLiteral("codeLabel"));
    // At least 60, and as wide as a longer translation needs.
    codeLabel->setMinimumWidth(60);
    codeLabel->setSizePolicy(QSizePolicy::Minimum, codeLabel->sizePolicy().verticalPolicy());
    codeLayout->addWidget(codeLabel);
    auto *code = new QLineEdit(codeRow);
    code->setObjectName(QStringLiteral("codeBox"));
    Controls::SetClasses(code, {QStringLiteral("singleLine")});
    code->setFrame(false);
    if (m_vm)
        Binding::bind(code, "text", m_vm, QStringLiteral("ResCode"), BindingMode::TwoWay);
    codeLayout->addWidget(code, 1);
    auto *send = new QPushButton(QStringLiteral("发送验证码"), codeRow);
    send->setObjectName(QStringLiteral("sendCodeButton"));
    // At least 80, and as wide as its translation or the countdown needs.
    send->setMinimumWidth(80);
    send->setCursor(Qt::PointingHandCursor);
    connect(send, &QPushButton::pressed, this,
            [this, send] { fireAndForget(sendCodeFlow(send), QStringLiteral("SignInWithOtp")); });
    codeLayout->addWidget(send);
    column->addWidget(codeRow);
    column->addSpacing(10);

    auto *verify = primaryButton(QStringLiteral("verifyButton"), QStringLiteral("立即注册"), group);
    connect(verify, &QPushButton::clicked, this,
            [this] { fireAndForget(verifyFlow(), QStringLiteral("EmailVerifyOTP")); });
    column->addWidget(verify);
    return finishSidePanel(panel, QStringLiteral("codeToLoginLink"), [this] { CloseRegisterPage(); });
}

QWidget *Welcome::buildForGetPasswordPanel(QWidget *card)
{
    const SidePanel panel =
        sidePanel(card, QStringLiteral("ForGetPasswordPanel"), QStringLiteral("通过邮箱找回密码"),
                  QStringLiteral("resetGroup"), m_vm, QStringLiteral("FoeGetPasswordEmailPanel"), 44);
    QWidget *group = panel.group;
    QVBoxLayout *column = panel.column;
    auto *email = new TextField(m_vm, QStringLiteral("ForGetUserName"), QStringLiteral("请输入邮箱地址"),
                                TextField::Icon::Person, false, group);
    email->setObjectName(QStringLiteral("forGetUserNameField"));
    column->addWidget(email);
    column->addSpacing(20);
    auto *reset = primaryButton(QStringLiteral("resetButton"), QStringLiteral("找回密码"), group);
    connect(reset, &QPushButton::clicked, this,
            [this] { fireAndForget(resetFlow(), QStringLiteral("ResetPasswordForEmail")); });
    column->addWidget(reset);
    return finishSidePanel(panel, QStringLiteral("resetToLoginLink"), [this] { CloseFoeGetEmailPage(); });
}

void Welcome::buildFooter(QWidget *area)
{
    auto *row = new QWidget(area);
    row->setObjectName(QStringLiteral("supportRow"));
    row->setGeometry(SupportRowSide, AreaSize.height() - SupportRowBottom - 20, AreaSize.width() - 2 * SupportRowSide,
                     20);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    const auto line = [row] {
        auto *l = new QFrame(row);
        Controls::SetClasses(l, {QStringLiteral("supportLine")});
        l->setFixedHeight(1);
        return l;
    };
    rowLayout->addWidget(line(), 1);
    auto *text = label(QStringLiteral("我们已经支持下列软件"), QString(), row);
    text->setObjectName(QStringLiteral("supportText"));
    rowLayout->addWidget(text);
    rowLayout->addWidget(line(), 1);

    const QList<QPair<QString, enumAppType>> apps = {
        {QStringLiteral("WhatsApp"), enumAppType::WhatsApp},   {QStringLiteral("Telegram"), enumAppType::Telegram},
        {QStringLiteral("Rovozi"), enumAppType::Rovozi},       {QStringLiteral("Facebook"), enumAppType::Facebook},
        {QStringLiteral("Messenger"), enumAppType::Messenger}, {QStringLiteral("Line"), enumAppType::Line},
        {QStringLiteral("Instagram"), enumAppType::Instagram}, {QStringLiteral("Tiktok"), enumAppType::Tiktok}};
    auto *tiles = new QWidget(area);
    tiles->setObjectName(QStringLiteral("appTiles"));
    auto *tilesLayout = new QHBoxLayout(tiles);
    tilesLayout->setContentsMargins(0, 0, 0, 0);
    tilesLayout->setSpacing(12);
    for (const auto &[name, type] : apps) {
        auto *tile = new QFrame(tiles);
        Controls::SetClasses(tile, {QStringLiteral("appTile")});
        tile->setFixedSize(TileSize, TileSize);
        tile->setToolTip(name);
        auto *tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(3, 3, 3, 3);
        auto *logo = new Controls::Picture(tile);
        logo->setObjectName(name);
        logo->setFixedSize(TilePictureSize, TilePictureSize);
        auto *item = new AppItemVM(name, int(type), false, false, logo);
        Controls::SetDataContext(logo, item);
        Binding::bind(logo, "Source", item, QStringLiteral("AppImage"));
        tileLayout->addWidget(logo);
        tilesLayout->addWidget(tile);
    }
    tiles->adjustSize();
    tiles->move((AreaSize.width() - tiles->width()) / 2, AreaSize.height() - TilesBottom - TileSize);
}

void Welcome::showRegisterPage()
{
    LoginPanel->hide();
    registerPanel->show();
    ForGetPasswordPanel->hide();
}

void Welcome::showForGetPasswordPage()
{
    LoginPanel->hide();
    registerPanel->hide();
    registerCodePanel->hide();
    ForGetPasswordPanel->show();
}

void Welcome::showCodePage()
{
    LoginPanel->hide();
    registerPanel->hide();
    registerCodePanel->show();
    ForGetPasswordPanel->hide();
}

void Welcome::CloseRegisterPage()
{
    LoginPanel->show();
    registerPanel->hide();
    registerCodePanel->hide();
    ForGetPasswordPanel->hide();
}

void Welcome::CloseFoeGetEmailPage()
{
    LoginPanel->show();
    registerPanel->hide();
    ForGetPasswordPanel->hide();
}

void Welcome::openLegalPage(const QString &path)
{
    const QString site = Core::Net::ServerSettings::Current().WebSiteBaseAddress;
    if (site.isEmpty()) {
        Log::warning(QStringLiteral("the legal pages' address is not configured (CORVANTI_WEB_SITE_URL)"));
        if (m_vm)
            m_vm->ShowMessage(Core::Utils::T::L(LoginSection, QStringLiteral("未配置协议页面的网址，无法打开")));
        return;
    }
    QString address = site;
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    Core::CefHelper::OpenCefPopup(address + path, PopupTitle);
}

void Welcome::Pop()
{
    auto *box = findChild<QLineEdit *>(QStringLiteral("loginNamesPanel"));
    QWidget *field = box ? box->parentWidget() : nullptr;
    if (!field)
        return;
    if (!popup) {
        auto *frame = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
        frame->setObjectName(QStringLiteral("loginNamesPopup"));
        Controls::SetDataContext(frame, m_vm);
        Controls::SetCommandContext(frame, m_vm);
        // The main window's day sheet and the icons, whatever the sign-in window shows.
        Controls::Styles::SetSheets(frame, {QString::fromLatin1(View::MainWindow::LightSheet),
                                            QString::fromLatin1(Controls::Styles::IconsSheet)});
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *list = new Controls::PopList(frame);
        list->setFixedWidth(field->width());
        layout->addWidget(list);
        popup = frame;
    }
    popup->adjustSize();
    popup->move(field->mapToGlobal(QPoint(0, field->height())));
    popup->show();
}

QCoro::Task<void> Welcome::signInFlow(QAbstractButton *button)
{
    if (isSigningIn)
        co_return;
    WelcomeVM *vm = m_vm;
    // Checked before the progress window: a missing tick or field needs no update check first.
    if (vm && !vm->SignInCheck())
        co_return;
    isSigningIn = true;
    button->setEnabled(false);
    QPointer<Welcome> self(this);
    QPointer<QAbstractButton> signInButton(button);

    QWidget *owner = QApplication::activeWindow();
    if (!owner)
        owner = firstLoginWindow();
    QPointer<LoginProgressWindow> progress = new LoginProgressWindow(owner);
    if (owner)
        progress->setWindowModality(Qt::WindowModal);
    progress->show();
    progress->UpdateProgress(10, QStringLiteral("正在检查更新，请稍候……"));

    std::exception_ptr failure;
    try {
        co_await Globals::Instance().AutoUpdate();
        if (progress)
            progress->UpdateProgress(55, QStringLiteral("正在验证账号信息……"));
        bool signedIn = false;
        if (vm)
            signedIn = co_await vm->SignIn();
        if (signedIn && self) {
            if (progress)
                progress->UpdateProgress(100, QStringLiteral("登录成功"));
            emit Click();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (progress)
        progress->close();
    if (self)
        isSigningIn = false;
    if (signInButton)
        signInButton->setEnabled(true);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> Welcome::signUpFlow()
{
    WelcomeVM *vm = m_vm;
    if (!vm || !vm->EmailSignUpCheck() || !vm->emailPanel())
        co_return;
    QPointer<Welcome> self(this);
    co_await vm->EmailSignUp();
    if (self)
        showCodePage();
}

QCoro::Task<void> Welcome::sendCodeFlow(QAbstractButton *button)
{
    StartCountdown(button);
    WelcomeVM *vm = m_vm;
    if (vm)
        co_await vm->SignInWithOtp();
}

QCoro::Task<void> Welcome::verifyFlow()
{
    WelcomeVM *vm = m_vm;
    if (!vm)
        co_return;
    QPointer<Welcome> self(this);
    const bool verified = co_await vm->EmailVerifyOTP();
    if (verified && self && vm->emailPanel()) {
        CloseRegisterPage();
        emit Click();
    }
}

QCoro::Task<void> Welcome::resetFlow()
{
    WelcomeVM *vm = m_vm;
    if (!vm)
        co_return;
    const bool sent = co_await vm->ResetPasswordForEmail();
    if (sent)
        vm->ShowMessage(QStringLiteral("您将收到一封包含密码重置链接的电子邮件，点击链接后可以设置新密码"));
}

void Welcome::StartCountdown(QAbstractButton *button)
{
    if (timer)
        timer->deleteLater();
    timer = new QTimer(this);
    timer->setInterval(CountdownIntervalMs);
    QPointer<QAbstractButton> target(button);
    connect(timer, &QTimer::timeout, this, [this, target] {
        if (target)
            onCountdownTick(target);
    });
    timer->start();
    button->setEnabled(false);
}

void Welcome::onCountdownTick(QAbstractButton *button)
{
    if (countdownTime > 0) {
        button->setText(QString::number(countdownTime) + Core::Utils::T::L(LoginSection, QStringLiteral("秒后可重发")));
        --countdownTime;
        return;
    }
    timer->stop();
    button->setText(QStringLiteral("发送验证码"));
    button->setEnabled(true);
    // Every resend waits the full minute: a shorter wait invites rate limits and floods of mail.
    countdownTime = CountdownSeconds;
}

} // namespace Corvanti::SignIn
