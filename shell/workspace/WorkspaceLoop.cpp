#include "shell/workspace/WorkspaceLoop.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "core/backend/impl/ServiceImpl.h"
#include "core/net/WebSocketClient.h"
#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentAppUtil.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "shell/pages/BaseApp.h"
#include "shell/workspace/AppCenterView.h"

#include <exception>

namespace Corvanti::View {

using Core::Utils::CurrentUserUtil;
using Core::Utils::Globals;
using SupabaseClient::AuthState;
using SupabaseClient::Session;

WorkspaceLoop::Services WorkspaceLoop::Services::FromContainer()
{
    Services services;
    auto &ioc = Core::Utils::IocUtil::Instance();
    try {
        services.Backend = ioc.Resolve<SupabaseClient::BackendClient>();
        services.Logins = ioc.Resolve<Core::Service::IAccessTokenService>();
    } catch (const InvalidOperationException &) {
        // the container is not built: the loop then keeps no session
    }
    if (services.Backend)
        services.Auth = std::make_shared<SupabaseClient::Service::impl::AuthService>(services.Backend);
    return services;
}

WorkspaceLoop::WorkspaceLoop(AppCenterView *view, Services services, QObject *parent)
    : QObject(parent), m_view(view), m_services(std::move(services)), m_socket(new Core::Net::WebSocketClient(this))
{
    m_lastSlowPoll = now();
    m_timer.setSingleShot(true);
    // The link state follows the one socket of the workspace.
    connect(m_socket, &Core::Net::WebSocketClient::Connected, this, [] { Globals::Instance().setIsConnected(true); });
    connect(m_socket, &Core::Net::WebSocketClient::Disconnected, this,
            [] { Globals::Instance().setIsConnected(false); });
    connect(&m_timer, &QTimer::timeout, this, [this] { fireAndForget(RunPass(), QStringLiteral("workspace pass")); });
}

WorkspaceLoop::~WorkspaceLoop() = default;

QDateTime WorkspaceLoop::now() const
{
    return m_services.Now ? m_services.Now() : QDateTime::currentDateTimeUtc();
}

std::optional<Session> WorkspaceLoop::session() const
{
    if (m_services.CurrentSession)
        return m_services.CurrentSession();
    if (m_services.Backend)
        return m_services.Backend->CurrentSession();
    return std::nullopt;
}

void WorkspaceLoop::Start()
{
    if (m_started || m_stopped)
        return;
    m_started = true;
    if (m_services.Backend)
        connect(m_services.Backend.get(), &SupabaseClient::BackendClient::AuthStateChanged, this,
                &WorkspaceLoop::OnAuthStateChanged);
    // As if the backend had just announced a refresh: the saved login takes the session's tokens.
    OnAuthStateChanged(AuthState::TokenRefreshed);
    m_lastSlowPoll = now();
    fireAndForget(RunPass(), QStringLiteral("workspace pass"));
}

void WorkspaceLoop::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_started = false;
    m_timer.stop();
    if (m_services.Backend)
        disconnect(m_services.Backend.get(), nullptr, this, nullptr);
}

void WorkspaceLoop::OnAuthStateChanged(AuthState state)
{
    if (m_stopped)
        return;
    if (state != AuthState::TokenRefreshed)
        return;
    Log::debug(QStringLiteral("刷新TOKEN"));
    if (const auto current = session())
        keepTokens(*current);
}

void WorkspaceLoop::keepTokens(const Session &s)
{
    auto &user = CurrentUserUtil::Instance().CurrentUser;
    user.AccessToken = s.AccessToken;
    // The backend rotates refresh tokens: the one that came with this session is the one to use next.
    if (!s.RefreshToken.isEmpty())
        user.RefreshToken = s.RefreshToken;
    if (!m_services.Logins || user.UserName.isEmpty())
        return;
    // Only the tokens change in the stored row; its password stays as the user chose to keep it.
    std::optional<Core::Models::AccessTokenModel> row = m_services.Logins->GetAccessTokenModel(user.UserName);
    if (!row)
        return;
    if (row->AccessToken == user.AccessToken && row->RefreshToken == user.RefreshToken)
        return;
    row->AccessToken = user.AccessToken;
    row->RefreshToken = user.RefreshToken;
    m_services.Logins->UpdateAccessToken(*row);
}

QString WorkspaceLoop::SocketAddress() const
{
    const QString route =
        Globals::Instance().CurrentRoute() ? Globals::Instance().CurrentRoute()->RouteUrl() : QString();
    if (route.isEmpty())
        return QString();
    return Core::Net::WebSocketClient::RealtimeAddress(route, CurrentUserUtil::Instance().CurrentUser.AccessToken);
}

QCoro::Task<void> WorkspaceLoop::EnsureSessionValid()
{
    const std::optional<Session> current = session();
    if (!current || now() < current->ExpiresAt.addSecs(-SessionMarginSeconds))
        co_return;
    const Core::Models::AccessTokenModel user = CurrentUserUtil::Instance().CurrentUser;
    if (user.UserName.isEmpty() || user.Password.isEmpty() || !m_services.Auth)
        co_return;
    auto auth = m_services.Auth;
    QPointer<WorkspaceLoop> self(this);
    QCoro::Task<Session> signingIn = auth->SignIn(user.UserName, user.Password);
    const Session fresh = co_await std::move(signingIn);
    if (!self)
        co_return;
    const std::optional<Session> held = session();
    keepTokens(held ? *held : fresh);
}

QCoro::Task<void> WorkspaceLoop::RunPass()
{
    if (m_running || m_stopped)
        co_return;
    m_running = true;
    m_timer.stop();
    QPointer<WorkspaceLoop> self(this);
    QCoro::Task<void> running = pass();
    co_await std::move(running);
    if (!self)
        co_return;
    m_running = false;
    schedule();
}

void WorkspaceLoop::schedule()
{
    if (m_started)
        m_timer.start(Period);
}

QCoro::Task<void> WorkspaceLoop::pass()
{
    QPointer<WorkspaceLoop> self(this);
    try {
        QCoro::Task<void> checking = EnsureSessionValid();
        co_await std::move(checking);
        if (!self || !m_view || m_stopped)
            co_return;

        // Realtime socket: follows the route and the token; an open socket to the same address stays.
        const QString address = SocketAddress();
        if (!address.isEmpty() && (!m_socket->IsConnected() || m_socket->ConnectedUrl() != address))
            fireAndForget(m_socket->ConnectAsync(address), QStringLiteral("realtime connect"));

        const QDateTime at = now();
        const bool due = m_lastSlowPoll.secsTo(at) > SlowPollSeconds;
        if (due)
            m_lastSlowPoll = at;

        const QList<BaseApp *> pages = m_view->AppList();
        for (int i = int(pages.size()) - 1; i >= 0; --i) {
            BaseApp *page = pages[i];
            if (page->FinishLoadedApp()) {
                fireAndForget(page->getUnreadMessageCount(), QStringLiteral("getUnreadMessageCount"));
            } else if (due && page == m_view->CurrentApp() && page->isVisible()) {
                fireAndForget(page->Corvantitimer(), QStringLiteral("Corvantitimer"));
                fireAndForget(page->GetCurrentUserName(), QStringLiteral("GetCurrentUserName"));
            }
        }

        if (ViewModel::AppItemVM *selected = m_view->CurrentAppType()) {
            const QList<ViewModel::AppItemVM *> entries = Core::Utils::CurrentAppUtil::Instance().AppList();
            for (int i = int(entries.size()) - 1; i >= 0; --i) {
                ViewModel::AppItemVM *entry = entries[i];
                int count = 0;
                for (const BaseApp *page : pages) {
                    if (page->UnreadMessageCount() <= 0)
                        continue;
                    // The counts follow the mode of the selected entry.
                    const bool belongs = selected->IsGroup() ? AppCenterView::BelongsTo(entry, page)
                                                             : int(page->AppType()) == entry->AppType();
                    // The unread messages of the entry's accounts, as each account's own entry
                    // and the client's chats icon count them (not how many accounts have some).
                    if (belongs)
                        count += page->UnreadMessageCount();
                }
                entry->setUnreadAppCount(count);
            }
        }

        int total = 0;
        for (const BaseApp *page : pages)
            if (page->UnreadMessageCount() > 0)
                ++total;
        auto &globals = Globals::Instance();
        if (total < 1) {
            if (globals.UnreadAppCount() != 0)
                globals.setUnreadAppCount(0);
        } else {
            globals.setUnreadAppCount(total);
        }
    } catch (const std::exception &e) {
        Log::warning(describeException(e));
    }
}

} // namespace Corvanti::View
