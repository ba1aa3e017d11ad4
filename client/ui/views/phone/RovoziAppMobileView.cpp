// The phone view's structure: construction, the reactions to the view model, the pane mode and
// page switching, back navigation, the history refresh, and the small builders every page shares.

#include "client/ui/views/phone/RovoziAppMobileView.h"

#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/history/HistoryBubble.h"
#include "client/ui/rendering/history/HistoryTextBox.h"
#include "client/ui/rendering/history/MessageHoverActions.h"
#include "client/ui/rendering/history/MessageListItem.h"
#include "client/ui/rendering/history/MessageHistoryDocument.h"
#include "client/ui/rendering/ThemedControls.h"
#include "client/ui/rendering/UiIcon.h"
#include "client/ui/viewmodels/OverlayRegistry.h"
#include "client/ui/views/VisibilityConverters.h"
#include "client/ui/views/phone/PhoneElements.h"
#include "common/Tasks.h"
#include "common/viewmodel/RelayCommand.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace Quelvan::Controls {

using Rendering::AppTheme;
using Rendering::HistoryTextBox;
using Rendering::MessageHistoryDocument;
using ViewModels::MainViewModel;
using namespace Phone;

namespace {

// Runs in the constructor's initialiser list, so a null view model throws std::invalid_argument
// before the constructor body dereferences it or connects to it.
MainViewModel *requireViewModel(MainViewModel *viewModel)
{
    if (!viewModel)
        throw std::invalid_argument("viewModel");
    return viewModel;
}

IRovoziAppHost *requireHost(IRovoziAppHost *host)
{
    if (!host)
        throw std::invalid_argument("host");
    return host;
}

// Two missing ids count as equal and one missing id never matches a present one. Present ids are
// compared without regard to case, so "AB12" and "ab12" name the same conversation.
bool sameId(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->compare(*b, Qt::CaseInsensitive) == 0;
}

} // namespace

RovoziAppMobileView::RovoziAppMobileView(MainViewModel *viewModel, IRovoziAppHost *host, QWidget *parent)
    : QWidget(parent), _viewModel(requireViewModel(viewModel)), _host(requireHost(host))
{
    setObjectName(QStringLiteral("RovoziAppMobileView"));
    // Comes before InitializeComponent, whose builders read their starting colours from AppTheme.
    AppTheme::Follow(*viewModel);
    // The connection is kept so that DisposeView can stop the reactions while the widget itself
    // still exists.
    _changes = connect(viewModel, &Corvanti::ObservableObject::PropertyChanged, this,
                       &RovoziAppMobileView::OnViewModelPropertyChanged);
    InitializeComponent();
    // The style's check boxes and scroll bars below the view follow the theme as well.
    Rendering::ThemedControls::Watch(this);
}

RovoziAppMobileView::~RovoziAppMobileView()
{
    disconnect(_changes);
    _disposed = true;
}

// Builds the two root layers, install page and chat shell, once. _chatShell doubles as the
// "already built" mark, so a second call returns without adding anything.
void RovoziAppMobileView::InitializeComponent()
{
    if (_chatShell)
        return;
    auto *vm = _viewModel.data();
    setAutoFillBackground(true);
    // Used twice: called directly for the first colour, then handed to the binding for
    // ThemeWindow. The palette's Window colour only fills the widget because autoFillBackground is
    // on.
    const auto paint = [this](const QString &colour) {
        QPalette p = palette();
        p.setColor(QPalette::Window, O::ParseColour(colour));
        setPalette(p);
    };
    paint(AppTheme::Window());
    O::BindColour(this, vm, QStringLiteral("ThemeWindow"), paint);

    _installPage = BuildInstallPage();
    // The install page is white in either theme, and so are its controls.
    Rendering::ThemedControls::KeepLight(_installPage);
    _installPage->setObjectName(QStringLiteral("InstallPage"));
    _chatShell = BuildChatShell();
    _chatShell->setObjectName(QStringLiteral("ChatShell"));
    auto *layers = new O::LayerStack(this);
    layers->addWidget(_installPage);
    layers->addWidget(_chatShell);
    // Until the posted page update runs, the root page the account's state asks for shows.
    _installPage->setVisible(!vm->IsRegistered());
    _chatShell->setVisible(vm->IsRegistered());
    // Both calls come last because they work on the pages built above. ApplyPages gives up without
    // posting anything while either root page is missing.
    ApplyPages();
    ApplyBindSteps();
}

// Runs the action on a later turn of this widget's event loop. The timer is tied to the widget, so
// nothing fires after its destruction, and the checks inside also drop an action that was queued
// before DisposeView or that outlived the view model.
void RovoziAppMobileView::Post(Action action)
{
    QPointer<RovoziAppMobileView> self(this);
    QTimer::singleShot(0, this, [self, action = std::move(action)] {
        if (self && !self->_disposed && self->_viewModel)
            action();
    });
}

// Looks the command up when the button is built, so a misspelt name throws at once and not at the
// first tap. The returned action holds the command weakly and does nothing once the command is
// gone; the parameter is fixed at build time.
RovoziAppMobileView::Action RovoziAppMobileView::CommandAction(const QString &name, QVariant parameter)
{
    Corvanti::RelayCommand *command = _viewModel ? _viewModel->Command(name) : nullptr;
    if (!command)
        throw std::invalid_argument("no view-model command " + name.toStdString());
    QPointer<Corvanti::RelayCommand> weak(command);
    return [weak, parameter = std::move(parameter)] {
        if (weak)
            weak->Execute(parameter);
    };
}

// Ends the view's work ahead of its destruction. After this, posted actions, property changes,
// back navigation and resumed history refreshes all return early on _disposed. Repeated calls do
// nothing.
void RovoziAppMobileView::DisposeView()
{
    if (_disposed)
        return;
    _disposed = true;
    disconnect(_changes);
}

// Pushes the current values to the host. The property handler only forwards changes, so a host
// that needs the present state gets it from here.
void RovoziAppMobileView::ApplyHostState()
{
    if (_disposed || !_viewModel)
        return;
    ApplyPages();
    _host->ApplyScreenSecurity(_viewModel->ScreenSecurityEnabled());
    _host->ApplyUnreadBadge(_viewModel->UnreadBadgeCount());
}

// Maps one property name to the narrowest update that covers it. The names are matched exactly, so
// a property renamed in the view model silently stops updating the view until it is renamed here
// too. An empty name is ignored and does not mean "everything changed".
void RovoziAppMobileView::OnViewModelPropertyChanged(const QString &name)
{
    if (name.isEmpty() || _disposed || !_viewModel)
        return;
    static const QStringList pages{"IsRegistered",           "SettingsOpen",           "IsShowingChat",
                                   "IsShowingSettings",      "HasSelectedConversation", "IsHoldingConversationList"};
    static const QStringList steps{"IsRegisterMode",           "RegisterCodeSent",
                                   "IsShowingLinkMode",        "IsShowingRegisterMode",
                                   "IsCountryPickerOpen",      "SelectedCountryLabel",
                                   "CanSendRegistrationCode",  "IsShowingRegisterPhoneStep",
                                   "IsShowingRegisterVerifyStep", "IsShowingRegisterCaptchaStep"};
    if (pages.contains(name)) {
        ApplyPages();
        ApplyBindSteps();
    } else if (name == QLatin1String("SelectedConversation")) {
        // Kept out of the pages list because a change of conversation must also forget which
        // history is loaded, besides switching pages.
        OnSelectedConversationChanged();
    } else if (steps.contains(name)) {
        ApplyBindSteps();
    } else if (name == QLatin1String("Messages")) {
        Corvanti::fireAndForget(ScheduleHistoryRefresh(), QStringLiteral("ScheduleHistoryRefresh"));
    } else if (name == QLatin1String("ChatScrollToEndVersion")) {
        RequestScrollToEnd();
    } else if (name == QLatin1String("ComposeText")) {
        SyncComposeText();
    } else if (name == QLatin1String("ScreenSecurityEnabled")) {
        _host->ApplyScreenSecurity(_viewModel->ScreenSecurityEnabled());
    } else if (name == QLatin1String("UnreadBadgeCount")) {
        _host->ApplyUnreadBadge(_viewModel->UnreadBadgeCount());
    } else if (name == QLatin1String("Accounts")) {
        // The rows show the accounts as they are now (a delete has completed, one was added).
        if (_connectionsPage && !_connectionsPage->isHidden())
            RebuildConnectionRows();
    }
}

// ---- pane mode and pages ------------------------------------------------------------------------

void RovoziAppMobileView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ApplyPaneModeIfWidthChanged(event->size().width());
}

// The width is compared with the last accepted one, and the pages are only touched when the width
// crosses TwoPaneMinWidth. Growing further inside the same mode just records the new width. The
// negated test also turns away NaN.
void RovoziAppMobileView::ApplyPaneModeIfWidthChanged(double width)
{
    if (!(width > 0))
        return;
    if (std::fabs(width - _lastWidth) < 0.5)
        return;
    _lastWidth = width;
    const bool twoPane = width >= TwoPaneMinWidth;
    if (twoPane == _twoPane)
        return;
    _twoPane = twoPane;
    // The back button follows the pane mode: narrowing with a chat open must leave a way back.
    applyThreadBackButton();
    ApplyPages();
}

// The button shows only in one-pane mode with a conversation selected, since with two panes the
// list stays visible beside the thread.
void RovoziAppMobileView::applyThreadBackButton()
{
    if (_threadBackButton)
        _threadBackButton->setVisible(!_twoPane && _viewModel && _viewModel->HasSelectedConversation());
}

// Defers the work to a later turn, so several property changes in a row each queue a pass. That is
// harmless because applyPagesNow reads the view model afresh and every pass ends in the same
// state.
void RovoziAppMobileView::ApplyPages()
{
    if (!_installPage || !_chatShell)
        return;
    Post([this] { applyPagesNow(); });
}

// Derives all page visibility from the view model and the pane mode in one place. In one-pane mode
// with a thread and no settings, only the thread shows; with settings open over that thread, the
// thread page stays visible, the settings page shows and the bottom bar returns.
void RovoziAppMobileView::applyPagesNow()
{
    if (!_installPage || !_chatShell || !_listPage || !_threadPage || !_settingsPage || !_bottomBar ||
        !_listPaneDivider)
        return;
    ++_pagesApplied;
    auto *vm = _viewModel.data();
    const bool registered = vm->IsRegistered();
    _installPage->setVisible(!registered);
    _chatShell->setVisible(registered);
    if (!registered) {
        // Signing out counts as leaving the thread, so the next one shown after registration
        // scrolls to its newest rows.
        _threadShown = false;
        return;
    }
    const bool settings = vm->SettingsOpen();
    if (!settings)
        CloseTranslationPreferences();
    // While the list is being held, a selected conversation does not count as shown. When the hold
    // ends, the thread counts as newly opened and scrolls to the end.
    const bool thread = vm->SelectedConversation() != nullptr && !vm->IsHoldingConversationList();
    _settingsPage->setVisible(settings);
    if (_twoPane) {
        O::SetWidth(_listPage, _zoom, Length::Px(ListPaneWidth));
        _listPaneDivider->setVisible(true);
        _listPage->setVisible(true);
        _threadPage->setVisible(true);
        _bottomBar->setVisible(true);
    } else {
        O::SetWidth(_listPage, _zoom, Length::Percent(100));
        _listPaneDivider->setVisible(false);
        _listPage->setVisible(!settings && !thread);
        _threadPage->setVisible(thread);
        _bottomBar->setVisible(!thread || settings);
    }
    if (_listPage->parentWidget() && _listPage->parentWidget()->layout())
        _listPage->parentWidget()->layout()->invalidate();
    // A thread that comes into view shows its newest rows; one already shown keeps its place.
    const bool opened = thread && !_threadShown;
    _threadShown = thread;
    if (opened)
        RequestScrollToEnd();
}

// Closes exactly one level per call, outermost first: an open overlay, a settings sub-page,
// settings, the new-chat panel, then the thread. Returns false when there is nothing left to
// close, which leaves the back action to the caller. With two panes the thread is not a level of
// its own.
bool RovoziAppMobileView::TryGoBack()
{
    if (_disposed || !_viewModel)
        return false;
    auto *vm = _viewModel.data();
    if (!vm->IsRegistered())
        return false;
    // The registry lists the settings page too: from there on the settings step below takes over,
    // so that its sub-pages close before the page itself.
    for (const ViewModels::OverlayEntry &entry : vm->OverlayRegistry()) {
        // IsOpen is a callable that may be unset, so it is tested before it is called.
        if (!entry.IsOpen || !entry.IsOpen())
            continue;
        if (entry.Id == OverlayId::Settings)
            break;
        entry.Close();
        return true;
    }
    if (vm->SettingsOpen()) {
        // isHidden tells whether the page itself was hidden, whatever the state of its parents, so
        // it answers "is this sub-page open" independently of what is on screen.
        const auto open = [](const QPointer<QWidget> &page) { return page && !page->isHidden(); };
        if (open(_platformPage))
            CloseConnectPlatform();
        else if (open(_connectionsPage))
            CloseConnections();
        else if (open(_translationPage))
            CloseTranslationPreferences();
        else
            vm->setSettingsOpen(false);
        return true;
    }
    if (vm->IsNewChatOpen()) {
        vm->setIsNewChatOpen(false);
        return true;
    }
    if (_twoPane || !vm->SelectedConversation())
        return false;
    LeaveConversation();
    return true;
}

void RovoziAppMobileView::LeaveConversation()
{
    if (_viewModel)
        _viewModel->setSelectedConversation(nullptr);
}

void RovoziAppMobileView::OnSelectedConversationChanged()
{
    // With no ready id, the next history refresh for a selected conversation takes the
    // new-conversation path and pins to the end, even if the same conversation was picked again.
    _historyReadyForId.reset();
    applyThreadBackButton();
    ApplyPages();
    ApplyBindSteps();
}

// ---- history ------------------------------------------------------------------------------------

QCoro::Task<void> RovoziAppMobileView::YieldFrame()
{
    co_await NextTurn{};
}

// Allows two units of slack: with a maximum of 500, a value of 498 counts as the end and 497 does
// not. With no history box the answer is true, so nothing is treated as a reading position to
// keep.
bool RovoziAppMobileView::historyAtEnd() const
{
    auto *box = qobject_cast<HistoryTextBox *>(_messageHistory.data());
    if (!box)
        return true;
    const QScrollBar *bar = box->verticalScrollBar();
    return bar->value() >= bar->maximum() - 2;
}

// Rebuilds the history one turn later and collapses bursts. Each call takes a new generation
// number, so if calls 5 and 6 arrive together, 5 wakes, sees 6 and quits, and only the latest
// snapshot is drawn.
QCoro::Task<void> RovoziAppMobileView::ScheduleHistoryRefresh()
{
    const int gen = ++_historyRefreshGen;
    const auto messages = _viewModel->Messages();
    const QList<MainViewModel::MessageRow> snapshot = messages ? *messages : QList<MainViewModel::MessageRow>();
    const std::optional<QString> id = _viewModel->SelectedConversationId();
    const bool newConversation = !sameId(id, _historyReadyForId);
    // The view may be destroyed during the wait, so everything after the co_await goes through
    // this pointer and never through this.
    QPointer<RovoziAppMobileView> self(this);
    auto yielding = YieldFrame();
    co_await std::move(yielding);
    if (!self || self->_disposed || !self->_viewModel || self->_historyRefreshGen != gen || !self->_messageHistory)
        co_return;
    QWidget *box = self->_messageHistory;
    if (newConversation) {
        MessageHistoryDocument::Reset(box);
        if (!snapshot.isEmpty())
            MessageHistoryDocument::Add(box, snapshot);
        self->PinHistoryToEnd();
        // Set only once the rows are in place. A refresh that was superseded leaves the id unset,
        // so its successor still treats the conversation as new.
        self->_historyReadyForId = id;
        self->ApplyPages();
        co_return;
    }
    // A reader of older rows keeps his place; the end stays in view only when it was in view, or
    // the view model asked for the newest row.
    const bool pin = self->historyAtEnd() || self->_viewModel->ChatScrollToEndVersion() != self->_pinnedScrollVersion;
    MessageHistoryDocument::Reset(box);
    MessageHistoryDocument::Add(box, snapshot);
    if (pin)
        self->PinHistoryToEnd();
}

// Widgets may only be touched from their own thread, so a call from another thread is posted to
// it.
void RovoziAppMobileView::RequestScrollToEnd()
{
    if (QThread::currentThread() == thread())
        PinHistoryToEnd();
    else
        Post([this] { PinHistoryToEnd(); });
}

void RovoziAppMobileView::PinHistoryToEnd()
{
    auto *box = qobject_cast<HistoryTextBox *>(_messageHistory.data());
    if (!box || !_viewModel)
        return;
    // Records which scroll request has been served, so the next refresh does not pin again for the
    // same one. Without a box the method returns earlier and the request stays open.
    _pinnedScrollVersion = _viewModel->ChatScrollToEndVersion();
    // Laying out the content first lets newly added rows count towards the scroll bar's maximum
    // read below.
    if (QWidget *content = box->widget(); content && content->layout())
        content->layout()->activate();
    MessageHistoryDocument::PinToEnd(box);
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

void RovoziAppMobileView::SyncComposeText()
{
    if (!_composeBox || !_viewModel)
        return;
    const QString wanted = _viewModel->ComposeText();
    // Text that already matches is left alone, because setting plainText on a Qt text editor
    // replaces the document and puts the cursor back at the start.
    if (_composeBox->property("plainText").toString() != wanted)
        _composeBox->setProperty("plainText", wanted);
}

// ---- shared builders ----------------------------------------------------------------------------

QWidget *RovoziAppMobileView::IconButton(const QString &glyph, Action onClick)
{
    auto *button = new O::ContentButton(_zoom);
    button->setObjectName(QStringLiteral("IconButton"));
    button->setProperty("Glyph", glyph);
    QWidget *icon = Rendering::UiIcon::Create(glyph, 20);
    // Lets presses on the icon fall through to the button around it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (auto *label = qobject_cast<QLabel *>(icon)) {
        _zoom.FontPixelSize(label, 20);
        label->setAlignment(Qt::AlignCenter);
    }
    O::Place(icon, _zoom, [](O::Placement &p) {
        p.Horizontal = O::Align::Center;
        p.Vertical = O::Align::Center;
    });
    button->SetContent(icon);
    O::SetSize(button, _zoom, Length::Px(44), Length::Px(44));
    O::SetMargin(button, _zoom, 0, 6, 0, 0);
    O::Place(button, _zoom, [](O::Placement &p) { p.Vertical = O::Align::Start; });
    button->SetBackground(QStringLiteral("Transparent"));
    button->SetBorderFill(QStringLiteral("Transparent"));
    // Half of the 44 side, which makes the button's outline a circle.
    button->SetCornerRadius(QStringLiteral("22"));
    button->SetForeground(AppTheme::Icon());
    O::BindColour(button, _viewModel, QStringLiteral("ThemeIcon"), [button](const QString &c) { button->SetForeground(c); });
    OnClick(button, std::move(onClick));
    return button;
}

QWidget *RovoziAppMobileView::AccentButton(const QString &text, float width, float height, Action onClick, float top,
                                           float left, bool centred)
{
    // The corner radius is half the height, giving fully rounded ends: a height of 48 yields a
    // radius of 24.
    auto *button = FlatButton(_zoom, text, 15, RovoziBlue(), QStringLiteral("#FFFFFF"), QString::number(height / 2));
    button->setObjectName(QStringLiteral("AccentButton"));
    O::Place(button, _zoom, [&](O::Placement &p) {
        p.Width = Length::Px(width);
        p.Height = Length::Px(height);
        // The left margin applies only to a button that is not centred; for a centred one, left is
        // ignored.
        p.Margin = QMarginsF(!centred && left > 0 ? left : 0, top, 0, 0);
        p.Horizontal = centred ? O::Align::Center : O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    OnClick(button, std::move(onClick));
    return button;
}

QWidget *RovoziAppMobileView::LinkButton(const QString &text, Action onClick, float top)
{
    auto *button = FlatButton(_zoom, text, 14, QStringLiteral("Transparent"), RovoziBlue());
    button->setObjectName(QStringLiteral("LinkButton"));
    O::Place(button, _zoom, [top](O::Placement &p) {
        p.Height = Length::Px(40);
        p.Margin = QMarginsF(0, top, 0, 0);
        p.Horizontal = O::Align::Center;
    });
    OnClick(button, std::move(onClick));
    return button;
}

QWidget *RovoziAppMobileView::Title(const QString &text, float size, bool centred, float top)
{
    auto *block = Phone::Text(_zoom, text, size, AppTheme::Text(), true);
    block->setObjectName(QStringLiteral("Title"));
    // The colour passed above is only the starting one; the binding keeps the text in step when
    // the theme changes.
    block->BindForeground(_viewModel, QStringLiteral("ThemeText"));
    block->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    O::SetWidth(block, _zoom, Length::Percent(100));
    O::SetMargin(block, _zoom, 0, top, 0, 0);
    return block;
}

QWidget *RovoziAppMobileView::Body(const QString &text, float size, bool centred, float top)
{
    auto *block = Phone::Text(_zoom, text, size, AppTheme::Muted());
    block->setObjectName(QStringLiteral("Body"));
    block->BindForeground(_viewModel, QStringLiteral("ThemeMuted"));
    block->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    O::SetWidth(block, _zoom, Length::Percent(100));
    O::SetMargin(block, _zoom, 0, top, 0, 0);
    return block;
}

QWidget *RovoziAppMobileView::StatusBlock(float top)
{
    auto *block = Phone::Text(_zoom, QString(), 12, AppTheme::Muted());
    block->setObjectName(QStringLiteral("StatusBlock"));
    block->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    O::SetWidth(block, _zoom, Length::Percent(100));
    O::SetMargin(block, _zoom, 0, top, 0, 0);
    block->BindText(_viewModel, QStringLiteral("StatusText"));
    O::BindValue(block, _viewModel, QStringLiteral("ShowChatStatusBar"), [block](const QVariant &v) {
        // Anything other than a true boolean, including an invalid value, gives the muted colour.
        const bool danger = v.typeId() == QMetaType::Bool && v.toBool();
        block->SetForeground(danger ? AppTheme::Danger() : AppTheme::Muted());
    });
    return block;
}

} // namespace Quelvan::Controls
