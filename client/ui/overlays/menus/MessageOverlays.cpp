/*
 * Builds the widget trees of the details card, the forward picker and the message menu, and leaves
 * showing and hiding them to view model properties named in strings. Presses go back to the view
 * model, either as commands by name or as direct calls through a QPointer. In the picker, a change
 * of ForwardTargets refills the list. A click or Enter passes a row index to choose, which hands
 * the matching target to the view model on a later turn of the event loop. This works because the
 * rows and the stored targets are kept in the same order.
 */
#include "client/ui/overlays/menus/MessageOverlays.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/LeftPress.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace Quelvan::Controls::Overlays {

using Rendering::AppTheme;
using ViewModels::ConversationItemViewModel;
using ViewModels::MainViewModel;

namespace {

// With both alignments at Start, the left and top margins act as coordinates. Left 60 and top 32
// put the widget 60 from the left edge and 32 from the top, before zoom.
void placeAt(QWidget *widget, ZoomMetrics &zoom, float left, float top)
{
    SetMargin(widget, zoom, left, top, 0, 0);
    Place(widget, zoom, [](Placement &p) {
        p.Horizontal = Align::Start;
        p.Vertical = Align::Start;
    });
}

} // namespace

// ---- Message details ----------------------------------------------------------------------------

OverlayShape MessageDetailsOverlay::Shape(QWidget *content)
{
    // ZIndex 56 is one above the forward picker's 55 and also above the message menu's 51. The
    // card is given a width but no height, unlike the picker's, which sets both.
    return OverlayShape{
        .Id = OverlayId::MessageDetails,
        .VisibleProperty = QStringLiteral("IsMessageDetailsOpen"),
        .ZIndex = 56,
        .Backdrop = BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card = DialogCard(CardShape{.Width = Length::Px(360), .MarginTop = 80.0f}, CardColours::Theme),
        .Title =
            TitleShape{
                .Text = QStringLiteral("消息详情"),
            },
        .Content = content,
    };
}

// Fills the body from top to bottom (username, text, buttons) and then wraps it in the shell. Both
// texts are bound to the view model, so the same layer can show another message without being
// rebuilt.
QWidget *MessageDetailsOverlay::Build(MainViewModel &vm, ZoomMetrics &zoom)
{
    // The unique_ptr holds the body until the shell has been built, so an exception on the way
    // deletes it. The release() after Build must stay: without it the body would be deleted on
    // return while the layer still shows it.
    std::unique_ptr<QWidget> content(StackPanel(Qt::Vertical));
    content->setObjectName(QStringLiteral("messageDetailsBody"));
    SetWidth(content.get(), zoom, Length::Percent(100));

    auto *username = new TextBlock(zoom, QString(), 13);
    username->setObjectName(QStringLiteral("messageDetailsUsername"));
    username->SetBold(true);
    username->SetForeground(QStringLiteral("#3A76F0"));
    SetMargin(username, zoom, 0, 0, 0, 8);
    username->BindText(&vm, QStringLiteral("MessageDetailsPeerUsername"));
    BindVisibility(username, &vm, QStringLiteral("HasMessageDetailsPeerUsername"));
    username->setCursor(Qt::PointingHandCursor);
    // The QPointer turns null when the view model is destroyed. The handlers below keep a copy, so
    // a press that arrives later does nothing, and the username's handler then returns false,
    // leaving the press untaken.
    QPointer<MainViewModel> model(&vm);
    new LeftPress(username, [model] { return model && model->TryCopyMessageDetailsPeerUsername(); });
    OverlayShell::AddContent(content.get(), username);

    auto *details = new TextBlock(zoom, QString(), 14);
    details->setObjectName(QStringLiteral("messageDetailsText"));
    details->setWordWrap(true);
    SetWidth(details, zoom, Length::Percent(100));
    // The literal colour is the starting value; the binding on the next line replaces it with the
    // theme's text colour.
    details->SetForeground(QStringLiteral("#1B1B1B"));
    details->BindForeground(&vm, QStringLiteral("ThemeText"));
    details->BindText(&vm, QStringLiteral("MessageDetailsText"));
    OverlayShell::AddContent(content.get(), details);

    QWidget *buttons = StackPanel(Qt::Horizontal);
    buttons->setObjectName(QStringLiteral("messageDetailsButtons"));
    SetMargin(buttons, zoom, 0, 16, 0, 0);
    // Common size of the two buttons. The corner radius of 18 is half the height of 36, which
    // rounds the ends to half circles, so a new height needs a new radius.
    const auto look = [](const char *background, const char *foreground) {
        return ButtonLook{.Width = 88,
                          .Height = 36,
                          .Background = QString::fromLatin1(background),
                          .Foreground = QString::fromLatin1(foreground),
                          .BorderFill = QStringLiteral("Transparent"),
                          .CornerRadius = QStringLiteral("18")};
    };
    ContentButton *copy = TextButton(QStringLiteral("复制"), look("#E8E8E8", "#1B1B1B"), zoom);
    copy->setObjectName(QStringLiteral("messageDetailsCopy"));
    SetMargin(copy, zoom, 0, 0, 8, 0);
    RunOnClick(copy, [model] {
        if (model)
            model->CopyMessageDetails();
    });
    OverlayShell::AddContent(buttons, copy);
    ContentButton *close = TextButton(QStringLiteral("关闭"), look("#3A76F0", "#FFFFFF"), zoom);
    close->setObjectName(QStringLiteral("messageDetailsClose"));
    RunOnClick(close, vm, QStringLiteral("CloseMessageDetailsCommand"));
    OverlayShell::AddContent(buttons, close);
    OverlayShell::AddContent(content.get(), buttons);

    const OverlayShape shape = Shape(content.get());
    QWidget *layer = OverlayShell::Build(
        &shape,
        CloseOverlayAction(vm, OverlayId::MessageDetails), &vm, zoom);
    content.release();
    layer->setObjectName(QStringLiteral("MessageDetailsOverlay"));
    return layer;
}

// ---- Forward picker row -------------------------------------------------------------------------

ForwardPickListItem::ForwardPickListItem(ConversationItemViewModel *row, ZoomMetrics &zoom, QWidget *parent)
    : QWidget(parent), m_row(row), m_zoom(zoom), m_hoverFill(AppTheme::RowHover())
{
    setObjectName(QStringLiteral("ForwardPickListItem"));
    setAttribute(Qt::WA_Hover);
    // The height adds up from the avatar: 8 above, 40 of picture and 8 below. Rebuild gives the
    // list item a hint of the same 56, so the two numbers must change together.
    zoom.FixedHeight(this, 56);
    m_panel = LayerPanel(this);
    m_panel->setObjectName(QStringLiteral("forwardRowPanel"));

    auto *avatar = new BorderBox(zoom);
    avatar->setObjectName(QStringLiteral("forwardRowAvatar"));
    SetSize(avatar, zoom, Length::Px(40), Length::Px(40));
    placeAt(avatar, zoom, 8, 8);
    // A radius of 20 on a box 40 wide makes a circle, and clipping to the bounds cuts the square
    // picture to that shape.
    avatar->SetCornerRadius(QStringLiteral("20"));
    avatar->SetBackground(QStringLiteral("#C5C8CE"));
    avatar->SetBorderStroke(QStringLiteral("0"));
    avatar->SetClipToBounds(true);
    QWidget *face = LayerPanel();
    auto *initial = new TextBlock(zoom, row->AvatarInitial(), 16);
    initial->setObjectName(QStringLiteral("forwardRowInitial"));
    initial->SetBold(true);
    initial->SetForeground(QStringLiteral("#FFFFFF"));
    placeAt(initial, zoom, 13, 8);
    // The initial and the picture share one layer and one property, HasAvatar, with the initial
    // following it in the inverted sense. One gives way to the other when an avatar arrives or
    // goes.
    BindVisibility(initial, row, QStringLiteral("HasAvatar"), true);
    OverlayShell::AddContent(face, initial);
    auto *picture = new ImageBox;
    picture->setObjectName(QStringLiteral("forwardRowPicture"));
    SetSize(picture, zoom, Length::Px(40), Length::Px(40));
    // A variant that holds no image converts to a null QImage, so SetSource can be handed one.
    BindValue(picture, row, QStringLiteral("AvatarImage"),
              [picture](const QVariant &v) { picture->SetSource(v.value<QImage>()); });
    BindVisibility(picture, row, QStringLiteral("HasAvatar"));
    OverlayShell::AddContent(face, picture);
    avatar->SetChild(face);
    OverlayShell::AddContent(m_panel, avatar);

    // Title, username and preview are read once here, not bound as the avatar is. A later change
    // in the conversation reaches them only when Rebuild makes new rows. Their left edge of 60
    // leaves a gap of 12 after the avatar, which ends at 48.
    auto *title = new TextBlock(zoom, row->Title(), 14);
    title->setObjectName(QStringLiteral("forwardRowTitle"));
    title->SetBold(true);
    title->SetForeground(AppTheme::Text());
    placeAt(title, zoom, 60, 10);
    OverlayShell::AddContent(m_panel, title);

    auto *username = new TextBlock(zoom, row->UsernameLineText(), 12);
    username->setObjectName(QStringLiteral("forwardRowUsername"));
    username->SetForeground(QStringLiteral("#3A76F0"));
    placeAt(username, zoom, 60, 32);
    username->setVisible(row->HasUsernameLine());
    username->setCursor(Qt::PointingHandCursor);
    // The row does not own its conversation; the list's shared pointers do. The weak pointer lets
    // the handler notice that the conversation has gone.
    QPointer<ConversationItemViewModel> weak(row);
    new LeftPress(username, [weak] {
        // Returning false leaves the press to the row, which can then be chosen. With a username
        // line the press is taken even if no copy callback is set, so that click does not choose
        // the chat.
        if (!weak || !weak->HasUsernameLine())
            return false;
        if (weak->CopyUsernameFromSettings)
            weak->CopyUsernameFromSettings();
        return true;
    });
    OverlayShell::AddContent(m_panel, username);

    // The preview takes the same spot as the username line (60, 32). The two visibilities are
    // opposites, so just one of them is shown.
    auto *preview = new TextBlock(zoom, row->Preview(), 12);
    preview->setObjectName(QStringLiteral("forwardRowPreview"));
    preview->SetForeground(AppTheme::Muted());
    placeAt(preview, zoom, 60, 32);
    preview->setVisible(!row->HasUsernameLine());
    OverlayShell::AddContent(m_panel, preview);
}

// The panel is in no layout, so its geometry is set by hand at each resize. With Px(8) equal to 8,
// a row of 368 by 56 gives a panel at x 8 that is 352 wide, and the avatar, at 8 inside it, starts
// 16 from the row's edge.
void ForwardPickListItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = m_zoom.Px(8);
    m_panel->setGeometry(rect().adjusted(side, 0, -side, 0));
}

// Draws the hover fill behind the child widgets, inset like the panel so that fill and content
// line up. Without hover it paints nothing, and the list's own selection colour stays visible.
void ForwardPickListItem::paintEvent(QPaintEvent *)
{
    if (!m_hovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = m_zoom.Px(8);
    const qreal radius = m_zoom.Px(10);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect().adjusted(side, 0, -side, 0)), radius, radius);
    painter.fillPath(path, ParseColour(m_hoverFill));
}

// The flag must be set before the repaint runs, since paintEvent reads it to decide whether to
// draw.
void ForwardPickListItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

// Clearing the flag and repainting removes the fill, because paintEvent then returns before
// drawing.
void ForwardPickListItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- Forward picker list ------------------------------------------------------------------------

ForwardTargetList::ForwardTargetList(MainViewModel &vm, ZoomMetrics &zoom, QWidget *parent)
    : QListWidget(parent), m_vm(&vm), m_zoom(zoom)
{
    setObjectName(QStringLiteral("ForwardTargetList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; border: none; outline: none; }"
                       "QListWidget::item { background: transparent; }"
                       "QListWidget::item:selected { background: rgba(58,118,240,30); border-radius: 10px; }"));
    // An unfilled viewport, together with the transparent style sheet, lets the card's themed
    // background show behind the rows.
    viewport()->setAutoFillBackground(false);
    // The signal gives an item while choose works with positions in m_targets, so row() converts
    // one into the other.
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(row(item)); });
    // Passing this as the context ends the connection when the list is destroyed. Changes of other
    // properties leave the rows alone.
    connect(&vm, &Corvanti::ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("ForwardTargets"))
            Rebuild();
    });
    // The signal reports later changes only, so targets that already exist have to be loaded here.
    Rebuild();
}

// Walks the items in list order. An item whose widget is of another type would appear as a null
// entry, not be skipped, because qobject_cast returns null for it.
QList<ForwardPickListItem *> ForwardTargetList::Rows() const
{
    QList<ForwardPickListItem *> out;
    for (int i = 0; i < count(); ++i)
        out << qobject_cast<ForwardPickListItem *>(itemWidget(item(i)));
    return out;
}

// Replaces the rows with the view model's current targets, or with none if the view model is gone.
// Row i is made from m_targets[i], and choose relies on that match.
void ForwardTargetList::Rebuild()
{
    // The old rows are cleared first, while m_targets still keeps their conversations alive; only
    // then are the stored targets replaced.
    clear();
    m_targets = m_vm ? m_vm->ForwardTargets() : QList<std::shared_ptr<ConversationItemViewModel>>();
    // Lifts the block that choose sets. Nothing else in the class does so, which makes a refill
    // the point where a choice becomes possible again.
    m_chosen = false;
    for (const auto &target : m_targets) {
        // The item adds itself to the list through its parent argument. setItemWidget then gives
        // the row widget to the list, which deletes it when the item goes.
        auto *item = new QListWidgetItem(this);
        auto *row = new ForwardPickListItem(target.get(), m_zoom);
        item->setSizeHint(QSize(0, m_zoom.Px(56)));
        setItemWidget(item, row);
    }
}

// Return or Enter counts as a choice only with no modifier flag set; otherwise the key goes to
// QListWidget. With no current row, currentRow() is -1 and choose ignores it, but the key is still
// consumed.
void ForwardTargetList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        choose(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// Accepts one choice per filling of the list. With 3 targets the indexes 0 to 2 pass, while -1 and
// 3 are dropped, and so is a second click made before the queued call has run.
void ForwardTargetList::choose(int index)
{
    if (m_chosen || index < 0 || index >= m_targets.size())
        return;
    m_chosen = true;
    // Forwarding closes the picker and empties this list: it runs once the click has been handled.
    QTimer::singleShot(0, this, [vm = m_vm, target = m_targets.at(index)] {
        // The lambda holds its own shared_ptr to the target, so the conversation survives even if
        // the list is emptied meanwhile. The list is the timer's context, so the call is dropped
        // if the list is destroyed first.
        if (vm)
            vm->setSelectedForwardTarget(target);
    });
}

// ---- Forward picker -----------------------------------------------------------------------------

OverlayShape ForwardPickerOverlay::Shape(QWidget *content)
{
    // No Title is given, since the heading with its cancel button is part of the body. The fixed
    // height of 480 gives the list a bounded space to fill and scroll in.
    return OverlayShape{
        .Id = OverlayId::ForwardPicker,
        .VisibleProperty = QStringLiteral("IsForwardPickerOpen"),
        .ZIndex = 55,
        .Backdrop = BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card =
            // The rows take the theme's text colours, so the card follows the theme too.
        DialogCard(CardShape{.Width = Length::Px(400), .Height = Length::Px(480), .MarginTop = 36.0f},
                   CardColours::Theme, QStringLiteral("16,12,16,12")),
        .Content = content,
    };
}

// Docks the heading and the filter to the top and adds the list last, without a dock side, for the
// space that is left. The heading follows the same pattern: the cancel button docks right before
// the title is added.
QWidget *ForwardPickerOverlay::Build(MainViewModel &vm, ZoomMetrics &zoom)
{
    std::unique_ptr<QWidget> content(DockPanel());
    content->setObjectName(QStringLiteral("forwardPickerBody"));
    SetSize(content.get(), zoom, Length::Percent(100), Length::Percent(100));

    QWidget *heading = DockPanel();
    heading->setObjectName(QStringLiteral("forwardPickerHeading"));
    SetDock(heading, zoom, DockSide::Top);
    SetSize(heading, zoom, Length::Percent(100), Length::Px(36));
    ContentButton *cancel = TextButton(QStringLiteral("取消"),
                                       ButtonLook{.Width = 64,
                                                  .Height = 32,
                                                  .Background = QStringLiteral("#3A76F0"),
                                                  .Foreground = QStringLiteral("#FFFFFF"),
                                                  .BorderFill = QStringLiteral("Transparent"),
                                                  .CornerRadius = QStringLiteral("16")},
                                       zoom);
    cancel->setObjectName(QStringLiteral("forwardPickerCancel"));
    SetDock(cancel, zoom, DockSide::Right);
    RunOnClick(cancel, vm, QStringLiteral("CloseForwardPickerCommand"));
    OverlayShell::AddContent(heading, cancel);
    TextBlock *title = Text(QStringLiteral("转发给"), 18, QStringLiteral("#1B1B1B"), zoom);
    title->setObjectName(QStringLiteral("forwardPickerTitle"));
    title->BindForeground(&vm, QStringLiteral("ThemeText"));
    SetMargin(title, zoom, 0, 4, 0, 0);
    OverlayShell::AddContent(heading, title);
    OverlayShell::AddContent(content.get(), heading);

    auto *filter = new TextBox(zoom);
    filter->setObjectName(QStringLiteral("ForwardFilterBox"));
    SetDock(filter, zoom, DockSide::Top);
    SetSize(filter, zoom, Length::Percent(100), Length::Px(32));
    SetMargin(filter, zoom, 0, 8, 0, 8);
    filter->SetBackground(QStringLiteral("#F0F0F0"));
    BindColour(filter, &vm, QStringLiteral("ThemeInput"), [filter](const QString &c) { filter->SetBackground(c); });
    filter->SetForeground(AppTheme::Text());
    BindColour(filter, &vm, QStringLiteral("ThemeText"), [filter](const QString &c) { filter->SetForeground(c); });
    filter->SetBorderFill(QStringLiteral("Transparent"));
    filter->SetCornerRadius(QStringLiteral("8"));
    filter->SetPadding(QStringLiteral("10,6,10,6"));
    filter->SetFontSize(13);
    // Typing writes ForwardFilter, and a change of that property writes back into the box. The box
    // does not touch the list: the rows change when the view model announces ForwardTargets.
    BindTextTwoWay(filter, &vm, QStringLiteral("ForwardFilter"));
    TakesKeyboardWhenShown(filter);
    OverlayShell::AddContent(content.get(), filter);

    auto *list = new ForwardTargetList(vm, zoom);
    SetSize(list, zoom, Length::Percent(100), Length::Percent(100));
    OverlayShell::AddContent(content.get(), list);

    const OverlayShape shape = Shape(content.get());
    QWidget *layer = OverlayShell::Build(
        &shape,
        CloseOverlayAction(vm, OverlayId::ForwardPicker), &vm, zoom);
    // As with the details body, ownership is given up only once the shell has been built around
    // the content.
    content.release();
    layer->setObjectName(QStringLiteral("ForwardPickerOverlay"));
    return layer;
}

// ---- Message context menu -----------------------------------------------------------------------

QWidget *MessageContextMenu::Build(MainViewModel &vm, ZoomMetrics &zoom)
{
    // Invisible, but it takes the presses outside the card.
    QWidget *root = ViewBlocks::MenuLayer(
        QStringLiteral("MessageContextMenuOverlay"), 51, QStringLiteral("IsMessageContextMenuOpen"),
        QStringLiteral("messageMenuBackdrop"), QStringLiteral("#01000000"),
        CommandAction(vm, QStringLiteral("CloseMessageContextMenuCommand")), &vm, zoom);
    QPointer<MainViewModel> model(&vm);

    BorderBox *card =
        ViewBlocks::MenuCard(QStringLiteral("messageMenuCard"), QStringLiteral("#F7F7F7"), QStringLiteral("#E5E5E5"),
                             QStringLiteral("10"), QStringLiteral("4,4,4,4"), &vm, zoom);
    // Aligned to End and Start, the card hangs from the layer's top right corner. In a layer 800
    // wide at zoom 1 it spans x 576 to 776 and starts at y 48.
    SetWidth(card, zoom, Length::Px(200));
    SetMargin(card, zoom, 0, 48, 24, 0);
    Place(card, zoom, [](Placement &p) {
        p.Horizontal = Align::End;
        p.Vertical = Align::Start;
    });

    QWidget *rows = StackPanel(Qt::Vertical);
    SetWidth(rows, zoom, Length::Percent(100));
    // Makes one menu row. This lambda may capture by reference because it runs only inside Build;
    // the click handler outlives Build, so it copies the QPointer and the method pointer.
    const auto visibleMenuItem = [&](const QString &icon, const QString &label, const QString &canProp,
                                     void (MainViewModel::*onClick)()) {
        ContentButton *item = ViewBlocks::ChatMenuItem(
            icon, label, false,
            [model, onClick] {
                // The handler only calls the view model method. Hiding the menu afterwards is left
                // to IsMessageContextMenuOpen.
                if (model)
                    (model.data()->*onClick)();
            },
            &vm, zoom);
        // The label doubles as the object name, so rewording a row also changes the name it is
        // found by.
        item->setObjectName(label);
        // The rows are all made up front and each is tied to its own property, so the menu for a
        // message consists of the rows whose property is true.
        ViewBlocks::ShownWhile(rows, canProp, item, canProp, &vm, zoom);
    };
    // The order of these calls is the order of the rows. Only the arguments tie a label to its
    // property and method, and the compiler cannot catch a misspelt property name.
    visibleMenuItem(QStringLiteral("↩"), QStringLiteral("回复"), QStringLiteral("MessageMenuCanReply"),
                    &MainViewModel::MessageMenuReply);
    visibleMenuItem(QStringLiteral("➤"), QStringLiteral("转发"), QStringLiteral("MessageMenuCanForward"),
                    &MainViewModel::MessageMenuForward);
    visibleMenuItem(QStringLiteral("⎘"), QStringLiteral("复制"), QStringLiteral("MessageMenuCanCopy"),
                    &MainViewModel::MessageMenuCopy);
    visibleMenuItem(QStringLiteral("🖼"), QStringLiteral("复制图片"), QStringLiteral("MessageMenuCanCopyImage"),
                    &MainViewModel::MessageMenuCopyImage);
    visibleMenuItem(QStringLiteral("💾"), QStringLiteral("另存为"), QStringLiteral("MessageMenuCanSave"),
                    &MainViewModel::MessageMenuSave);
    visibleMenuItem(QStringLiteral("📂"), QStringLiteral("在文件夹中显示"), QStringLiteral("MessageMenuCanShowInFolder"),
                    &MainViewModel::MessageMenuShowInFolder);
    visibleMenuItem(QStringLiteral("✎"), QStringLiteral("编辑"), QStringLiteral("MessageMenuCanEdit"),
                    &MainViewModel::MessageMenuEdit);
    visibleMenuItem(QStringLiteral("ℹ"), QStringLiteral("详情"), QStringLiteral("MessageMenuCanDetails"),
                    &MainViewModel::MessageMenuDetails);
    visibleMenuItem(QStringLiteral("🗑"), QStringLiteral("删除"), QStringLiteral("MessageMenuCanDelete"),
                    &MainViewModel::MessageMenuDelete);
    card->SetChild(rows);
    OverlayShell::AddContent(root, card);
    return root;
}

} // namespace Quelvan::Controls::Overlays
