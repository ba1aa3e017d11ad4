/*
 * Wires a RovoziClientOrchestrator to doubles that a test steers and inspects through one shared
 * FakeNetwork. Instance builds the options, stores, REST client and parts, and its factory gives
 * the facade a scripted Connection unless RealConnections is set. A test pushes envelopes into
 * FakeNetwork::Live; the facade reads them from that connection's channel, and its
 * acknowledgements come back as guids in Acknowledged. Delays the facade asks for end at once and
 * are noted in Waits, except the sweep's, which waits for SweepTicks. The hooks on Instance are
 * looked up at each use, so they can change during a test, while Adjust runs once, before the
 * facade exists.
 */
#pragma once
// A client facade over real parts in a temporary folder (SQLCipher database, credentials file, REST
// client against a local HTTP server), with scripted message connections and a virtual clock.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/connection/MessageConnection.h"
#include "client/client/sending/EncryptedContentSender.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Channel.h"
#include "common/Errors.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include "RovoziService.pb.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace Quelvan::Testing::Client {

using Core::Models::SidecarEvent;
using Quelvan::Client::RovoziClientOrchestrator;
using Quelvan::Client::Handlers::IMessageConnection;
using Quelvan::Net::Messaging::IncomingEnvelope;

// MakeAccount uses this as the account's own id, so an envelope from SelfAci comes from the
// account itself and one from OtherAci from a peer.
inline const QString SelfAci = QStringLiteral("11111111-1111-4111-8111-111111111111");
inline const QString OtherAci = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");

// A value written on the instance's thread and read on the test's.
template <typename T>
class Locked {
public:
    // Forwards to the container's own <<. In a chain each value takes the lock separately, so a
    // reader can see the first value without the second.
    template <typename V>
    Locked &operator<<(V &&value)
    {
        std::lock_guard lock(m_mutex);
        m_value << std::forward<V>(value);
        return *this;
    }
    // Returns a copy, so no reference to the guarded value leaves the lock.
    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    // Each of these helpers takes its own snapshot, so two calls in a row may see different
    // contents. Call get() once when several checks must agree.
    qsizetype size() const { return get().size(); }
    bool isEmpty() const { return get().isEmpty(); }
    // Returns by value because the list it reads from is a temporary copy. The list must not be
    // empty.
    auto last() const { return get().last(); }
    friend bool operator==(const Locked &a, const T &b) { return a.get() == b; }
    // GoogleTest finds this by argument lookup and prints the held value when an expectation
    // fails.
    friend void PrintTo(const Locked &a, std::ostream *out) { *out << ::testing::PrintToString(a.get()); }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

// What the scripted connections did, in order.
class Connection;

// Held by shared_ptr in the Instance, its connections, their acknowledgements and the delay
// function, so it lives as long as the last of them. Attempts and StartDelay have no lock: set
// them while no connection attempt is running.
struct FakeNetwork {
    // One entry per connection attempt: true connects, false fails; past the end every attempt connects.
    std::deque<bool> Attempts;
    // How long a connection attempt takes (none: at once).
    std::chrono::milliseconds StartDelay{0};
    // Counts attempts, including those that fail. Disposed counts calls of DisposeAsync, not
    // destroyed objects.
    std::atomic<int> Opened{0};
    std::atomic<int> Disposed{0};
    // Server guids in the order in which they were first acknowledged.
    Locked<QStringList> Acknowledged;
    Locked<QList<std::chrono::milliseconds>> Waits;
    // The expiry sweep's waits end when the test writes here.
    Corvanti::Channel<bool> SweepTicks;
    // The connection that last started successfully, or null once it is disposed or destroyed. It
    // is not owned, so check it before use and don't keep the pointer across a reconnect.
    std::atomic<Connection *> Live{nullptr};
};

class Connection final : public IMessageConnection {
public:
    explicit Connection(std::shared_ptr<FakeNetwork> net) : m_net(std::move(net)) {}
    ~Connection() override
    {
        // Clears Live only if it still points here; a newer connection may have taken its place.
        // The local is needed because a failed exchange overwrites the expected value.
        Connection *self = this;
        m_net->Live.compare_exchange_strong(self, nullptr);
    }

    // Takes one entry from Attempts per call and becomes Live only on success. With Attempts
    // {false, true}, the first call throws, the second connects, and so does a third because the
    // script has run out; Opened is then 3.
    QCoro::Task<void> StartAsync(std::stop_token) override
    {
        ++m_net->Opened;
        if (m_net->StartDelay.count() > 0) {
            auto waiting = Corvanti::delayAsync(m_net->StartDelay);
            co_await std::move(waiting);
        }
        bool ok = true;
        if (!m_net->Attempts.empty()) {
            ok = m_net->Attempts.front();
            m_net->Attempts.pop_front();
        }
        // Throws before Live is set, so a refused attempt leaves the earlier value of Live as it
        // was.
        if (!ok)
            throw Corvanti::InvalidOperationException(QStringLiteral("connection refused"));
        m_net->Live = this;
        co_return;
    }
    // Suspends until the channel has an envelope or ends the read, and passes an empty result on
    // unchanged.
    QCoro::Task<std::optional<IncomingEnvelope>> NextAsync(std::stop_token ct) override
    {
        auto reading = m_envelopes.readAsync(ct);
        std::optional<IncomingEnvelope> next = co_await std::move(reading);
        co_return next;
    }
    // With no transport here, this connection offers the facade no way to send API requests over
    // it.
    std::shared_ptr<Net::WebSocket::IAuthenticatedApiTransport> Transport() override { return nullptr; }
    QCoro::Task<void> DisposeAsync() override
    {
        // Counted on every call, so a second disposal of the same connection shows up in the
        // number. Closing the channel then ends it for readers.
        ++m_net->Disposed;
        Connection *self = this;
        m_net->Live.compare_exchange_strong(self, nullptr);
        m_envelopes.close();
        co_return;
    }

    void Push(const QString &guid, int type = 1)
    {
        IncomingEnvelope incoming;
        incoming.Envelope.set_serverguid(guid.toStdString());
        incoming.Envelope.set_type(rovoziservice::Envelope_Type(type));
        // Serialised after the fields are set, so that RawBytes and Envelope describe the same
        // message.
        incoming.RawBytes = QByteArray::fromStdString(incoming.Envelope.SerializeAsString());
        incoming.Ack = std::make_shared<Acknowledgement>(m_net, guid);
        m_envelopes.write(std::move(incoming));
    }
    // The service delivers this envelope.
    void PushEnvelope(const rovoziservice::Envelope &envelope, const QString &guid)
    {
        IncomingEnvelope incoming;
        incoming.Envelope = envelope;
        // The guid argument replaces any guid already in the envelope, so the one the receiver
        // sees is also the one recorded in Acknowledged.
        incoming.Envelope.set_serverguid(guid.toStdString());
        incoming.RawBytes = QByteArray::fromStdString(incoming.Envelope.SerializeAsString());
        incoming.Ack = std::make_shared<Acknowledgement>(m_net, guid);
        m_envelopes.write(std::move(incoming));
    }
    // The service interrupts the connection.
    void Drop() { m_envelopes.close(); }

private:
    // Records the envelope as acknowledged, once.
    class Acknowledgement final : public Net::Messaging::IEnvelopeAcknowledgement {
    public:
        // Shares the network instead of pointing at the connection, so an acknowledgement sent
        // after the connection is gone is still recorded.
        Acknowledgement(std::shared_ptr<FakeNetwork> net, QString guid) : m_net(std::move(net)), m_guid(std::move(guid))
        {}
        void Send() override
        {
            // exchange returns the old flag: false on the first Send, which records the guid, and
            // true on later ones, which do nothing.
            if (!std::exchange(m_sent, true))
                m_net->Acknowledged << m_guid;
        }

    private:
        std::shared_ptr<FakeNetwork> m_net;
        QString m_guid;
        bool m_sent = false;
    };

    std::shared_ptr<FakeNetwork> m_net;
    // Belongs to this connection alone, so envelopes not yet read are lost with it and do not turn
    // up on the next one.
    Corvanti::Channel<IncomingEnvelope> m_envelopes;
};

// A protocol service that only makes keys: a fixed set, counted.
class FakeProtocol final : public LibRovozi::Protocol::IRovoziProtocolService {
public:
    // The flag changes only what UsesNativeFfi reports; the keys and the calls that throw are the
    // same either way.
    explicit FakeProtocol(bool native = false) : m_native(native) {}
    int Generated = 0;
    // A test may replace this before keys are generated; each generation returns a copy of the
    // current value.
    LibRovozi::Protocol::GeneratedDeviceKeys Keys = sampleKeys();

    bool UsesNativeFfi() const override { return m_native; }
    qint32 GenerateRegistrationId() override { return 7; }
    QCoro::Task<LibRovozi::Protocol::GeneratedDeviceKeys> GenerateDeviceKeysAsync(Core::Models::AccountCredentials,
                                                                                  bool, std::stop_token) override
    {
        ++Generated;
        const LibRovozi::Protocol::GeneratedDeviceKeys keys = Keys;
        co_return keys;
    }
    QCoro::Task<void> ProcessPreKeyBundleAsync(QString, qint32, LibRovozi::Protocol::RemotePreKeyBundle,
                                               std::stop_token) override
    {
        // The unreachable co_return makes this function a coroutine, so the exception is stored in
        // the task and reaches whoever awaits it. Without it the call itself would throw. The
        // three functions below work the same way.
        throw Corvanti::InvalidOperationException(QStringLiteral("not here"));
        co_return;
    }
    QCoro::Task<LibRovozi::Protocol::EncryptedPayload> EncryptAsync(QString, qint32, QByteArray,
                                                                    std::stop_token) override
    {
        throw Corvanti::InvalidOperationException(QStringLiteral("not here"));
        co_return {};
    }
    QCoro::Task<LibRovozi::Protocol::EncryptedPayload> EncryptAsync(QString, qint32, QByteArray, QByteArray,
                                                                    std::stop_token) override
    {
        throw Corvanti::InvalidOperationException(QStringLiteral("not here"));
        co_return {};
    }
    QCoro::Task<LibRovozi::Protocol::DecryptResult> DecryptAsync(QString, qint32, qint32, QByteArray,
                                                                 std::stop_token) override
    {
        throw Corvanti::InvalidOperationException(QStringLiteral("not here"));
        co_return {};
    }

    // The byte strings are readable labels, not working keys, which makes them easy to recognise
    // wherever they are stored or sent.
    static LibRovozi::Protocol::GeneratedDeviceKeys sampleKeys()
    {
        LibRovozi::Protocol::GeneratedDeviceKeys keys;
        keys.AciSignedPreKey = {7, QByteArray("\x05signed"), QByteArray("priv"), QByteArray("sig"), {}};
        keys.AciPqLastResortPreKey = LibRovozi::Protocol::KyberPreKeyRecord{9, QByteArray("kyber"), QByteArray("ksig"),
                                                                            QByteArray(), std::nullopt};
        // Gives ids 100, 101 and 102 with public parts "pub100", "pub101" and "pub102".
        for (quint32 id = 100; id < 103; ++id)
            keys.OneTimePreKeys.append({id, QByteArray("pub") + QByteArray::number(id), QByteArray("priv"), {}});
        return keys;
    }

private:
    bool m_native;
};

inline RovoziClientOrchestrator::ProtocolFactory Protocols(std::shared_ptr<FakeProtocol> protocol)
{
    // Ignores the store and the account and returns the same object each time, so Generated adds
    // up over all uses and the test can keep its own pointer to it.
    return [protocol](std::shared_ptr<Storage::IMessageStore>, Quelvan::Client::Handlers::ClientState::AccountPtr) {
        return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(protocol);
    };
}

inline Core::Models::AccountCredentials MakeAccount()
{
    Core::Models::AccountCredentials account;
    account.Aci = SelfAci;
    account.Pni = QStringLiteral("22222222-2222-4222-8222-222222222222");
    account.Number = QStringLiteral("+15550000001");
    account.DeviceId = 2;
    account.DeviceName = QStringLiteral("Desk");
    account.Password = QStringLiteral("secret-password");
    account.RegistrationId = 1234;
    account.PniRegistrationId = 5678;
    // The identity is new on each call while all other fields are fixed. Keep the returned account
    // if a test later compares keys, since a second MakeAccount will not match it.
    const auto identity = Quelvan::Protocol::Crypto::Curve25519::GenerateKeyPair();
    account.AciIdentityPrivateKey = identity.PrivateKey();
    account.AciIdentityPublicKey = identity.SerializePublicKey();
    return account;
}

// One instance in its own folder, talking to `service`.
// The send pipeline's service calls: the scripted ones once a test sets them, else the service's.
class SwitchableSendCalls final : public Quelvan::Client::Sending::ISendServiceCalls {
public:
    // Instance sets this and replaces it when it rebuilds the REST client. It must not be null
    // while Scripted is empty.
    std::shared_ptr<Quelvan::Client::Sending::ISendServiceCalls> Real;
    std::shared_ptr<Quelvan::Client::Sending::ISendServiceCalls> Scripted;

    QCoro::Task<std::optional<Net::Http::PreKeyBundleResponse>> GetPreKeyBundleAsync(QString serviceId, qint32 deviceId,
                                                                                     std::stop_token ct) override
    {
        // The choice is made per call, so setting or clearing Scripted takes effect from the next
        // request; a request already started stays where it went.
        return (Scripted ? Scripted : Real)->GetPreKeyBundleAsync(std::move(serviceId), deviceId, std::move(ct));
    }
    QCoro::Task<void> SendMessagesAsync(QString destination, Net::Http::OutgoingMessageRequest request,
                                        std::optional<bool> story, std::optional<QByteArray> accessKey,
                                        std::stop_token ct) override
    {
        return (Scripted ? Scripted : Real)
            ->SendMessagesAsync(std::move(destination), std::move(request), story, std::move(accessKey), std::move(ct));
    }
};

// The folder and the server are references and must outlive the Instance. It can be neither copied
// nor moved, and the lambdas made in the constructor rely on that because they capture this.
struct Instance {
    Corvanti::Testing::TempDataDir &temp;
    Corvanti::Testing::LocalHttpServer &service;
    std::shared_ptr<FakeNetwork> net = std::make_shared<FakeNetwork>();
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::CredentialStore> credentials;
    std::shared_ptr<Storage::SqliteMessageStore> store;
    std::shared_ptr<Net::Http::RovoziRestClient> rest;
    std::unique_ptr<RovoziClientOrchestrator> client;
    // Called as each message connection is made.
    std::function<void()> OnConnect;
    // Opens real connections instead of the scripted ones.
    Quelvan::Client::Handlers::MessageConnectionFactory RealConnections;
    // Set Scripted to answer the send pipeline's calls.
    std::shared_ptr<SwitchableSendCalls> SendCalls = std::make_shared<SwitchableSendCalls>();
    // The provisioning connections of linking attempts; empty: the library's.
    Quelvan::Client::Handlers::ProvisioningHandler::ConnectionFactory ProvisioningConnections;
    // Keeps the destructor from disposing a facade that the test has already disposed.
    bool disposed = false;

    // Changes the options and the parts before the facade is made.
    // Chat API transports it sets are the REST client's.
    using Adjust = std::function<void(Core::RovoziServerOptions &, RovoziClientOrchestrator::Parts &,
                                      std::shared_ptr<Net::Http::IChatApiTransports> &)>;

    Instance(Corvanti::Testing::TempDataDir &t, Corvanti::Testing::LocalHttpServer &s,
             RovoziClientOrchestrator::ProtocolFactory protocols = {}, const Adjust &adjust = {})
        : temp(t), service(s)
    {
        // The profile goes first so that the assignments after it have the last word on any option
        // both of them set.
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        options->ApiBaseUrl = service.origin() + QStringLiteral("/");
        options->Proxy.reset();
        options->DataDirectory = temp.file(QStringLiteral("instance"));
        options->EnablePqKeys = false;
        credentials = std::make_shared<Storage::CredentialStore>(options->DataDirectory);
        store = std::make_shared<Storage::SqliteMessageStore>(options->DataDirectory);
        rest = std::make_shared<Net::Http::RovoziRestClient>(options);
        RovoziClientOrchestrator::Parts parts;
        parts.Protocols = std::move(protocols);
        // The lambdas hold their own reference to the network, so a delay still running does not
        // reach it through the Instance.
        const auto fake = net;
        parts.Connections =
            [fake, this](const Core::Models::AccountCredentials &account) -> std::shared_ptr<IMessageConnection> {
            // Runs before either kind of connection is made. The check is needed because calling
            // an empty std::function throws.
            if (OnConnect)
                OnConnect();
            if (RealConnections)
                return RealConnections(account);
            return std::make_shared<Connection>(fake);
        };
        // A stop request is looked at first, so a cancelled delay throws and leaves no entry in
        // Waits.
        parts.Delay = [fake](std::chrono::milliseconds delay, std::stop_token ct) -> QCoro::Task<void> {
            Corvanti::throwIfStopRequested(ct);
            // The sweep is recognised by its length alone, so any delay equal to SweepInterval
            // waits for a tick. If it returned at once like the others, a repeating sweep would
            // spin.
            if (delay == RovoziClientOrchestrator::SweepInterval) {
                auto ticking = fake->SweepTicks.readAsync(ct);
                co_await std::move(ticking);
                co_return;
            }
            fake->Waits << delay;
        };
        SendCalls->Real = Quelvan::Client::Sending::ServiceCallsOf(rest);
        parts.SendCalls = SendCalls;
        parts.ProvisioningConnections = [this] {
            // Reads the member when a linking attempt needs a connection, so a test can set it
            // after the Instance is built.
            return ProvisioningConnections ? ProvisioningConnections()
                                           : Quelvan::Client::Handlers::LibraryProvisioningConnection(options);
        };
        if (adjust) {
            std::shared_ptr<Net::Http::IChatApiTransports> transports;
            // Runs after the defaults, so it can override options and parts. The credential store
            // and the database were already made with DataDirectory, and changing that option here
            // does not move them.
            adjust(*options, parts, transports);
            // The transports are a constructor argument, so the REST client is made again. Real
            // must then be bound to the new client, or sends would still go through the old one.
            rest = std::make_shared<Net::Http::RovoziRestClient>(options, nullptr, transports);
            SendCalls->Real = Quelvan::Client::Sending::ServiceCallsOf(rest);
        }
        // Comes last because it takes the finished parts by move.
        client = std::make_unique<RovoziClientOrchestrator>(options, credentials, store, rest, std::move(parts));
    }
    ~Instance()
    {
        if (!disposed)
            Dispose();
    }
    void Dispose()
    {
        // Set before the wait, so the destructor does not try again if disposal throws. The facade
        // object stays, and tests can still ask for its state afterwards.
        disposed = true;
        Corvanti::Testing::waitFor(client->DisposeAsync());
    }
    // Runs the task start() makes on the instance's thread, where its handlers live, and waits for it.
    template <typename F>
    auto OnInstance(F start)
    {
        return Corvanti::Testing::waitFor(client->OnInstanceThread(std::move(start)));
    }
    void SaveAccount(const Core::Models::AccountCredentials &account)
    {
        // Writes straight to the credential store without going through the facade.
        Corvanti::Testing::waitFor(credentials->SaveAsync(account));
    }
    // Every event written so far, taken out of the channel.
    QList<SidecarEvent> TakeEvents()
    {
        QList<SidecarEvent> out;
        // tryRead takes only what is already there. Wait for the work to finish before calling
        // this, and expect a second call to return only newer events.
        while (auto next = client->State().Events().tryRead())
            out << std::move(*next);
        return out;
    }
    QString ReceiveLog() const
    {
        // A log that can't be opened and an empty log both give an empty string.
        QFile file(QDir(options->DataDirectory).filePath(QStringLiteral("logs/receive.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

inline SidecarEvent Notice(const QString &text)
{
    // A notification travels as an Error event with this code, so this is the value to compare
    // with, not a sign that something failed.
    return SidecarEvent::Error{QStringLiteral("NOTIFICATION"), text};
}

inline SidecarEvent Link(bool connected)
{
    return SidecarEvent::MessageLinkChanged{connected};
}

} // namespace Quelvan::Testing::Client
