#pragma once
// The page of a Rovozi account: instead of a browser it shows the client itself, one isolated client
// runtime per account (its instance folder named by the account id). The page hands the client's
// shown messages to the account's translation, translates what the composer sends, and sends the
// workstation's texts through the client's composer.

#include "client/ui/host/IRovoziAppHost.h"
#include "client/ui/overlays/media/VideoHostPlacement.h"
#include "shell/pages/BaseApp.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Core {
class QuelvanApp;
}
namespace Quelvan::Controls {
class RovoziAppView;
}
namespace Quelvan::Controls::Host {
class MessageSendingEventArgs;
struct MessageProcessRequest;
} // namespace Quelvan::Controls::Host
namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Corvanti::View::App {

class Rovozi : public BaseApp, public Quelvan::Controls::Host::IRovoziAppHost {
    Q_OBJECT
public:
    // Opens the account's client runtime; fails as that does (an invalid name, an instance open already).
    explicit Rovozi(const QString &id);
    ~Rovozi() override;

    // ---- what the workspace drives ----
    void OnPlacedInWorkspace() override;
    bool equalsUrl(const QString &) override { return false; }
    // Never put to sleep: the client must go on receiving, and a fresh page could not take the
    // account's instance while this one holds it.
    bool CanSleep() const override { return false; }
    void JSInvoke() override {}
    void Refresh() override;
    QCoro::Task<void> getUnreadMessageCount() override;
    QCoro::Task<QString> GetCurrentUserName() override;
    QCoro::Task<std::optional<QList<ContactUser>>> AllContacts() override;
    void SendMsg(const QString &msg) override;
    QCoro::Task<void> SendEnter() override;
    QCoro::Task<void> SendAIMsg(QString msg, QString originalText) override;
    QCoro::Task<bool> SetMessage(QString msg, QString originalText) override;
    QCoro::Task<void> ShowTransMsg(bool isshow, const QString &text) override;
    QCoro::Task<bool> TakesMessages() override;
    void OnPlaceholderChanged() override;
    void OnTranslationSettingsChanged(const std::optional<QString> &userName, const QString &name,
                                      const QString &value) override;

    // ---- the host services of the client's view ----
    void RequestQuit() override;
    void ApplyScreenSecurity(bool enabled) override;
    void ApplyAlwaysOnTop(bool enabled) override;
    void ApplyUnreadBadge(int) override {}
    void PreparePopup(QWidget *popup) override;
    void SyncVideoHost(bool playerOpen, bool isVideo, const QString &path, bool loop, int bottomReserve,
                       const std::function<void(const QString &)> &reportError) override;
    QStringList GetClipboardFilePaths() override;
    std::optional<QString> GetClipboardText() override;
    bool TryPeekClipboardImage(bool &hasImage, bool &hasText) override;

    // Where the video goes in an owner window of that client area: a margin of a tenth of the width
    // (at least 16) on both sides, 56 from the top, 80 and bottomReserve less than the height (each
    // side at least 32). None for an area without width or height. In the workstation the area is
    // the client's view inside the main window (SyncVideoHost).
    static std::optional<QRect> VideoHostRect(const QSize &clientArea, int bottomReserve = 0);
    // The history-cache key of a shown message: its id and the SHA-256 of its body, so that an
    // edited message is translated anew.
    static QString ProcessingKey(const QString &messageId, const QString &body);

    // The live parts (none after a shutdown).
    Quelvan::Core::QuelvanApp *Runtime() const { return _rovoziApp.get(); }
    Quelvan::Controls::ViewModels::MainViewModel *ClientViewModel() const { return _viewModel.get(); }
    Quelvan::Controls::RovoziAppView *AppView() const;
    bool IsShuttingDown() const { return _shuttingDown; }
    // The client shuts down (view model, then runtime) and this returns once it has, also when a
    // shutdown was already under way.
    QCoro::Task<void> EndClientAsync() override;

    // The handler of the client's sending hook (public for the workspace's checks).
    void OnAppViewMessageSending(Quelvan::Controls::Host::MessageSendingEventArgs *args);

signals:
    // A view model's start-up was asked for (once per runtime).
    void ClientStarting();
    // A runtime was shut down: view model and runtime disposed.
    void RuntimeShutDown();

protected:
    void InitializeComponent() override;
    void OnInitialized() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using ViewModelPtr = std::unique_ptr<Quelvan::Controls::ViewModels::MainViewModel, void (*)(QObject *)>;

    ViewModel::BaseAppVM *WorkstationVm() const;
    void CreateRovoziRuntime();
    // Why the client could not be made: logged, the entry's user line and the page's label.
    void TellStartFailure(const QString &reason);
    void ShowStartFailure();
    void BindViewModel(Quelvan::Controls::ViewModels::MainViewModel *viewModel);
    void UnbindViewModel(Quelvan::Controls::ViewModels::MainViewModel *viewModel);
    void AttachRovoziView();
    void DetachRovoziView(Quelvan::Controls::RovoziAppView *view);
    void AttachInputForwarding();
    void RemoveInputForwarding();
    void OnViewModelPropertyChanged(const QString &name);
    QCoro::Task<void> OnWindowClosed();
    QCoro::Task<void> OnInitializedAsync();
    QCoro::Task<void> RefreshAsync();
    QCoro::Task<void> ShutdownRovoziRuntimeAsync(bool detachView);
    QCoro::Task<void> SendFromHostAsync(std::optional<QString> text);
    QCoro::Task<void> ShowSendConfirmationAsync(QPointer<ViewModel::BaseAppVM> vm, QString text);
    QCoro::Task<void> OnComposeFloatRefreshClicked();
    void OnCurrentFriendChanged(const std::optional<QString> &friendId);
    // The processor of the client's overlay; runs on its worker threads. The overlay's stop (a new
    // chat, the page's close, the program's stop) abandons the gateway's call it waits for.
    static std::optional<QString> ProcessMessage(QPointer<Rovozi> page,
                                                 const Quelvan::Controls::Host::MessageProcessRequest &request,
                                                 std::stop_token stop = {});
    // The back-translation on a pool thread; "" when it fails.
    QCoro::Task<QString> TranslateBackAsync(QString text);

    std::unique_ptr<Quelvan::Core::QuelvanApp> _rovoziApp;
    ViewModelPtr _viewModel{nullptr, nullptr};
    QPointer<Quelvan::Controls::RovoziAppView> _appView;
    QPointer<QWidget> _window;
    QList<QMetaObject::Connection> _vmConnections;
    bool _shuttingDown = false;
    // Why the account's client could not be made (empty when it was): the entry and the page say it.
    QString _startFailure;
    QPointer<QLabel> _startFailureLabel;
    int _refreshesUnderWay = 0;
    // Runtime shutdowns under way (a refresh's, the window's close's, the sign-out's).
    int _shutdownsRunning = 0;
    int _stopStep = 0;
    bool _sendFromHost = false;
    bool _forwarding = false;
    // Hands the page's key and mouse presses to the view before the focused element takes them.
    QPointer<QObject> _inputRouter;
    // The media player's video over this page's window: started once per opened item.
    Quelvan::Controls::Overlays::VideoHostPlacement _video;
};

} // namespace Corvanti::View::App
