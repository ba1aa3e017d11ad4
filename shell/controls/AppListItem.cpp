/*
 * Builds a hosted account's entry in two forms, a list row with a wide and a narrow layout and a
 * fixed-height card, on one shared base. State flows inwards: bindings write the page's load state
 * and unread count into the base's setters, and updateState spreads them over the widgets that the
 * Create helpers put in its lists. Commands flow outwards: buttons, menu items and drops call
 * workspace methods by name, while refresh goes straight to the page. The page must be set before
 * InitializeComponent runs, since the helpers bind only to a page they find then. BindAccount
 * comes after the helpers, so that its first update reaches every registered part.
 */
#include "shell/controls/AppListItem.h"

#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Images.h"
#include "shell/controls/Styles.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

namespace Corvanti::Controls {

namespace {

using Core::Utils::T;

// Template metrics.
constexpr int ActionButtonSize = 20;
constexpr int ActionButtonTopSize = 10;
constexpr int ActionGlyphTopSize = 12;
constexpr int ActionSpacing = 5;
constexpr int ActionSpacingTop = 6;
constexpr int StateBadgeWidth = 30;
constexpr int BadgeSize = 18;
constexpr int LogoSize = 30;
constexpr int LogoPicture = 26;
constexpr int LogoTopSize = 34;
constexpr int LogoTopPicture = 30;
constexpr int NameWidth = 100;
constexpr int NameMaxHeight = 40;
constexpr int DotSize = 14;
// The width of 58 plus the narrow layout's right margin of 1 makes 59, which fits an entry at the
// narrow limit of 60.
constexpr QSize NarrowNameSize(58, 40);
// The visible card without its right margin: the whole widget is 136 + 14 = 150 wide.
constexpr QSize CardSize(136, 48);
constexpr int CardRightMargin = 14;
constexpr int TopTextHeight = 10;
constexpr int LogoShadowBlur = 2;
constexpr int BadgeTopRightMargin = 2;
constexpr int StateTopMargin = 4;
// Leaves (40 - 34) / 2 = 3 pixels on each side of the card's logo.
constexpr int LogoColumn = 40;
// The width the card's design allows for the state text. fitWidth measures growth against it, so
// changing it shifts the point at which the card starts to widen.
constexpr int StateColumn = 40;

// Private-use code points that show as icons only in the icon font. They are decoded with
// QString::fromUtf8, so narrow literals must be compiled as UTF-8.
const char *const EditGlyph = "\uf044";
const char *const RefreshGlyph = "\uf021";
const char *const DeleteGlyph = "\uf00d";

// The Chinese text is itself the lookup key, so editing it here without the translation entries
// would lose the translation. Nothing is cached: each state update looks the text up again.
QString onlineText(bool online)
{
    return T::L(QStringLiteral("Globals"), online ? QStringLiteral("在线") : QStringLiteral("离线"));
}

} // namespace

// The class is matched by its name as a string, so renaming it would still compile and only make
// this lookup fail.
QWidget *AccountEntry::GetAppCenterView() const
{
    return FindAncestor(this, "AppCenterView");
}

// Written by the binding as well as by direct callers. The member is stored first because
// updateState reads it rather than taking an argument.
void AccountEntry::SetFinishLoadedApp(bool online)
{
    m_online = online;
    updateState();
}

void AccountEntry::SetUnreadMessageCount(int count)
{
    m_unread = count;
    updateState();
}

// The workspace is looked up here and kept, so the entry must already sit inside it; a later move
// to another parent is not followed. The closing updateState also serves an entry without a page,
// which then shows as offline with no unread badge.
void AccountEntry::BindAccount()
{
    m_appCenterView = GetAppCenterView();
    if (ObservableObject *page = Item()) {
        Binding::bind(this, "FinishLoadedApp", page, QStringLiteral("FinishLoadedApp"));
        Binding::bind(this, "UnreadMessageCount", page, QStringLiteral("UnreadMessageCount"));
    }
    updateState();
}

// Updates every registered part, including those in a layout that is hidden at the moment, so
// switching between wide and narrow needs no refresh. A count of 3 shows "3"; at 0 the text is
// still set, but the badge is hidden.
void AccountEntry::updateState()
{
    for (QWidget *w : std::as_const(m_stateElements))
        SetState(w, "online", m_online);
    for (QLabel *text : std::as_const(m_stateTexts))
        text->setText(onlineText(m_online));
    for (QWidget *badge : std::as_const(m_unreadBadges))
        badge->setVisible(m_unread > 0);
    for (QLabel *text : std::as_const(m_unreadTexts))
        text->setText(QString::number(m_unread));
}

// Read from the page at each call, so menu, buttons and drag use the id of the moment. Without a
// page it is an empty string.
QString AccountEntry::AccountId() const
{
    ObservableObject *page = Item();
    return page ? page->GetValue(QStringLiteral("ID")).toString() : QString();
}

// The sender must not be null. Its Tag is written at each call, just before the command goes out,
// so it cannot be left over from an earlier id.
void AccountEntry::InvokeWorkspace(const char *method, QObject *sender)
{
    // The sender carries the account id, as the workspace reads it from there.
    sender->setProperty("Tag", AccountId());
    InvokeCommand(m_appCenterView, method, sender);
}

// The order of the table matters: the connections below pick the buttons by index, and the callers
// lay them out in this order. Size and placement are left to the caller, as the row and the card
// differ in both.
QList<FaButton *> AccountEntry::CreateActionButtons(QWidget *parent)
{
    struct Action {
        const char *glyph;
        QString toolTip;
        QString name;
    };
    const Action actions[] = {{EditGlyph, Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("编辑")),
                               QStringLiteral("editButton")},
                              {RefreshGlyph, Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("刷新")),
                               QStringLiteral("refreshButton")},
                              {DeleteGlyph, Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("删除")),
                               QStringLiteral("deleteButton")}};
    QList<FaButton *> buttons;
    for (const Action &action : actions) {
        auto *button = new FaButton(parent);
        button->setObjectName(action.name);
        button->SetIconPostion(IconPostion::Left);
        button->SetText(QString::fromUtf8(action.glyph));
        button->setToolTip(action.toolTip);
        button->setCursor(Qt::PointingHandCursor);
        // A pointer control: it never holds the keyboard focus, so a key typed later cannot press it.
        button->setFocusPolicy(Qt::NoFocus);
        buttons << button;
    }
    // The button pointer is captured by value, because the list itself is a local that is gone
    // when the click comes.
    connect(buttons[0], &QPushButton::clicked, this, [this, b = buttons[0]] { InvokeWorkspace("EditChat", b); });
    connect(buttons[1], &QPushButton::clicked, this, [this] {
        // Offline at once, before the page reloads.
        if (ObservableObject *page = Item()) {
            // Set on the page and not on the entry: the binding made in BindAccount carries it
            // back to SetFinishLoadedApp, so the two stay in agreement.
            page->SetValue(QStringLiteral("FinishLoadedApp"), false);
            // Found by name at run time, so the page must declare Refresh as a slot or an
            // invokable method. A failed call only returns false, which is not looked at here.
            QMetaObject::invokeMethod(page, "Refresh");
        }
    });
    connect(buttons[2], &QPushButton::clicked, this, [this, b = buttons[2]] { InvokeWorkspace("DeleteChat", b); });
    return buttons;
}

// The method names are kept as bare pointers in the handlers for as long as the menu lives, so
// pass string literals and not temporary buffers.
void AccountEntry::CreateContextMenu(const QList<QPair<QString, const char *>> &items)
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("contextMenu"));
    for (const auto &[text, method] : items) {
        QAction *action = m_menu->addAction(text);
        // The method name doubles as the object name, by which the handler below finds the "Sleep"
        // item.
        action->setObjectName(QString::fromLatin1(method));
        connect(action, &QAction::triggered, this,
                [this, action, method = method] { InvokeWorkspace(method, action); });
    }
    // Without this policy Qt does not emit customContextMenuRequested, and the menu would not
    // open.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A page that never sleeps (a Rovozi client's) is not offered sleep.
        if (QAction *sleep = m_menu->findChild<QAction *>(QStringLiteral("Sleep"))) {
            // Asked at each opening, so a changed answer counts the next time. With no page, or a
            // page without the property, the variant is invalid and the item stays; only an
            // explicit false hides it. A menu built without "Sleep" skips this block.
            const QVariant can = Item() ? Item()->property("CanSleep") : QVariant();
            sleep->setVisible(!can.isValid() || can.toBool());
        }
        m_menu->popup(mapToGlobal(pos));
    });
}

// The border's width is half the difference of the two sizes: 30 and 26 in the row, 34 and 30 in
// the card, so 2 pixels in both.
QWidget *AccountEntry::CreateLogo(QWidget *parent, const QString &name, int size, int pictureSize)
{
    auto *logo = new QFrame(parent);
    logo->setObjectName(name);
    logo->setFixedSize(size, size);
    auto *layout = new QVBoxLayout(logo);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *picture = new Picture(logo);
    picture->setObjectName(QStringLiteral("logoPicture"));
    picture->SetStretch(Stretch::UniformToFill);
    picture->setFixedSize(pictureSize, pictureSize);
    layout->addWidget(picture, 0, Qt::AlignCenter);
    if (ObservableObject *page = Item())
        Binding::bind(picture, "Source", page, QStringLiteral("AppImage"));
    return logo;
}

// The badge is not hidden here. It relies on the updateState at the end of BindAccount, so one
// created later would show until the next state change.
QWidget *AccountEntry::CreateUnreadBadge(QWidget *parent, const QString &name)
{
    auto *badge = new QFrame(parent);
    badge->setObjectName(name);
    badge->setFixedSize(BadgeSize, BadgeSize);
    auto *layout = new QVBoxLayout(badge);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new TextBlock(badge);
    text->setObjectName(QStringLiteral("unreadText"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    m_unreadBadges << badge;
    m_unreadTexts << text;
    return badge;
}

// Starts with the offline text to match the initial value of m_online. The label joins two lists:
// one gives it the "online" style state, the other its words.
QLabel *AccountEntry::CreateStateBadge(QWidget *parent)
{
    auto *badge = new TextBlock(onlineText(false), parent);
    badge->setObjectName(QStringLiteral("stateBadge"));
    badge->setAlignment(Qt::AlignCenter);
    // At least the badge's width, and as wide as a longer translation of the state needs.
    badge->setMinimumWidth(StateBadgeWidth);
    badge->setSizePolicy(QSizePolicy::Minimum, badge->sizePolicy().verticalPolicy());
    m_stateElements << badge;
    m_stateTexts << badge;
    return badge;
}

// The property is a name on the page, bound once at creation; without a page the label stays
// empty.
QLabel *AccountEntry::CreateText(QWidget *parent, const QString &name, const char *property)
{
    auto *text = new TextBlock(parent);
    text->setObjectName(name);
    if (ObservableObject *page = Item())
        Binding::bind(text, "Text", page, QString::fromLatin1(property));
    return text;
}

AppListItem::AppListItem(QWidget *parent) : AccountEntry(parent)
{
    // Qt delivers no drag or drop events to a widget that has not asked for them.
    setAcceptDrops(true);
}

// The limit itself counts as narrow: 60 gives the narrow layout, 61 the wide one.
bool AppListItem::IsNarrowLayout() const
{
    return width() <= NarrowWidth;
}

// Width 0 lets the list squeeze the entry past the wide layout's own needs, where the name alone
// takes 100 pixels. The height keeps the base's minimum.
QSize AppListItem::minimumSizeHint() const
{
    return {0, AccountEntry::minimumSizeHint().height()};
}

// Both layouts are built in full at the start and then only shown or hidden, so resizing creates
// no widgets and loses no bindings.
void AppListItem::InitializeComponent()
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    CreateContextMenu({{Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("上移")), "MoveUp"},
                       {Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("下移")), "MoveDown"},
                       {Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("休眠")), "Sleep"}});

    auto *outer = new QVBoxLayout(this);
    // Keeps the layout from putting its own size limits on the entry, which must be free to drop
    // to the narrow width.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->setContentsMargins(0, 0, 0, 1);
    outer->setSpacing(0);

    // Wide layout: rows of 20, 28 and 30.
    m_wide = new QWidget(this);
    m_wide->setObjectName(QStringLiteral("wideLayout"));
    auto *wide = new QGridLayout(m_wide);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(0);
    wide->setRowMinimumHeight(0, 20);
    wide->setRowMinimumHeight(1, 28);
    wide->setRowMinimumHeight(2, 30);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(CreateStateBadge(m_wide));
    header->addStretch();
    for (FaButton *button : CreateActionButtons(m_wide)) {
        button->setFixedSize(ActionButtonSize, ActionButtonSize);
        header->addSpacing(ActionSpacing);
        header->addWidget(button);
    }
    wide->addLayout(header, 0, 0);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(1, 0, 0, 0);
    body->setSpacing(0);
    QWidget *logo = CreateLogo(m_wide, QStringLiteral("logo"), LogoSize, LogoPicture);
    auto *shadow = new QGraphicsDropShadowEffect(logo);
    shadow->setBlurRadius(LogoShadowBlur);
    shadow->setOffset(0, 0);
    logo->setGraphicsEffect(shadow);
    body->addWidget(logo, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setContentsMargins(2, 0, 0, 0);
    names->setSpacing(0);
    QLabel *name = CreateText(m_wide, QStringLiteral("appName"), "AppName");
    name->setFixedWidth(NameWidth);
    // An account's own name, cut with an ellipsis where it is longer (whole in its tooltip).
    name->setProperty("TrimmedByDesign", true);
    name->setMaximumHeight(NameMaxHeight);
    name->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    names->addWidget(name);
    names->addWidget(CreateText(m_wide, QStringLiteral("currentUser"), "CurrentUser"));
    body->addLayout(names, 1);
    // The body spans the rows of 28 and 30, so the logo and names get 58 pixels of height together
    // and share the last row with the unread badge.
    wide->addLayout(body, 1, 0, 2, 1);
    // Created after the logo and names, so it is painted above them where they overlap: later
    // siblings lie on top.
    QWidget *wideBadge = CreateUnreadBadge(m_wide, QStringLiteral("unreadBadge"));
    wide->addWidget(wideBadge, 2, 0, Qt::AlignRight | Qt::AlignBottom);
    wideBadge->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_wide);

    // Narrow layout: rows of 30 and 40.
    m_narrow = new QWidget(this);
    m_narrow->setObjectName(QStringLiteral("narrowLayout"));
    auto *narrow = new QGridLayout(m_narrow);
    narrow->setContentsMargins(0, 0, 1, 0);
    narrow->setSpacing(0);
    narrow->setRowMinimumHeight(0, 30);
    narrow->setRowMinimumHeight(1, 40);
    narrow->addWidget(CreateLogo(m_narrow, QStringLiteral("logo"), LogoSize, LogoPicture), 0, 0, Qt::AlignCenter);
    auto *dot = new QFrame(m_narrow);
    dot->setObjectName(QStringLiteral("stateDot"));
    dot->setFixedSize(DotSize, DotSize);
    // The dot has no text, so it joins only the list of style states and shows the load state by
    // its look alone.
    m_stateElements << dot;
    narrow->addWidget(dot, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    QLabel *narrowName = CreateText(m_narrow, QStringLiteral("appName"), "AppName");
    narrowName->setFixedSize(NarrowNameSize);
    narrowName->setProperty("TrimmedByDesign", true);
    narrowName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    narrowName->setContentsMargins(3, 0, 0, 0);
    narrow->addWidget(narrowName, 1, 0);
    // Logo, dot and badge share one cell and differ only in alignment. The logo is created first,
    // so the other two lie over its corners.
    narrow->addWidget(CreateUnreadBadge(m_narrow, QStringLiteral("unreadBadge")), 0, 0, Qt::AlignRight | Qt::AlignTop);
    outer->addWidget(m_narrow);

    // Comes after both layouts are built, so that the first update reaches the two badges, the
    // state label and the dot.
    BindAccount();
    updateLayout();
}

void AppListItem::resizeEvent(QResizeEvent *event)
{
    AccountEntry::resizeEvent(event);
    updateLayout();
}

void AppListItem::updateLayout()
{
    // A resize can arrive before InitializeComponent has run. Testing one pointer is enough, since
    // both layouts are created in the same call.
    if (!m_wide)
        return;
    const bool narrow = IsNarrowLayout();
    m_wide->setVisible(!narrow);
    m_narrow->setVisible(narrow);
}

// The caller owns the returned object; in mouseMoveEvent it passes to the QDrag.
QMimeData *AppListItem::CreateDragData() const
{
    auto *data = new QMimeData;
    data->setText(AccountId());
    return data;
}

// The base runs first, so its own handling of the press is kept. A press of another button clears
// the mark, so only the left one can lead to a drag.
void AppListItem::mousePressEvent(QMouseEvent *event)
{
    AccountEntry::mousePressEvent(event);
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
}

// The distance is the sum of both axes: 6 across and 5 down make 11, which passes a threshold of
// 10. No release handler clears m_pressed, so the test of the buttons still held is what stops a
// drag after a plain click.
void AppListItem::mouseMoveEvent(QMouseEvent *event)
{
    // The drag starts once the pressed mouse moves, so that a plain click still selects.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        AccountEntry::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec, which runs its own event loop until the drop: a move handled meanwhile
    // must not start a second drag.
    m_pressed = false;
    auto *drag = new QDrag(this);
    drag->setMimeData(CreateDragData());
    // The result is not needed, because the entry dropped on asks for the exchange in its
    // dropEvent.
    drag->exec(Qt::MoveAction);
}

// Accepting is what makes this entry a drop target. A drag without text is left unaccepted and
// sets no highlight.
void AppListItem::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText())
        return;
    event->setDropAction(Qt::MoveAction);
    event->accept();
    SetState(this, "IsDragOver", true);
}

void AppListItem::dragLeaveEvent(QDragLeaveEvent *event)
{
    SetState(this, "IsDragOver", false);
    AccountEntry::dragLeaveEvent(event);
}

// A drop ends the drag without a leave event, so the highlight has to be cleared here too, and
// before the early return.
void AppListItem::dropEvent(QDropEvent *event)
{
    SetState(this, "IsDragOver", false);
    const QString dropped = event->mimeData()->text();
    const QString id = AccountId();
    // An entry let go over itself changes nothing, and the event stays unaccepted.
    if (dropped == id)
        return;
    // The entry under the mouse goes first and the dragged one second: dragging "A" onto "B" calls
    // DropExchange("B", "A"). The method is found by name and argument types, so both must match
    // the workspace's declaration.
    event->acceptProposedAction();
    if (QWidget *workspace = AppCenterView())
        QMetaObject::invokeMethod(workspace, "DropExchange", Q_ARG(QString, id), Q_ARG(QString, dropped));
}

AppListItemTop::AppListItemTop(QWidget *parent) : AccountEntry(parent) {}

// Only the part beyond the design's column is added. A state 52 wide gives 136 + 52 - 40 = 148, or
// 162 with the right margin; one of 40 or less gives the plain 150.
void AppListItemTop::fitWidth()
{
    // As wide as the design, or as the state's text needs beside the buttons in the language shown
    // ("オフライン" takes more than the state's 40-pixel column): the column and the card grow by it.
    auto *body = findChild<QWidget *>(QStringLiteral("cardBody"));
    auto *grid = body ? qobject_cast<QGridLayout *>(body->layout()) : nullptr;
    // Called before the card's body exists, this does nothing.
    if (!grid)
        return;
    // Starting from the design's width sets the lower limit, and starting afresh each time lets
    // the card shrink back after a shorter text.
    int column = StateColumn;
    for (QLabel *state : std::as_const(m_stateTexts)) {
        // Applies the style sheet's font and padding first; otherwise the size hint could be
        // measured with the default font.
        state->ensurePolished();
        // Never squeezed below its text by the buttons beside it.
        state->setMinimumWidth(qMax(StateBadgeWidth, state->sizeHint().width()));
        column = qMax(column, state->minimumWidth());
    }
    grid->setColumnMinimumWidth(0, column);
    const int width = CardSize.width() + column - StateColumn;
    // The width is compared with the margin included, as the widget's own width has it. An
    // unchanged size is not set again, since this runs on each show, text change and restyling.
    if (width + CardRightMargin != this->width())
        setFixedSize(width + CardRightMargin, CardSize.height());
}

// Fitted before the base handles the event, so the card already has its width when it appears.
void AppListItemTop::showEvent(QShowEvent *event)
{
    fitWidth();
    AccountEntry::showEvent(event);
}

// The fit is queued so that it runs after the current change has been handled. With the entry as
// context object, Qt drops the call if the entry is destroyed first.
void AppListItemTop::changeEvent(QEvent *event)
{
    AccountEntry::changeEvent(event);
    // Another sheet (the night's) sets the state's text anew once its parts are restyled.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        QMetaObject::invokeMethod(this, [this] { fitWidth(); }, Qt::QueuedConnection);
}

void AppListItemTop::InitializeComponent()
{
    // The sheet keeps the right margin out of the card's background.
    setFixedSize(CardSize.width() + CardRightMargin, CardSize.height());
    setContentsMargins(0, 0, CardRightMargin, 0);
    // The strip runs sideways, so left and right call the same MoveUp and MoveDown as the vertical
    // list. There is no sleep item, which the shared menu handler allows for.
    CreateContextMenu({{Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("左移")), "MoveUp"},
                       {Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("右移")), "MoveDown"}});

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnMinimumWidth(0, LogoColumn);
    grid->setColumnStretch(1, 1);
    grid->addWidget(CreateLogo(this, QStringLiteral("logo"), LogoTopSize, LogoTopPicture), 0, 0, Qt::AlignCenter);
    // The badge keeps 2 pixels from the state pill beside it, whose text would else run into it.
    auto *badgeCell = new QHBoxLayout;
    badgeCell->setContentsMargins(0, 0, BadgeTopRightMargin, 0);
    badgeCell->addWidget(CreateUnreadBadge(this, QStringLiteral("unreadBadge")));
    grid->addLayout(badgeCell, 0, 0, Qt::AlignRight | Qt::AlignTop);

    auto *right = new QWidget(this);
    // fitWidth finds the body by this name, so the two must be changed together.
    right->setObjectName(QStringLiteral("cardBody"));
    auto *rightGrid = new QGridLayout(right);
    rightGrid->setContentsMargins(0, 0, 0, 0);
    rightGrid->setSpacing(0);
    // Only the starting value: fitWidth overwrites this column's minimum once it has measured the
    // state text.
    rightGrid->setColumnMinimumWidth(0, StateColumn);
    rightGrid->setColumnStretch(1, 1);
    QLabel *state = CreateStateBadge(right);
    auto *stateCell = new QVBoxLayout;
    stateCell->setContentsMargins(0, StateTopMargin, 0, 0);
    stateCell->addWidget(state);
    rightGrid->addLayout(stateCell, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 6, 0);
    actions->setSpacing(0);
    actions->addStretch();
    // The buttons are 10 square, their glyphs 12 pixels: a glyph wider or taller than its button
    // widens it, so that it shows whole.
    QFont glyphFont(QString::fromLatin1(Styles::FontAwesomeFreeFamily));
    glyphFont.setPixelSize(ActionGlyphTopSize);
    const QFontMetrics glyphs(glyphFont);
    for (FaButton *button : CreateActionButtons(right)) {
        // Measured from the button's own text, so the glyph must already be set. An advance of 13
        // gives a button 14 wide, with one pixel to spare, and 12 high.
        button->setFixedSize(qMax(ActionButtonTopSize, glyphs.horizontalAdvance(button->Text()) + 1),
                             qMax(ActionButtonTopSize, ActionGlyphTopSize));
        actions->addSpacing(ActionSpacingTop);
        actions->addWidget(button);
    }
    rightGrid->addLayout(actions, 0, 1, Qt::AlignTop);
    // The texts' grid starts 14 down and each line 2 below its row's top: the user's line starts
    // under the action marks (4 down, 12 high), not across them.
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 14 + 2, 0, 0);
    texts->setSpacing(2);
    // The user's line comes above the account's name. One page property feeds both a label's text
    // and its tooltip, so the tip holds the whole value where the label is cut.
    for (auto [name, property] : {std::pair{"currentUser", "CurrentUser"}, std::pair{"appName", "AppName"}}) {
        QLabel *text = CreateText(right, QString::fromLatin1(name), property);
        // The row is 10 high, but a line of the 10-pixel font is taller: the row takes the line's
        // height, so that letters below the line ("p", "g") are not cut at the row's edge.
        text->setMinimumHeight(TopTextHeight);
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The text is its own tool tip: an account's name or user longer than the card is cut there.
        text->setProperty("TrimmedByDesign", true);
        if (ObservableObject *page = Item())
            Binding::bind(text, "toolTip", page, QString::fromLatin1(property));
        texts->addWidget(text);
    }
    // Takes the height left over, so the two lines stay together at the top.
    texts->addStretch();
    rightGrid->addLayout(texts, 0, 1);
    grid->addWidget(right, 0, 1);

    // The cast below holds because CreateStateBadge creates a TextBlock and only returns it as a
    // QLabel. The state text set before that connection is measured by showEvent.
    BindAccount();
    // The state's text changes with the load state and the interface language.
    connect(static_cast<TextBlock *>(state), &TextBlock::TextChanged, this, [this] { fitWidth(); });
}

} // namespace Corvanti::Controls
