#pragma once
// A real message store and the real data-message pipeline whose per-device delivery records the
// contents it was given; the group and conversation steps are recorded stand-ins.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/NullProtocol.h"

#include "RovoziService.pb.h"

#include <gtest/gtest.h>

namespace SendTesting {

using namespace Quelvan;
using Client::Handlers::ClientState;
namespace Testing = Corvanti::Testing;

// Equals the Aci of the account made in SetUp; ToPeers relies on this to leave out what the
// account sent to itself.
inline const QString Self = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
inline const QString Peer = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
inline const QString Carol = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

struct SentContent {
    QString Destination;
    rovoziservice::Content Content;
};

// Takes the place of the per-device encryption and keeps one entry for each successful call, in
// call order. It gets the plaintext, so tests can read the protobuf fields directly.
class RecordingDelivery final : public Client::Sending::IEncryptedSend {
public:
    QList<SentContent> Sent;
    // While true, each delivery throws and records nothing; a test may switch it between sends.
    bool Fail = false;

    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token) override
    {
        std::optional<QByteArray> none;
        co_return none;
    }
    QCoro::Task<bool> SendEncryptedContentAsync(ClientState::ProtocolPtr, QString destination, QByteArray plaintext,
                                                QByteArray, std::optional<qint32>, qint64, QString emptyDevices,
                                                std::stop_token, bool, bool) override
    {
        // The exception carries the text that the caller supplied for the case of no devices, so a
        // test can recognise it.
        if (Fail)
            throw Corvanti::InvalidOperationException(emptyDevices);
        SentContent sent{destination, {}};
        sent.Content.ParseFromArray(plaintext.constData(), int(plaintext.size()));
        Sent << sent;
        co_return false;
    }
    // The data messages that went to others than the account itself.
    QList<rovoziservice::DataMessage> ToPeers() const
    {
        // Copies in the order they were sent, so last() is the newest. The list is empty if
        // nothing went to a peer, and last() must not be called then.
        QList<rovoziservice::DataMessage> out;
        for (const auto &sent : Sent)
            if (sent.Destination != Self && sent.Content.has_datamessage())
                out << sent.Content.datamessage();
        return out;
    }
};

// Reports no sender keys and finishes each group step at once without recording it, so nothing
// about groups can be checked through it.
class NoGroups final : public Client::Sending::IGroupSending {
public:
    bool HasSenderKeys() const override { return false; }
    QCoro::Task<void> RefreshAsync(QString, bool, std::stop_token) override { co_return; }
    QCoro::Task<void> SendGroupWithSenderKeyAsync(ClientState::ProtocolPtr, QString, QStringList, QByteArray,
                                                  QByteArray, qint64, std::stop_token) override
    {
        co_return;
    }
    QCoro::Task<void> SendSyncAfterGroupAsync(ClientState::ProtocolPtr, ClientState::AccountPtr,
                                              std::optional<QByteArray>, QByteArray, qint64, std::stop_token) override
    {
        co_return;
    }
};

// Only pushes and announcements leave a line, with the conversation id, in the order they happen.
// The other steps succeed silently.
class RecordingSteps final : public Client::Sending::IConversationSteps {
public:
    QStringList Lines;
    QCoro::Task<QString> ResolveDisplayTitleAsync(QString, QString serviceId, std::stop_token) override
    {
        // The service id serves as the title, so a resolved title is known in advance and needs no
        // contact or profile.
        QString title = serviceId;
        co_return title;
    }
    QCoro::Task<void> EnsureAcceptedContactAsync(QString, std::stop_token) override { co_return; }
    QCoro::Task<void> PushStorageSafeAsync(QString id, std::stop_token) override
    {
        Lines << QStringLiteral("push ") + id;
        co_return;
    }
    QCoro::Task<void> SendMessageRequestResponseSafeAsync(QString, qint32, std::stop_token) override { co_return; }
    QCoro::Task<void> EmitConversationAsync(QString id, std::stop_token) override
    {
        Lines << QStringLiteral("announce ") + id;
        co_return;
    }
};

class SendTest : public Testing::TempDataDirTest {
protected:
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::SqliteMessageStore> store;
    ClientState state;
    std::shared_ptr<RecordingDelivery> delivery = std::make_shared<RecordingDelivery>();
    std::shared_ptr<RecordingSteps> steps = std::make_shared<RecordingSteps>();
    std::unique_ptr<Client::Sending::DataMessageSender> sender;

    void SetUp() override
    {
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        // Set after the profile is applied, so nothing in the profile can replace the temporary
        // folder. The store opens in this same folder.
        options->DataDirectory = temp.file(QStringLiteral("data"));
        store = std::make_shared<Storage::SqliteMessageStore>(options->DataDirectory);
        Testing::waitFor(store->InitializeAsync());
        auto account = std::make_shared<Core::Models::AccountCredentials>();
        account->Aci = Self;
        account->DeviceId = 1;
        account->ProfileKey = QByteArray(32, 'k');
        // The state needs an account and a protocol before anything is sent; NullProtocol fills
        // the second place, as the delivery is replaced anyway.
        state.SetAccountAndProtocol(account, std::make_shared<Testing::NullProtocol>());
        sender = std::make_unique<Client::Sending::DataMessageSender>(options, store, state, delivery,
                                                                      std::make_shared<NoGroups>(), steps);
    }
    // Waits until the store has finished disposing, before the members are destroyed.
    void TearDown() override { Testing::waitFor(store->DisposeAsync()); }

    void ChangeAccount(const std::function<void(Core::Models::AccountCredentials &)> &change)
    {
        state.UpdateAccount(change);
    }
    // Empties the queue and moves the events out, so each is returned once and a later call gives
    // only newer ones.
    QList<Core::Models::SidecarEvent> Events()
    {
        QList<Core::Models::SidecarEvent> out;
        while (auto next = state.Events().tryRead())
            out << std::move(*next);
        return out;
    }
};

} // namespace SendTesting
