#pragma once
// The contact half of the facade: the stored contacts and the attributes of the contact behind a
// conversation, the members of a conversation, lookups by phone number and username, the safety
// number and the identity trust of a one-to-one peer.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/ContactModels.h"
#include "client/core/text/MentionCodec.h"
#include "client/librovozi/net/CdsiNative.h"
#include "client/librovozi/protocol/FingerprintNative.h"
#include "client/storage/conversations/ContactRecord.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Client::Sending {
class IConversationSteps;
}

namespace Quelvan::Client::Contacts {

// The protocol library's parts these operations use; tests replace them.
struct ContactNatives {
    std::function<bool()> Available;
    std::function<QCoro::Task<LibRovozi::Native::CdsiLookupResult>(
        quint8 environment, std::optional<QString> userAgent, QString username, QString password, QList<QString> e164s,
        std::optional<QList<QString>> previousE164s, std::optional<QByteArray> token, std::stop_token ct)>
        Cdsi;
    std::function<QString(const QString &)> NormalizeUsername;
    std::function<std::optional<QByteArray>(const QString &)> HashUsername;
    std::function<std::optional<QString>(QByteArrayView entropy, QByteArrayView encrypted)> DecryptUsernameLink;
    std::function<std::optional<LibRovozi::Protocol::NativeFingerprint>(QByteArrayView, QByteArrayView, QByteArrayView,
                                                                        QByteArrayView)>
        Fingerprint;
    // The contact-discovery credentials (user name, password); empty: the REST client's.
    std::function<QCoro::Task<std::pair<QString, QString>>(std::stop_token ct)> DirectoryAuth;
    // How long a contact-discovery lookup may take.
    std::chrono::milliseconds LookupBudget{30000};
};

class ContactCommands {
public:
    using Natives = ContactNatives;
    using Mentionables =
        std::function<QCoro::Task<Core::Util::MentionCodec::MemberList>(QString conversationId, std::stop_token ct)>;

    ContactCommands(std::shared_ptr<const Core::RovoziServerOptions> options,
                    std::shared_ptr<Storage::IMessageStore> messages, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                    Handlers::ClientState &state, std::shared_ptr<Sending::IConversationSteps> conversations,
                    Mentionables mentionables, Natives natives = {});

    QCoro::Task<QList<Core::Models::ContactInfo>> ListContactsAsync(std::stop_token ct = {});
    QCoro::Task<void> UpsertContactAsync(Core::Models::ContactInfo contact, std::stop_token ct = {});
    QCoro::Task<std::optional<QString>> GetContactNicknameAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<void> SetContactNicknameAsync(QString conversationId, std::optional<QString> nickname,
                                              std::stop_token ct = {});
    QCoro::Task<std::optional<QString>> GetContactNoteAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<void> SetContactNoteAsync(QString conversationId, std::optional<QString> note, std::stop_token ct = {});
    QCoro::Task<std::optional<QString>> GetContactAboutAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<std::optional<QString>> GetContactUsernameAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<QList<Core::Models::ContactInfo>> ListConversationMembersAsync(QString conversationId,
                                                                               std::stop_token ct = {});
    // None when nothing was found.
    QCoro::Task<std::optional<Core::Models::DirectoryLookup>> LookupPhoneAsync(QString e164, std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Models::DirectoryLookup>> LookupUsernameAsync(QString username,
                                                                                  std::stop_token ct = {});
    QCoro::Task<Core::Models::SafetyNumber> GetSafetyNumberAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<Core::Models::IdentityTrust> GetIdentityTrustAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<void> MarkIdentityVerifiedAsync(QString conversationId, bool verified, std::stop_token ct = {});

    QCoro::Task<std::optional<Storage::ContactRecord>> FindContactForConversationAsync(QString conversationId,
                                                                                       std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Models::DirectoryLookup>> LookupUsernameHashAsync(QString username,
                                                                                      std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Models::DirectoryLookup>> LookupUsernameLinkAsync(QByteArray entropy, QUuid handle,
                                                                                      std::stop_token ct = {});

private:
    QCoro::Task<std::optional<QString>> peerOf(QString conversationId, std::stop_token ct);
    QCoro::Task<std::optional<Core::Models::DirectoryLookup>> discover(QString entered, std::stop_token ct);
    QCoro::Task<Core::Models::SafetyNumber> safetyNumber(QString conversationId, std::stop_token ct);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    Handlers::ClientState &_state;
    std::shared_ptr<Sending::IConversationSteps> _conversations;
    Mentionables _mentionables;
    Natives _natives;
};

} // namespace Quelvan::Client::Contacts
