#pragma once
// One client instance of the end-to-end tests, made of the real parts a client instance has until
// the client facade lands: its data folder with the credentials file and the message database, the
// fallback protocol, the REST client and the self-hosted message socket.

#include "client/core/abstractions/IncomingEnvelope.h"
#include "client/core/models/AccountCredentials.h"
#include "client/core/models/MessageModels.h"
#include "client/librovozi/protocol/ProtocolRecords.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Net::Messaging {
class SelfHostedMessageSocket;
}
namespace Quelvan::Storage {
class SqliteMessageStore;
class CredentialStore;
} // namespace Quelvan::Storage
namespace Quelvan::LibRovozi::Protocol {
class IRovoziProtocolService;
}
namespace Quelvan::Core {
class RovoziServerOptions;
}

namespace EndToEnd {

class TestClient {
public:
    // apiBase: the service's address; the CDNs and the storage service are there as well. With a
    // proxy port every connection of the client goes through that HTTP proxy on 127.0.0.1.
    TestClient(QString dataDirectory, QString apiBase, std::optional<quint16> proxyPort = std::nullopt);
    ~TestClient();

    const Quelvan::Core::Models::AccountCredentials &Credentials() const { return *m_credentials; }
    Quelvan::Net::Http::RovoziRestClient &Rest() { return *m_rest; }
    const Quelvan::Core::RovoziServerOptions &Options() const { return *m_options; }
    Quelvan::Net::Messaging::SelfHostedMessageSocket *Socket() { return m_socket.get(); }
    // The time a text would be sent at, before the account's send clock makes it later than the one
    // before; the real time unless a test holds it still.
    std::function<qint64()> Now;
    // The texts in the order the receive side handled them.
    const QList<Quelvan::Core::Models::ChatMessage> &Received() const { return m_received; }

    // Verification session, code, registration, credentials saved; codeOf reads the code the service sent.
    QCoro::Task<void> RegisterAsync(QString number, std::function<QString()> codeOf);
    QCoro::Task<void> UploadKeysAsync();
    // The credentials saved in the data folder.
    QCoro::Task<void> OpenAsync();
    // Starts a session from the recipient's bundle when there is none, then sends; with a bundle
    // given, the session is started from it (one fetched earlier).
    QCoro::Task<void> SendTextAsync(QString recipientAci, QString text,
                                    std::optional<Quelvan::LibRovozi::Protocol::RemotePreKeyBundle> bundle = {});
    // The recipient's bundle of device 1 as the service hands it out now (its one-time key taken).
    QCoro::Task<Quelvan::LibRovozi::Protocol::RemotePreKeyBundle> FetchBundleAsync(QString recipientAci);
    QCoro::Task<void> ConnectAsync();
    // The next envelope of the socket, untouched; none when the connection ended.
    QCoro::Task<std::optional<Quelvan::Net::Messaging::IncomingEnvelope>> NextEnvelopeAsync();
    // Decrypts, stores the message, then acknowledges the push.
    QCoro::Task<Quelvan::Core::Models::ChatMessage> HandleAsync(Quelvan::Net::Messaging::IncomingEnvelope envelope);
    // Reads and handles until count messages came or the connection ended.
    QCoro::Task<void> ReceiveAsync(int count);
    QCoro::Task<QList<Quelvan::Core::Models::ChatMessage>> StoredMessagesAsync(QString conversationId);
    QCoro::Task<void> DisconnectAsync();
    QCoro::Task<void> CloseAsync();

private:
    void makeProtocol();

    std::shared_ptr<Quelvan::Core::RovoziServerOptions> m_options;
    std::shared_ptr<Quelvan::Core::Models::AccountCredentials> m_credentials;
    std::unique_ptr<Quelvan::Storage::CredentialStore> m_credentialStore;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> m_store;
    std::unique_ptr<Quelvan::LibRovozi::Protocol::IRovoziProtocolService> m_protocol;
    std::unique_ptr<Quelvan::Net::Http::RovoziRestClient> m_rest;
    std::shared_ptr<Quelvan::Net::Messaging::SelfHostedMessageSocket> m_socket;
    QList<Quelvan::Core::Models::ChatMessage> m_received;
    std::optional<Quelvan::LibRovozi::Protocol::GeneratedDeviceKeys> m_keys;
    bool m_storeOpen = false;
};

} // namespace EndToEnd
