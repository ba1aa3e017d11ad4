#pragma once
// The services over the local document store. Every instance opens its own repositories; the
// parameterless constructors take the store from the service container.

#include "core/models/LocalModels.h"
#include "core/store/Repository.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace Corvanti::Core::Service {

using Models::AccessTokenModel;
using Models::AppSuportListModel;
using Models::AutoReplyModel;
using Models::ChatListModel;
using Models::LumeroItemModel;
using Models::LumeroModel;
using Models::SystemProxyModel;
using Models::SystemSettingModel;
using Models::TranslateHistoryListModel;
using Models::TranslateSettingModel;
using Store::DocumentStore;
using Store::Repository;

class ITranslateService {
public:
    virtual ~ITranslateService() = default;
    virtual TranslateSettingModel GetGlobelTranslateSetting(const QString &appId) = 0;
    virtual QList<TranslateSettingModel> GetUserTranslateSetting(const QString &appId) = 0;
    virtual TranslateSettingModel GetTranslateSetting(const QString &appId, const QString &userName) = 0;
    virtual TranslateSettingModel AddTranslateSetting(const QString &appId, const QString &userName) = 0;
    virtual bool UpdateTranslateSetting(const TranslateSettingModel &setting) = 0;
    virtual void AddTranslateHistory(const TranslateHistoryListModel &history) = 0;
    virtual bool UpdateTranslateHistory(const TranslateHistoryListModel &history) = 0;
    virtual std::optional<TranslateHistoryListModel> GetTranslateHistory(const QString &appId,
                                                                         const QString &messageHash) = 0;
    virtual QList<TranslateHistoryListModel> QueryTranslateHistory(const QString &appName, bool succeeded,
                                                                   bool failed) = 0;
    virtual bool ExistingUserSetting(const QString &appId, const QString &userName) = 0;
    virtual void DeleteTranslateSetting(const QString &appId, const QString &userName) = 0;
};

class TranslateService : public ITranslateService {
public:
    TranslateService();
    explicit TranslateService(std::shared_ptr<DocumentStore> store);

    // Key of the account default: the account id, "globel" without one.
    static QString GlobelKey(const QString &appId);
    // Key of a contact override: the account id (or "globel" without one) followed by the contact.
    // Empty for a missing or blank contact: such a "contact" is the account default itself.
    static QString ContactKey(const QString &appId, const QString &userName);
    // The history keeps its newest records (every account's together); past this many the oldest
    // go, checked every HistoryTrimEvery additions.
    static constexpr qint64 MaxTranslateHistory = 10000;
    static constexpr int HistoryTrimEvery = 32;

    TranslateSettingModel GetGlobelTranslateSetting(const QString &appId) override;
    QList<TranslateSettingModel> GetUserTranslateSetting(const QString &appId) override;
    TranslateSettingModel GetTranslateSetting(const QString &appId, const QString &userName) override;
    TranslateSettingModel AddTranslateSetting(const QString &appId, const QString &userName) override;
    bool UpdateTranslateSetting(const TranslateSettingModel &setting) override;
    void AddTranslateHistory(const TranslateHistoryListModel &history) override;
    bool UpdateTranslateHistory(const TranslateHistoryListModel &history) override;
    std::optional<TranslateHistoryListModel> GetTranslateHistory(const QString &appId,
                                                                 const QString &messageHash) override;
    QList<TranslateHistoryListModel> QueryTranslateHistory(const QString &appName, bool succeeded,
                                                           bool failed) override;
    bool ExistingUserSetting(const QString &appId, const QString &userName) override;
    void DeleteTranslateSetting(const QString &appId, const QString &userName) override;

    // The history's message texts, kept protected at rest.
    static constexpr const char *HistoryTextFields[] = {"Message", "TranslatedText", "TranslateTextBack"};

private:
    void protectStoredHistory();

    Repository<TranslateHistoryListModel> m_history;
    Repository<TranslateSettingModel> m_settings;
};

class IAccessTokenService {
public:
    virtual ~IAccessTokenService() = default;
    virtual void DeleteAccessToken(const AccessTokenModel &login) = 0;
    virtual void AddAccessToken(const AccessTokenModel &login) = 0;
    virtual bool UpdateAccessToken(const AccessTokenModel &login) = 0;
    virtual std::optional<AccessTokenModel> GetAccessTokenModel(const QString &userName) = 0;
    virtual std::optional<AccessTokenModel> accessTokenModel(const QString &key) = 0;
    virtual QList<AccessTokenModel> GetAccessTokenModelList() = 0;
    virtual std::optional<QString> GetUuidByLastUpdateTime() = 0;
    // The route servers' latency probe (RoutePing::Ping): whole milliseconds, or -1.
    virtual QCoro::Task<int> Ping(QString address) = 0;
};

class AccessTokenService : public IAccessTokenService {
public:
    AccessTokenService();
    explicit AccessTokenService(std::shared_ptr<DocumentStore> store);
    void DeleteAccessToken(const AccessTokenModel &login) override;
    void AddAccessToken(const AccessTokenModel &login) override;
    bool UpdateAccessToken(const AccessTokenModel &login) override;
    std::optional<AccessTokenModel> GetAccessTokenModel(const QString &userName) override;
    std::optional<AccessTokenModel> accessTokenModel(const QString &key) override;
    QList<AccessTokenModel> GetAccessTokenModelList() override;
    std::optional<QString> GetUuidByLastUpdateTime() override;
    QCoro::Task<int> Ping(QString address) override;

private:
    Repository<AccessTokenModel> m_logins;
};

class IChatListService {
public:
    virtual ~IChatListService() = default;
    virtual std::optional<ChatListModel> GetChat(const QString &id) = 0;
    virtual void AddChat(const ChatListModel &chat) = 0;
    virtual QList<ChatListModel> ListChat(const QString &userId) = 0;
    virtual bool ExistsChat(const QString &id) = 0;
    virtual void RemoveChat(const QString &id) = 0;
    virtual void UpdateList(const QList<ChatListModel> &chats) = 0;
};

class ChatListService : public IChatListService {
public:
    ChatListService();
    explicit ChatListService(std::shared_ptr<DocumentStore> store);
    std::optional<ChatListModel> GetChat(const QString &id) override;
    void AddChat(const ChatListModel &chat) override;
    QList<ChatListModel> ListChat(const QString &userId) override;
    bool ExistsChat(const QString &id) override;
    void RemoveChat(const QString &id) override;
    void UpdateList(const QList<ChatListModel> &chats) override;

private:
    Repository<ChatListModel> m_chats;
};

class IAppSuportListService {
public:
    virtual ~IAppSuportListService() = default;
    virtual std::optional<AppSuportListModel> GetApp(const QString &id, const QString &userId) = 0;
    virtual QList<AppSuportListModel> ListApp(const QString &userId) = 0;
    virtual void Update(const AppSuportListModel &entry) = 0;
    virtual void Delete(const AppSuportListModel &entry) = 0;
    virtual void UpdateList(const QList<AppSuportListModel> &entries) = 0;
    // The entry stored under `id` becomes `entry` (a group renamed: a new id) in one update.
    virtual bool Rename(const QString &id, const AppSuportListModel &entry) = 0;
};

class AppSuportListService : public IAppSuportListService {
public:
    AppSuportListService();
    explicit AppSuportListService(std::shared_ptr<DocumentStore> store);
    std::optional<AppSuportListModel> GetApp(const QString &id, const QString &userId) override;
    QList<AppSuportListModel> ListApp(const QString &userId) override;
    void Update(const AppSuportListModel &entry) override;
    void Delete(const AppSuportListModel &entry) override;
    void UpdateList(const QList<AppSuportListModel> &entries) override;
    bool Rename(const QString &id, const AppSuportListModel &entry) override;

private:
    Repository<AppSuportListModel> m_entries;
};

class ISystemProxyService {
public:
    virtual ~ISystemProxyService() = default;
    virtual bool UpdateSystemProxy(const SystemProxyModel &proxy) = 0;
    // Returns the row as stored, with its new object identifier.
    virtual SystemProxyModel AddSystemProxy(const SystemProxyModel &proxy) = 0;
    virtual std::optional<SystemProxyModel> GetSystemProxy(const QString &userId, const QString &appId) = 0;
    virtual std::optional<SystemProxyModel> GetSystemProxyByUserId(const QString &userId) = 0;
};

class SystemProxyService : public ISystemProxyService {
public:
    SystemProxyService();
    explicit SystemProxyService(std::shared_ptr<DocumentStore> store);
    bool UpdateSystemProxy(const SystemProxyModel &proxy) override;
    SystemProxyModel AddSystemProxy(const SystemProxyModel &proxy) override;
    std::optional<SystemProxyModel> GetSystemProxy(const QString &userId, const QString &appId) override;
    std::optional<SystemProxyModel> GetSystemProxyByUserId(const QString &userId) override;

private:
    Repository<SystemProxyModel> m_proxies;
};

class ISystemSettingService {
public:
    virtual ~ISystemSettingService() = default;
    virtual void AddSystemSetting(const SystemSettingModel &setting) = 0;
    virtual std::optional<SystemSettingModel> GetSystemSetting(const QString &id) = 0;
    virtual bool UpdateSystemSetting(const SystemSettingModel &setting) = 0;
};

class SystemSettingService : public ISystemSettingService {
public:
    SystemSettingService();
    explicit SystemSettingService(std::shared_ptr<DocumentStore> store);
    void AddSystemSetting(const SystemSettingModel &setting) override;
    std::optional<SystemSettingModel> GetSystemSetting(const QString &id) override;
    bool UpdateSystemSetting(const SystemSettingModel &setting) override;

private:
    Repository<SystemSettingModel> m_settings;
};

class IAutoReplyService {
public:
    virtual ~IAutoReplyService() = default;
    virtual AutoReplyModel GetAutoReply() = 0;
    virtual bool Update(const AutoReplyModel &configuration) = 0;
};

class AutoReplyService : public IAutoReplyService {
public:
    AutoReplyService();
    explicit AutoReplyService(std::shared_ptr<DocumentStore> store);
    AutoReplyModel GetAutoReply() override;
    bool Update(const AutoReplyModel &configuration) override;

private:
    Repository<AutoReplyModel> m_replies;
};

class ILumeroServices {
public:
    virtual ~ILumeroServices() = default;
    virtual LumeroModel GetLumero(const QString &appId, const QString &userName) = 0;
    virtual void AddLumero(const LumeroModel &lumero) = 0;
    virtual bool UpdateLumero(const LumeroModel &lumero) = 0;
    virtual LumeroItemModel AddLumeroItem(const LumeroItemModel &item) = 0;
    virtual void KeepLatest100Items(const QString &lumeroId) = 0;
    virtual QList<LumeroItemModel> GetLumeroItems(const QString &appId, const QString &userName) = 0;
};

class LumeroServices : public ILumeroServices {
public:
    LumeroServices();
    explicit LumeroServices(std::shared_ptr<DocumentStore> store);
    LumeroModel GetLumero(const QString &appId, const QString &userName) override;
    void AddLumero(const LumeroModel &lumero) override;
    bool UpdateLumero(const LumeroModel &lumero) override;
    LumeroItemModel AddLumeroItem(const LumeroItemModel &item) override;
    void KeepLatest100Items(const QString &lumeroId) override;
    QList<LumeroItemModel> GetLumeroItems(const QString &appId, const QString &userName) override;

private:
    Repository<LumeroModel> m_lumero;
    Repository<LumeroItemModel> m_items;
};

} // namespace Corvanti::Core::Service
