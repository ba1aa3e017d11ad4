// Contact profiles fetched from the local service stand-in (plain profile GET and an avatar on the
// default CDN), published by the test encrypted with the contact's key; and the own profile write
// through a scripted service and fake key derivations.

#include "client/client/profiles/ProfileSyncHandler.h"
#include "client/client/account/AccountPushes.h"
#include "client/client/account/OwnProfileOperations.h"
#include "client/net/crypto/ciphers/ProfileCipher.h"
#include "client/net/rest/RovoziApiException.h"
#include "tests/client/client/account/AccountFakes.h"
#include "tests/client/client/files/SendFixture.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using Quelvan::Client::Handlers::IProfileService;
using Quelvan::Client::Handlers::ProfileKeyFunctions;
using Quelvan::Client::Handlers::ProfileSyncHandler;
using Quelvan::Net::Http::RovoziApiException;
using Quelvan::Net::Http::RovoziProfileResponse;
using Quelvan::Protocol::Crypto::ProfileCipher;
using Quelvan::Storage::ContactRecord;
namespace Testing = Corvanti::Testing;
namespace Http = Quelvan::Net::Http;

namespace {

// 32 bytes, the length a profile key must have for a fetch to happen; the last refresh test shows
// a 16-byte key being passed over. Everything published for this contact is encrypted with it.
const QByteArray BobKey(32, 'b');
// Serves as service id, chat id and contact id at once, and gives the stored avatar its file name.
const QString Bob = QStringLiteral("b0b0b0b0-0000-4000-8000-0000000000b0");

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Runs the profile handler with a registered client against the local service. Publish sets what
// the service answers, Refresh makes the handler ask for it, and the results are read from the
// store and the events of the base fixture. Fetches counts requests on the service side, so a
// skipped refresh is seen as a missing request.
class ContactProfiles : public SendTesting::SendTest {
protected:
    // Declared before the client that talks to it, so it is still there when the client is
    // destroyed.
    Testing::RovoziServiceStandIn service;
    std::unique_ptr<EndToEnd::TestClient> a;
    // The handler reads the time through a function that returns this member, so time passes only
    // when a test adds to it.
    QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    std::unique_ptr<ProfileSyncHandler> profiles;

    void SetUp() override
    {
        SendTest::SetUp();
        service.start();
        a = std::make_unique<EndToEnd::TestClient>(temp.file(QStringLiteral("a")), service.origin() + u'/');
        Testing::waitFor(a->RegisterAsync(QStringLiteral("+15550000071"),
                                          [this] { return service.VerificationCode(u"+15550000071"_qs).value(); }));
        // The client belongs to the test client object. The empty deleter keeps this pointer from
        // freeing it a second time.
        std::shared_ptr<Http::RovoziRestClient> rest(&a->Rest(), [](Http::RovoziRestClient *) {});
        // Without the protocol library there is no key version: the plain profile is asked for.
        profiles = std::make_unique<ProfileSyncHandler>(
            Quelvan::Client::Handlers::ProfileServiceOf(rest), options->DataDirectory, store, state,
            ProfileKeyFunctions{[] { return false; },
                                [](QByteArrayView, const QString &) { return std::optional<QString>(); },
                                [](QByteArrayView, const QString &) { return std::optional<QByteArray>(); }},
            [this] { return now; });
    }
    // The handler goes first because it reaches the client through a pointer that does not own it
    // and uses the store of the base fixture. Closing the client comes next, the base fixture
    // last.
    void TearDown() override
    {
        profiles.reset();
        Testing::waitFor(a->CloseAsync());
        SendTest::TearDown();
    }
    // Replaces the contact's profile on the service. The name and texts are padded before
    // encryption, and the avatar file is encrypted with the same key and stored under the path the
    // profile names. Without an avatar the field is left out altogether.
    void Publish(const QString &name, const QString &about, const QString &emoji, bool withAvatar)
    {
        QJsonObject json{
            {"name", b64(ProfileCipher::Encrypt(BobKey, ProfileCipher::PadName(name)))},
            {"about", b64(ProfileCipher::EncryptUtf8Padded(BobKey, about, ProfileCipher::AboutPaddedLengths))},
            {"aboutEmoji",
             b64(ProfileCipher::EncryptUtf8Padded(BobKey, emoji, ProfileCipher::AboutEmojiPaddedLengths))}};
        if (withAvatar) {
            json.insert("avatar", QStringLiteral("profiles/bob-avatar"));
            service.PutCdnFile(QStringLiteral("profiles/bob-avatar"), ProfileCipher::Encrypt(BobKey, "JPEG bytes"));
        }
        service.PublishProfile(Bob, QJsonDocument(json).toJson(QJsonDocument::Compact));
    }
    // Matches by prefix, so a longer path with a version after the id would count too. The avatar
    // download has another path and does not.
    int Fetches() const
    {
        int n = 0;
        for (const auto &request : service.Requests())
            n += request.Target.startsWith("/v1/profile/" + Bob.toLatin1()) ? 1 : 0;
        return n;
    }
    // Waits for the refresh to finish, so the store can be checked right after. With force the
    // ten-minute wait is passed over.
    void Refresh(bool force = false) { Testing::waitFor(profiles->RefreshAsync(Bob, BobKey, {}, force)); }
};

} // namespace

TEST_F(ContactProfiles, AFetchedProfileIsStoredWithItsAvatarAndRetitlesTheChat)
{
    Quelvan::Core::Models::Conversation chat;
    chat.Id = Bob;
    chat.ServiceId = Bob;
    // Deliberately not the published name, so that the new title can only come from the profile.
    chat.Title = QStringLiteral("Bob?");
    Testing::waitFor(store->UpsertConversationAsync(chat));
    Publish(QStringLiteral("Bob Stone"), QStringLiteral("builder"), QStringLiteral("🔨"), true);
    Refresh();

    const auto contact = Testing::waitFor(store->GetContactAsync(Bob));
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->ProfileName, QStringLiteral("Bob Stone"));
    EXPECT_EQ(contact->About, QStringLiteral("builder"));
    EXPECT_EQ(contact->AboutEmoji, QStringLiteral("🔨"));
    EXPECT_EQ(contact->ProfileKey, BobKey);
    ASSERT_TRUE(contact->AvatarPath);
    // The local file is named after the contact and not after the path on the CDN, which is
    // profiles/bob-avatar.
    EXPECT_TRUE(contact->AvatarPath->endsWith(QStringLiteral("avatars/b0b0b0b0-0000-4000-8000-0000000000b0.jpg")));
    QFile avatar(*contact->AvatarPath);
    ASSERT_TRUE(avatar.open(QIODevice::ReadOnly));
    // The CDN holds the encrypted bytes, so equality here shows that the file was decrypted before
    // it was stored.
    EXPECT_EQ(avatar.readAll(), QByteArray("JPEG bytes"));
    const auto retitled = Testing::waitFor(store->GetConversationAsync(Bob));
    EXPECT_EQ(retitled->Title, QStringLiteral("Bob Stone"));
    // Other events may have been raised as well, so the whole list is searched instead of
    // expecting the update at a fixed place.
    bool announced = false;
    for (const auto &event : Events())
        announced |= event.As<Quelvan::Core::Models::SidecarEvent::ConversationUpdated>() != nullptr;
    EXPECT_TRUE(announced);

    // A field that does not decrypt keeps what was stored; an emoji of nothing is stored as empty.
    service.PublishProfile(
        Bob, QJsonDocument(QJsonObject{{"name", QStringLiteral("not base64!")},
                                       {"aboutEmoji", b64(ProfileCipher::EncryptUtf8Padded(
                                                          BobKey, QString(), ProfileCipher::AboutEmojiPaddedLengths))}})
                 .toJson(QJsonDocument::Compact));
    // The clock has not moved since the first refresh, so without force this one would be skipped
    // and the unchanged name would prove nothing.
    Refresh(true);
    const auto again = Testing::waitFor(store->GetContactAsync(Bob));
    // Three cases in one profile: the unreadable name keeps its old value, the emoji that decrypts
    // to nothing replaces the old one, and the description, absent from this answer, stays.
    EXPECT_EQ(again->ProfileName, QStringLiteral("Bob Stone"));
    EXPECT_EQ(again->AboutEmoji, QString());
    EXPECT_EQ(again->About, QStringLiteral("builder"));
}

TEST_F(ContactProfiles, RefreshesOfOneContactWaitTenMinutesUnlessForced)
{
    // An unknown profile (404) is no failure, and it starts the wait as well.
    Refresh();
    EXPECT_EQ(Fetches(), 1);
    Publish(QStringLiteral("Bob"), QString(), QString(), false);
    // One second short of ten minutes after the 404, so the profile published meanwhile is not
    // seen yet.
    now = now.addSecs(599);
    Refresh();
    EXPECT_EQ(Fetches(), 1);
    // No contact is stored either, neither from the 404 nor from the skipped refresh.
    EXPECT_FALSE(Testing::waitFor(store->GetContactAsync(Bob)));
    // A forced fetch starts the wait anew. The next plain refresh comes 599 seconds after it but
    // 1198 after the first fetch, and it is still skipped; two more seconds make 601 and it goes
    // through.
    Refresh(true);
    EXPECT_EQ(Fetches(), 2);
    now = now.addSecs(599);
    Refresh();
    EXPECT_EQ(Fetches(), 2);
    now = now.addSecs(2);
    Refresh();
    EXPECT_EQ(Fetches(), 3);

    // No 32-byte key, a phone number or a group: never fetched.
    Testing::waitFor(
        profiles->RefreshAsync(QStringLiteral("c0c0c0c0-0000-4000-8000-0000000000c0"), QByteArray(16, 'x'), {}, true));
    // Force is set in these calls, so it is the key or the id that stops them and not the wait.
    Testing::waitFor(profiles->RefreshAsync(QStringLiteral("+15550000099"), BobKey, {}, true));
    // Counts profile requests for any id, since Fetches would miss one made for the other two
    // contacts. The three are the ones counted above.
    int all = 0;
    for (const auto &request : service.Requests())
        all += request.Target.startsWith("/v1/profile/") ? 1 : 0;
    EXPECT_EQ(all, 3);
}

namespace {

// The service of the own profile: a current profile, and PUT answers in order.
class ScriptedProfiles final : public IProfileService {
public:
    // Empty stands for an account without a profile on the service. The same answer is given
    // whatever id and version are asked for.
    std::optional<RovoziProfileResponse> Current;
    QList<qint32> PutStatuses; // 0: success
    QList<Http::SetProfileRequest> Puts;
    int Uploads = 0;

    QCoro::Task<std::optional<RovoziProfileResponse>> GetProfileAsync(QString, QString, std::stop_token) override
    {
        std::optional<RovoziProfileResponse> out = Current;
        co_return out;
    }
    // The avatar bytes do not matter for the write, so a download gives an empty array.
    QCoro::Task<QByteArray> DownloadCdnPathAsync(QString, qint32, std::stop_token) override { co_return QByteArray(); }
    QCoro::Task<std::optional<Http::ProfileAvatarUploadAttributes>> PutVersionedProfileAsync(Http::SetProfileRequest r,
                                                                                             std::stop_token) override
    {
        // Recorded before the status is looked at, so refused writes show up in the list too.
        Puts << r;
        // Each write uses up one status; when the list is empty, writes succeed.
        const qint32 status = PutStatuses.isEmpty() ? 0 : PutStatuses.takeFirst();
        if (status != 0)
            throw RovoziApiException(status, QStringLiteral("refused"));
        std::optional<Http::ProfileAvatarUploadAttributes> form;
        // An upload form is given only for a new avatar. One that is kept or removed gets none, so
        // no upload should follow.
        if (r.Avatar && !r.SameAvatar)
            form = Http::ProfileAvatarUploadAttributes{};
        co_return form;
    }
    QCoro::Task<void> UploadProfileAvatarAsync(Http::ProfileAvatarUploadAttributes, QByteArray,
                                               std::stop_token) override
    {
        // Only the number of uploads is kept; the bytes are dropped.
        ++Uploads;
        co_return;
    }
};

// Here the handler talks to the scripted service, and the key functions return fixed values, so
// the fields of each write can be compared exactly. The native flag switches the key functions off
// within a test.
class OwnProfileWrite : public SendTesting::SendTest {
protected:
    std::shared_ptr<ScriptedProfiles> service = std::make_shared<ScriptedProfiles>();
    bool native = true;
    std::unique_ptr<ProfileSyncHandler> profiles;
    // Has to equal the own profile key in the state of the base fixture, because the tests use it
    // to decrypt what the handler sent.
    const QByteArray key = QByteArray(32, 'k');

    void SetUp() override
    {
        SendTest::SetUp();
        // The version is 64 letters a and the commitment 97 bytes of c whatever the input, which
        // makes them easy to find again in the request.
        profiles = std::make_unique<ProfileSyncHandler>(
            service, options->DataDirectory, store, state,
            ProfileKeyFunctions{
                [this] { return native; },
                [](QByteArrayView, const QString &) { return std::optional<QString>(QString(64, 'a')); },
                [](QByteArrayView, const QString &) { return std::optional<QByteArray>(QByteArray(97, 'c')); }});
    }
    // Runs a write with the given avatar and returns the message of its refusal. A write that
    // succeeds gives an empty text, which then fails the comparison with the expected message.
    QString Failure(std::optional<QString> avatar)
    {
        try {
            Testing::waitFor(
                profiles->UpdateOwnAsync(QStringLiteral("Ann"), QString(), avatar, false, std::nullopt, std::nullopt));
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return {};
    }
    // Creates a file of the wanted size through resize, without building the content in memory.
    // The size is part of the name, so files of different sizes do not replace each other.
    QString File(qint64 size)
    {
        const QString path = temp.file(QStringLiteral("avatar-%1.png").arg(size));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(size);
        return path;
    }
};

} // namespace

TEST_F(OwnProfileWrite, TheNameIsPaddedAndTheAvatarKeptWhenNotTouched)
{
    service->Current = RovoziProfileResponse{};
    // With an avatar already on the service and neither a new file nor a removal asked for, the
    // write has to say that the avatar stays.
    service->Current->Avatar = QStringLiteral("profiles/own");
    // A value the handler does not interpret; the write must send it back unchanged.
    service->Current->PaymentAddress = QStringLiteral("opaque");
    const auto own = Testing::waitFor(profiles->UpdateOwnAsync(QStringLiteral("  Ann Lee "), QStringLiteral(" hi "),
                                                               std::nullopt, false, std::nullopt, std::nullopt));
    ASSERT_EQ(service->Puts.size(), 1);
    const Http::SetProfileRequest &put = service->Puts[0];
    // The space between the two names becomes a zero byte. The length of 7 is given because the
    // text would otherwise end at that zero, after "Ann". Another 46 zeros fill it up to 53 bytes.
    QByteArray padded("Ann\0Lee", 7);
    padded.append(QByteArray(53 - 7, '\0'));
    EXPECT_EQ(ProfileCipher::Decrypt(key, QByteArray::fromBase64(put.Name->toLatin1())), padded);
    // Both flags are needed: one says that there is an avatar, the other that it is the one
    // already there.
    EXPECT_TRUE(put.SameAvatar);
    EXPECT_TRUE(put.Avatar);
    EXPECT_EQ(put.PaymentAddress, QStringLiteral("opaque"));
    EXPECT_EQ(put.Version, QString(64, 'a'));
    EXPECT_EQ(QByteArray::fromBase64(put.Commitment->toLatin1()), QByteArray(97, 'c'));
    EXPECT_EQ(own.Name, QStringLiteral("Ann Lee"));
    EXPECT_EQ(own.About, QStringLiteral("hi"));
    // The own profile is stored as a contact too, under the account's own id.
    EXPECT_EQ(Testing::waitFor(store->GetContactAsync(SendTesting::Self))->ProfileName, QStringLiteral("Ann Lee"));
}

TEST_F(OwnProfileWrite, RefusalsComeBeforeAnyRequest)
{
    // One byte over the limit. The file of exactly the limit further down is accepted, which fixes
    // the edge from both sides.
    EXPECT_EQ(Failure(File(ProfileSyncHandler::MaxAvatarBytes + 1)), QStringLiteral("头像不能超过 5 MB"));
    EXPECT_EQ(Failure(File(0)), QStringLiteral("头像文件是空的"));
    EXPECT_EQ(Failure(temp.file(QStringLiteral("none.png"))), QStringLiteral("找不到头像文件"));
    native = false;
    // No avatar is passed here, so the missing key functions are the only reason left to refuse.
    EXPECT_EQ(Failure(std::nullopt), ProfileSyncHandler::NativeRequired);
    // Holds for all four refusals above: each was decided locally.
    EXPECT_TRUE(service->Puts.isEmpty());

    native = true;
    const QString exact = File(ProfileSyncHandler::MaxAvatarBytes);
    const auto own = Testing::waitFor(
        profiles->UpdateOwnAsync(QStringLiteral("Ann"), QString(), exact, false, std::nullopt, std::nullopt));
    EXPECT_EQ(service->Uploads, 1);
    ASSERT_TRUE(own.AvatarPath);
    // The handler keeps a local copy of the whole file, and the copy has the ending of the chosen
    // file.
    EXPECT_EQ(QFileInfo(*own.AvatarPath).size(), ProfileSyncHandler::MaxAvatarBytes);
    EXPECT_TRUE(own.AvatarPath->endsWith(QStringLiteral(".png")));

    // Removing it clears the stored path as well.
    const auto removed = Testing::waitFor(
        profiles->UpdateOwnAsync(QStringLiteral("Ann"), QString(), std::nullopt, true, std::nullopt, std::nullopt));
    EXPECT_FALSE(removed.AvatarPath);
    EXPECT_FALSE(service->Puts.last().Avatar);
    // The stored path may be unset or empty after the removal; both read as an empty text here.
    EXPECT_EQ(Testing::waitFor(store->GetContactAsync(SendTesting::Self))->AvatarPath.value_or(QString()), QString());

    // The status is used by the next write only, and the refusal must come back as the handler's
    // own text instead of the "refused" of the service.
    service->PutStatuses = {412};
    EXPECT_EQ(Failure(std::nullopt), ProfileSyncHandler::ProfileV2Only);
}

TEST_F(OwnProfileWrite, AnUnlistedNumberIsNeverShared)
{
    auto target = std::make_shared<AccountTesting::PushTarget>();
    auto credentials = std::make_shared<AccountTesting::RecordingCredentials>();
    Quelvan::Client::Account::AccountPushes pushes({}, [&] { return target; });
    Quelvan::Client::Account::OwnProfileOperations own(options, state, credentials, *profiles, pushes, {}, {});
    // Asks for the number to be shared but not to be found by it. The second choice overrides the
    // first, so both come back as false.
    const auto result = Testing::waitFor(
        own.UpdateOwnProfileAsync(QStringLiteral("Ann"), QString(), std::nullopt, false, true, false, std::nullopt));
    EXPECT_FALSE(result.SharePhoneNumber);
    EXPECT_FALSE(result.DiscoverableByPhoneNumber);
    ASSERT_FALSE(service->Puts.isEmpty());
    // The flag travels encrypted with the profile key. Comparing with an optional holding false
    // tells a decrypted false from a value that could not be decrypted.
    EXPECT_EQ(ProfileCipher::TryDecryptBoolean(
                  key, QByteArray::fromBase64(service->Puts.last().PhoneNumberSharing->toLatin1())),
              std::optional<bool>(false));
    // The account record is told the same as the profile: neither shared nor discoverable.
    EXPECT_EQ(target->Pushes, QStringList{QStringLiteral("phoneNumberPrivacy=0,0")});
    // The profile is cached in the credentials.
    ASSERT_FALSE(credentials->Saved.isEmpty());
    EXPECT_EQ(credentials->Saved.last().ProfileName, QStringLiteral("Ann"));
    EXPECT_FALSE(credentials->Saved.last().DiscoverableByPhoneNumber);
}
