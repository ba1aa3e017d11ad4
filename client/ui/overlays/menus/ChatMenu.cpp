/*
 * Builds the chat menu's widget tree once and leaves its changing state to bindings.
 * BuildChatMenuOverlay makes the layer and puts three cards in it: the main card, whose rows sit
 * in a capped scroller, and two side cards that follow their own flags. A click runs a view-model
 * command or, for leaving a group, an asynchronous call; the view model then changes the flags and
 * labels that the widgets are bound to. No handler here touches another widget, so a new row needs
 * only its command and, where its text varies, a label to bind.
 */
#include "client/ui/overlays/menus/ChatMenu.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/overlays/ViewBlocks.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include "common/Tasks.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

namespace Quelvan::Controls::Overlays {

using ViewModels::MainViewModel;

namespace {

// A vertical scroller as tall as its content up to a cap: the menu card grows with its rows and
// scrolls only past the cap (or where the window leaves less room).
class CappedScroll : public QScrollArea {
public:
    // The cap is given unzoomed and kept that way; only m_scale follows the zoom.
    CappedScroll(ZoomMetrics &zoom, float cap) : m_cap(cap)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Lets the scroller resize the rows to its own width, so they fill the card, with no
        // sideways scrolling to fall back on.
        setWidgetResizable(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        zoom.Apply(this, [this](const ZoomMetrics &m) {
            m_scale = m.Scale();
            // The size hint depends on m_scale, and a layout keeps using the old hint until it is
            // told that it changed.
            updateGeometry();
        });
    }
    // With a cap of 380 at scale 1.5 the limit is 570: content 300 high asks for 300, content 700
    // high asks for 570 and scrolls. Without a content widget the hint is invalid, which to a
    // layout means no preference.
    QSize sizeHint() const override
    {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width(), std::min(content.height(), int(std::lround(m_cap * m_scale)))};
    }
    // A zero minimum lets the layout squeeze the scroller below its hint in a low window, where
    // the rows then scroll.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // QScrollArea installs itself as event filter on the widget given to setWidget, so the
    // content's layout requests arrive here without further wiring. The base class must still see
    // each event, as it tracks the content's size the same way.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A row shown or hidden (the leave-group row) changes the content's height.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    float m_cap;
    float m_scale = 1.0f;
};

// Makes one row and appends it, so the order of the calls is the order on screen. A row has either
// a fixed text or, with text left empty, a binding that names the view-model property supplying
// its label. The name becomes the object name and is read as Latin-1, so it must stay plain ASCII.
ContentButton *addRow(QWidget *rows, const char *name, const QString &glyph, const QString &text, bool chevron,
                      std::function<void()> action, MainViewModel &vm, ZoomMetrics &zoom, const QString &binding = {})
{
    ContentButton *row = ViewBlocks::ChatMenuItem(glyph, text, chevron, std::move(action), &vm, zoom, binding);
    row->setObjectName(QString::fromLatin1(name));
    OverlayShell::AddContent(rows, row);
    return row;
}

// Makes a card that hangs from the top right corner of the layer: with the end and start
// alignments set below, top and right are its distances from those edges. Sizes are unzoomed.
BorderBox *menuCard(const char *name, float width, float top, float right, const QString &background,
                    const QString &border, const QString &radius, const QString &padding, MainViewModel &vm,
                    ZoomMetrics &zoom)
{
    // The side cards too follow the theme: their light line would ring the dark cards of the dark theme.
    BorderBox *card = ViewBlocks::MenuCard(QString::fromLatin1(name), background, border, radius, padding, &vm, zoom);
    SetWidth(card, zoom, Length::Px(width));
    SetMargin(card, zoom, 0, top, right, 0);
    Place(card, zoom, [](Placement &p) {
        p.Horizontal = Align::End;
        p.Vertical = Align::Start;
    });
    return card;
}

// A side card left of the main card; it and its rows show while flag is true.
BorderBox *subCard(const char *name, float top, QWidget *rows, MainViewModel &vm, ZoomMetrics &zoom,
                   const QString &flag)
{
    // 296 = the main card's right margin 12, its width 276 and a gap of 8.
    BorderBox *card = menuCard(name, 196, top, 296, QStringLiteral("#F6F6F6"), QStringLiteral("#E4E4E4"),
                               QStringLiteral("12"), QStringLiteral("4,6,4,6"), vm, zoom);
    // Card and rows are bound to the same flag, so they change together; binding only one would
    // leave the other's own visibility out of step with the menu.
    BindVisibility(card, &vm, flag);
    BindVisibility(rows, &vm, flag);
    card->SetChild(rows);
    return card;
}

// Builds the card that is always part of the open menu. The rows go into the scroller and the
// scroller into the card, so the card's rounded frame stays still while the rows move.
QWidget *buildMainCard(MainViewModel &vm, ZoomMetrics &zoom)
{
    BorderBox *card = menuCard("chatMenuCard", 276, 8, 12, QStringLiteral("#F7F7F7"), QStringLiteral("#E5E5E5"),
                               QStringLiteral("16"), QStringLiteral("6,8,6,8"), vm, zoom);
    card->SetClipToBounds(true);

    // Up to 380 high, before zoom, the card is as tall as its rows; beyond that it scrolls.
    auto *scroll = new CappedScroll(zoom, 380);
    scroll->setObjectName(QStringLiteral("chatMenuScroll"));
    SetWidth(scroll, zoom, Length::Percent(100));
    QWidget *rows = StackPanel(Qt::Vertical);
    rows->setObjectName(QStringLiteral("chatMenuRows"));
    SetWidth(rows, zoom, Length::Percent(100));

    addRow(rows, "expire", QStringLiteral("⏱"), QStringLiteral("限时消息"), true,
           CommandAction(vm, QStringLiteral("ShowExpireDurationsCommand")), vm, zoom);
    addRow(rows, "mute", QStringLiteral("🔕"), QStringLiteral("静音通知"), true,
           CommandAction(vm, QStringLiteral("ShowMuteDurationsCommand")), vm, zoom);
    addRow(rows, "chatSettings", QStringLiteral("⚙"), QStringLiteral("聊天设置"), false,
           CommandAction(vm, QStringLiteral("OpenChatSettingsCommand")), vm, zoom);
    addRow(rows, "media", QStringLiteral("🖼"), QStringLiteral("全部媒体"), false,
           CommandAction(vm, QStringLiteral("OpenMediaGalleryCommand")), vm, zoom);
    OverlayShell::AddContent(rows, ChatMenu::ChatMenuDivider(zoom));
    addRow(rows, "selectMessages", QStringLiteral("☑"), QStringLiteral("选择消息"), false,
           CommandAction(vm, QStringLiteral("ChatHeaderStubCommand"), QStringLiteral("选择消息")), vm, zoom);
    OverlayShell::AddContent(rows, ChatMenu::ChatMenuDivider(zoom));
    addRow(rows, "markUnread", QStringLiteral("💬"), QStringLiteral("标记为未读"), false,
           CommandAction(vm, QStringLiteral("MarkChatUnreadCommand")), vm, zoom);
    // The label is bound because the command is a toggle: the row's wording has to follow the
    // chat's current state. Archive and block below work the same way.
    addRow(rows, "pin", QStringLiteral("📌"), QString(), false,
           CommandAction(vm, QStringLiteral("TogglePinChatCommand")), vm, zoom, QStringLiteral("PinChatMenuLabel"));
    addRow(rows, "archive", QStringLiteral("📦"), QString(), false,
           CommandAction(vm, QStringLiteral("ToggleArchiveChatCommand")), vm, zoom,
           QStringLiteral("ArchiveChatMenuLabel"));
    addRow(rows, "block", QStringLiteral("🚫"), QString(), false,
           CommandAction(vm, QStringLiteral("ToggleBlockChatCommand")), vm, zoom, QStringLiteral("BlockChatMenuLabel"));
    // The leave row calls the view model directly instead of through a command, so its handler
    // holds a guarded pointer: once the view model is gone the pointer is null and a click does
    // nothing.
    QPointer<MainViewModel> model(&vm);
    ContentButton *leave = ViewBlocks::ChatMenuItem(
        QStringLiteral("🚪"), QStringLiteral("退出群组"), false,
        [model] {
            if (model)
                Corvanti::fireAndForget(model->LeaveGroupFromMenuAsync(), QStringLiteral("LeaveGroupFromMenuAsync"));
        },
        &vm, zoom);
    leave->setObjectName(QStringLiteral("leaveGroup"));
    // The frame around the row follows the flag, so the row is offered for groups only. Showing or
    // hiding it changes the content's height, which CappedScroll picks up through its event
    // filter.
    ViewBlocks::ShownWhile(rows, QStringLiteral("leaveGroupFrame"), leave,
                           QStringLiteral("IsSelectedConversationGroup"), &vm, zoom);
    addRow(rows, "delete", QStringLiteral("🗑"), QStringLiteral("删除"), false,
           CommandAction(vm, QStringLiteral("DeleteChatCommand")), vm, zoom);

    scroll->setWidget(rows);
    // The scroller fills its content by default: the card's own fill shows through instead.
    rows->setAutoFillBackground(false);
    card->SetChild(scroll);
    return card;
}

// Builds the timer card: fixed choices first, then a row that opens the entry for a custom number
// of seconds. All fixed choices share one command and differ only in the value passed to it.
QWidget *buildExpireCard(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *rows = StackPanel(Qt::Vertical);
    rows->setObjectName(QStringLiteral("chatMenuExpireRows"));
    SetWidth(rows, zoom, Length::Percent(100));
    struct Choice {
        const char *name;
        const char *label;
        const char *seconds;
    };
    // The values are seconds, passed as text: 4 weeks is 28 × 86400 = 2419200, 8 hours is 8 × 3600
    // = 28800, and 0 stands for off. A new choice needs a matching label property on the view
    // model.
    for (const Choice &c :
         {Choice{"expire0", "ExpireOffMenuLabel", "0"}, Choice{"expire2419200", "Expire4WeekMenuLabel", "2419200"},
          Choice{"expire604800", "Expire1WeekMenuLabel", "604800"},
          Choice{"expire86400", "Expire1DayMenuLabel", "86400"}, Choice{"expire28800", "Expire8HourMenuLabel", "28800"},
          Choice{"expire3600", "Expire1HourMenuLabel", "3600"}, Choice{"expire300", "Expire5MinuteMenuLabel", "300"},
          Choice{"expire30", "Expire30SecondMenuLabel", "30"}})
        addRow(rows, c.name, QString(), QString(), false,
               CommandAction(vm, QStringLiteral("SetExpireTimerCommand"), QString::fromLatin1(c.seconds)), vm, zoom,
               QString::fromLatin1(c.label));
    addRow(rows, "customExpire", QString(), QStringLiteral("自定义时间……"), false,
           CommandAction(vm, QStringLiteral("ShowCustomExpireEntryCommand")), vm, zoom);

    // The custom number of seconds: a text box and "确定" at its right.
    QWidget *entry = DockPanel();
    SetSize(entry, zoom, Length::Percent(100), Length::Px(32));
    ButtonLook look;
    look.Width = 52;
    look.Height = 32;
    look.Background = QStringLiteral("#E9E9EB");
    look.Foreground = QStringLiteral("#1B1B1B");
    look.CornerRadius = QStringLiteral("8");
    ContentButton *apply = TextButton(QStringLiteral("确定"), look, zoom);
    apply->setObjectName(QStringLiteral("customExpireApply"));
    SetMargin(apply, zoom, 6, 0, 0, 0);
    SetDock(apply, zoom, DockSide::Right);
    // The click carries no value. The typed text reaches the view model through the two-way
    // binding on CustomExpireText below, so both must stay tied to the same view model.
    RunOnClick(apply, vm, QStringLiteral("ApplyCustomExpireCommand"));
    OverlayShell::AddContent(entry, apply);
    auto *box = new TextBox(zoom);
    box->setObjectName(QStringLiteral("customExpireText"));
    SetHeight(box, zoom, Length::Px(32));
    box->SetPadding(QStringLiteral("8,4,8,4"));
    box->SetFontSize(13);
    box->SetCornerRadius(QStringLiteral("8"));
    box->SetBackground(QStringLiteral("#FFFFFF"));
    // The dark input fill is all but the dark card's own: the field takes the window's darker fill there.
    BindColour(box, &vm, QStringLiteral("ThemeInput"), [box](const QString &c) {
        box->SetBackground(Rendering::AppTheme::IsDark() ? Rendering::AppTheme::Window() : c);
    });
    // A starting colour for the light theme; the binding on the next line replaces it with the
    // theme's text colour.
    box->SetForeground(QStringLiteral("#1B1B1B"));
    BindColour(box, &vm, QStringLiteral("ThemeText"), [box](const QString &c) { box->SetForeground(c); });
    BindTextTwoWay(box, &vm, QStringLiteral("CustomExpireText"));
    TakesKeyboardWhenShown(box);
    OverlayShell::AddContent(entry, box);
    // ShownWhile wraps the entry in a frame and returns it. The gap above is set on that frame,
    // outside the entry's fixed height of 32.
    QWidget *frame = ViewBlocks::ShownWhile(rows, QStringLiteral("customExpireEntry"), entry,
                                            QStringLiteral("IsCustomExpireEntryOpen"), &vm, zoom);
    SetMargin(frame, zoom, 0, 4, 0, 0);

    // Top 8 matches the main card's, so the two upper edges line up. With right margin 296 and
    // width 196, the card's left edge lies 492 from the layer's right edge, before zoom.
    return subCard("chatMenuExpireCard", 8, rows, vm, zoom, QStringLiteral("IsExpireDurationMenuOpen"));
}

// Builds the mute card. Unlike the timer choices, each duration here has its own command and no
// value is passed. The closing row lifts the mute and is hidden for a chat that is not muted.
QWidget *buildMuteCard(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *rows = StackPanel(Qt::Vertical);
    rows->setObjectName(QStringLiteral("chatMenuMuteRows"));
    SetWidth(rows, zoom, Length::Percent(100));
    const QString glyph = QStringLiteral("🔕");
    addRow(rows, "mute1h", glyph, QStringLiteral("1 小时"), false,
           CommandAction(vm, QStringLiteral("MuteForOneHourCommand")), vm, zoom);
    addRow(rows, "mute8h", glyph, QStringLiteral("8 小时"), false,
           CommandAction(vm, QStringLiteral("MuteForEightHoursCommand")), vm, zoom);
    addRow(rows, "mute1d", glyph, QStringLiteral("1 天"), false,
           CommandAction(vm, QStringLiteral("MuteForOneDayCommand")), vm, zoom);
    addRow(rows, "mute1w", glyph, QStringLiteral("1 周"), false,
           CommandAction(vm, QStringLiteral("MuteForOneWeekCommand")), vm, zoom);
    addRow(rows, "muteForever", glyph, QStringLiteral("始终"), false,
           CommandAction(vm, QStringLiteral("MuteForeverCommand")), vm, zoom);
    // Shown only while the chat is muted, so the toggle always unmutes.
    ContentButton *unmute =
        ViewBlocks::ChatMenuItem(glyph, QStringLiteral("取消静音"), false,
                                 CommandAction(vm, QStringLiteral("ToggleMuteChatCommand")), &vm, zoom);
    unmute->setObjectName(QStringLiteral("unmute"));
    ViewBlocks::ShownWhile(rows, QStringLiteral("unmuteFrame"), unmute, QStringLiteral("IsSelectedConversationMuted"),
                           &vm, zoom);

    // Same column as the timer card but 40 lower, as its top is 48 instead of 8.
    return subCard("chatMenuMuteCard", 48, rows, vm, zoom, QStringLiteral("IsMuteDurationMenuOpen"));
}

} // namespace

// A filled box 1 high, with no border stroke that would thicken it. With margins of 6 above and
// below it takes 13 of the menu's height before zoom. Each call makes a new widget, since a widget
// can have only one parent.
QWidget *ChatMenu::ChatMenuDivider(ZoomMetrics &zoom)
{
    auto *line = new BorderBox(zoom);
    line->setObjectName(QStringLiteral("chatMenuDivider"));
    SetSize(line, zoom, Length::Percent(100), Length::Px(1));
    SetMargin(line, zoom, 0, 6, 0, 6);
    line->SetBorderStroke(QStringLiteral("0"));
    line->SetBackground(QStringLiteral("#D8D8D8"));
    return line;
}

// Expects to be called once per view, as every call builds a whole new tree. The cards are
// children of the returned layer, so a side card whose flag is still set stays hidden while the
// layer is hidden.
QWidget *ChatMenu::BuildChatMenuOverlay(MainViewModel &vm, ZoomMetrics &zoom)
{
    QWidget *root = ViewBlocks::MenuLayer(QStringLiteral("chatMenu"), 50, QStringLiteral("IsChatMenuOpen"),
                                          QStringLiteral("chatMenuBackdrop"), QStringLiteral("#14000000"),
                                          CommandAction(vm, QStringLiteral("CloseChatMenuCommand")), &vm, zoom);
    OverlayShell::AddContent(root, buildMainCard(vm, zoom));
    // The side cards take their own presses (a border box does), so none reaches the backdrop.
    OverlayShell::AddContent(root, buildExpireCard(vm, zoom));
    OverlayShell::AddContent(root, buildMuteCard(vm, zoom));
    return root;
}

} // namespace Quelvan::Controls::Overlays
