#include "shell/pages/Rovozi.h"
#include "core/i18n/T.h"

#include "client/core/config/QuelvanApp.h"
#include "client/ui/desktop/MfPlayHost.h"
#include "client/ui/desktop/NativeClipboard.h"
#include "client/ui/desktop/NativeFilePicker.h"
#include "client/ui/desktop/WindowHelpers.h"
#include "client/ui/host/MessageSendingEventArgs.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/views/keys/HostInputRouter.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/crypto/Crypto.h"
#include "core/startup/OrderlyStop.h"
#include "core/utils/TranslateHelper.h"
#include "shell/controls/Styles.h"
#include "shell/pages/AccountTranslation.h"
#include "shell/pages/BaseAppVM.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <string_view>

namespace Corvanti::View::App {

using Quelvan::Controls::Host::MessageProcessRequest;
using Quelvan::Controls::Host::MessageSendingEventArgs;
using Quelvan::Controls::RovoziAppView;
using Quelvan::Controls::ViewModels::MainViewModel;
using Quelvan::Core::QuelvanApp;
namespace Desktop = Quelvan::Controls::Desktop;

// The client's view keeps its own controls out of the workstation's night rules by the mark those
// rules name.
static_assert(std::string_view(Quelvan::Controls::RovoziAppView::HostNightMark) ==
              std::string_view(Controls::Styles::NightMark));

namespace {

void deleteLaterObject(QObject *object)
{
    if (object)
        object->deleteLater();
}

// The steps of a shutdown are isolated: one that fails is dropped and the next runs.
template <typename F>
void isolated(F step)
{
    try {
        step();
    } catch (...) {
    }
}

// The translation overlay's running work, awaited from the UI thread's own loop. Its pump calls
// into the UI thread, and a nested wait there (inside a posted event) was seen to leave that call
// unserved for good. Disable the overlay first, so that no new work starts.
QCoro::Task<void> untilOverlayIdle(MainViewModel *vm)
{
    while (vm->MessageProcessing().HasRunningWork()) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(pause);
    }
}

// The page is online while the account is signed in and its message connection is up (or not yet
// known to be down): the account strip shows the client's real connection state.
bool isOnline(const MainViewModel &vm)
{
    return vm.IsLoggedIn() && !vm.IsMessageLinkDown();
}

} // namespace

Rovozi::Rovozi(const QString &id) : BaseApp(id)
{
    setID(id);
    setAppType(ViewModel::enumAppType::Rovozi);
    // An account whose client cannot be made (its folder unusable, its instance already open) keeps
    // its page and entry, and both say why, instead of dropping out of the list.
    try {
        CreateRovoziRuntime();
    } catch (const std::exception &e) {
        TellStartFailure(QString::fromUtf8(e.what()));
    }
    // The program's stop disposes the client before the window with this page goes.
    _stopStep = Core::OrderlyStop::AddStep(Core::OrderlyStop::Rank::Clients, QStringLiteral("Rovozi client ") + id,
                                           [this] { return OnWindowClosed(); });
}

Rovozi::~Rovozi()
{
    Core::OrderlyStop::RemoveStep(_stopStep);
    // A page that goes without its window's close still lets its runtime go in order: the overlay
    // stops calling this page first, then the view model and runtime shut down on their own.
    if (_viewModel) {
        UnbindViewModel(_viewModel.get());
        disconnect(_viewModel.get(), &MainViewModel::MessageSending, this, &Rovozi::OnAppViewMessageSending);
        // Its workers look the page up through a guarded pointer; what still runs is awaited below.
        _viewModel->MessageProcessing().TryDisable();
    }
    if (_appView) {
        _appView->DisposeView();
        delete _appView.data();
    }
    if (_viewModel || _rovoziApp) {
        auto shutdown = [](ViewModelPtr vm, std::unique_ptr<QuelvanApp> app) -> QCoro::Task<void> {
            if (vm) {
                auto idle = untilOverlayIdle(vm.get());
                co_await std::move(idle);
                auto stopping = vm->ShutdownAsync();
                co_await std::move(stopping);
            }
            if (app) {
                auto disposing = app->DisposeAsync();
                co_await std::move(disposing);
            }
            // Work started meanwhile (a theme change restyles the rows) ends before the view model goes.
            if (vm) {
                auto idle = untilOverlayIdle(vm.get());
                co_await std::move(idle);
            }
        };
        Core::OrderlyStop::Track(Core::OrderlyStop::Rank::Clients, QStringLiteral("Rovozi client ") + ID(),
                                 shutdown(std::move(_viewModel), std::move(_rovoziApp)));
    }
}

RovoziAppView *Rovozi::AppView() const
{
    return _appView;
}

ViewModel::BaseAppVM *Rovozi::WorkstationVm() const
{
    return qobject_cast<ViewModel::BaseAppVM *>(DataContext());
}

// ---- runtime, view model and view ---------------------------------------------------------------

void Rovozi::CreateRovoziRuntime()
{
    auto app = QuelvanApp::CreateIsolated(QuelvanApp::NormalizeInstanceName(ID()));
    auto calls = std::dynamic_pointer_cast<Quelvan::Core::Abstractions::ICallCommands>(app->Client());
    ViewModelPtr vm(new MainViewModel(app->Client(), calls), &deleteLaterObject);
    _rovoziApp = std::move(app);
    _viewModel = std::move(vm);
    _appView = new RovoziAppView(_viewModel.get(), this, this);
    _appView->hide();
    BindViewModel(_viewModel.get());
}

void Rovozi::BindViewModel(MainViewModel *viewModel)
{
    if (viewModel->IsMultiAccountButtonVisible())
        viewModel->TrySetMultiAccountButtonVisible(false);
    if (viewModel->IsAccountPickerOpen())
        viewModel->setIsAccountPickerOpen(false);
    _vmConnections << connect(viewModel, &Corvanti::ObservableObject::PropertyChanged, this,
                              [this](const QString &name) { OnViewModelPropertyChanged(name); });
    _vmConnections << connect(viewModel, &MainViewModel::ComposeFloatRefreshClicked, this, [this] {
        fireAndForget(OnComposeFloatRefreshClicked(), QStringLiteral("OnComposeFloatRefreshClicked"));
    });
    _vmConnections << connect(viewModel, &MainViewModel::CurrentFriendChanged, this,
                              [this](const std::optional<QString> &friendId) { OnCurrentFriendChanged(friendId); });
    viewModel->TryEnableMessageProcessing(
        [self = QPointer<Rovozi>(this)](const MessageProcessRequest &request, std::stop_token stop) {
            return ProcessMessage(self, request, std::move(stop));
        });
    if (_appView && _appView->ViewModel()) {
        // Subscribed exactly once, whatever was subscribed before.
        disconnect(_appView->ViewModel(), &MainViewModel::MessageSending, this, &Rovozi::OnAppViewMessageSending);
        connect(_appView->ViewModel(), &MainViewModel::MessageSending, this, &Rovozi::OnAppViewMessageSending,
                Qt::DirectConnection);
    }
}

void Rovozi::UnbindViewModel(MainViewModel *)
{
    for (const auto &c : std::as_const(_vmConnections))
        disconnect(c);
    _vmConnections.clear();
}

void Rovozi::InitializeComponent()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ShowStartFailure();
    AttachRovoziView();
}

void Rovozi::TellStartFailure(const QString &reason)
{
    _startFailure = Core::Utils::T::L(QStringLiteral("Rovozi"), QStringLiteral("Rovozi 客户端无法启动：")) + reason;
    Log::warning(QStringLiteral("no Rovozi client for ") + ID() + QStringLiteral(": ") + reason);
    setCurrentUser(_startFailure);
    ShowStartFailure();
}

void Rovozi::ShowStartFailure()
{
    if (!layout())
        return;
    if (!_startFailureLabel && !_startFailure.isEmpty()) {
        auto *why = new QLabel(this);
        why->setObjectName(QStringLiteral("rovoziStartFailure"));
        why->setAlignment(Qt::AlignCenter);
        why->setWordWrap(true);
        why->setTextInteractionFlags(Qt::TextSelectableByMouse);
        why->setContentsMargins(24, 24, 24, 24);
        layout()->addWidget(why);
        _startFailureLabel = why;
    }
    if (_startFailureLabel) {
        _startFailureLabel->setText(_startFailure);
        _startFailureLabel->setVisible(!_startFailure.isEmpty());
    }
}

void Rovozi::AttachRovoziView()
{
    if (!_appView)
        return;
    if (!layout()) {
        auto *made = new QVBoxLayout(this);
        made->setContentsMargins(0, 0, 0, 0);
    }
    _appView->setParent(this);
    layout()->addWidget(_appView);
    _appView->show();
    AttachInputForwarding();
}

void Rovozi::DetachRovoziView(RovoziAppView *view)
{
    if (view->ViewModel())
        disconnect(view->ViewModel(), &MainViewModel::MessageSending, this, &Rovozi::OnAppViewMessageSending);
    RemoveInputForwarding();
    if (layout())
        layout()->removeWidget(view);
    view->hide();
    view->setParent(nullptr);
}

void Rovozi::AttachInputForwarding()
{
    // One router at a time: input reaches the view once.
    delete _inputRouter.data();
    _inputRouter = new Quelvan::Controls::HostInputRouter(
        this, [this]() -> RovoziAppView * { return _forwarding ? _appView.data() : nullptr; }, this);
    _forwarding = true;
}

void Rovozi::RemoveInputForwarding()
{
    delete _inputRouter.data();
    _forwarding = false;
}

bool Rovozi::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window.data() && event->type() == QEvent::Close) {
        // The window may refuse to close (to the tray); only a window that went counts.
        QPointer<QWidget> window = _window;
        QTimer::singleShot(0, this, [this, window] {
            if (!window || !window->isVisible())
                Core::OrderlyStop::Track(Core::OrderlyStop::Rank::Clients, QStringLiteral("Rovozi client ") + ID(),
                                         OnWindowClosed());
        });
    }
    return BaseApp::eventFilter(watched, event);
}

// ---- start-up, refresh and shutdown -------------------------------------------------------------

void Rovozi::OnPlacedInWorkspace()
{
    // The entry's second line, in place of the account's user, which there is none of.
    if (!_startFailure.isEmpty())
        setCurrentUser(_startFailure);
    // The client runs from the start, not from the page's first showing: an account whose page was
    // not opened yet still receives, and its card shows its real link. Started on the next turn, when
    // the workspace stands in its window (the start hooks that window).
    QTimer::singleShot(0, this, [this] {
        if (!_shuttingDown && !IsDisposed() && parentWidget())
            EnsureInitialized();
    });
}

void Rovozi::OnInitialized()
{
    BaseApp::OnInitialized();
    isolated([this] {
        if (QWidget *root = window(); root && root != this) {
            Desktop::NativeFilePicker::OwnerHwnd() = root;
            if (_window != root) {
                if (_window)
                    _window->removeEventFilter(this);
                _window = root;
                root->installEventFilter(this);
            }
        }
    });
    fireAndForget(OnInitializedAsync(), QStringLiteral("Rovozi start-up"));
}

QCoro::Task<void> Rovozi::OnInitializedAsync()
{
    if (!_viewModel)
        co_return;
    QPointer<Rovozi> self(this);
    QPointer<MainViewModel> vm(_viewModel.get());
    emit ClientStarting();
    auto starting = vm->InitializeAsync();
    co_await std::move(starting);
    if (!self || IsDisposed() || !_viewModel || !_appView)
        co_return;
    if (auto *workstation = WorkstationVm())
        workstation->UpdateSetting();
    _appView->ApplyHostState();
    setFinishLoadedApp(isOnline(*_viewModel));
}

void Rovozi::OnViewModelPropertyChanged(const QString &name)
{
    if (!_viewModel)
        return;
    if (name == QLatin1String("IsMessageLinkDown")) {
        setFinishLoadedApp(isOnline(*_viewModel));
        return;
    }
    // The workstation's loop asks only online pages for their unread count: offline, the badge
    // follows the client here (a chat read while the connection is down clears it).
    if (name == QLatin1String("UnreadBadgeCount")) {
        if (!isOnline(*_viewModel))
            setUnreadMessageCount(_viewModel->UnreadBadgeCount());
        return;
    }
    // The entry's user line follows the account's user as the view model learns it: the sign-in's
    // notice comes before the account's id and number are known, and the line would stay empty
    // until some later question (a round while the link is down) filled it in.
    if (name == QLatin1String("CurrentUser")) {
        fireAndForget(GetCurrentUserName(), QStringLiteral("GetCurrentUserName"));
        return;
    }
    if (name != QLatin1String("IsLoggedIn") && name != QLatin1String("IsRegistered"))
        return;
    setFinishLoadedApp(isOnline(*_viewModel));
    fireAndForget(GetCurrentUserName(), QStringLiteral("GetCurrentUserName"));
}

void Rovozi::Refresh()
{
    if (_shuttingDown)
        return;
    setFinishLoadedApp(false);
    setCurrentUser(QString());
    setUnreadMessageCount(0);
    fireAndForget(RefreshAsync(), QStringLiteral("Rovozi refresh"));
}

QCoro::Task<void> Rovozi::RefreshAsync()
{
    QPointer<Rovozi> self(this);
    ++_refreshesUnderWay;
    struct Done {
        QPointer<Rovozi> page;
        ~Done()
        {
            if (page)
                --page->_refreshesUnderWay;
        }
    } done{self};
    try {
        auto stopping = ShutdownRovoziRuntimeAsync(true);
        co_await std::move(stopping);
        if (!self || _shuttingDown)
            co_return;
        // While an older runtime still holds the instance folder this fails, and the refresh ends.
        CreateRovoziRuntime();
        if (!_startFailure.isEmpty()) {
            if (CurrentUser() == _startFailure)
                setCurrentUser(QString());
            _startFailure.clear();
            ShowStartFailure();
        }
        AttachRovoziView();
        QPointer<MainViewModel> vm(_viewModel.get());
        emit ClientStarting();
        auto starting = vm->InitializeAsync();
        co_await std::move(starting);
        if (!self)
            co_return;
        if (!_shuttingDown) {
            if (auto *workstation = WorkstationVm())
                workstation->UpdateSetting();
            if (_appView)
                _appView->ApplyHostState();
            if (_viewModel)
                setFinishLoadedApp(isOnline(*_viewModel));
        } else {
            auto again = ShutdownRovoziRuntimeAsync(true);
            co_await std::move(again);
        }
    } catch (const std::exception &e) {
        Log::debug(QStringLiteral("Rovozi refresh ended: ") + QString::fromUtf8(e.what()));
        // A page left with no client at all says why, as at its start; a refresh that fails
        // because another one under way already holds the folder ends quietly.
        if (self && !_shuttingDown && !_viewModel && _refreshesUnderWay == 1)
            TellStartFailure(QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

QCoro::Task<void> Rovozi::OnWindowClosed()
{
    if (_shuttingDown)
        co_return;
    _shuttingDown = true;
    try {
        auto stopping = ShutdownRovoziRuntimeAsync(false);
        co_await std::move(stopping);
    } catch (...) {
    }
}

QCoro::Task<void> Rovozi::EndClientAsync()
{
    QPointer<Rovozi> self(this);
    if (!_shuttingDown) {
        auto ending = OnWindowClosed();
        co_await std::move(ending);
    }
    // One started before (the window's close, a refresh) still runs: until it has ended.
    while (self && _shutdownsRunning > 0) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(pause);
    }
}

QCoro::Task<void> Rovozi::ShutdownRovoziRuntimeAsync(bool detachView)
{
    // Taken first: nothing reaches the old runtime once the first wait begins.
    ViewModelPtr vm = std::move(_viewModel);
    std::unique_ptr<QuelvanApp> app = std::move(_rovoziApp);
    QPointer<RovoziAppView> view = _appView;
    _appView = nullptr;
    QPointer<Rovozi> self(this);
    if (!vm && !app && !view)
        co_return;
    ++_shutdownsRunning;
    struct Counted {
        QPointer<Rovozi> page;
        ~Counted()
        {
            if (page)
                --page->_shutdownsRunning;
        }
    } counted{self};
    if (vm)
        isolated([&] { UnbindViewModel(vm.get()); });
    if (view) {
        isolated([&] {
            if (view->ViewModel())
                disconnect(view->ViewModel(), &MainViewModel::MessageSending, this, &Rovozi::OnAppViewMessageSending);
            if (detachView)
                DetachRovoziView(view);
            else
                RemoveInputForwarding();
            view->DisposeView();
        });
    }
    if (vm) {
        try {
            auto stopping = vm->ShutdownAsync();
            co_await std::move(stopping);
        } catch (...) {
        }
        // The overlay's workers call this page: none may run once the view model goes. Disabled
        // here too (the view model's shutdown skips it when its draft could not be kept).
        isolated([&] { vm->MessageProcessing().TryDisable(); });
        auto idle = untilOverlayIdle(vm.get());
        co_await std::move(idle);
    }
    if (app) {
        try {
            auto disposing = app->DisposeAsync();
            co_await std::move(disposing);
        } catch (...) {
        }
    }
    isolated([] { Desktop::MfPlayHost::Stop(); });
    if (view && detachView)
        view->deleteLater();
    if (vm) {
        // Work started meanwhile (a theme change restyles the rows) ends before the view model goes.
        auto idle = untilOverlayIdle(vm.get());
        co_await std::move(idle);
    }
    vm.reset();
    app.reset();
    if (self)
        emit RuntimeShutDown();
}

// ---- overrides the workspace reads and sends through ----------------------------------------------

QCoro::Task<void> Rovozi::getUnreadMessageCount()
{
    if (QThread::currentThread() != thread()) {
        QPointer<Rovozi> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self && !self->IsDisposed() && self->_viewModel)
                self->setUnreadMessageCount(self->_viewModel->UnreadBadgeCount());
        });
        co_return;
    }
    if (!IsDisposed() && _viewModel)
        setUnreadMessageCount(_viewModel->UnreadBadgeCount());
}

QCoro::Task<QString> Rovozi::GetCurrentUserName()
{
    if (_viewModel) {
        if (auto user = _viewModel->TryGetCurrentUser()) {
            QString name = user->ServiceId;
            if (user->ProfileName)
                name = *user->ProfileName;
            else if (user->Username)
                name = *user->Username;
            else if (user->Number)
                name = *user->Number;
            setCurrentUser(name);
        }
    }
    QString current = CurrentUser();
    co_return current;
}

QCoro::Task<std::optional<QList<ContactUser>>> Rovozi::AllContacts()
{
    std::optional<QList<ContactUser>> none;
    co_return none;
}

void Rovozi::SendMsg(const QString &msg)
{
    if (_viewModel)
        fireAndForget(SendFromHostAsync(msg), QStringLiteral("SendMsg"));
}

QCoro::Task<void> Rovozi::SendEnter()
{
    if (!_viewModel)
        co_return;
    auto sending = SendFromHostAsync(std::nullopt);
    co_await std::move(sending);
}

QCoro::Task<void> Rovozi::SendAIMsg(QString msg, QString originalText)
{
    if (!_viewModel)
        co_return;
    if (auto *workstation = WorkstationVm())
        workstation->AddTmpMessage(originalText.isEmpty() ? msg : originalText, msg);
    auto sending = SendFromHostAsync(msg);
    co_await std::move(sending);
}

QCoro::Task<bool> Rovozi::TakesMessages()
{
    const bool takes = _viewModel && _viewModel->CanFocusComposer();
    co_return takes;
}

QCoro::Task<void> Rovozi::SendFromHostAsync(std::optional<QString> text)
{
    QPointer<Rovozi> self(this);
    auto hiding = ShowTransMsg(false, QString());
    co_await std::move(hiding);
    if (!self || !_viewModel)
        co_return;
    _viewModel->TrySetComposeFloatRefresh(false);
    if (text)
        _viewModel->TrySetComposeText(*text);
    _sendFromHost = true;
    try {
        _viewModel->TrySendCompose();
    } catch (...) {
        _sendFromHost = false;
        throw;
    }
    _sendFromHost = false;
}

// ---- translation hooks ----------------------------------------------------------------------------

QString Rovozi::ProcessingKey(const QString &messageId, const QString &body)
{
    return messageId + QLatin1Char(':') + QString::fromLatin1(Crypto::sha256(body.toUtf8()).toHex());
}

std::optional<QString> Rovozi::ProcessMessage(QPointer<Rovozi> page, const MessageProcessRequest &request,
                                              std::stop_token stop)
{
    // The account's translation is taken when the call comes; it serves worker threads under its lock.
    // The page is only looked at on the UI thread: a worker may still start a call while the page goes.
    std::shared_ptr<ViewModel::AccountTranslation> translation;
    const auto take = [page, &translation] {
        if (page)
            if (auto *workstation = page->WorkstationVm())
                translation = workstation->Translation();
    };
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        take();
    else
        QMetaObject::invokeMethod(app, take, Qt::BlockingQueuedConnection);
    if (!translation)
        throw InvalidOperationException(QStringLiteral("no account view model"));
    try {
        // Every shown row counts as history: an own text sent (or edited) from this page finds its
        // remembered pair first, which gives its line.
        return waitInLocalLoop(translation->GetMessageFromDB(ProcessingKey(request.MessageId, request.Body),
                                                             request.Body, request.ConversationId, request.IsGroup,
                                                             true, request.IsOutgoing, false, stop));
    } catch (const OperationCanceled &) {
        throw; // the row's work was called off: nothing went wrong
    } catch (const std::exception &e) {
        // The row's line stays empty: the console says why.
        Log::warning(QStringLiteral("no translation line for a shown message: ") + QString::fromUtf8(e.what()));
        Log::tellUser(QStringLiteral("A message on an account's page was not translated: %1.")
                          .arg(QString::fromUtf8(e.what())));
        throw;
    }
}

void Rovozi::OnAppViewMessageSending(MessageSendingEventArgs *args)
{
    if (_sendFromHost || !args || args->Body.isEmpty())
        return;
    auto *workstation = WorkstationVm();
    if (!workstation)
        return;
    if (workstation->SendInterceptChinese() && Core::Utils::TranslateHelper::ContainsChinese(args->Body)) {
        // Cancelled first: a notice that cannot be shown must not let the text out.
        args->Cancel = true;
        try {
            workstation->ForbidChineseInfo(args->Body);
        } catch (const std::exception &e) {
            Log::warning(QStringLiteral("the blocked-Chinese notice was not shown: ") + QString::fromUtf8(e.what()));
        }
    } else if (workstation->TranslateSend()) {
        // Translated as it goes, also with confirmation on. An edit is translated as a new text is:
        // the user may have retyped it in their own language.
        // The translation may go to the network: it runs on a pool thread while the send waits.
        auto translation = workstation->Translation();
        const QString body = args->Body;
        QPointer<ViewModel::BaseAppVM> notice(workstation);
        args->ReplaceAsync([translation, body, notice](std::stop_token) -> QCoro::Task<std::optional<QString>> {
            auto translating = runOnWorker([translation, body] {
                return waitInLocalLoop(translation->TranslateHackMessage(body));
            });
            QString translated;
            try {
                translated = co_await std::move(translating);
            } catch (const OperationCanceled &) {
                throw;
            } catch (...) {
                // The send fails and its text stays in the composer; the notice says why in the
                // interface's language, as on the other pages.
                if (notice)
                    notice->TranslationFailedInfo(true);
                throw;
            }
            std::optional<QString> answer = translated;
            co_return answer;
        });
    } else if (workstation->SendAfterConfirmation() && !args->IsEdit()) {
        // The confirmation window translates the text and sends the chosen result. An edit is not held
        // there: the window's result would go as a new message, not as the edit.
        args->Cancel = true;
        fireAndForget(ShowSendConfirmationAsync(workstation, args->Body), QStringLiteral("send confirmation"));
    }
}

QCoro::Task<void> Rovozi::ShowSendConfirmationAsync(QPointer<ViewModel::BaseAppVM> vm, QString text)
{
    QPointer<Rovozi> self(this);
    auto waiting = delayAsync(std::chrono::milliseconds(80));
    co_await std::move(waiting);
    if (self && !_shuttingDown && vm)
        vm->SendAfterConfirmationPopup(text);
}

void Rovozi::OnPlaceholderChanged()
{
    auto *workstation = WorkstationVm();
    if (!_appView || !_appView->ViewModel() || !workstation)
        return;
    const QString hint = workstation->TranslateSend()
                             ? Core::Utils::T::L(QStringLiteral("Rovozi"), QStringLiteral("翻译为 ")) +
                                   Core::Utils::T::L(QStringLiteral("Globals"), workstation->SendLangTarget()) +
                                   Core::Utils::T::L(QStringLiteral("Rovozi"), QStringLiteral(" 后发送"))
                             : Core::Utils::T::L(QStringLiteral("Rovozi"), QStringLiteral("不翻译发送"));
    _appView->ViewModel()->TrySetComposerHint(hint);
}

void Rovozi::OnTranslationSettingsChanged(const std::optional<QString> &, const QString &name, const QString &value)
{
    if (name.isEmpty() || !_viewModel)
        return;
    if (name == QLatin1String("color")) {
        _viewModel->TrySetMessageProcessingStyle(value, std::nullopt);
    } else if (name == QLatin1String("fontSize")) {
        QLocale locale;
        bool ok = false;
        double size = locale.toDouble(value.trimmed(), &ok);
        if (!ok)
            size = QLocale::c().toDouble(value.trimmed(), &ok);
        if (ok && size > 0)
            _viewModel->TrySetMessageProcessingStyle(std::nullopt, size);
    }
}

void Rovozi::OnCurrentFriendChanged(const std::optional<QString> &friendId)
{
    auto *workstation = WorkstationVm();
    if (!workstation || !_viewModel)
        return;
    workstation->CorvantiCurrentInfo(friendId.value_or(QString()));
    if (_viewModel)
        _viewModel->TrySetMessageProcessingStyle(workstation->FontColor(), double(workstation->FontSize()));
}

// ---- the composer's preview float -------------------------------------------------------------------

QCoro::Task<QString> Rovozi::TranslateBackAsync(QString text)
{
    auto *workstation = WorkstationVm();
    if (!workstation)
        co_return QString();
    auto translation = workstation->Translation();
    try {
        auto translating = runOnWorker([translation, text] { return waitInLocalLoop(translation->TranslateBack(text)); });
        QString back = co_await std::move(translating);
        co_return back;
    } catch (const std::exception &e) {
        // The float shows nothing: the console says why.
        Log::warning(QStringLiteral("back-translation failed: ") + QString::fromUtf8(e.what()));
        Log::tellUser(QStringLiteral("A text sent from an account's page was not translated back: %1.")
                          .arg(QString::fromUtf8(e.what())));
    }
    co_return QString();
}

QCoro::Task<void> Rovozi::ShowTransMsg(bool isshow, const QString &text)
{
    if (!_viewModel)
        co_return;
    if (_viewModel->IsChatMenuOpen())
        _viewModel->setIsChatMenuOpen(false);
    if (_viewModel->IsConversationListMenuOpen())
        _viewModel->setIsConversationListMenuOpen(false);
    if (!isshow || _viewModel->CanFocusComposer())
        _viewModel->TrySetComposeFloat(text, isshow, false);
    co_return;
}

QCoro::Task<bool> Rovozi::SetMessage(QString msg, QString originalText)
{
    if (!_viewModel)
        co_return false;
    auto *workstation = WorkstationVm();
    if (workstation && workstation->SendInterceptChinese() && Core::Utils::TranslateHelper::ContainsChinese(msg)) {
        workstation->ForbidChineseInfo(msg);
        co_return false;
    }
    if (workstation)
        workstation->AddTmpMessage(originalText.isEmpty() ? msg : originalText, msg);
    QPointer<Rovozi> self(this);
    _viewModel->TrySetComposeFloatRefresh(true);
    _viewModel->TrySetComposeText(msg);
    auto showing = ShowTransMsg(true, QString());
    co_await std::move(showing);
    auto backing = TranslateBackAsync(msg);
    QString back = co_await std::move(backing);
    if (!self || !_viewModel)
        co_return true;
    auto shown = ShowTransMsg(true, back);
    co_await std::move(shown);
    if (self && _viewModel)
        _viewModel->TrySetComposeFloatRefresh(false);
    co_return true;
}

QCoro::Task<void> Rovozi::OnComposeFloatRefreshClicked()
{
    if (!_viewModel)
        co_return;
    const QString text = _viewModel->ComposeText();
    if (!WorkstationVm() || text.isEmpty()) {
        _viewModel->TrySetComposeFloatRefresh(false);
        co_return;
    }
    QPointer<Rovozi> self(this);
    _viewModel->TrySetComposeFloatRefresh(true);
    auto backing = TranslateBackAsync(text);
    QString back = co_await std::move(backing);
    if (!self || !_viewModel)
        co_return;
    if (_viewModel->IsChatMenuOpen())
        _viewModel->setIsChatMenuOpen(false);
    if (_viewModel->IsConversationListMenuOpen())
        _viewModel->setIsConversationListMenuOpen(false);
    if (_viewModel->CanFocusComposer())
        _viewModel->TrySetComposeFloat(back, true, false);
    else
        _viewModel->TrySetComposeFloatRefresh(false); // the refreshing state never stays behind
}

// ---- host services of the client's view ---------------------------------------------------------

void Rovozi::RequestQuit()
{
    if (QWidget *root = window(); root && root != this)
        root->close();
}

void Rovozi::ApplyScreenSecurity(bool enabled)
{
    if (QWidget *owner = Desktop::NativeFilePicker::OwnerHwnd())
        Desktop::WindowCaptureGuard::TrySetExcludeFromCapture(owner, enabled);
}

void Rovozi::ApplyAlwaysOnTop(bool enabled)
{
    if (QWidget *owner = Desktop::NativeFilePicker::OwnerHwnd())
        Desktop::WindowTopMost::TrySet(owner, enabled);
}

void Rovozi::PreparePopup(QWidget *popup)
{
    if (popup && window())
        popup->setStyleSheet(window()->styleSheet());
}

std::optional<QRect> Rovozi::VideoHostRect(const QSize &clientArea, int bottomReserve)
{
    return Quelvan::Controls::Overlays::VideoHostPlacement::VideoRect(clientArea, bottomReserve);
}

void Rovozi::SyncVideoHost(bool playerOpen, bool isVideo, const QString &path, bool loop, int bottomReserve,
                           const std::function<void(const QString &)> &reportError)
{
    QWidget *owner = Desktop::NativeFilePicker::OwnerHwnd();
    // The player covers the client's view only, not the workstation's bars around it: the video lies
    // inside the view, below the player's header at the view's zoom.
    std::optional<QRect> area;
    float scale = 1.0f;
    if (owner && _appView && owner->isAncestorOf(_appView)) {
        area = QRect(_appView->mapTo(owner, QPoint(0, 0)), _appView->size());
        scale = _appView->Zoom().Scale();
    }
    _video.Sync(playerOpen, isVideo, path, loop, bottomReserve, owner, reportError, area, scale);
}

QStringList Rovozi::GetClipboardFilePaths()
{
    return Desktop::NativeClipboardFiles::TryGetPaths();
}

std::optional<QString> Rovozi::GetClipboardText()
{
    return Desktop::NativeClipboardText::TryGet();
}

bool Rovozi::TryPeekClipboardImage(bool &hasImage, bool &hasText)
{
    return Desktop::NativeClipboardImage::TryPeek(hasImage, hasText);
}

} // namespace Corvanti::View::App
