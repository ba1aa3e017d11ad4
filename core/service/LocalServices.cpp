#include "core/service/LocalServices.h"

#include "common/Errors.h"
#include "core/net/RoutePing.h"

#include <algorithm>

namespace Corvanti::Core::Service {

using Store::DuplicateKeyException;
using Store::FieldCondition;

namespace {

std::shared_ptr<DocumentStore> resolveStore()
{
    return Utils::IocUtil::Instance().Resolve<DocumentStore>();
}

template <class T>
QList<T> ownedOrShared(Repository<T> &repository, const QString &userId)
{
    QList<T> rows = repository.FindAll({FieldCondition{QStringLiteral("UserId"), userId, true}});
    std::stable_sort(rows.begin(), rows.end(), [](const T &a, const T &b) { return a.AppOrder < b.AppOrder; });
    return rows;
}

} // namespace

// ---- saved logins ----

AccessTokenService::AccessTokenService() : AccessTokenService(resolveStore()) {}
AccessTokenService::AccessTokenService(std::shared_ptr<DocumentStore> store) : m_logins(std::move(store)) {}

QCoro::Task<int> AccessTokenService::Ping(QString address)
{
    return Net::RoutePing::Ping(std::move(address));
}

void AccessTokenService::DeleteAccessToken(const AccessTokenModel &login)
{
    m_logins.Delete(login);
}

void AccessTokenService::AddAccessToken(const AccessTokenModel &login)
{
    m_logins.Add(login);
}

bool AccessTokenService::UpdateAccessToken(const AccessTokenModel &login)
{
    return m_logins.Update(login);
}

std::optional<AccessTokenModel> AccessTokenService::GetAccessTokenModel(const QString &userName)
{
    return m_logins.FindOne({{QStringLiteral("UserName"), userName}});
}

std::optional<AccessTokenModel> AccessTokenService::accessTokenModel(const QString &key)
{
    return m_logins.FindByID(key);
}

QList<AccessTokenModel> AccessTokenService::GetAccessTokenModelList()
{
    return m_logins.GetList();
}

std::optional<QString> AccessTokenService::GetUuidByLastUpdateTime()
{
    const QList<AccessTokenModel> logins = m_logins.GetList();
    if (logins.isEmpty())
        return std::nullopt;
    const AccessTokenModel *latest = &logins.first();
    for (const AccessTokenModel &login : logins) {
        if (login.LastUpdateTime > latest->LastUpdateTime)
            latest = &login;
    }
    return latest->ID;
}

// ---- hosted accounts ----

ChatListService::ChatListService() : ChatListService(resolveStore()) {}
ChatListService::ChatListService(std::shared_ptr<DocumentStore> store) : m_chats(std::move(store)) {}

std::optional<ChatListModel> ChatListService::GetChat(const QString &id)
{
    return m_chats.FindByID(id);
}

void ChatListService::AddChat(const ChatListModel &chat)
{
    m_chats.Add(chat);
}

QList<ChatListModel> ChatListService::ListChat(const QString &userId)
{
    return ownedOrShared(m_chats, userId);
}

bool ChatListService::ExistsChat(const QString &id)
{
    return m_chats.ExistsId(id);
}

void ChatListService::RemoveChat(const QString &id)
{
    m_chats.Delete(id);
}

void ChatListService::UpdateList(const QList<ChatListModel> &chats)
{
    for (const ChatListModel &chat : chats)
        m_chats.Update(chat);
}

// ---- left-column entries ----

AppSuportListService::AppSuportListService() : AppSuportListService(resolveStore()) {}
AppSuportListService::AppSuportListService(std::shared_ptr<DocumentStore> store) : m_entries(std::move(store)) {}

std::optional<AppSuportListModel> AppSuportListService::GetApp(const QString &id, const QString &userId)
{
    auto entry = m_entries.FindByID(id);
    if (entry && (entry->UserId.isEmpty() || entry->UserId == userId))
        return entry;
    return std::nullopt;
}

QList<AppSuportListModel> AppSuportListService::ListApp(const QString &userId)
{
    return ownedOrShared(m_entries, userId);
}

void AppSuportListService::Update(const AppSuportListModel &entry)
{
    if (m_entries.ExistsId(entry.ID))
        m_entries.Update(entry);
    else
        m_entries.Add(entry);
}

void AppSuportListService::Delete(const AppSuportListModel &entry)
{
    m_entries.Delete(entry);
}

void AppSuportListService::UpdateList(const QList<AppSuportListModel> &entries)
{
    for (const AppSuportListModel &entry : entries)
        m_entries.Update(entry);
}

bool AppSuportListService::Rename(const QString &id, const AppSuportListModel &entry)
{
    return m_entries.Rekey(id, entry);
}

// ---- proxies ----

SystemProxyService::SystemProxyService() : SystemProxyService(resolveStore()) {}
SystemProxyService::SystemProxyService(std::shared_ptr<DocumentStore> store) : m_proxies(std::move(store)) {}

bool SystemProxyService::UpdateSystemProxy(const SystemProxyModel &proxy)
{
    return !proxy.ID.IsEmpty() && m_proxies.Update(proxy);
}

SystemProxyModel SystemProxyService::AddSystemProxy(const SystemProxyModel &proxy)
{
    return m_proxies.Add(proxy);
}

std::optional<SystemProxyModel> SystemProxyService::GetSystemProxy(const QString &userId, const QString &appId)
{
    return m_proxies.FindByAppAndUserId(userId, appId);
}

std::optional<SystemProxyModel> SystemProxyService::GetSystemProxyByUserId(const QString &userId)
{
    return m_proxies.FindByUserId(userId);
}

// ---- settings ----

SystemSettingService::SystemSettingService() : SystemSettingService(resolveStore()) {}
SystemSettingService::SystemSettingService(std::shared_ptr<DocumentStore> store) : m_settings(std::move(store)) {}

void SystemSettingService::AddSystemSetting(const SystemSettingModel &setting)
{
    m_settings.Add(setting);
}

std::optional<SystemSettingModel> SystemSettingService::GetSystemSetting(const QString &id)
{
    return m_settings.FindByID(id);
}

bool SystemSettingService::UpdateSystemSetting(const SystemSettingModel &setting)
{
    return m_settings.Update(setting);
}

// ---- automatic replies ----

AutoReplyService::AutoReplyService() : AutoReplyService(resolveStore()) {}
AutoReplyService::AutoReplyService(std::shared_ptr<DocumentStore> store) : m_replies(std::move(store)) {}

AutoReplyModel AutoReplyService::GetAutoReply()
{
    const QString key = QStringLiteral("globel");
    if (auto stored = m_replies.FindByID(key))
        return *stored;
    AutoReplyModel configuration;
    configuration.ID = key;
    try {
        m_replies.Add(configuration);
    } catch (const DuplicateKeyException &) {
        if (auto stored = m_replies.FindByID(key))
            return *stored;
        throw;
    }
    return configuration;
}

bool AutoReplyService::Update(const AutoReplyModel &configuration)
{
    return m_replies.Update(configuration);
}

// ---- AI assistant ----

LumeroServices::LumeroServices() : LumeroServices(resolveStore()) {}
LumeroServices::LumeroServices(std::shared_ptr<DocumentStore> store) : m_lumero(store), m_items(store) {}

LumeroModel LumeroServices::GetLumero(const QString &appId, const QString &userName)
{
    const QString key = appId + userName;
    // Records stored before the pair was kept cannot be checked and are taken as they are.
    const auto ownedByOther = [&](const LumeroModel &stored) {
        return (!stored.AppId.isEmpty() || !stored.UserName.isEmpty()) &&
               (stored.AppId != appId || stored.UserName != userName);
    };
    const auto claimed = [&](const LumeroModel &stored) {
        if (ownedByOther(stored))
            throw InvalidOperationException(QStringLiteral("the AI record %1 belongs to another contact").arg(key));
        return stored;
    };
    if (auto stored = m_lumero.FindByID(key))
        return claimed(*stored);
    LumeroModel lumero;
    lumero.ID = key;
    lumero.AppId = appId;
    lumero.UserName = userName;
    try {
        m_lumero.Add(lumero);
    } catch (const DuplicateKeyException &) {
        if (auto stored = m_lumero.FindByID(key))
            return claimed(*stored);
        throw;
    }
    return lumero;
}

void LumeroServices::AddLumero(const LumeroModel &lumero)
{
    m_lumero.Add(lumero);
}

bool LumeroServices::UpdateLumero(const LumeroModel &lumero)
{
    return m_lumero.Update(lumero);
}

LumeroItemModel LumeroServices::AddLumeroItem(const LumeroItemModel &item)
{
    return m_items.Add(item);
}

void LumeroServices::KeepLatest100Items(const QString &lumeroId)
{
    // Ascending keys: object identifiers sort oldest first.
    const QList<LumeroItemModel> items = m_items.FindAll({{QStringLiteral("LumeroID"), lumeroId}});
    for (qsizetype i = 0; i < items.size() - 100; ++i)
        m_items.Delete(items.at(i));
}

QList<LumeroItemModel> LumeroServices::GetLumeroItems(const QString &appId, const QString &userName)
{
    QList<LumeroItemModel> items = m_items.FindAll({{QStringLiteral("LumeroID"), appId + userName}});
    if (items.size() > 100)
        items.remove(0, items.size() - 100);
    return items;
}

} // namespace Corvanti::Core::Service
