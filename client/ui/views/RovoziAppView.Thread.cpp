// The chat thread column: the header of the open chat, the status line, the history with the
// welcome pane and the chat overlays over it; and when the history is rebuilt and scrolled.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/LeftPress.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/rendering/history/MessageHistoryDocument.h"
#include "client/ui/rendering/UiIcon.h"

#include <QMouseEvent>
#include <QScrollBar>

namespace Quelvan::Controls {

using Rendering::AppTheme;
using Rendering::HistoryTextBox;
using Rendering::MessageHistoryDocument;
namespace O = Overlays;
using O::Length;

// Builds the column for the open chat and keeps its history in step with the view-model.
// BuildMessageListScroller stores the history box in _historyDocument, and the refresh and scroll
// methods reach it through HistoryDocument(), doing nothing while there is none. A refresh request
// is posted and merged with others by _historyGeneration; the rebuild may then post a scroll to
// the end. That scroll records the view-model's scroll version in _pinnedScrollVersion, and the
// next rebuild compares against it to notice a new request.
QWidget *RovoziAppView::BuildChatThreadColumn()
{
    auto *vm = _viewModel.data();
    auto *column = new O::BorderBox(_zoom);
    column->setObjectName(QStringLiteral("ChatThreadColumn"));
    O::SetSize(column, _zoom, Length::Percent(100), Length::Percent(100));
    column->SetBorderStroke(QStringLiteral("0"));
    column->SetBackground(QStringLiteral("#FFFFFF"));
    O::BindColour(column, vm, QStringLiteral("ThemeSurface"), [column](const QString &c) { column->SetBackground(c); });

    QWidget *dock = O::DockPanel();
    O::SetSize(dock, _zoom, Length::Percent(100), Length::Percent(100));
    // The bars go into the dock before the body, which has no dock side and takes the space they
    // leave.
    O::OverlayShell::AddContent(dock, BuildChatThreadHeader());
    O::OverlayShell::AddContent(dock, BuildChatSearchBar());
    O::OverlayShell::AddContent(dock, BuildChatComposer());
    O::OverlayShell::AddContent(dock, BuildChatStatusBar());

    QWidget *body = O::LayerPanel();
    body->setObjectName(QStringLiteral("ChatBody"));
    O::SetSize(body, _zoom, Length::Percent(100), Length::Percent(100));
    // The history goes in first, so the overlays after it lie over it. They share the body and not
    // the whole column, so the header and the bars stay uncovered while one of them is open.
    O::OverlayShell::AddContent(body, BuildChatMessagesPanelBody());
    O::OverlayShell::AddContent(body, BuildChatMenuOverlay());
    O::OverlayShell::AddContent(body, BuildMessageContextMenuOverlay());
    O::OverlayShell::AddContent(body, BuildExpirePickerOverlay());
    O::OverlayShell::AddContent(body, BuildSafetyNumberOverlay());
    O::OverlayShell::AddContent(body, BuildMessageDetailsOverlay());
    O::OverlayShell::AddContent(body, BuildGroupSettingsOverlay());
    O::OverlayShell::AddContent(body, BuildChatSettingsOverlay());
    O::OverlayShell::AddContent(body, BuildPollComposerOverlay());
    O::OverlayShell::AddContent(body, BuildContactShareOverlay());
    O::OverlayShell::AddContent(body, BuildMediaGalleryOverlay());
    O::OverlayShell::AddContent(body, BuildForwardPickerOverlay());
    O::OverlayShell::AddContent(dock, body);
    column->SetChild(dock);
    return column;
}

// The height is automatic, so the bar grows with its text, plus 5 of padding above and below. The
// text colour is bound to ThemeStatus just as a signal: the handler ignores the value it gets and
// asks AppTheme::StatusFg() again.
QWidget *RovoziAppView::BuildChatStatusBar()
{
    auto *vm = _viewModel.data();
    auto *bar = new O::BorderBox(_zoom);
    bar->setObjectName(QStringLiteral("ChatStatusBar"));
    O::SetSize(bar, _zoom, Length::Percent(100), Length::Auto());
    O::SetDock(bar, _zoom, O::DockSide::Bottom);
    bar->SetBackground(QStringLiteral("#F7F7F7"));
    bar->SetBorderFill(QStringLiteral("#E8E8E8"));
    bar->SetBorderStroke(QStringLiteral("0,1,0,0"));
    bar->SetPadding(QStringLiteral("16,5,16,5"));
    O::BindColour(bar, vm, QStringLiteral("ThemeStatus"), [bar](const QString &c) { bar->SetBackground(c); });
    O::BindColour(bar, vm, QStringLiteral("ThemeBorder"), [bar](const QString &c) { bar->SetBorderFill(c); });
    O::BindVisibility(bar, vm, QStringLiteral("ShowChatStatusBar"));
    auto *text = new O::TextBlock(_zoom, QString(), 12);
    text->setObjectName(QStringLiteral("StatusText"));
    // The palette's text for the status colour: the secondary grey reads 3.5:1 on the light yellow.
    O::BindColour(text, vm, QStringLiteral("ThemeStatus"),
                  [text](const QString &) { text->SetForeground(AppTheme::StatusFg()); });
    text->BindText(vm, QStringLiteral("StatusText"));
    bar->SetChild(text);
    return bar;
}

QWidget *RovoziAppView::BuildChatThreadHeader()
{
    auto *vm = _viewModel.data();
    auto *header = new O::BorderBox(_zoom);
    header->setObjectName(QStringLiteral("ChatThreadHeader"));
    O::SetSize(header, _zoom, Length::Percent(100), Length::Px(UiMetrics::ToolbarHeight));
    O::SetDock(header, _zoom, O::DockSide::Top);
    header->SetBackground(QStringLiteral("#FFFFFF"));
    header->SetBorderFill(QStringLiteral("#E0E0E0"));
    header->SetBorderStroke(QStringLiteral("0,0,0,1"));
    O::BindColour(header, vm, QStringLiteral("ThemeSurface"), [header](const QString &c) { header->SetBackground(c); });
    O::BindColour(header, vm, QStringLiteral("ThemeBorder"), [header](const QString &c) { header->SetBorderFill(c); });
    O::BindVisibility(header, vm, QStringLiteral("ShowChatThreadHeader"));

    QWidget *dock = O::DockPanel();
    O::SetSize(dock, _zoom, Length::Percent(100), Length::Percent(100));
    // Added before the title area, so the buttons keep their place on the right and the title
    // area, sized at 100 percent, gets the rest of the width.
    O::OverlayShell::AddContent(dock, BuildChatHeaderActions());

    QWidget *title = O::DockPanel();
    title->setObjectName(QStringLiteral("ChatTitleArea"));
    O::SetSize(title, _zoom, Length::Percent(100), Length::Percent(100));

    const float side = UiMetrics::HeaderAvatarSize;
    auto *avatar = new O::BorderBox(_zoom);
    avatar->setObjectName(QStringLiteral("ChatAvatar"));
    O::Place(avatar, _zoom, [side](O::Placement &p) {
        p.Width = Length::Px(side);
        p.Height = Length::Px(side);
        p.Margin = QMarginsF(16, 10, 0, 0);
        p.Vertical = O::Align::Start;
        p.Dock = O::DockSide::Left;
    });
    avatar->SetBorderStroke(QStringLiteral("0"));
    avatar->SetBackground(AppTheme::Avatar());
    // Half the side makes the square a circle; a side of 36, for instance, would give a radius of
    // 18. Clipping then keeps the square picture inside it.
    avatar->SetCornerRadius(QString::number(side / 2));
    avatar->SetClipToBounds(true);
    // The background here and the colour of the initial below are both derived from the
    // conversation's title, so they change together when another chat is opened.
    O::BindValue(avatar, vm, QStringLiteral("SelectedConversationTitle"),
                 [avatar](const QVariant &v) { avatar->SetBackground(v.toString()); }, AvatarBackgroundConverter());
    QWidget *face = O::LayerPanel();
    O::SetSize(face, _zoom, Length::Px(side), Length::Px(side));
    auto *initial = new O::TextBlock(_zoom, QString(), 13);
    initial->setObjectName(QStringLiteral("ChatInitial"));
    initial->SetBold(true);
    initial->SetForeground(QStringLiteral("#FFFFFF"));
    initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(initial, _zoom, Length::Px(side));
    O::SetMargin(initial, _zoom, 0, 8, 0, 0);
    initial->BindText(vm, QStringLiteral("SelectedConversationInitial"));
    O::BindValue(initial, vm, QStringLiteral("SelectedConversationTitle"),
                 [initial](const QVariant &v) { initial->SetForeground(v.toString()); }, AvatarForegroundConverter());
    // The last argument inverts the flag: the initial shows while there is no picture, and the
    // picture below shows while there is one. Both stay built, so switching chats just swaps which
    // is visible.
    O::BindVisibility(initial, vm, QStringLiteral("SelectedConversationHasAvatar"), true);
    O::OverlayShell::AddContent(face, initial);
    auto *picture = new O::ImageBox;
    picture->setObjectName(QStringLiteral("ChatAvatarPicture"));
    O::SetSize(picture, _zoom, Length::Px(side), Length::Px(side));
    O::BindValue(picture, vm, QStringLiteral("SelectedConversationAvatar"),
                 [picture](const QVariant &v) { picture->SetSource(v.value<QImage>()); });
    O::BindVisibility(picture, vm, QStringLiteral("SelectedConversationHasAvatar"));
    O::OverlayShell::AddContent(face, picture);
    avatar->SetChild(face);
    O::OverlayShell::AddContent(title, avatar);

    QWidget *lines = O::StackPanel(Qt::Vertical);
    O::SetMargin(lines, _zoom, 12, 8, 0, 0);
    auto *name = new O::TextBlock(_zoom, QString(), 14);
    name->setObjectName(QStringLiteral("ChatTitle"));
    name->SetBold(true);
    name->SetForeground(QStringLiteral("#1B1B1B"));
    name->BindForeground(vm, QStringLiteral("ThemeText"));
    name->BindText(vm, QStringLiteral("SelectedConversationTitle"));
    O::OverlayShell::AddContent(lines, name);
    QWidget *subtitleRow = O::StackPanel(Qt::Horizontal);
    O::SetMargin(subtitleRow, _zoom, 0, 2, 0, 0);
    // The typing line is inside this row, so it is hidden too while HasConversationSubtitle is
    // false, whatever HasPeerTypingUsername says.
    O::BindVisibility(subtitleRow, vm, QStringLiteral("HasConversationSubtitle"));
    auto *subtitle = new O::TextBlock(_zoom, QString(), 10);
    subtitle->setObjectName(QStringLiteral("ChatSubtitle"));
    subtitle->SetForeground(QStringLiteral("#3B45FD"));
    subtitle->BindText(vm, QStringLiteral("SelectedConversationSubtitle"));
    O::OverlayShell::AddContent(subtitleRow, subtitle);
    auto *typing = new O::TextBlock(_zoom, QString(), 10);
    typing->setObjectName(QStringLiteral("ChatTypingLine"));
    typing->SetForeground(QStringLiteral("#3B45FD"));
    O::SetMargin(typing, _zoom, 8, 0, 0, 0);
    typing->BindText(vm, QStringLiteral("PeerTypingUsernameLine"));
    O::BindVisibility(typing, vm, QStringLiteral("HasPeerTypingUsername"));
    O::OverlayShell::AddContent(subtitleRow, typing);
    O::OverlayShell::AddContent(lines, subtitleRow);
    O::OverlayShell::AddContent(title, lines);

    // The press handlers hold the view-model weakly, and each returns false once it is gone.
    // Otherwise they return whether the attempt did something.
    QPointer<ViewModels::MainViewModel> weak(vm);
    new O::LeftPress(title, [weak] { return weak && weak->TryOpenChatSettings(); });
    // The second attempt runs just when the first returns false: with a phone number copied, the
    // settings stay closed; with nothing to copy, the press opens them as it does elsewhere in the
    // title area.
    new O::LeftPress(subtitle, [weak] {
        return weak && (weak->TryCopyConversationPhone() || weak->TryOpenChatSettings());
    });
    new O::LeftPress(typing, [weak] { return weak && weak->TryCopyPeerTypingUsername(); });
    O::OverlayShell::AddContent(dock, title);
    header->SetChild(dock);
    return header;
}

QWidget *RovoziAppView::BuildChatHeaderActions()
{
    QWidget *actions = O::StackPanel(Qt::Horizontal);
    actions->setObjectName(QStringLiteral("ChatHeaderActions"));
    O::SetMargin(actions, _zoom, 0, 10, 10, 0);
    O::Place(actions, _zoom, [](O::Placement &p) {
        p.Dock = O::DockSide::Right;
        p.Vertical = O::Align::Start;
    });
    // The video and voice buttons share one command, and the parameter fixed here tells it which
    // of the two was pressed.
    O::OverlayShell::AddContent(actions, HeaderIconButton(QStringLiteral("📹"),
                                                          CommandAction(QStringLiteral("ChatHeaderStubCommand"),
                                                                        QStringLiteral("视频通话"))));
    O::OverlayShell::AddContent(actions, HeaderIconButton(QStringLiteral("📞"),
                                                          CommandAction(QStringLiteral("ChatHeaderStubCommand"),
                                                                        QStringLiteral("语音通话"))));
    O::OverlayShell::AddContent(actions,
                                HeaderIconButton(QStringLiteral("🔍"), CommandAction(QStringLiteral("ToggleChatSearchCommand"))));
    O::OverlayShell::AddContent(actions,
                                HeaderIconButton(QStringLiteral("⋯"), CommandAction(QStringLiteral("ToggleChatMenuCommand"))));
    return actions;
}

// The history and the welcome pane are layered in the same panel and bound to
// HasSelectedConversation in opposite senses, so one of them shows at a time. ShowChatThreadChrome
// hides both together.
QWidget *RovoziAppView::BuildChatMessagesPanelBody()
{
    auto *vm = _viewModel.data();
    auto *panel = new O::BorderBox(_zoom);
    panel->setObjectName(QStringLiteral("ChatMessagesPanel"));
    O::SetSize(panel, _zoom, Length::Percent(100), Length::Percent(100));
    panel->SetBackground(AppTheme::Surface());
    O::BindColour(panel, vm, QStringLiteral("ThemeSurface"), [panel](const QString &c) { panel->SetBackground(c); });
    O::BindVisibility(panel, vm, QStringLiteral("ShowChatThreadChrome"));
    QWidget *layers = O::LayerPanel();
    O::SetSize(layers, _zoom, Length::Percent(100), Length::Percent(100));
    O::OverlayShell::AddContent(layers, BuildMessageListScroller());
    O::OverlayShell::AddContent(layers, BuildWelcomePane());
    panel->SetChild(layers);
    return panel;
}

QWidget *RovoziAppView::BuildMessageListScroller()
{
    auto *vm = _viewModel.data();
    HistoryTextBox *box = MessageHistoryDocument::Create();
    box->setObjectName(QStringLiteral("MessageHistory"));
    O::SetSize(box, _zoom, Length::Percent(100), Length::Percent(100));
    O::BindVisibility(box, vm, QStringLiteral("HasSelectedConversation"));
    O::BindColour(box, vm, QStringLiteral("ThemeSurface"), [box](const QString &c) { box->SetBackground(c); });
    // Must be set before DisplayConversationHistory() runs, since that finds the box through this
    // member and would return without filling it.
    _historyDocument = box;
    // Takes over the current version before the first fill, so scroll requests made before the box
    // existed aren't mistaken for a new one.
    _pinnedScrollVersion = vm->ChatScrollToEndVersion();
    DisplayConversationHistory();
    return box;
}

QWidget *RovoziAppView::BuildWelcomePane()
{
    auto *vm = _viewModel.data();
    QWidget *pane = O::LayerPanel();
    pane->setObjectName(QStringLiteral("WelcomePane"));
    O::SetSize(pane, _zoom, Length::Percent(100), Length::Percent(100));
    // Mouse events pass through the pane to whatever lies under it, so nothing that should react
    // to a press can be placed in it.
    pane->setAttribute(Qt::WA_TransparentForMouseEvents);
    O::BindVisibility(pane, vm, QStringLiteral("HasSelectedConversation"), true);

    QWidget *centre = O::StackPanel(Qt::Vertical);
    O::Place(centre, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(360);
        p.Horizontal = O::Align::Center;
        p.Vertical = O::Align::Center;
    });
    auto *logo = new Rendering::RovoziHeroLogo;
    O::Place(logo, _zoom, [](O::Placement &p) {
        p.Width = Length::Px(120);
        p.Height = Length::Px(120);
        // Centres the logo in the column of 360: (360 - 120) / 2 = 120.
        p.Margin = QMarginsF(120, 0, 0, 0);
        p.Horizontal = O::Align::Start;
    });
    _zoom.FixedSize(logo, 120, 120);
    O::OverlayShell::AddContent(centre, logo);
    auto *welcome = new O::TextBlock(_zoom, QStringLiteral("欢迎来到 Rovozi"), 20);
    welcome->setObjectName(QStringLiteral("WelcomeTitle"));
    welcome->SetBold(true);
    welcome->SetForeground(AppTheme::Text());
    welcome->BindForeground(vm, QStringLiteral("ThemeText"));
    welcome->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(welcome, _zoom, Length::Px(360));
    O::SetMargin(welcome, _zoom, 0, 20, 0, 0);
    O::OverlayShell::AddContent(centre, welcome);
    auto *hint = new O::TextBlock(_zoom, QStringLiteral("选择左侧的聊天，或点击 ✎ 发起新会话"), 13);
    hint->setObjectName(QStringLiteral("WelcomeHint"));
    hint->SetForeground(AppTheme::Muted());
    hint->BindForeground(vm, QStringLiteral("ThemeMuted"));
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(hint, _zoom, Length::Px(360));
    O::SetMargin(hint, _zoom, 0, 8, 0, 0);
    O::OverlayShell::AddContent(centre, hint);
    O::OverlayShell::AddContent(pane, centre);

    auto *footer = new O::TextBlock(_zoom, QStringLiteral("Rovozi · 端到端加密"), 12);
    footer->setObjectName(QStringLiteral("WelcomeFooter"));
    footer->SetForeground(AppTheme::Muted());
    footer->BindForeground(vm, QStringLiteral("ThemeMuted"));
    footer->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Full width with centred text, held at the lower edge with 18 below it. It is placed in the
    // pane and not in the centred column, so its position doesn't depend on that column's height.
    O::Place(footer, _zoom, [](O::Placement &p) {
        p.Width = Length::Percent(100);
        p.Margin = QMarginsF(0, 0, 0, 18);
        p.Vertical = O::Align::End;
    });
    O::OverlayShell::AddContent(pane, footer);
    return pane;
}

// ---- history refresh --------------------------------------------------------------------------

Rendering::HistoryTextBox *RovoziAppView::HistoryDocument() const
{
    // The cast gives null for an empty pointer as well as for a widget of another type, so callers
    // have one test to make.
    return qobject_cast<HistoryTextBox *>(_historyDocument.data());
}

// Merges a burst of changes into one rebuild. Three calls in a row post three tasks with
// generations 1, 2 and 3; when they run the counter is at 3, so the first two return and the third
// rebuilds. The numbers are compared just for equality, so the counter may wrap around to 0.
void RovoziAppView::ScheduleConversationHistoryRefresh()
{
    const quint32 generation = ++_historyGeneration;
    Post([this, generation] {
        // A newer request came after this one: only the newest rebuilds.
        if (generation != _historyGeneration)
            return;
        DisplayConversationHistory();
    });
}

// Without a box the answer is true, as there is no reading position to keep.
bool RovoziAppView::historyAtEnd() const
{
    auto *box = HistoryDocument();
    if (!box)
        return true;
    const QScrollBar *bar = box->verticalScrollBar();
    // Allows 2 units of slack: with a maximum of 500, a value of 498 counts as the end and 497
    // doesn't. Content that fits the view has a maximum of 0 and counts as the end too.
    return bar->value() >= bar->maximum() - 2;
}

void RovoziAppView::DisplayConversationHistory()
{
    auto *box = HistoryDocument();
    if (!box || !_viewModel)
        return;
    const auto messages = _viewModel->Messages();
    // Read but not updated here. ApplyMessageListScrollToEnd() records the version, so a request
    // stays open until the scroll has run.
    const bool versionChanged = _viewModel->ChatScrollToEndVersion() != _pinnedScrollVersion;
    // Has to be read before the rebuild, which changes the scroll bar's range and with it the
    // answer.
    const bool atEnd = historyAtEnd();
    // The document keeps the first row in view over the rebuild; only a view at its end, or a
    // request of the view model to show the newest message, goes to the end. Older rows put before
    // the ones shown are built alone.
    const QList<ViewModels::MainViewModel::MessageRow> rows =
        messages ? *messages : QList<ViewModels::MainViewModel::MessageRow>();
    // Prepend says whether it could handle the new list by itself. If not, the document is emptied
    // and filled again; Add without the Reset would put the rows after the old ones. A null
    // message list is treated as an empty one, which clears the history.
    if (!MessageHistoryDocument::Prepend(box, rows)) {
        MessageHistoryDocument::Reset(box);
        MessageHistoryDocument::Add(box, rows);
    }
    if (atEnd || versionChanged)
        RequestScrollMessagesToEnd();
}

// Posted instead of run at once, so the scroll happens after the rebuild that asked for it has
// returned.
void RovoziAppView::RequestScrollMessagesToEnd()
{
    Post([this] { ApplyMessageListScrollToEnd(); });
}

// Scrolls once for each newly highlighted message. Highlighting A twice in a row scrolls once; A,
// then none, then A again scrolls twice, because clearing the highlight stores an empty id. Needs
// a view-model, which is read without a test.
void RovoziAppView::OnHighlightedMessageChanged()
{
    const ViewModels::MessageItemViewModel *row = _viewModel->HighlightedMessage();
    const QString id = row ? row->Id() : QString();
    if (id == _highlightedMessageId)
        return;
    _highlightedMessageId = id;
    if (!row)
        return;
    // The highlight is read again when the task runs and the row isn't captured, as it may have
    // been replaced or deleted by then. The box and the view-model are tested again for the same
    // reason.
    Post([this] {
        auto *box = HistoryDocument();
        if (box && _viewModel)
            box->BringRowIntoView(_viewModel->HighlightedMessage());
    });
}

// Returns false just when there is no box or no view-model. An empty history returns true, as
// there is nothing to scroll.
bool RovoziAppView::ApplyMessageListScrollToEnd()
{
    auto *box = HistoryDocument();
    if (!box || !_viewModel)
        return false;
    // Recorded before the test for messages, so a request is used up even when the chat is empty.
    _pinnedScrollVersion = _viewModel->ChatScrollToEndVersion();
    const auto messages = _viewModel->Messages();
    if (!messages || messages->isEmpty())
        return true;
    // Carries out the pending layout of newly added rows now. Otherwise the scroll bar's maximum
    // could still belong to the old content, and the view would stop short of the newest message.
    if (QWidget *content = box->widget(); content && content->layout())
        content->layout()->activate();
    MessageHistoryDocument::PinToEnd(box);
    // The maximum is read here, after the layout and the pinning, and not kept from before, as
    // both may change it.
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    return true;
}

} // namespace Quelvan::Controls
