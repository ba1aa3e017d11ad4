#include "tests/client/endtoend/client/TestClient.h"

#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/managed/SessionState.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "client/net/messaging/SelfHostedMessageSocket.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include "RovoziService.pb.h"

#include <QDateTime>

namespace EndToEnd {

namespace Http = Quelvan::Net::Http;
namespace Protocol = Quelvan::LibRovozi::Protocol;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Net::Messaging::IncomingEnvelope;
using Quelvan::Net::Messaging::SelfHostedMessageSocket;

namespace {

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

Http::SignedPreKeyEntity entityOf(const Protocol::SignedPreKeyRecord &key)
{
    return {key.KeyId, base64(key.PublicKey), base64(key.Signature)};
}

QByteArray fromBase64(const std::optional<QString> &text)
{
    return QByteArray::fromBase64(text.value_or(QString()).toLatin1());
}

} // namespace

TestClient::TestClient(QString dataDirectory, QString apiBase, std::optional<quint16> proxyPort)
    : m_options(std::make_shared<Quelvan::Core::RovoziServerOptions>()),
      m_credentials(std::make_shared<Quelvan::Core::Models::AccountCredentials>())
{
    m_options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
    m_options->ApiBaseUrl = apiBase;
    m_options->CdnUrl = apiBase;
    m_options->Cdn2Url = apiBase;
    m_options->Cdn3Url = apiBase;
    m_options->StorageUrl = apiBase;
    m_options->Proxy.reset();
    if (proxyPort)
        m_options->Proxy =
            Quelvan::Core::SystemProxyConfig{QStringLiteral("http"), QStringLiteral("127.0.0.1"), *proxyPort};
    m_options->DataDirectory = dataDirectory;
    m_options->EnablePqKeys = false;
    m_credentialStore = std::make_unique<Quelvan::Storage::CredentialStore>(dataDirectory);
    m_store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(dataDirectory);
    m_rest = std::make_unique<Http::RovoziRestClient>(m_options);
}

TestClient::~TestClient() = default;

void TestClient::makeProtocol()
{
    // The native library is absent on this platform: the factory's own probe gives the fallback protocol.
    m_protocol = Protocol::RovoziProtocolFactory::Create(m_store, m_credentials);
}

QCoro::Task<void> TestClient::RegisterAsync(QString number, std::function<QString()> codeOf)
{
    auto initializing = m_store->InitializeAsync();
    co_await std::move(initializing);
    m_storeOpen = true;

    Http::CreateVerificationSessionRequest create{number, std::nullopt};
    auto creating = m_rest->CreateVerificationSessionAsync(create);
    const Http::VerificationSessionResponse session = co_await std::move(creating);
    Http::VerificationCodeRequest codeRequest;
    auto requesting = m_rest->RequestVerificationCodeAsync(session.Id, codeRequest);
    co_await std::move(requesting);
    Http::SubmitVerificationCodeRequest submit{codeOf()};
    auto submitting = m_rest->SubmitVerificationCodeAsync(session.Id, submit);
    const Http::VerificationSessionResponse verified = co_await std::move(submitting);
    if (!verified.Verified)
        throw Corvanti::InvalidOperationException(QStringLiteral("The verification code was not accepted"));

    const auto aciIdentity = Quelvan::Protocol::Crypto::Curve25519::GenerateKeyPair();
    const auto pniIdentity = Quelvan::Protocol::Crypto::Curve25519::GenerateKeyPair();
    m_credentials->Number = number;
    m_credentials->DeviceId = 1;
    m_credentials->Password = base64(Corvanti::Crypto::randomBytes(18));
    m_credentials->RegistrationId = Protocol::NewRegistrationId();
    m_credentials->PniRegistrationId = Protocol::NewRegistrationId();
    m_credentials->AciIdentityPrivateKey = aciIdentity.PrivateKey();
    m_credentials->AciIdentityPublicKey = aciIdentity.SerializePublicKey();
    m_credentials->PniIdentityPrivateKey = pniIdentity.PrivateKey();
    m_credentials->PniIdentityPublicKey = pniIdentity.SerializePublicKey();
    makeProtocol();
    const Quelvan::Core::Models::AccountCredentials snapshot = *m_credentials;
    auto generating = m_protocol->GenerateDeviceKeysAsync(snapshot, false);
    m_keys = co_await std::move(generating);

    auto numberAuth = m_rest->SetNumberAuth(number, m_credentials->Password);
    co_await std::move(numberAuth);
    Http::RegistrationRequest registration;
    registration.SessionId = session.Id;
    registration.AccountAttributes.RegistrationId = m_credentials->RegistrationId;
    registration.AccountAttributes.PniRegistrationId = m_credentials->PniRegistrationId;
    registration.AciIdentityKey = base64(m_credentials->AciIdentityPublicKey);
    registration.PniIdentityKey = base64(*m_credentials->PniIdentityPublicKey);
    registration.AciSignedPreKey = entityOf(m_keys->AciSignedPreKey);
    registration.PniSignedPreKey = entityOf(m_keys->PniSignedPreKey);
    auto registering = m_rest->RegisterAccountAsync(registration);
    const Http::AccountCreationResponse account = co_await std::move(registering);
    if (!account.Uuid || !account.Pni)
        throw Corvanti::InvalidOperationException(QStringLiteral("The registration named no account"));
    m_credentials->Aci = account.Uuid->toLower();
    m_credentials->Pni = account.Pni->toLower();
    const Quelvan::Core::Models::AccountCredentials saved = *m_credentials;
    auto saving = m_credentialStore->SaveAsync(saved);
    co_await std::move(saving);
    m_rest->SetDeviceAuth(m_credentials->Aci, m_credentials->DeviceId, m_credentials->Password);
}

QCoro::Task<void> TestClient::UploadKeysAsync()
{
    if (!m_keys)
        throw Corvanti::InvalidOperationException(QStringLiteral("No keys were made"));
    Http::PreKeyUploadRequest aci;
    aci.SignedPreKey = entityOf(m_keys->AciSignedPreKey);
    QList<Http::PreKeyEntity> oneTime;
    for (const auto &key : m_keys->OneTimePreKeys)
        oneTime.append({key.KeyId, base64(key.PublicKey)});
    aci.PreKeys = oneTime;
    auto uploading = m_rest->RegisterPreKeysAsync(QStringLiteral("v2/keys?identity=aci"), aci);
    co_await std::move(uploading);
    Http::PreKeyUploadRequest pni;
    pni.SignedPreKey = entityOf(m_keys->PniSignedPreKey);
    auto uploadingPni = m_rest->RegisterPreKeysAsync(QStringLiteral("v2/keys?identity=pni"), pni);
    co_await std::move(uploadingPni);
}

QCoro::Task<void> TestClient::OpenAsync()
{
    if (!m_storeOpen) {
        auto initializing = m_store->InitializeAsync();
        co_await std::move(initializing);
        m_storeOpen = true;
    }
    auto loading = m_credentialStore->LoadAsync();
    const std::optional<Quelvan::Core::Models::AccountCredentials> loaded = co_await std::move(loading);
    if (!loaded)
        throw Corvanti::InvalidOperationException(QStringLiteral("The data folder holds no account"));
    *m_credentials = *loaded;
    makeProtocol();
    m_rest->SetDeviceAuth(m_credentials->Aci, m_credentials->DeviceId, m_credentials->Password);
}

QCoro::Task<Protocol::RemotePreKeyBundle> TestClient::FetchBundleAsync(QString recipientAci)
{
    const qint32 device = 1;
    auto fetching = m_rest->GetPreKeyBundleAsync(recipientAci, device);
    const std::optional<Http::PreKeyBundleResponse> response = co_await std::move(fetching);
    if (!response || !response->Devices || response->Devices->isEmpty())
        throw Corvanti::InvalidOperationException(QStringLiteral("The recipient has no keys"));
    const Http::DevicePreKeys &keys = response->Devices->first();
    Protocol::RemotePreKeyBundle bundle;
    bundle.IdentityKey = fromBase64(response->IdentityKey);
    bundle.RegistrationId = keys.RegistrationId;
    if (keys.PreKey) {
        bundle.PreKeyId = keys.PreKey->KeyId;
        bundle.PreKeyPublic = fromBase64(keys.PreKey->PublicKey);
    }
    if (!keys.SignedPreKey)
        throw Corvanti::InvalidOperationException(QStringLiteral("The recipient has no signed pre-key"));
    bundle.SignedPreKeyId = keys.SignedPreKey->KeyId;
    bundle.SignedPreKeyPublic = fromBase64(keys.SignedPreKey->PublicKey);
    bundle.SignedPreKeySignature = fromBase64(keys.SignedPreKey->Signature);
    co_return bundle;
}

QCoro::Task<void> TestClient::SendTextAsync(QString recipientAci, QString text,
                                            std::optional<Protocol::RemotePreKeyBundle> held)
{
    const qint32 device = 1;
    auto loadingSession = m_store->LoadSessionAsync(recipientAci + QStringLiteral(".1"));
    const std::optional<QByteArray> existing = co_await std::move(loadingSession);
    if (held) {
        auto processing = m_protocol->ProcessPreKeyBundleAsync(recipientAci, device, *held);
        co_await std::move(processing);
    } else if (!existing || !Quelvan::LibRovozi::Managed::SessionState::Decode(*existing).HasSendHalf()) {
        // A session made by receiving has no sending half of its own yet.
        auto fetching = m_rest->GetPreKeyBundleAsync(recipientAci, device);
        const std::optional<Http::PreKeyBundleResponse> response = co_await std::move(fetching);
        if (!response || !response->Devices || response->Devices->isEmpty())
            throw Corvanti::InvalidOperationException(QStringLiteral("The recipient has no keys"));
        const Http::DevicePreKeys &keys = response->Devices->first();
        Protocol::RemotePreKeyBundle bundle;
        bundle.IdentityKey = fromBase64(response->IdentityKey);
        bundle.RegistrationId = keys.RegistrationId;
        if (keys.PreKey) {
            bundle.PreKeyId = keys.PreKey->KeyId;
            bundle.PreKeyPublic = fromBase64(keys.PreKey->PublicKey);
        }
        if (!keys.SignedPreKey)
            throw Corvanti::InvalidOperationException(QStringLiteral("The recipient has no signed pre-key"));
        bundle.SignedPreKeyId = keys.SignedPreKey->KeyId;
        bundle.SignedPreKeyPublic = fromBase64(keys.SignedPreKey->PublicKey);
        bundle.SignedPreKeySignature = fromBase64(keys.SignedPreKey->Signature);
        auto processing = m_protocol->ProcessPreKeyBundleAsync(recipientAci, keys.DeviceId, bundle);
        co_await std::move(processing);
    }

    // The client's own send clock: one message per timestamp, however fast they go out.
    auto stamping = m_store->NextSendTimestampAsync(Now ? Now() : QDateTime::currentMSecsSinceEpoch());
    const qint64 timestamp = co_await std::move(stamping);
    rovoziservice::Content content;
    content.mutable_datamessage()->set_body(text.toStdString());
    content.mutable_datamessage()->set_timestamp(quint64(timestamp));
    const std::string serialized = content.SerializeAsString();
    const QByteArray padded =
        Quelvan::Protocol::Crypto::MessagePadding::Pad(QByteArrayView(serialized.data(), qsizetype(serialized.size())));
    auto encrypting = m_protocol->EncryptAsync(recipientAci, device, padded);
    const Protocol::EncryptedPayload payload = co_await std::move(encrypting);

    Http::OutgoingMessageRequest request;
    request.Messages.append({payload.Type, device, payload.RegistrationId, base64(payload.Ciphertext)});
    request.Timestamp = timestamp;
    const std::optional<bool> notStory;
    const std::optional<QByteArray> noAccessKey;
    auto sending = m_rest->SendMessagesAsync(recipientAci, request, notStory, noAccessKey);
    co_await std::move(sending);
}

QCoro::Task<void> TestClient::ConnectAsync()
{
    m_socket = std::make_shared<SelfHostedMessageSocket>(m_options, m_credentials->Aci, m_credentials->DeviceId,
                                                         m_credentials->Password);
    auto starting = m_socket->StartAsync();
    co_await std::move(starting);
}

QCoro::Task<std::optional<IncomingEnvelope>> TestClient::NextEnvelopeAsync()
{
    if (!m_socket)
        throw Corvanti::InvalidOperationException(QStringLiteral("Not connected"));
    std::optional<IncomingEnvelope> next = co_await m_socket->Envelopes().read();
    co_return next;
}

QCoro::Task<ChatMessage> TestClient::HandleAsync(IncomingEnvelope envelope)
{
    const rovoziservice::Envelope &e = envelope.Envelope;
    const QString sender = QString::fromStdString(e.sourceserviceid());
    const QByteArray ciphertext = QByteArray::fromStdString(e.content());
    auto decrypting = m_protocol->DecryptAsync(sender, qint32(e.sourcedeviceid()), e.type(), ciphertext);
    const Protocol::DecryptResult decrypted = co_await std::move(decrypting);
    const QByteArray plaintext = Quelvan::Protocol::Crypto::MessagePadding::UnpadOrOriginal(decrypted.Plaintext);
    rovoziservice::Content content;
    if (!content.ParseFromArray(plaintext.constData(), int(plaintext.size())) || !content.has_datamessage())
        throw Corvanti::FormatException(QStringLiteral("The envelope holds no data message"));

    Quelvan::Core::Models::Conversation conversation;
    conversation.Id = sender;
    conversation.ServiceId = sender;
    conversation.Title = sender;
    auto upserting = m_store->UpsertConversationAsync(conversation);
    co_await std::move(upserting);
    ChatMessage message;
    message.Id = QString::fromStdString(e.serverguid());
    message.ConversationId = sender;
    message.SenderServiceId = sender;
    message.Body = QString::fromStdString(content.datamessage().body());
    message.SentAtMs = qint64(content.datamessage().timestamp());
    message.ReceivedAtMs = QDateTime::currentMSecsSinceEpoch();
    auto adding = m_store->AddMessageAsync(message);
    co_await std::move(adding);
    m_received.append(message);
    // Only now may the service let go of it.
    envelope.Acknowledge();
    co_return message;
}

QCoro::Task<void> TestClient::ReceiveAsync(int count)
{
    for (int i = 0; i < count; ++i) {
        auto reading = NextEnvelopeAsync();
        std::optional<IncomingEnvelope> next = co_await std::move(reading);
        if (!next)
            co_return;
        auto handling = HandleAsync(*next);
        co_await std::move(handling);
    }
}

QCoro::Task<QList<ChatMessage>> TestClient::StoredMessagesAsync(QString conversationId)
{
    auto reading = m_store->GetMessagesAsync(conversationId, 1000);
    QList<ChatMessage> messages = co_await std::move(reading);
    co_return messages;
}

QCoro::Task<void> TestClient::DisconnectAsync()
{
    if (auto socket = std::exchange(m_socket, nullptr)) {
        auto disposing = socket->DisposeAsync();
        co_await std::move(disposing);
    }
}

QCoro::Task<void> TestClient::CloseAsync()
{
    auto disconnecting = DisconnectAsync();
    co_await std::move(disconnecting);
    auto disposingRest = m_rest->DisposeAsync();
    co_await std::move(disposingRest);
    if (std::exchange(m_storeOpen, false)) {
        auto disposing = m_store->DisposeAsync();
        co_await std::move(disposing);
    }
}

} // namespace EndToEnd
