/*
 * Builds the full-size settings page of the selected chat and wraps it as one overlay layer.
 * BuildChatSettingsOverlay makes the page, describes it in an OverlayShape and has OverlayShell
 * turn that into a layer whose visibility follows IsChatSettingsOpen. The page is a scrolled
 * vertical stack, filled from top to bottom by header, timerBlock, nicknameBlock and then by the
 * lines buildPage adds itself. State lives in the view model: changing texts and visibility arrive
 * through bindings, and presses go back as commands or property writes. Lines that lead to another
 * view go through closeThen.
 */
#include "client/ui/overlays/chatsettings/ChatSettings.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>

#include <memory>

namespace Quelvan::Controls::Overlays {

using ViewModels::MainViewModel;

namespace {

// The page has a fixed white fill in both themes, so its texts keep fixed dark colours.
const QString Ink = QStringLiteral("#1B1B1B");

// A settings line's frame: a left press runs its action and goes no further.
class PressLine : public BorderBox {
public:
    PressLine(ZoomMetrics &zoom, std::function<void()> click) : BorderBox(zoom), m_click(std::move(click)) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // An ignored press is offered to the parent widget by Qt, so right and middle presses pass
        // through the line as if it were not there.
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        // The press is consumed before the action runs, and the base class's handler is never
        // called, so nothing BorderBox does on a press happens for a settings line.
        event->accept();
        if (m_click)
            m_click();
    }

private:
    // May be empty; a press is then consumed without effect.
    std::function<void()> m_click;
};

// Closes the page first, then opens what the line leads to.
std::function<void()> closeThen(MainViewModel &vm, std::function<void()> then)
{
    // Neither function is tested before the call, so then must hold a callable. The order matters
    // because the page covers its whole layer: a view opened at a lower z order would stay hidden
    // behind it until the page closes.
    return [close = CommandAction(vm, QStringLiteral("CloseChatSettingsCommand")), then = std::move(then)] {
        close();
        then();
    };
}

QWidget *separator(float top, ZoomMetrics &zoom, const char *name)
{
    auto *line = new BorderBox(zoom);
    line->setObjectName(QString::fromLatin1(name));
    SetSize(line, zoom, Length::Percent(100), Length::Px(1));
    SetMargin(line, zoom, 0, top, 0, 0);
    line->SetBorderStroke(QStringLiteral("0"));
    line->SetBackground(QStringLiteral("#E6E6E6"));
    return line;
}

// A full-width frame, shown while the flag is true (or, inverse, while it is false).
BorderBox *frame(const char *name, QWidget *child, MainViewModel &vm, ZoomMetrics &zoom, const QString &flag,
                 bool inverse = false)
{
    auto *box = new BorderBox(zoom);
    box->setObjectName(QString::fromLatin1(name));
    SetWidth(box, zoom, Length::Percent(100));
    box->SetBorderStroke(QStringLiteral("0"));
    box->SetChild(child);
    // The wrapper carries the binding, so frames can be nested and their flags combine: the
    // nickname editor is seen only while its own flag and that of the block around it are both
    // true.
    BindVisibility(box, &vm, flag, inverse);
    return box;
}

template <typename W>
W *named(W *widget, const char *name)
{
    // Hands back the same pointer with its own type, so a freshly built element can be named
    // inside the call that adds it. A name the builder had set before is replaced.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Appends the back button, the avatar, the title and the row of action buttons to the stack. The
// stack shows its children in the order they were added, so the order of the calls here is the
// order on screen.
void header(MainViewModel &vm, ZoomMetrics &zoom, QWidget *stack)
{
    ButtonLook backLook;
    backLook.Width = 32;
    backLook.Height = 32;
    backLook.Foreground = Ink;
    backLook.FontSize = 22;
    ContentButton *back = TextButton(QStringLiteral("‹"), backLook, zoom);
    back->setObjectName(QStringLiteral("chatSettingsBack"));
    Place(back, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    // Runs the same command that closeThen uses, so leaving by the arrow and leaving through a
    // line close the page in the same way.
    RunOnClick(back, CommandAction(vm, QStringLiteral("CloseChatSettingsCommand")));
    OverlayShell::AddContent(stack, back);

    auto *avatar = new BorderBox(zoom);
    avatar->setObjectName(QStringLiteral("chatSettingsAvatar"));
    SetSize(avatar, zoom, Length::Px(72), Length::Px(72));
    SetMargin(avatar, zoom, 0, 4, 0, 0);
    CentreHorizontally(avatar, zoom);
    // Half of the 72 side, which rounds the box into a circle.
    avatar->SetCornerRadius(QStringLiteral("36"));
    avatar->SetBackground(QStringLiteral("#F7D6EA"));
    avatar->SetBorderStroke(QStringLiteral("0"));
    auto *initial = new TextBlock(zoom, QString(), 28);
    initial->setObjectName(QStringLiteral("chatSettingsInitial"));
    // As wide as the avatar, so that centring the text within its own box also centres it across
    // the circle.
    SetWidth(initial, zoom, Length::Px(72));
    SetMargin(initial, zoom, 0, 16, 0, 0);
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    initial->SetForeground(QStringLiteral("#C23B8E"));
    // Bound rather than read once: the layer is built a single time with the view and stays in
    // place while the selected conversation changes.
    initial->BindText(&vm, QStringLiteral("SelectedConversationInitial"));
    avatar->SetChild(initial);
    OverlayShell::AddContent(stack, avatar);

    auto *title = new TextBlock(zoom, QString(), 22);
    title->setObjectName(QStringLiteral("chatSettingsTitle"));
    SetWidth(title, zoom, Length::Percent(100));
    SetMargin(title, zoom, 0, 12, 0, 0);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->SetForeground(Ink);
    title->BindText(&vm, QStringLiteral("ChatSettingsTitle"));
    OverlayShell::AddContent(stack, title);

    QWidget *actions = StackPanel(Qt::Horizontal);
    actions->setObjectName(QStringLiteral("chatSettingsActions"));
    SetMargin(actions, zoom, 0, 16, 0, 0);
    CentreHorizontally(actions, zoom);
    // The click handlers live as long as the page's widgets. The QPointer turns null when the view
    // model is destroyed, so a click after that does nothing instead of reaching a dead object.
    QPointer<MainViewModel> model(&vm);
    // The video and audio buttons run the same command and differ in the text passed as its
    // parameter. That text is separate from the shorter caption shown on the button.
    OverlayShell::AddContent(
        actions,
        named(ChatSettings::ActionButton(
                  QStringLiteral("📹"), QStringLiteral("视频"), {},
                  CommandAction(vm, QStringLiteral("ChatHeaderStubCommand"), QStringLiteral("视频通话")), vm, zoom),
              "videoCall"));
    OverlayShell::AddContent(
        actions,
        named(ChatSettings::ActionButton(
                  QStringLiteral("📞"), QStringLiteral("音频"), {},
                  CommandAction(vm, QStringLiteral("ChatHeaderStubCommand"), QStringLiteral("语音通话")), vm, zoom),
              "voiceCall"));
    // The literal caption is only the starting text; the bound ChatSettingsMuteLabel takes its
    // place, so the wording follows the view model. The command is not wrapped in closeThen, in
    // contrast to the search button's action.
    OverlayShell::AddContent(
        actions, named(ChatSettings::ActionButton(QStringLiteral("🔔"), QStringLiteral("静音"),
                                                  QStringLiteral("ChatSettingsMuteLabel"),
                                                  CommandAction(vm, QStringLiteral("ToggleMuteChatCommand")), vm, zoom),
                       "muteAction"));
    OverlayShell::AddContent(actions, named(ChatSettings::ActionButton(QStringLiteral("🔍"), QStringLiteral("搜索"), {},
                                                                       closeThen(vm,
                                                                                 [model] {
                                                                                     if (model)
                                                                                         model->OpenChatSearch();
                                                                                 }),
                                                                       vm, zoom),
                                            "searchAction"));
    OverlayShell::AddContent(stack, actions);
}

// Adds a line with the current timer value in a pill and, under it, the list of durations. The two
// are linked only through the view model: a press on the line flips IsChatSettingsExpireOpen, and
// the list's frame is bound to that property. The pill's text follows ChatSettingsExpireValue, so
// no code here has to refresh it after a choice.
void timerBlock(MainViewModel &vm, ZoomMetrics &zoom, QWidget *stack)
{
    auto *pill = new BorderBox(zoom);
    pill->setObjectName(QStringLiteral("expirePill"));
    SetHeight(pill, zoom, Length::Px(28));
    pill->SetPadding(QStringLiteral("12,0,12,0"));
    pill->SetBackground(QStringLiteral("#F2F2F2"));
    pill->SetBorderStroke(QStringLiteral("0"));
    // Half of the 28 height, which gives the pill fully round ends at any width.
    pill->SetCornerRadius(QStringLiteral("14"));
    auto *value = new TextBlock(zoom, QString(), 13);
    value->setObjectName(QStringLiteral("expirePillText"));
    SetMargin(value, zoom, 0, 5, 0, 0);
    value->SetForeground(Ink);
    value->BindText(&vm, QStringLiteral("ChatSettingsExpireValue"));
    // The pill is not added to the stack here. It goes to SettingsLine as the trailing element,
    // which places it and makes it transparent to the mouse.
    pill->SetChild(value);
    QPointer<MainViewModel> model(&vm);
    OverlayShell::AddContent(stack,
                             named(ChatSettings::SettingsLine(
                                       QStringLiteral("⏱"), QStringLiteral("限时消息"),
                                       QStringLiteral("启用后，此一对一聊天中收发的消息将会在读取后消失。"),
                                       [model] {
                                           // Reads the property at the moment of the press and
                                           // writes its opposite, so the same line unfolds and
                                           // folds the list, also when the flag was changed
                                           // elsewhere in between.
                                           if (model)
                                               model->setIsChatSettingsExpireOpen(!model->IsChatSettingsExpireOpen());
                                       },
                                       vm, zoom, pill),
                                   "expireLine"));

    QWidget *choices = StackPanel(Qt::Vertical);
    SetWidth(choices, zoom, Length::Percent(100));
    struct Choice {
        const char *name;
        const char *label;
        const char *seconds;
    };
    // An entry's object name, label property and seconds belong together and must be changed
    // together. The seconds travel to the command as text: four weeks is 28 * 86400 = 2419200, one
    // week 7 * 86400 = 604800, eight hours 8 * 3600 = 28800, and "0" stands for off.
    for (const Choice &c : {Choice{"settingsExpire0", "ExpireOffMenuLabel", "0"},
                            Choice{"settingsExpire2419200", "Expire4WeekMenuLabel", "2419200"},
                            Choice{"settingsExpire604800", "Expire1WeekMenuLabel", "604800"},
                            Choice{"settingsExpire86400", "Expire1DayMenuLabel", "86400"},
                            Choice{"settingsExpire28800", "Expire8HourMenuLabel", "28800"},
                            Choice{"settingsExpire3600", "Expire1HourMenuLabel", "3600"},
                            Choice{"settingsExpire300", "Expire5MinuteMenuLabel", "300"},
                            Choice{"settingsExpire30", "Expire30SecondMenuLabel", "30"}}) {
        // Bound here rather than through the row's own binding: the row's label would follow the
        // theme's text colour, which is unreadable on this page's white fill in the dark theme.
        ContentButton *row = ViewBlocks::ChatMenuItem(
            QString(), QString(), false,
            CommandAction(vm, QStringLiteral("SetExpireTimerCommand"), QString::fromLatin1(c.seconds)), nullptr, zoom);
        row->setObjectName(QString::fromLatin1(c.name));
        // Relies on ChatMenuItem naming its text block "label". The row was built with an empty
        // text, so if that name changed, the lookup would find nothing and the row would stay
        // blank without an error.
        if (auto *label = row->findChild<TextBlock *>(QStringLiteral("label")))
            label->BindText(&vm, QString::fromLatin1(c.label));
        OverlayShell::AddContent(choices, row);
    }
    OverlayShell::AddContent(stack,
                             frame("expireChoices", choices, vm, zoom, QStringLiteral("IsChatSettingsExpireOpen")));
}

// Adds the nickname line and its fold-out editor inside one frame. The outer frame follows
// CanEditContactNickname, so line and editor vanish together for chats where it is false, even if
// IsChatNicknameEditorOpen is still true.
void nicknameBlock(MainViewModel &vm, ZoomMetrics &zoom, QWidget *stack)
{
    QWidget *block = StackPanel(Qt::Vertical);
    SetWidth(block, zoom, Length::Percent(100));
    QPointer<MainViewModel> model(&vm);
    OverlayShell::AddContent(block,
                             named(ChatSettings::SettingsLine(
                                       QStringLiteral("✎"), QStringLiteral("昵称"), {},
                                       [model] {
                                           // Flips the editor's flag just as the timer line does
                                           // with its own; the frame around the editor reacts
                                           // through its binding.
                                           if (model)
                                               model->setIsChatNicknameEditorOpen(!model->IsChatNicknameEditorOpen());
                                       },
                                       vm, zoom),
                                   "nicknameLine"));

    QWidget *editor = StackPanel(Qt::Vertical);
    SetWidth(editor, zoom, Length::Percent(100));
    SetMargin(editor, zoom, 28, 0, 0, 0);
    auto *box = new TextBox(zoom);
    box->setObjectName(QStringLiteral("nicknameText"));
    SetSize(box, zoom, Length::Percent(100), Length::Px(36));
    box->SetBackground(QStringLiteral("#F2F2F2"));
    box->SetForeground(Ink);
    box->SetCornerRadius(QStringLiteral("8"));
    box->SetPadding(QStringLiteral("10,8,10,8"));
    // The save button passes no parameter, so the typed name reaches its command through this
    // property. The binding also works the other way and fills the box when the view model changes
    // ChatNickname.
    BindTextTwoWay(box, &vm, QStringLiteral("ChatNickname"));
    TakesKeyboardWhenShown(box);
    OverlayShell::AddContent(editor, box);
    ButtonLook look;
    look.Width = 72;
    look.Height = 32;
    look.Background = QStringLiteral("#E9E9EB");
    look.Foreground = Ink;
    look.CornerRadius = QStringLiteral("8");
    ContentButton *save = TextButton(QStringLiteral("保存"), look, zoom);
    save->setObjectName(QStringLiteral("nicknameSave"));
    SetMargin(save, zoom, 0, 8, 0, 0);
    Place(save, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    RunOnClick(save, vm, QStringLiteral("SaveContactNicknameCommand"));
    OverlayShell::AddContent(editor, save);
    OverlayShell::AddContent(block,
                             frame("nicknameEditor", editor, vm, zoom, QStringLiteral("IsChatNicknameEditorOpen")));

    OverlayShell::AddContent(stack, frame("nicknameBlock", block, vm, zoom, QStringLiteral("CanEditContactNickname")));
}

// Builds the page bottom-up and returns it without a parent, so the caller owns it. The scroller,
// its content and the stack are joined to the page only at the end, after the lines have been
// added.
QWidget *buildPage(MainViewModel &vm, ZoomMetrics &zoom)
{
    auto page = std::make_unique<BorderBox>(zoom);
    page->setObjectName(QStringLiteral("chatSettingsPage"));
    SetSize(page.get(), zoom, Length::Percent(100), Length::Percent(100));
    page->SetBackground(QStringLiteral("#FFFFFF"));
    page->SetBorderStroke(QStringLiteral("0"));
    Rendering::ThemedControls::KeepLight(page.get());

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("chatSettingsScroll"));
    SetSize(scroll, zoom, Length::Percent(100), Length::Percent(100));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the viewport's width, so lines that are 100 percent wide fit the page and
    // only the height scrolls. That is why the horizontal bar can be switched off above.
    scroll->setWidgetResizable(true);
    // The scroll area and its viewport are separate widgets that can each paint a background. Both
    // are switched off so that the page's white shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    // The scroller places its content itself: the page's side margins sit on an inner stack.
    QWidget *content = StackPanel(Qt::Vertical);
    content->setAutoFillBackground(false);
    QWidget *stack = StackPanel(Qt::Vertical);
    stack->setObjectName(QStringLiteral("chatSettingsLines"));
    SetMargin(stack, zoom, 20, 0, 20, 0);
    OverlayShell::AddContent(content, stack);

    // Each of these calls appends to the same stack, so moving one moves its section on the page.
    header(vm, zoom, stack);
    OverlayShell::AddContent(stack, separator(16, zoom, "actionsDivider"));
    timerBlock(vm, zoom, stack);
    nicknameBlock(vm, zoom, stack);

    QPointer<MainViewModel> model(&vm);
    // Makes an action that writes a fixed text to the view model's status. The inner lambda keeps
    // its own copies of the pointer and the text, because it runs long after this function has
    // returned.
    const auto status = [model](const QString &text) {
        return [model, text] {
            if (model)
                model->setStatusText(text);
        };
    };
    auto *dot = new BorderBox(zoom);
    dot->setObjectName(QStringLiteral("chatColourDot"));
    SetSize(dot, zoom, Length::Px(16), Length::Px(16));
    SetMargin(dot, zoom, 0, 4, 8, 0);
    // Half of the 16 side, so the swatch is a round dot.
    dot->SetCornerRadius(QStringLiteral("8"));
    dot->SetBackground(QStringLiteral("#2C6BED"));
    dot->SetBorderStroke(QStringLiteral("0"));
    OverlayShell::AddContent(
        stack, named(ChatSettings::SettingsLine(QStringLiteral("🎨"), QStringLiteral("聊天颜色"), {},
                                                status(QStringLiteral("聊天颜色尚未接上")), vm, zoom, dot),
                     "chatColourLine"));
    // CommandAction already yields a callable without arguments, so a command can be the second
    // step of closeThen directly; the group line further down needs a lambda because it calls a
    // method of the view model.
    OverlayShell::AddContent(
        stack, named(ChatSettings::SettingsLine(
                         QStringLiteral("🖼"), QStringLiteral("媒体、链接和文件"), {},
                         closeThen(vm, CommandAction(vm, QStringLiteral("OpenMediaGalleryCommand"))), vm, zoom),
                     "mediaLine"));
    // The frame lets the line disappear as a whole while CanShowSafetyNumber is false, without the
    // line knowing about the flag.
    OverlayShell::AddContent(
        stack, frame("safetyNumberBlock",
                     named(ChatSettings::SettingsLine(
                               QStringLiteral("🛡"), QStringLiteral("查看安全码"), {},
                               closeThen(vm, CommandAction(vm, QStringLiteral("ShowSafetyNumberCommand"))), vm, zoom),
                           "safetyNumberLine"),
                     vm, zoom, QStringLiteral("CanShowSafetyNumber")));

    // Common groups: one-to-one chats only.
    QWidget *groupsDivider = separator(12, zoom, "commonGroupsDivider");
    // The divider, the text and the add-to-group line each carry the same inverse binding, as no
    // common frame surrounds them. An element added to this section needs that binding too, or it
    // would also show in group chats.
    BindVisibility(groupsDivider, &vm, QStringLiteral("IsSelectedConversationGroup"), true);
    OverlayShell::AddContent(stack, groupsDivider);
    auto *none = new TextBlock(zoom, QStringLiteral("无共同群组"), 15);
    none->setObjectName(QStringLiteral("noCommonGroups"));
    // Starts from the block's present font so that its size survives; setting a fresh QFont with
    // only the italic style would drop it.
    QFont italic = none->font();
    italic.setItalic(true);
    none->setFont(italic);
    none->SetForeground(Ink);
    SetMargin(none, zoom, 0, 16, 0, 0);
    BindVisibility(none, &vm, QStringLiteral("IsSelectedConversationGroup"), true);
    OverlayShell::AddContent(stack, none);
    BorderBox *addToGroup =
        frame("addToGroupBlock",
              named(ChatSettings::SettingsLine(QStringLiteral("＋"), QStringLiteral("添加至群组"), {},
                                               closeThen(vm,
                                                         [model] {
                                                             if (model)
                                                                 model->OpenNewGroup();
                                                         }),
                                               vm, zoom),
                    "addToGroupLine"),
              vm, zoom, QStringLiteral("IsSelectedConversationGroup"), true);
    // The gap sits on the frame and not on the line inside, so it goes away together with the line
    // in a group chat.
    SetMargin(addToGroup, zoom, 0, 8, 0, 0);
    OverlayShell::AddContent(stack, addToGroup);

    OverlayShell::AddContent(stack, separator(12, zoom, "dangerDivider"));
    // SettingsLine uses this one colour for the icon and the title, which marks both lines below
    // in red.
    const QString danger = QStringLiteral("#E11D48");
    // No trailing element is wanted here; the null only fills its place before the colour and the
    // title binding. The title starts as the literal and then follows BlockChatMenuLabel, since
    // the command toggles and the wording has to match the state.
    OverlayShell::AddContent(
        stack, named(ChatSettings::SettingsLine(QStringLiteral("⊘"), QStringLiteral("屏蔽"), {},
                                                CommandAction(vm, QStringLiteral("ToggleBlockChatCommand")), vm, zoom,
                                                nullptr, danger, QStringLiteral("BlockChatMenuLabel")),
                     "blockLine"));
    OverlayShell::AddContent(
        stack, named(ChatSettings::SettingsLine(QStringLiteral("!"), QStringLiteral("举报垃圾消息"), {},
                                                status(QStringLiteral("举报尚未接上")), vm, zoom, nullptr, danger),
                     "reportLine"));

    scroll->setWidget(content);
    // QScrollArea::setWidget switches the widget's background filling on, so it has to be switched
    // off again after that call. The same setting made at creation does not survive it, and the
    // content would cover the white page with the palette's colour.
    content->setAutoFillBackground(false);
    page->SetChild(scroll);
    return page.release();
}

} // namespace

// Describes the overlay by its identity, its flag, its z order and the page as content; the
// remaining fields keep their defaults. The shape only points at the page and does not own it.
// VisibleProperty must name a real property of the view model, as OverlayShell treats an unknown
// name as an argument error.
OverlayShape ChatSettings::Shape(QWidget *page)
{
    return OverlayShape{
        .Id = OverlayId::ChatSettings,
        .VisibleProperty = QStringLiteral("IsChatSettingsOpen"),
        .ZIndex = 54,
        .Content = page,
    };
}

QWidget *ChatSettings::BuildChatSettingsOverlay(MainViewModel &vm, ZoomMetrics &zoom)
{
    // Held here until Build has returned, so that the page is not leaked when Build throws.
    std::unique_ptr<QWidget> page(buildPage(vm, zoom));
    const OverlayShape shape = Shape(page.get());
    // The shape is a local that ends with this function, so its address is good only during the
    // call.
    QWidget *layer = OverlayShell::Build(
        &shape,
        CloseOverlayAction(vm, OverlayId::ChatSettings), &vm, zoom);
    // The page is part of the layer now. Without the release, the unique_ptr would delete it on
    // return and leave the layer without its content.
    page.release();
    layer->setObjectName(QStringLiteral("chatSettingsOverlay"));
    return layer;
}

// Builds one tile of the header's action row: an icon above a caption. The caption comes from
// labelProperty when that is given; label is then only the text it starts with. The view model is
// used for that binding alone, as the action arrives ready made.
ContentButton *ChatSettings::ActionButton(const QString &glyph, const QString &label, const QString &labelProperty,
                                          Action click, MainViewModel &vm, ZoomMetrics &zoom)
{
    auto *button = new ContentButton(zoom);
    SetSize(button, zoom, Length::Px(72), Length::Px(64));
    SetMargin(button, zoom, 6, 0, 6, 0);
    button->SetBackground(QStringLiteral("#F2F2F2"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    button->SetCornerRadius(QStringLiteral("12"));
    button->setCursor(Qt::PointingHandCursor);
    RunOnClick(button, std::move(click));

    QWidget *content = StackPanel(Qt::Vertical);
    SetWidth(content, zoom, Length::Px(72));
    // The row is as wide as the tile, which centres the icon. Downwards, 8 of margin, 16 of icon
    // and 4 of gap put the caption at 28, leaving 36 of the 64 height for it.
    QWidget *icon = ViewBlocks::CenteredIcon(glyph, 16, Ink, 72, zoom);
    SetMargin(icon, zoom, 0, 8, 0, 0);
    OverlayShell::AddContent(content, icon);
    auto *text = new TextBlock(zoom, label, 12);
    text->setObjectName(QStringLiteral("label"));
    SetWidth(text, zoom, Length::Px(72));
    SetMargin(text, zoom, 0, 4, 0, 0);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->SetForeground(Ink);
    if (!labelProperty.isEmpty())
        text->BindText(&vm, labelProperty);
    OverlayShell::AddContent(content, text);
    button->SetContent(content);
    return button;
}

// Builds a pressable line with an icon, a title, an optional subtitle and an optional trailing
// element. The parts share one layer panel and are placed by alignment and margin, not by a flow.
// A subtitle makes the line taller and shifts the other parts, so the positions below come in
// pairs. The trailing element becomes part of the line; the caller must not add it elsewhere.
QWidget *ChatSettings::SettingsLine(const QString &icon, const QString &title, const QString &subtitle, Action click,
                                    MainViewModel &vm, ZoomMetrics &zoom, QWidget *trailing, const QString &foreground,
                                    const QString &titleBinding)
{
    // Chooses the height and the top margins: 64 with a subtitle, 44 without. The timer line has
    // one, so its title sits at 8 and its subtitle at 30; the nickname line has none, so its title
    // sits at 12.
    const bool two = !subtitle.isEmpty();
    QWidget *line = LayerPanel();
    SetSize(line, zoom, Length::Percent(100), Length::Px(two ? 64 : 44));
    // Pins a part to the panel's upper left corner, so that its left and top margins act as plain
    // coordinates within the line.
    const auto topLeft = [&zoom](QWidget *w) {
        Place(w, zoom, [](Placement &p) {
            p.Horizontal = Align::Start;
            p.Vertical = Align::Start;
        });
    };

    QWidget *glyph = ViewBlocks::Icon(icon, 16, foreground, zoom);
    glyph->setObjectName(QStringLiteral("icon"));
    // A glyph without a drawn icon stands as text: it takes the line's colour too.
    if (auto *text = qobject_cast<QLabel *>(glyph))
        text->setStyleSheet(QStringLiteral("color: %1;").arg(foreground));
    SetMargin(glyph, zoom, 4, two ? 10 : 12, 0, 0);
    topLeft(glyph);
    OverlayShell::AddContent(line, glyph);

    auto *heading = new TextBlock(zoom, title, 15);
    heading->setObjectName(QStringLiteral("title"));
    // The same left offset as the subtitle's, so the two texts align, and enough to clear the
    // icon, which spans 4 to 20.
    SetMargin(heading, zoom, 36, two ? 8 : 12, 0, 0);
    heading->SetForeground(foreground);
    if (!titleBinding.isEmpty())
        heading->BindText(&vm, titleBinding);
    topLeft(heading);
    OverlayShell::AddContent(line, heading);

    if (two) {
        auto *sub = new TextBlock(zoom, subtitle, 12);
        sub->setObjectName(QStringLiteral("subtitle"));
        SetMargin(sub, zoom, 36, 30, 0, 0);
        sub->SetForeground(QStringLiteral("#8E8E8E"));
        topLeft(sub);
        OverlayShell::AddContent(line, sub);
    }
    if (trailing) {
        // Only a look (the timer pill, the colour dot): a press on it is one on the line, which a
        // border box would otherwise take for itself.
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        // With a subtitle, the 28 high pill spans 16 to 44 of 64; without one, the 16 high dot
        // spans 12 to 28 of 44, level with the icon. The right margin of 4 mirrors the icon's on
        // the left.
        SetMargin(trailing, zoom, 0, two ? 16 : 12, 4, 0);
        Place(trailing, zoom, [](Placement &p) {
            p.Horizontal = Align::End;
            p.Vertical = Align::Start;
        });
        OverlayShell::AddContent(line, trailing);
    }

    // The press handling sits on the outer frame, so the action covers the full width of the line,
    // including the empty space between the title and the trailing element.
    auto *frame = new PressLine(zoom, std::move(click));
    SetWidth(frame, zoom, Length::Percent(100));
    frame->SetBorderStroke(QStringLiteral("0"));
    frame->SetCornerRadius(QStringLiteral("8"));
    frame->setCursor(Qt::PointingHandCursor);
    frame->SetChild(line);
    return frame;
}

} // namespace Quelvan::Controls::Overlays
