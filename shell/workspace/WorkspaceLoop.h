#pragma once
// The workspace's background loop: keeps the backend session alive, keeps the realtime socket to the
// chosen route server connected, polls the account pages and counts unread messages per left-column
// entry and in total. It runs on the UI thread, so it reads the workspace's lists as they stand;
// every pass starts 3000 ms after the previous one ended.

#include "core/backend/BackendClient.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Corvanti::Core::Net {
class WebSocketClient;
}
namespace Corvanti::Core::Service {
class IAccessTokenService;
}
namespace Corvanti::SupabaseClient::Service {
class IAuthService;
}

namespace Corvanti::View {

class AppCenterView;

class WorkspaceLoop : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Period{3000};
    static constexpr qint64 SlowPollSeconds = 10;
    static constexpr qint64 SessionMarginSeconds = 120;

    struct Services {
        // The backend session; when not given, the backend client's.
        std::function<std::optional<SupabaseClient::Session>()> CurrentSession;
        std::shared_ptr<SupabaseClient::BackendClient> Backend;
        std::shared_ptr<SupabaseClient::Service::IAuthService> Auth;
        // Where the saved login's new tokens are kept; none keeps them in memory only.
        std::shared_ptr<Core::Service::IAccessTokenService> Logins;
        // The current UTC time.
        std::function<QDateTime()> Now;

        static Services FromContainer();
    };

    WorkspaceLoop(AppCenterView *view, Services services, QObject *parent = nullptr);
    ~WorkspaceLoop() override;

    Core::Net::WebSocketClient *Socket() const { return m_socket; }

    // Subscribes the listeners and runs the first pass; later passes follow by themselves.
    void Start();
    bool IsStarted() const { return m_started; }
    // The sign-out's first step: no pass runs or is armed from now on and the backend's listener
    // goes (a pass under way ends at its next wait). For good: a stopped loop does not start again.
    void Stop();
    bool IsStopped() const { return m_stopped; }
    // One pass (what the timer runs); a pass asked for while one runs does nothing.
    QCoro::Task<void> RunPass();
    QCoro::Task<void> EnsureSessionValid();
    // The realtime address for the chosen route and the saved login's token; empty without a route.
    QString SocketAddress() const;
    // The listener of the backend's authentication states.
    void OnAuthStateChanged(SupabaseClient::AuthState state);

private:
    QCoro::Task<void> pass();
    void schedule();
    // The saved login takes the session's tokens, in memory and in its stored row.
    void keepTokens(const SupabaseClient::Session &session);
    std::optional<SupabaseClient::Session> session() const;
    QDateTime now() const;

    QPointer<AppCenterView> m_view;
    Services m_services;
    Core::Net::WebSocketClient *m_socket;
    QTimer m_timer;
    QDateTime m_lastSlowPoll;
    bool m_started = false;
    bool m_running = false;
    bool m_stopped = false;
};

} // namespace Corvanti::View
