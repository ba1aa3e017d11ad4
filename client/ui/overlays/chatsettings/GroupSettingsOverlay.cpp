/*
 * Builds the group card as a tree of Qt widgets whose data lives in the view model. Small helpers
 * make the captions, inputs, check boxes, buttons and lists; buildContent stacks them and binds
 * them by property or command name, so that typed text goes to the view model and its values come
 * back. Two FittingScroll areas take what outgrows the card: the member buttons sideways, the
 * whole stack downwards. Build makes the content first, keeps it light, describes the card through
 * Shape, hands it to the shell and only then gives up its ownership.
 */
#include "client/ui/overlays/chatsettings/GroupSettingsOverlay.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/pickers/ContactPickListItem.h"
#include "client/ui/overlays/LeftPress.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "client/ui/views/chatlist/ChatListModels.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

namespace Quelvan::Controls::Overlays {

using ViewModels::MainViewModel;

namespace {

// Literal colours, not theme bindings: Shape asks for a card with fixed colours, so text and fills
// chosen for a light ground must stay the same when the theme turns dark.
const QString CaptionColour = QStringLiteral("#5E5E5E");
const QString TextColour = QStringLiteral("#1B1B1B");
const QString InputFill = QStringLiteral("#F0F0F0");
const QString Primary = QStringLiteral("#3A76F0");
const QString Danger = QStringLiteral("#C62828");

// A scroll area as tall (or as wide) as what it scrolls, so that the card keeps its own height
// while the window has room and scrolls only once it has not.
class FittingScroll : public QScrollArea {
public:
    // along is the one direction that may scroll: it decides which bar can appear, which bar gets
    // the slim style and on which side the size hint leaves room for it.
    explicit FittingScroll(Qt::Orientation along) : m_along(along)
    {
        setFrameShape(QFrame::NoFrame);
        // The scrolled widget is stretched to the viewport, which gives its percent-wide children
        // a width to fill. It grows past the viewport only where its own minimum is larger, and
        // that is when the bar appears.
        setWidgetResizable(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // The bar across the scrolling direction is off for good: content too large that way is
        // cut, not scrolled, so the scrolled widget's size policy must let it shrink there.
        setHorizontalScrollBarPolicy(along == Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(along == Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // A slim bar in the card's own light colours, in either theme.
        const QString bar =
            QStringLiteral("QScrollBar { background: transparent; border: none; %1: 8px; }"
                           "QScrollBar::handle { background: #C5C8CE; border-radius: 4px; min-%2: 24px; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { %2: 0px; border: none; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
        (along == Qt::Vertical ? static_cast<QWidget *>(verticalScrollBar()) : horizontalScrollBar())
            ->setStyleSheet(along == Qt::Vertical ? bar.arg(QStringLiteral("width"), QStringLiteral("height"))
                                                  : bar.arg(QStringLiteral("height"), QStringLiteral("width")));
    }

    // Replaces QScrollArea's own hint, which is capped at a multiple of the font height and would
    // make a tall card scroll although the window has room. An inner hint of 360 x 900 with a bar
    // 8 wide gives 368 x 900 for the vertical case.
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const QSize inner = widget()->sizeHint();
        if (m_along == Qt::Vertical)
            return {inner.width() + verticalScrollBar()->sizeHint().width(), inner.height()};
        // The row's buttons, with room for the bar below them that shows how far it goes.
        return {inner.width(), inner.height() + horizontalScrollBar()->sizeHint().height()};
    }
    // The vertical area may be squeezed to nothing, so a low window makes it scroll instead of
    // pushing the card out. The horizontal one gives way in width only: its height stays at the
    // hint, or the buttons would be cut.
    QSize minimumSizeHint() const override
    {
        return m_along == Qt::Horizontal ? QSize(0, sizeHint().height()) : QSize(0, 0);
    }

private:
    Qt::Orientation m_along;
};

void add(QWidget *panel, QWidget *element)
{
    OverlayShell::AddContent(panel, element);
}

// The gap above a caption is its top margin; the element it names follows with a small top margin
// of its own, so the two read as a pair.
QWidget *caption(const QString &text, float top, ZoomMetrics &zoom)
{
    TextBlock *block = Text(text, 13, CaptionColour, zoom);
    SetMargin(block, zoom, 0, top, 0, 0);
    return block;
}

// A light text box as wide as the card. Height, top and font size are unzoomed pixels; property
// names the view model's text, which is read into the box and written back from it.
TextBox *input(MainViewModel &vm, const char *name, const QString &property, float height, float top,
               const QString &padding, float fontSize, ZoomMetrics &zoom)
{
    auto *box = new TextBox(zoom);
    box->setObjectName(QString::fromLatin1(name));
    SetSize(box, zoom, Length::Percent(100), Length::Px(height));
    SetMargin(box, zoom, 0, top, 0, 0);
    box->SetBackground(InputFill);
    box->SetBorderFill(QStringLiteral("Transparent"));
    box->SetForeground(TextColour);
    box->SetCornerRadius(QStringLiteral("8"));
    box->SetPadding(padding);
    box->SetFontSize(fontSize);
    BindTextTwoWay(box, &vm, property);
    return box;
}

// The label's colour is put in the palette because a check box would otherwise take its text
// colour from the application's palette, which can be light. The tick is bound both ways to
// property.
QCheckBox *check(MainViewModel &vm, const QString &label, const QString &property, float top, ZoomMetrics &zoom)
{
    auto *box = new QCheckBox(label);
    QFont font = box->font();
    font.setFamily(Rendering::AppFonts::UiFontFamily);
    box->setFont(font);
    zoom.FontPixelSize(box, 13);
    // The card is light in either theme.
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, QColor(TextColour));
    box->setPalette(palette);
    SetMargin(box, zoom, 0, top, 0, 0);
    BindCheckedTwoWay(box, &vm, property);
    return box;
}

// Enabled while the property is true; a disabled button is drawn faded.
void enabledWhile(QWidget *widget, MainViewModel &vm, const QString &property)
{
    // A widget holds one graphics effect and deletes the former one when another is set. The
    // binding below keeps using this pointer, so a widget passed here must not be given a second
    // effect.
    auto *fade = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(fade);
    // Both changes hang on the same value, so the look cannot drift from the state. A value that
    // does not convert to true, an invalid one included, leaves the widget disabled at 0.45.
    BindValue(widget, &vm, property, [widget, fade](const QVariant &v) {
        widget->setEnabled(v.toBool());
        fade->setOpacity(v.toBool() ? 1.0 : 0.45);
    });
}

enum class Look { Primary, Secondary, Danger };

// A width of 0 or less means as wide as the text, with side padding added below; the other buttons
// get no padding here, so their width must fit the label. The radius of 16 is half the height of
// 32, which rounds the ends fully.
ContentButton *button(const QString &text, const char *name, Look look, float width, ZoomMetrics &zoom)
{
    ButtonLook b;
    b.Width = width;
    b.Height = 32;
    b.CornerRadius = QStringLiteral("16");
    b.BorderFill = QStringLiteral("Transparent");
    switch (look) {
    case Look::Primary:
        b.Background = Primary;
        b.Foreground = QStringLiteral("#FFFFFF");
        break;
    case Look::Secondary:
        b.Background = InputFill;
        b.Foreground = TextColour;
        break;
    case Look::Danger:
        b.Background = Danger;
        b.Foreground = QStringLiteral("#FFFFFF");
        break;
    }
    ContentButton *made = TextButton(text, b, zoom);
    made->setObjectName(QString::fromLatin1(name));
    // A button as wide as its text keeps some room around it.
    if (width <= 0)
        made->SetPadding(QStringLiteral("16,0,16,0"));
    return made;
}

// A click runs the view model's command; a name the view model does not have fails the build.
void runs(QAbstractButton *b, MainViewModel &vm, const QString &command)
{
    RunOnClick(b, CommandAction(vm, command));
}

// Gives the button back so that the call can be nested in runs or kept for further bindings. The
// first button of a row takes a left margin of 0 and the later ones 8, so gaps lie only between
// buttons.
ContentButton *inRow(QWidget *row, ContentButton *b, float marginLeft, ZoomMetrics &zoom)
{
    SetDock(b, zoom, DockSide::Left);
    SetMargin(b, zoom, marginLeft, 0, 0, 0);
    add(row, b);
    return b;
}

QWidget *dockingRow(const char *name, float top, bool lastFills, ZoomMetrics &zoom)
{
    QWidget *row = DockPanel();
    row->setObjectName(QString::fromLatin1(name));
    SetWidth(row, zoom, Length::Percent(100));
    SetMargin(row, zoom, 0, top, 0, 0);
    // The cast is unchecked: it relies on DockPanel giving its widget a DockLayout. With lastFills
    // false the last button keeps its own width; with true the child added last takes what the
    // docked ones leave.
    static_cast<DockLayout *>(row->layout())->SetLastChildFill(lastFills);
    return row;
}

// A list of contact pick rows in its light frame, its items one way and its selection two-way.
QWidget *listFrame(MainViewModel &vm, const char *name, float height, const QString &items,
                   std::function<QList<std::shared_ptr<QObject>>()> rows, const QString &selected,
                   ChatList::ListSelectionSync::Read read, ChatList::ListSelectionSync::Write write, ZoomMetrics &zoom)
{
    auto *frame = new BorderBox(zoom);
    // The frame and the list need names of their own: groupMembers gives the list groupMembers and
    // its frame groupMembersFrame.
    frame->setObjectName(QString::fromLatin1(name) + QStringLiteral("Frame"));
    SetSize(frame, zoom, Length::Percent(100), Length::Px(height));
    SetMargin(frame, zoom, 0, 4, 0, 0);
    frame->SetBorderStroke(QStringLiteral("0"));
    frame->SetBackground(QStringLiteral("#F7F7F7"));
    frame->SetCornerRadius(QStringLiteral("8"));
    // Without clipping, the rows of the list would paint over the frame's rounded corners.
    frame->SetClipToBounds(true);

    auto *list = new QListView();
    list->setObjectName(QString::fromLatin1(name));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; color: %1; }").arg(TextColour));
    list->viewport()->setAutoFillBackground(false);
    SetSize(list, zoom, Length::Percent(100), Length::Percent(100));
    list->setItemDelegate(new ContactPickListItem(&zoom, list, ContactPickListItem::Palette::Light));
    // The view follows the row under the pointer through hover events, which Qt delivers only to
    // widgets with this attribute.
    list->viewport()->setAttribute(Qt::WA_Hover);
    // items and rows must speak of the same list: one is the name of the view model's property,
    // the other the function that reads its rows.
    auto *model = new ChatList::ViewModelRowList(&vm, items, std::move(rows), QStringLiteral("DisplayName"), list);
    // Made after the model, since it ties the view, the model and the selected property together:
    // read fetches the current selection, write passes on the user's pick.
    new ChatList::ListSelectionSync(list, model, &vm, selected, std::move(read), std::move(write));
    frame->SetChild(list);
    return frame;
}

// The rows of one of the view model's lists, for a list view over it.
template <typename Row>
std::function<QList<std::shared_ptr<QObject>>()> rowsOf(QPointer<MainViewModel> model,
                                                        const QList<Row> &(MainViewModel::*list)() const)
{
    // The result is called later, perhaps after the view model is gone: the tracked pointer is
    // then null and the list comes back empty. The rows are shared pointers, so the returned list
    // keeps each object alive while it is held.
    return [model, list] {
        QList<std::shared_ptr<QObject>> out;
        if (model)
            for (const Row &row : (model.data()->*list)())
                out.append(row);
        return out;
    };
}

// A row picked in the list view becomes the view model's selection (none when it is not in the list).
template <typename Row>
ChatList::ListSelectionSync::Write picks(QPointer<MainViewModel> model,
                                         const QList<Row> &(MainViewModel::*list)() const,
                                         void (MainViewModel::*select)(Row))
{
    // The view knows a row only as a plain object, while the setter wants the shared pointer, so
    // the row is looked up again by address. With rows A and B, picking B calls the setter with B;
    // a null pick matches no row object and ends in the call with an empty pointer.
    return [model, list, select](QObject *picked) {
        if (!model)
            return;
        for (const Row &row : (model.data()->*list)())
            if (row.get() == picked) {
                (model.data()->*select)(row);
                // Leaving here keeps the clearing call below from undoing the pick, and ends the
                // walk before a change the setter might make to the list could matter.
                return;
            }
        (model.data()->*select)({});
    };
}

// The order of the add calls is the order of the fields from top to bottom. Bindings carry the
// view model's property names as text, so renaming a property there means changing it here too.
QWidget *buildContent(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *stack = StackPanel(Qt::Vertical);
    stack->setObjectName(QStringLiteral("groupSettingsFields"));
    SetWidth(stack, zoom, Length::Percent(100));
    // Minimum in height makes the size hint the least height, so the scroll area scrolls the
    // fields instead of squashing them. Preferred in width lets them shrink to the viewport, where
    // no bar could reach them.
    stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    const QString wide = QStringLiteral("10,8,10,8");
    const QString narrow = QStringLiteral("10,6,10,6");

    add(stack, caption(QStringLiteral("群名"), 0, zoom));
    add(stack, input(vm, "groupTitle", QStringLiteral("GroupSettingsTitle"), 36, 4, wide, 14, zoom));
    add(stack, caption(QStringLiteral("描述"), 10, zoom));
    add(stack, input(vm, "groupDescription", QStringLiteral("GroupSettingsDescription"), 56, 4, wide, 14, zoom));

    // A member's ticks would not be stored: only an administrator may change them.
    QCheckBox *attributes = check(vm, QStringLiteral("仅管理员可改群名和描述"),
                                  QStringLiteral("GroupSettingsAttributesAdminsOnly"), 10, zoom);
    attributes->setObjectName(QStringLiteral("attributesAdminsOnly"));
    BindEnabled(attributes, &vm, QStringLiteral("GroupSettingsSelfIsAdmin"));
    add(stack, attributes);
    QCheckBox *addMembers =
        check(vm, QStringLiteral("仅管理员可添加成员"), QStringLiteral("GroupSettingsAddMembersAdminsOnly"), 4, zoom);
    addMembers->setObjectName(QStringLiteral("addMembersAdminsOnly"));
    BindEnabled(addMembers, &vm, QStringLiteral("GroupSettingsSelfIsAdmin"));
    add(stack, addMembers);
    QCheckBox *link =
        check(vm, QStringLiteral("启用邀请链接"), QStringLiteral("GroupSettingsInviteLinkEnabled"), 10, zoom);
    link->setObjectName(QStringLiteral("inviteLinkEnabled"));
    add(stack, link);
    QCheckBox *approval = check(vm, QStringLiteral("通过链接加入需管理员批准"),
                                QStringLiteral("GroupSettingsInviteLinkRequireAdmin"), 4, zoom);
    approval->setObjectName(QStringLiteral("inviteLinkRequireAdmin"));
    add(stack, approval);
    add(stack, input(vm, "groupInviteLink", QStringLiteral("GroupSettingsInviteLink"), 56, 8, wide, 12, zoom));

    QWidget *linkRow = dockingRow("inviteLinkButtons", 8, false, zoom);
    runs(inRow(linkRow, button(QStringLiteral("保存链接"), "saveInviteLink", Look::Primary, 88, zoom), 0, zoom), vm,
         QStringLiteral("SaveGroupInviteLinkCommand"));
    runs(inRow(linkRow, button(QStringLiteral("重置链接"), "resetInviteLink", Look::Secondary, 88, zoom), 8, zoom), vm,
         QStringLiteral("ResetGroupInviteLinkCommand"));
    ContentButton *copy =
        inRow(linkRow, button(QStringLiteral("复制"), "copyInviteLink", Look::Secondary, 72, zoom), 8, zoom);
    // The button is kept in a variable because it takes two bindings: it is faded and disabled
    // while there is no link, and its click runs the command.
    enabledWhile(copy, vm, QStringLiteral("HasGroupInviteLink"));
    runs(copy, vm, QStringLiteral("CopyGroupInviteLinkCommand"));
    add(stack, linkRow);

    TextBlock *ended = Text(QStringLiteral("该群组已结束，不能再发消息或改资料。"), 12, Danger, zoom);
    ended->setObjectName(QStringLiteral("groupEndedNotice"));
    SetMargin(ended, zoom, 0, 10, 0, 0);
    // The notice has its place in the stack from the start, and its visibility follows the group's
    // state while the card is open.
    BindVisibility(ended, &vm, QStringLiteral("GroupSettingsTerminated"));
    add(stack, ended);

    add(stack, caption(QStringLiteral("操作记录"), 14, zoom));
    TextBlock *author = Text(QString(), 12, Primary, zoom);
    author->setObjectName(QStringLiteral("changeLogUsername"));
    SetMargin(author, zoom, 0, 4, 0, 0);
    author->BindText(&vm, QStringLiteral("GroupSettingsChangeLogUsername"));
    // Text and visibility come from two properties, so the line goes away when there is no
    // username to show instead of staying as an empty one that can be pressed.
    BindVisibility(author, &vm, QStringLiteral("HasGroupSettingsChangeLogUsername"));
    QPointer<MainViewModel> model(&vm);
    author->setCursor(Qt::PointingHandCursor);
    // The handler holds a tracked pointer, not the reference: if the view model is gone the press
    // yields false and copies nothing.
    new LeftPress(author, [model] { return model && model->TryCopyGroupSettingsChangeLogUsername(); });
    add(stack, author);
    TextBlock *log = Text(QString(), 12, TextColour, zoom);
    log->setObjectName(QStringLiteral("changeLog"));
    log->setWordWrap(true);
    log->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A fixed height keeps the fields below in place however long the log is; the text wraps and
    // starts at the top left, so its first lines are the ones seen.
    SetSize(log, zoom, Length::Percent(100), Length::Px(72));
    SetMargin(log, zoom, 0, 4, 0, 0);
    log->BindText(&vm, QStringLiteral("GroupSettingsChangeLog"));
    add(stack, log);

    // Width 0 lets the button take its text's width plus 16 on either side, and the Start
    // alignment keeps it at the left edge.
    ContentButton *save = button(QStringLiteral("保存资料"), "saveGroupSettings", Look::Primary, 0, zoom);
    Place(save, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    SetMargin(save, zoom, 0, 10, 0, 0);
    runs(save, vm, QStringLiteral("SaveGroupSettingsCommand"));
    add(stack, save);

    add(stack, caption(QStringLiteral("我的成员标签（仅本群可见）"), 14, zoom));
    add(stack, input(vm, "groupMemberLabel", QStringLiteral("GroupSettingsMemberLabel"), 36, 4, narrow, 13, zoom));
    ContentButton *saveLabel = button(QStringLiteral("保存标签"), "saveMemberLabel", Look::Secondary, 0, zoom);
    Place(saveLabel, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    SetMargin(saveLabel, zoom, 0, 8, 0, 0);
    runs(saveLabel, vm, QStringLiteral("SaveGroupMemberLabelCommand"));
    add(stack, saveLabel);

    add(stack, caption(QStringLiteral("成员"), 14, zoom));
    // Nothing here filters the rows: the typed text only goes to the view model, and the list
    // below shows what the view model returns.
    add(stack, input(vm, "groupMemberFilter", QStringLiteral("GroupSettingsMemberFilter"), 32, 4, narrow, 13, zoom));
    // Reading and writing the selection use the same list getter and the matching setter; a null
    // object means that no member is selected.
    add(stack, listFrame(
                   vm, "groupMembers", 140, QStringLiteral("GroupSettingsMembers"),
                   rowsOf(model, &MainViewModel::GroupSettingsMembers), QStringLiteral("SelectedGroupMember"),
                   [model]() -> QObject * { return model ? model->SelectedGroupMemberObject() : nullptr; },
                   picks(model, &MainViewModel::GroupSettingsMembers, &MainViewModel::setSelectedGroupMember), zoom));

    add(stack, caption(QStringLiteral("从通讯录添加"), 10, zoom));
    add(stack,
        input(vm, "groupAddContactFilter", QStringLiteral("GroupSettingsAddContactFilter"), 32, 4, narrow, 13, zoom));
    // The selection comes as a shared pointer here, so its plain address is taken for the view; an
    // empty pointer gives null, that is, no selection.
    add(stack,
        listFrame(
            vm, "groupAddContacts", 120, QStringLiteral("FilteredGroupAddContacts"),
            rowsOf(model, &MainViewModel::FilteredGroupAddContacts), QStringLiteral("SelectedGroupAddContact"),
            [model]() -> QObject * { return model ? model->SelectedGroupAddContact().get() : nullptr; },
            picks(model, &MainViewModel::FilteredGroupAddContacts, &MainViewModel::setSelectedGroupAddContact), zoom));

    // The order matters: the button is docked to the right first, and the text box, added last,
    // fills the rest of the row. The other way round the button would be stretched.
    QWidget *addRow = dockingRow("addMemberRow", 8, true, zoom);
    ContentButton *addButton = button(QStringLiteral("添加"), "addGroupMember", Look::Primary, 64, zoom);
    SetDock(addButton, zoom, DockSide::Right);
    runs(addButton, vm, QStringLiteral("AddGroupMemberCommand"));
    add(addRow, addButton);
    TextBox *addText = input(vm, "groupAddText", QStringLiteral("GroupSettingsAddText"), 32, 0, narrow, 13, zoom);
    // Replaces the margins set by input; the 8 on the right is the gap to the button.
    SetMargin(addText, zoom, 0, 0, 8, 0);
    add(addRow, addText);
    add(stack, addRow);

    // Nine buttons are twice as wide as the card: the row scrolls sideways, so each stays reachable.
    QWidget *actions = dockingRow("memberActionButtons", 0, false, zoom);
    // Minimum in width stops the scroll area from shrinking the row. The nine widths add up to 752
    // and the eight gaps to 64, so the row needs 816 before zoom in a card of 400.
    actions->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    struct Action {
        const char *text;
        const char *name;
        Look look;
        float width;
        // Each entry sets either command or run. A null command means that run is called, as for
        // the two copy buttons, which call a method of the view model directly.
        const char *command;
        std::function<bool()> run;
        // Null means that no property governs the button, so it stays enabled: leaving the group
        // and closing the card.
        const char *enabledBy;
    };
    // clang-format off
    const Action row[] = {
        {"发消息", "messageMember", Look::Primary, 72, "MessageGroupMemberCommand", {}, "GroupSettingsCanMessageMember"},
        {"复制号码", "copyMemberNumber", Look::Secondary, 88, nullptr,
         [model] { return model && model->TryCopyGroupMemberNumber(); }, "GroupSettingsCanCopyMemberNumber"},
        {"复制用户名", "copyMemberUsername", Look::Secondary, 96, nullptr,
         [model] { return model && model->TryCopyGroupMemberUsername(); }, "GroupSettingsCanCopyMemberUsername"},
        {"安全码", "memberSafetyNumber", Look::Secondary, 72, "ShowGroupMemberSafetyNumberCommand", {},
         "GroupSettingsCanMessageMember"},
        {"踢出", "removeMember", Look::Secondary, 72, "RemoveGroupMemberCommand", {}, "GroupSettingsCanKick"},
        {"", "toggleMemberAdmin", Look::Secondary, 104, "ToggleGroupMemberAdminCommand", {},
         "GroupSettingsCanToggleAdmin"},
        {"退出群组", "leaveGroup", Look::Secondary, 88, "LeaveGroupCommand", {}, nullptr},
        {"结束群组", "terminateGroup", Look::Danger, 88, "TerminateGroupCommand", {}, "GroupSettingsCanTerminate"},
        {"关闭", "closeGroupSettings", Look::Secondary, 72, "CloseGroupSettingsCommand", {}, nullptr},
    };
    // clang-format on
    bool first = true;
    for (const Action &a : row) {
        ContentButton *b =
            inRow(actions, button(QString::fromUtf8(a.text), a.name, a.look, a.width, zoom), first ? 0 : 8, zoom);
        first = false;
        // run is copied into the click handler, because the table is local and gone by the time a
        // button is pressed.
        if (a.command)
            runs(b, vm, QString::fromLatin1(a.command));
        else
            RunOnClick(b, [run = a.run] { run(); });
        if (a.enabledBy)
            enabledWhile(b, vm, QString::fromLatin1(a.enabledBy));
        // The table's text is empty since the label depends on the selected member's role; the
        // fixed width of 104 leaves room for it. QByteArray compares the characters, where two
        // plain pointers would compare addresses.
        if (QByteArray(a.name) == "toggleMemberAdmin")
            BindButtonText(b, &vm, QStringLiteral("GroupSettingsToggleAdminLabel"));
    }
    auto *strip = new FittingScroll(Qt::Horizontal);
    strip->setObjectName(QStringLiteral("memberActionRow"));
    SetWidth(strip, zoom, Length::Percent(100));
    SetMargin(strip, zoom, 0, 8, 0, 0);
    strip->setWidget(actions);
    // Taken into a scroll area, a widget fills its background: the card's own shows through instead.
    actions->setAutoFillBackground(false);
    add(stack, strip);

    // The card is taller than many windows: its fields scroll inside it.
    auto *scroll = new FittingScroll(Qt::Vertical);
    scroll->setObjectName(QStringLiteral("groupSettingsScroll"));
    // Automatic height hands the choice to FittingScroll's size hint, so the card is as tall as
    // its fields while there is room.
    SetSize(scroll, zoom, Length::Percent(100), Length::Auto());
    scroll->setWidget(stack);
    // Has to come after setWidget, which turns the filling on; set earlier it would be overruled.
    stack->setAutoFillBackground(false);
    return scroll;
}

} // namespace

OverlayShape GroupSettingsOverlay::Shape(QWidget *content)
{
    // The backdrop is black at alpha 0x66, that is 102 of 255 or 40 percent, and a click on it
    // closes the card. The title does not follow the theme, in keeping with the fixed card.
    return OverlayShape{
        .Id = OverlayId::GroupSettings,
        .VisibleProperty = QStringLiteral("IsGroupSettingsOpen"),
        .ZIndex = 53,
        .Backdrop = BackdropShape{.Color = QStringLiteral("#66000000"), .ClickCloses = true},
        .Card = DialogCard(CardShape{.Width = Length::Px(400), .MarginTop = 36.0f}, CardColours::Fixed),
        .Title =
            TitleShape{
                .Text = QStringLiteral("群组"),
                .ThemeForeground = false,
                .MarginBottom = 12.0f,
            },
        .Content = content,
    };
}

QWidget *GroupSettingsOverlay::Build(MainViewModel &viewModel, ZoomMetrics &zoom)
{
    // Held here until the shell has taken it, so an exception on the way does not leak the
    // widgets.
    std::unique_ptr<QWidget> content(buildContent(viewModel, zoom));
    // The card is light in either theme, and so are its check boxes and scroll bars.
    Rendering::ThemedControls::KeepLight(content.get());
    const OverlayShape shape = Shape(content.get());
    QWidget *layer = OverlayShell::Build(
        &shape,
        CloseOverlayAction(viewModel, OverlayId::GroupSettings), &viewModel, zoom);
    // The content now belongs to the layer's widget tree; without the release it would be deleted
    // on return while the layer still shows it.
    content.release();
    layer->setObjectName(QStringLiteral("GroupSettingsOverlay"));
    return layer;
}

} // namespace Quelvan::Controls::Overlays
