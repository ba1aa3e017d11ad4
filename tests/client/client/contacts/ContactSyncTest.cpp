// The facade's contact sync: its status log, the requests to the phone and one sync at a time.

#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/sending/OwnDeviceNotices.h"
#include "client/net/crypto/ciphers/MessagePadding.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

#include <QFile>

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;
namespace Http = Quelvan::Net::Http;

namespace {

// Stands in for the service calls behind a send: it offers the account's devices and notes each
// message by destination and device. Tests use it to see whether the phone was asked for anything.
class PhoneCalls final : public Quelvan::Client::Sending::ISendServiceCalls {
public:
    // Guards Puts while messages are being added. Tests read the list once the sync has been
    // awaited.
    std::mutex gate;
    QStringList Puts;
    std::atomic<bool> OnlyThisDevice{false}; // the phone no longer links this device
    QCoro::Task<std::optional<Http::PreKeyBundleResponse>> GetPreKeyBundleAsync(QString, qint32,
                                                                                std::stop_token) override
    {
        Http::PreKeyBundleResponse bundle;
        bundle.IdentityKey = QStringLiteral("BWlkZW50aXR5");
        QList<Http::DevicePreKeys> devices;
        // Device 1 is the phone and 2 is this device. With just 2 in the list no device is left to
        // send a request to.
        for (const qint32 id : OnlyThisDevice.load() ? QList<qint32>{2} : QList<qint32>{1, 2}) {
            Http::DevicePreKeys device;
            device.DeviceId = id;
            device.RegistrationId = 40 + id;
            device.SignedPreKey = Http::SignedPreKeyEntity{5, QStringLiteral("BXNpZ25lZA=="), QStringLiteral("c2ln")};
            devices << device;
        }
        bundle.Devices = devices;
        co_return bundle;
    }
    QCoro::Task<void> SendMessagesAsync(QString destination, Http::OutgoingMessageRequest request, std::optional<bool>,
                                        std::optional<QByteArray>, std::stop_token) override
    {
        std::lock_guard lock(gate);
        // One entry for each device message, so a send to two devices would show up as two
        // entries.
        for (const auto &message : request.Messages)
            Puts << QStringLiteral("%1/%2").arg(destination).arg(message.DestinationDeviceId);
        co_return;
    }
};

// Holds the first read until a test lets it go.
class SlowStorage final : public Quelvan::Client::Handlers::IStorageContactsSync {
public:
    // Each value written lets one waiting read go, and a value written in advance is kept until a
    // read comes.
    Corvanti::Channel<int> Release;
    std::atomic<int> Reads{0};
    std::atomic<bool> Refuse{false};
    QCoro::Task<void> SyncContactsAsync(QByteArray, std::stop_token ct) override
    {
        // Refuses before the read is counted, so Reads stays at 0 and no release is used up.
        if (Refuse)
            throw Corvanti::InvalidOperationException(QStringLiteral("storage down"));
        // Later reads run straight through, so a single release is enough for a test with two
        // syncs.
        if (++Reads == 1) {
            auto waiting = Release.readAsync(ct);
            co_await std::move(waiting);
        }
    }
};

// Fixture for the facade's contact sync. It swaps in the scripted send calls and storage reader,
// and tests judge a sync by three traces: the status log, the error events and the requests sent
// to the phone.
class ContactSync : public ReceiveTest {
protected:
    std::shared_ptr<PhoneCalls> phone = std::make_shared<PhoneCalls>();
    std::shared_ptr<SlowStorage> storage = std::make_shared<SlowStorage>();

    void SetUp() override
    {
        // The base class creates the instance, so the replacements can be put into it just after
        // this call.
        ReceiveTest::SetUp();
        instance->SendCalls->Scripted = phone;
        instance->client->MessageSocket().StorageSync = storage;
        // Released in advance, so a test that does not care about overlap never blocks on the
        // first read.
        storage->Release.write(1);
    }
    // Replaces the account from the base SetUp with one that has the given key, or none. The key
    // decides whether a sync can read the storage service at all.
    void UseAccount(const std::optional<QByteArray> &masterKey)
    {
        Models::AccountCredentials account = MakeAccount();
        account.MasterKey = masterKey;
        instance->client->State().SetAccountAndProtocol(std::make_shared<const Models::AccountCredentials>(account),
                                                        protocol);
    }
    QString StatusPath() const { return QDir(dataDir()).filePath(QStringLiteral("logs/sync-status.txt")); }
    // A log that cannot be opened reads as empty, so a check for an expected line fails instead of
    // crashing.
    QString Status() const
    {
        QFile file(StatusPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The sync request types the phone was sent.
    QList<int> Requests()
    {
        QList<int> out;
        // Goes through the plaintexts given to the protocol for encryption and strips their
        // padding. Content that does not parse or holds no sync request is passed over.
        for (const QByteArray &padded : protocol->Encrypted) {
            rovoziservice::Content content;
            const QByteArray plain = Quelvan::Protocol::Crypto::MessagePadding::UnpadOrOriginal(padded);
            if (content.ParseFromArray(plain.constData(), int(plain.size())) && content.syncmessage().has_request())
                out << content.syncmessage().request().type();
        }
        return out;
    }
};

} // namespace

TEST_F(ContactSync, TheBeginLineDescribesTheAccountAndTheReadGoesThroughTheStorageService)
{
    instance->options->Profile = Quelvan::Core::RovoziServerProfile::Official;
    instance->options->StorageUrl = QStringLiteral("https://storage.example");
    UseAccount(QByteArray(32, 'm'));
    Corvanti::Testing::waitFor(instance->client->SyncContactsFromStorageAsync());
    // The line gives the length of the key, 32, and not the key itself; the password too appears
    // just as present or absent. The log can thus be passed on without these secrets.
    const QString expected = QStringLiteral(" begin profile=Official api=%1 storage=https://storage.example deviceId=2 "
                                            "hasPassword=True masterKey=32 aep=False\r\n")
                                 .arg(instance->options->ApiBaseUrl);
    EXPECT_TRUE(Status().contains(expected)) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral(" storage sync finished\r\n")));
    EXPECT_EQ(storage->Reads.load(), 1);
    // The storage service answered, so the phone has nothing to add and is left alone.
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(ContactSync, WithoutAKeyTheUserIsToldWhereTheLogIsAndThePhoneIsAskedForTheKeys)
{
    // A missing key ends the sync before the read. It cannot be made up for locally, so the phone
    // is asked for KEYS and not for its contact list.
    UseAccount(std::nullopt);
    Corvanti::Testing::waitFor(instance->client->SyncContactsFromStorageAsync());
    const auto errors = OfKind<SidecarEvent::Error>(Events());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].Code, QStringLiteral("NOTIFICATION"));
    EXPECT_TRUE(errors[0].Message.startsWith(QStringLiteral("当前账号没有同步密钥(MasterKey)")));
    // The user is meant to open this file, so the message ends with the absolute path in the
    // platform's own separators.
    EXPECT_TRUE(errors[0].Message.endsWith(QStringLiteral("详情已写入：") +
                                           QDir::toNativeSeparators(QFileInfo(StatusPath()).absoluteFilePath())))
        << errors[0].Message.toStdString();
    EXPECT_EQ(Requests(), QList<int>{rovoziservice::SyncMessage_Request_Type_KEYS});
    EXPECT_EQ(phone->Puts, QStringList{SelfAci + QStringLiteral("/1")}); // never this device
    EXPECT_TRUE(Status().contains(QStringLiteral(" fail no-master-key aep=False\r\n")));
    EXPECT_TRUE(Status().contains(QStringLiteral(" requested KEYS sync from primary device\r\n")));
    EXPECT_EQ(storage->Reads.load(), 0);
}

TEST_F(ContactSync, WithoutAStorageAddressOnlyTheHintIsShown)
{
    // The key is there, so the missing address alone stops the sync. Asking the phone would not
    // help, as the address comes from the configuration; hence one hint and no request.
    instance->options->StorageUrl.reset();
    UseAccount(QByteArray(32, 'm'));
    Corvanti::Testing::waitFor(instance->client->SyncContactsFromStorageAsync());
    const QString hint = QStringLiteral("StorageUrl 未配置。请设置 $env:ROVOZI_SERVER_PROFILE='official' 后重启。");
    EXPECT_EQ(OfKind<SidecarEvent::Error>(Events()),
              (QList<SidecarEvent::Error>{{QStringLiteral("STORAGE_SYNC"), hint}}));
    EXPECT_TRUE(Status().contains(QStringLiteral(" fail ") + hint + QStringLiteral("\r\n")));
    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_EQ(storage->Reads.load(), 0);
}

TEST_F(ContactSync, TwoSyncsRunOneAfterTheOther)
{
    instance->options->StorageUrl = QStringLiteral("https://storage.example");
    UseAccount(QByteArray(32, 'm'));
    // Takes back the release that SetUp wrote; otherwise the first sync would finish before the
    // second could be seen waiting.
    storage->Release.tryRead(); // the first read now waits
    // Both are started before either is awaited, so the second meets a sync that is still running.
    auto first = instance->client->SyncContactsFromStorageAsync();
    auto second = instance->client->SyncContactsFromStorageAsync();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return storage->Reads.load() == 1; }));
    // Gives the second sync time to get going if nothing held it back. One begin line afterwards
    // means it waits before it writes even its first line.
    QThread::msleep(100);
    EXPECT_EQ(Status().count(QStringLiteral(" begin ")), 1);
    storage->Release.write(1);
    Corvanti::Testing::waitFor(std::move(first));
    Corvanti::Testing::waitFor(std::move(second));
    EXPECT_EQ(storage->Reads.load(), 2);
    const QString status = Status();
    // The second begins after the first has reached its group refresh, so a sync keeps its turn
    // beyond the storage read.
    EXPECT_LT(status.indexOf(QStringLiteral(" group refresh")), status.lastIndexOf(QStringLiteral(" begin ")))
        << status.toStdString();
}

TEST_F(ContactSync, AFailedReadAsksThePhoneForItsContactList)
{
    instance->options->StorageUrl = QStringLiteral("https://storage.example");
    UseAccount(QByteArray(32, 'm'));
    // The key and the address are both present, so the sync gets as far as the read and fails
    // there.
    storage->Refuse = true;
    Corvanti::Testing::waitFor(instance->client->SyncContactsFromStorageAsync());
    // The cause comes first and then the notice that the phone was asked, so the user learns why
    // the phone has to stay online.
    EXPECT_EQ(OfKind<SidecarEvent::Error>(Events()),
              (QList<SidecarEvent::Error>{
                  {QStringLiteral("STORAGE_SYNC"), QStringLiteral("通讯录同步失败：storage down")},
                  {QStringLiteral("NOTIFICATION"), QStringLiteral("已向手机请求旧版联系人同步，请保持手机在线")}}));
    // CONTACTS and not KEYS: the account has its key, and what is missing is the list itself.
    EXPECT_EQ(Requests(), QList<int>{rovoziservice::SyncMessage_Request_Type_CONTACTS});
    EXPECT_TRUE(Status().contains(QStringLiteral(" storage fail: storage down\r\n")));
    EXPECT_TRUE(Status().contains(QStringLiteral(" legacy contacts sync requested\r\n")));
}

TEST_F(ContactSync, WhenThePhoneCannotBeReachedEitherBothCausesAreNamed)
{
    instance->options->StorageUrl = QStringLiteral("https://storage.example");
    UseAccount(QByteArray(32, 'm'));
    storage->Refuse = true;
    // Both ways are now blocked: the storage read throws, and the fallback finds no device other
    // than this one.
    phone->OnlyThisDevice = true;
    Corvanti::Testing::waitFor(instance->client->SyncContactsFromStorageAsync());
    const auto errors = OfKind<SidecarEvent::Error>(Events());
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].Code, QStringLiteral("STORAGE_SYNC"));
    // The code differs from the NOTIFICATION of a fallback that worked, so the two outcomes can be
    // told apart without reading the text.
    EXPECT_EQ(errors[1].Code, QStringLiteral("SYNC_CONTACTS"));
    EXPECT_TRUE(errors[1].Message.startsWith(QStringLiteral("备用联系人同步也失败：") +
                                             Quelvan::Client::Sending::OwnDeviceNotices::NoOtherDevice))
        << errors[1].Message.toStdString();
    // The storage failure is repeated in the second message, because the fallback's own error
    // would hide what went wrong first.
    EXPECT_TRUE(errors[1].Message.endsWith(QStringLiteral("（主因：storage down）")));
    EXPECT_TRUE(Status().contains(QStringLiteral(" legacy fail: ")));
    // The fallback gave up before sending, so not even this device was written to.
    EXPECT_TRUE(phone->Puts.isEmpty());
}
