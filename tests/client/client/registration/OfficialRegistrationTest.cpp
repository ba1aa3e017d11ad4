// Registration on the official profile, over the library's verification session and chat
// connections: a new primary account looks for its remote backup and uploads one only when the
// service said what it holds, and a wrong PIN for a locked number is told as the enclave counts it.

#include "tests/client/client/backup/ArchiveTestSupport.h"

#include "client/client/connection/PreKeyManager.h"
#include "client/client/registration/RegistrationHandler.h"
#include "tests/client/client/ClientTestSupport.h"
#include "tests/client/client/registration/EnclaveTestSupport.h"

using namespace Quelvan::Testing::Backup;
using Quelvan::Client::Handlers::PreKeyManager;
using Quelvan::Client::Handlers::RegistrationHandler;
namespace Code = Quelvan::Core::Models::SidecarErrorCode;
namespace Enclave = Quelvan::Testing::Enclave;

namespace {

using Quelvan::Core::Models::AccountCredentials;
using Quelvan::Core::Models::AccountStatus;

// Saves every account except one carrying a backup media key, as a full disk would refuse it.
class RefusesTheMediaKey : public Quelvan::Storage::ICredentialStore {
public:
    explicit RefusesTheMediaKey(std::shared_ptr<Quelvan::Storage::ICredentialStore> inner) : m_inner(std::move(inner))
    {}
    QCoro::Task<std::optional<AccountCredentials>> LoadAsync(std::stop_token ct) override
    {
        // Loading is passed through, so a reader sees what the inner store last accepted.
        return m_inner->LoadAsync(ct);
    }
    QCoro::Task<void> SaveAsync(AccountCredentials account, std::stop_token ct) override
    {
        // Checked before the inner store is called, so the account saved earlier stays as it was.
        // This is no coroutine: the exception leaves the call itself, before there is a task to
        // await.
        if (account.MediaRootBackupKey)
            throw Corvanti::StorageException(QStringLiteral("disk full"));
        return m_inner->SaveAsync(std::move(account), ct);
    }
    QCoro::Task<void> ClearAsync(std::stop_token ct) override { return m_inner->ClearAsync(ct); }

private:
    std::shared_ptr<Quelvan::Storage::ICredentialStore> m_inner;
};

// Runs a whole primary registration with scripted answers. SetUp covers what each registration
// needs (account, key upload, delivery certificate); a test adds the archive and CDN routes that
// decide how restore and upload go.
class RegistrationBackup : public ArchiveTest {
protected:
    std::shared_ptr<Quelvan::Testing::Client::FakeProtocol> protocol =
        std::make_shared<Quelvan::Testing::Client::FakeProtocol>();
    std::shared_ptr<Quelvan::Storage::IMessageStore> messages;
    std::unique_ptr<PreKeyManager> preKeys;
    // Declared after preKeys, which it is built on, so that it is destroyed first.
    std::unique_ptr<RegistrationHandler> handler;
    std::shared_ptr<Enclave::EnclaveScript> enclave = std::make_shared<Enclave::EnclaveScript>();

    void SetUp() override
    {
        ArchiveTest::SetUp();
        // The PNI records get their own ids, 8 and 10, because registration hands over keys for
        // both identities.
        protocol->Keys.PniSignedPreKey = {8, QByteArray("\x05pni"), QByteArray("ppriv"), QByteArray("psig"), {}};
        protocol->Keys.PniPqLastResortPreKey = Quelvan::LibRovozi::Protocol::KyberPreKeyRecord{
            10, QByteArray("pkyber"), QByteArray("pksig"), QByteArray(), std::nullopt};
        // The account id in this reply is what the returned status carries as ServiceId.
        service->answer(QStringLiteral("POST v1/registration"), 200,
                        QStringLiteral(R"({"uuid":"%1","number":"+8613812345678"})").arg(SelfAci).toUtf8());
        service->answer(QStringLiteral("PUT v2/keys"), 200);
        service->answer(QStringLiteral("GET v1/certificate/delivery"), 200, R"({"certificate":""})");
        // The empty deleter leaves ownership with the fixture, which also owns the store; messages
        // is a mere handle and must not be used after the store is gone.
        messages = std::shared_ptr<Quelvan::Storage::IMessageStore>(store, [](auto *) {});
        preKeys = std::make_unique<PreKeyManager>(options, messages, rest, state);
        options->Svr2Host = QStringLiteral("svr2.test");
        // With a single measurement there is no second enclave to fall back on, so one unlock
        // opens one socket.
        options->Svr2Measurements = {QString::fromLatin1(Enclave::CurrentEnclave.toHex())};
        Quelvan::Client::Handlers::Svr2RestoreClient::Parts svr2;
        // The lambda holds the script itself and not the fixture. The sockets read it when they
        // are used, so a test may set Answer long after SetUp.
        svr2.Sockets = [s = enclave](const Quelvan::Core::RovoziServerOptions &) {
            return std::make_unique<Enclave::EnclaveSocket>(s);
        };
        handler = std::make_unique<RegistrationHandler>(options, credentials, messages, rest, state, *preKeys,
                                                        RegistrationHandler::StartMessageSocket{},
                                                        Quelvan::Testing::Client::Protocols(protocol), svr2);
    }
    AccountStatus registerAccount()
    {
        // Goes straight to the last step of registration, with no code request before it. Passing
        // Pool keeps the backup keys known: a test can seal the remote backup and open the
        // uploaded one with poolKeys().
        return sync(handler->FinishPrimaryRegistrationAsync(QStringLiteral("s1"), QStringLiteral("+8613812345678"),
                                                            QStringLiteral("Desk"), std::nullopt, std::nullopt, Pool,
                                                            {}));
    }
};

} // namespace

// Registers twice with the same handler and changes just the answer to the archive query: 500
// leaves open what the service holds, while 404 says that it holds nothing.
TEST_F(RegistrationBackup, TheUploadRunsOnlyAfterTheServiceSaidWhatItHolds)
{
    // The backup service fails: what it may hold is not replaced.
    service->answer(QStringLiteral("GET v1/archives/auth"), 500);
    registerAccount();
    // The backup id is looked at because an upload has to set it; no such request means that no
    // upload was begun.
    EXPECT_TRUE(service->to(QStringLiteral("PUT v1/archives/backupid")).isEmpty());
    EXPECT_EQ(notices(takeEvents(), Code::ArchiveUpload),
              QStringList{QStringLiteral("未能读取远程聊天备份，本次不上传，以免覆盖远程已有的聊天记录。")});

    // It holds no backup for the account: the new account's backup goes up.
    service->answer(QStringLiteral("GET v1/archives/auth"), 404);
    registerAccount();
    // The first registration sent none, so this one request comes from the second.
    EXPECT_EQ(service->to(QStringLiteral("PUT v1/archives/backupid")).size(), 1);
}

TEST_F(RegistrationBackup, AWrongPinForALockedNumberIsToldAsTheEnclaveCountsIt)
{
    // Starts the verification session that CompleteAsync then finishes.
    sync(handler->StartAsync(QStringLiteral("+8613812345678"), QString(), QStringLiteral("sms")));
    // Replaces the 200 from SetUp. The credentials in the body are the ones the unlock logs into
    // the enclave with.
    service->answer(QStringLiteral("POST v1/registration"), 423,
                    R"({"timeRemaining":60000,"svr2Credentials":{"username":"u","password":"p"}})");
    EXPECT_ANY_THROW(sync(handler->CompleteAsync(QStringLiteral("123456"), QString())));
    // The unlock takes its credentials from this body, so there is no point in going on without
    // it.
    ASSERT_TRUE(handler->LockBody().has_value());

    // Zero tries left turns the message into "used up" instead of a remaining count.
    enclave->Answer = [](const QByteArray &) {
        return Enclave::restoreAnswer(rovozi::svr2::RestoreResponse::PIN_MISMATCH, 0);
    };
    // Stays empty if nothing is thrown, which makes the comparison below fail.
    QString told;
    try {
        sync(handler->UnlockWithPinAsync(QStringLiteral("1234"), QString()));
    } catch (const Corvanti::Exception &e) {
        told = e.message();
    }
    EXPECT_EQ(told, QStringLiteral("PIN 不正确，SVR 尝试次数已用尽。"));
    EXPECT_EQ(enclave->Opened, 1);
    // 1000 is the normal closure code of the WebSocket protocol: a refused PIN still ends the
    // connection in an orderly way.
    EXPECT_EQ(enclave->Closes, QList<quint16>{1000});
    EXPECT_EQ(enclave->Authorizations,
              QStringList{QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("u:p").toBase64())});
    // No account was made.
    EXPECT_TRUE(service->to(QStringLiteral("PUT v2/keys")).isEmpty());
}

// Follows the media key through the whole path: out of the sealed remote backup, into the saved
// account, and from there into the backup that is uploaded.
TEST_F(RegistrationBackup, TheRestoredHistoryAndItsMediaKeyGoIntoTheUploadedBackup)
{
    openArchive();
    const QByteArray mediaRoot(32, '\x5a');
    // Two text items, one from each side of the chat; both notices below count them as 2.
    onCdn("GET /d/messageBackup",
          HttpResponse::text(200, sealed(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2),
                                                   textItem(1, 2, 1000, QStringLiteral("hello")),
                                                   textItem(1, 1, 2000, QStringLiteral("hi"), true)}),
                                         poolKeys(), mediaRoot)));
    service->answer(QStringLiteral("PUT v1/archives/backupid"), 204);
    service->answer(QStringLiteral("PUT v1/archives/keys"), 204);
    // The upload location points back to the local CDN, so the upload arrives there as POST /tus.
    service->answer(
        QStringLiteral("GET v1/archives/upload/form"), 200,
        QStringLiteral(R"({"cdn":3,"key":"bk","signedUploadLocation":"%1/tus"})").arg(cdn.origin()).toUtf8());
    onCdn("POST /tus", HttpResponse::text(201, ""));
    registerAccount();

    const auto events = takeEvents();
    EXPECT_EQ(notices(events, Code::ArchiveRestore), QStringList{QStringLiteral("已从远程备份恢复 2 条文字消息。")});
    EXPECT_EQ(notices(events, Code::ArchiveUpload), QStringList{QStringLiteral("已上传 2 条消息到远程聊天备份。")});
    QByteArray uploaded;
    // Keeps the body of the last request to the upload path.
    for (const auto &request : cdn.requests())
        if (request.path == "/tus")
            uploaded = request.body;
    ASSERT_FALSE(uploaded.isEmpty());
    using Quelvan::Protocol::Backup::MessageBackupFile;
    // Opened with the same keys the remote backup was sealed with; a backup encrypted with others
    // could not be read here.
    const auto contents = MessageBackupFile::Read(MessageBackupFile::Decrypt(uploaded, poolKeys()));
    // No new key orphans the media the restored backup refers to.
    EXPECT_EQ(QByteArray::fromStdString(contents.Info.mediarootbackupkey()), mediaRoot);
    // The key has to be in the saved account too, or later backups could not carry it.
    EXPECT_EQ(sync(credentials->LoadAsync())->MediaRootBackupKey, mediaRoot);
}

// The remote backup holds three chat items, of which two can be imported. Uploading those two
// would lose the third, so the restore is reported as done and the upload is held back.
TEST_F(RegistrationBackup, ABackupHoldingItemsThisClientCannotReadIsNotReplaced)
{
    openArchive();
    // An item of a kind this client does not know: nothing of it can be imported or exported.
    pb::Frame unknown = textItem(1, 2, 1500, QStringLiteral("poll"));
    // Leaves a chat item with no content set, which is also how protobuf shows a content field it
    // does not know.
    unknown.mutable_chatitem()->clear_standardmessage();
    onCdn("GET /d/messageBackup",
          HttpResponse::text(200, sealed(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2),
                                                   textItem(1, 2, 1000, QStringLiteral("hello")), unknown,
                                                   textItem(1, 1, 2000, QStringLiteral("hi"), true)}),
                                         poolKeys())));
    // Each upload route would succeed, so nothing but the client's own decision keeps the backup
    // from being sent.
    service->answer(QStringLiteral("PUT v1/archives/backupid"), 204);
    service->answer(QStringLiteral("PUT v1/archives/keys"), 204);
    service->answer(
        QStringLiteral("GET v1/archives/upload/form"), 200,
        QStringLiteral(R"({"cdn":3,"key":"bk","signedUploadLocation":"%1/tus"})").arg(cdn.origin()).toUtf8());
    onCdn("POST /tus", HttpResponse::text(201, ""));
    registerAccount();

    const auto events = takeEvents();
    EXPECT_EQ(notices(events, Code::ArchiveRestore), QStringList{QStringLiteral("已从远程备份恢复 2 条文字消息。")});
    const QStringList told = notices(events, Code::ArchiveUpload);
    // Checked before told[0] is read.
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("没有上传"))) << told[0].toStdString();
    // Requests made before the decision are allowed; what must not happen is the transfer of the
    // backup itself.
    for (const QString &route : cdnRoutes())
        EXPECT_NE(route, QStringLiteral("POST /tus"));
}

TEST_F(RegistrationBackup, ARestoreThatBreaksOffIsToldAndNoBackupReplacesTheRemoteOne)
{
    // Takes the place of the handler from SetUp. The wrapper shares the fixture's credential
    // store, so saves without a media key still land there.
    handler = std::make_unique<RegistrationHandler>(
        options, std::make_shared<RefusesTheMediaKey>(credentials), messages, rest, state, *preKeys,
        RegistrationHandler::StartMessageSocket{}, Quelvan::Testing::Client::Protocols(protocol));
    openArchive();
    // Sealed with a media key, so that the restore has to save an account carrying it and runs
    // into the refusing store.
    onCdn("GET /d/messageBackup",
          HttpResponse::text(200, sealed(framesOf({selfRecipient(), contactRecipient(2, AliceAci), chat(1, 2),
                                                   textItem(1, 2, 1000, QStringLiteral("hello"))}),
                                         poolKeys(), QByteArray(32, '\x5a'))));
    service->answer(QStringLiteral("PUT v1/archives/backupid"), 204);
    // The registration itself stands.
    const AccountStatus status = registerAccount();
    // The first save carries no media key and passes, so the registration is complete before the
    // restore fails.
    EXPECT_TRUE(status.IsRegistered);
    EXPECT_EQ(status.ServiceId, SelfAci);

    const auto events = takeEvents();
    const QStringList restore = notices(events, Code::ArchiveRestore);
    ASSERT_EQ(restore.size(), 1);
    EXPECT_TRUE(restore[0].startsWith(QStringLiteral("恢复远程聊天备份失败："))) << restore[0].toStdString();
    // The store's own message is carried through to the notice, so the user learns the cause.
    EXPECT_TRUE(restore[0].contains(QStringLiteral("disk full"))) << restore[0].toStdString();
    // A restore that failed halfway counts like a remote backup that could not be read: what it
    // holds is not known to be here, so it is not overwritten.
    EXPECT_EQ(notices(events, Code::ArchiveUpload),
              QStringList{QStringLiteral("未能读取远程聊天备份，本次不上传，以免覆盖远程已有的聊天记录。")});
    EXPECT_TRUE(service->to(QStringLiteral("PUT v1/archives/backupid")).isEmpty());
}
