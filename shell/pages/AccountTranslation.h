#pragma once
// The translating side of one account's view model: the effective settings of a conversation, the
// translation history that doubles as the cache, the remembered text pairs and the calls to the AI
// gateway. The bridge's worker threads share it with the view model, so a call in flight outlives a
// view model that goes; every member may be called from any thread.

#include "core/models/LocalModels.h"
#include "core/models/enumAppType.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Corvanti::Core::Store {
class DocumentStore;
}
namespace Corvanti::Core::Service {
class TranslateService;
class LumeroServices;
class ChatListService;
} // namespace Corvanti::Core::Service

namespace Corvanti::ViewModel {

class OpenAiChatVM;

// What the translating calls read of the view model's properties. The view model writes it on its
// own thread as the properties change; the calls take a copy.
struct AccountIdentity {
    QString ID;
    enumAppType AppType = enumAppType::AI;
    QString AppName;
    QString CurrentContact;
};

class AccountTranslation : public std::enable_shared_from_this<AccountTranslation> {
public:
    // The route of every forced re-translation and every translation back into the user's language.
    static const QString ForcedRoute;

    // Without a store, the process's store; without a chat view model, the container's (on first use
    // when the container has none yet).
    AccountTranslation(std::shared_ptr<Core::Store::DocumentStore> store, std::shared_ptr<OpenAiChatVM> openAiChatVM);
    ~AccountTranslation();

    AccountIdentity Identity() const;
    template <typename F>
    void UpdateIdentity(F change)
    {
        std::lock_guard lock(m_identityMutex);
        change(m_identity);
    }

    // ---- settings ----
    bool ExistingUserSetting(const QString &contact) const;
    // The open conversation's: a contact's own record keeps the account's colour, size and
    // confirmation; the routes are the all-accounts record's. Working copies, never stored.
    Core::Models::TranslateSettingModel GetTranslateSetting() const;
    Core::Models::TranslateSettingModel GetTranslateSetting(const QString &conversationId) const;
    Core::Models::TranslateSettingModel GetGlobelTranslateSetting() const;
    QList<Core::Models::TranslateSettingModel> GetUserTranslateSetting() const;
    // The assistant record of the account and the open conversation (made when missing).
    Core::Models::LumeroModel GetLumero() const;
    Core::Service::TranslateService &Settings() const { return *translateService; }
    Core::Service::ChatListService &Accounts() const { return *chatListService; }

    // ---- translation ----
    // The line to show under a message of the page: "译文：" or "原文：" and a text, a marker that
    // nothing was translated, or "" for no text. Fails when the translation fails; a stop request
    // abandons the gateway's call (OperationCanceled).
    QCoro::Task<QString> GetMessageFromDB(QString messageId, QString text, QString conversationId, bool isGroup,
                                          bool isHistory, bool isSentByMe, bool forceReload,
                                          std::stop_token stop = {});
    // The text to send instead of `text`.
    QCoro::Task<QString> TranslateHackMessage(QString text);
    // `text` translated into the open conversation's own language.
    QCoro::Task<QString> TranslateBack(QString text);
    // Remembers a pair until its line is shown. Past MaxTmpMessages pairs, or MaxTmpChars characters
    // of their texts together, the oldest pairs are dropped.
    void AddTmpMessage(const QString &text, const QString &targetText);
    QHash<QString, QString> TmpMessages() const;
    static constexpr qsizetype MaxTmpMessages = 4096;
    static constexpr qsizetype MaxTmpChars = 4 * 1024 * 1024;

private:
    QCoro::Task<QString> TranslateByAi(QString text, QString langTarget, QString model, std::stop_token stop = {});
    // The AI route when the open conversation's assistant translates this direction, else the send route.
    QString GetTransRoute(const QString &sendRoute, const QString &aiRoute, bool outgoing) const;
    std::shared_ptr<OpenAiChatVM> chat();

    std::optional<QString> tmpValue(const QString &key) const;
    void removeTmp(const QString &key);
    void dropTmp(const QString &key); // with m_tmpMutex held

    mutable std::mutex m_identityMutex;
    AccountIdentity m_identity;

    std::unique_ptr<Core::Service::TranslateService> translateService;
    std::unique_ptr<Core::Service::LumeroServices> transServices;
    std::unique_ptr<Core::Service::ChatListService> chatListService;

    std::mutex m_chatMutex;
    std::shared_ptr<OpenAiChatVM> openAiChatVM;

    mutable std::mutex m_tmpMutex;
    // A sent text and what its line shows as its source (ordinal keys), and the keys oldest first.
    QHash<QString, QString> tmpMessage;
    std::deque<QString> tmpOrder;
    qsizetype tmpChars = 0;
};

} // namespace Corvanti::ViewModel
