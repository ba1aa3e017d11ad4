// The settings record over the client state, the options and the account, with the credentials
// file and the storage pushes recorded; the order of the pushes also against the storage service
// of the local stand-in on an Official profile.

#include "client/client/account/AccountSettings.h"
#include "client/client/account/AccountPushes.h"
#include "client/client/lifecycle/UiPrefsFile.h"
#include "client/core/messages/PreferredReactions.h"
#include "tests/client/client/account/AccountFakes.h"
#include "tests/client/client/files/SendFixture.h"
#include "tests/client/client/storage/StorageTestSupport.h"

#include <QFile>

using namespace AccountTesting;
using Quelvan::Client::Account::AccountPushes;
using Quelvan::Client::Account::AccountSettings;
using Quelvan::Core::Models::AccountCredentials;
using Quelvan::Core::Models::ClientSettings;
namespace Testing = Corvanti::Testing;

namespace {

// Builds a settings object over a client state, options and an account that live in memory, with
// fakes that record what reaches the credentials file and the account record. Tests change
// settings through Update and then check which of those places moved: the state, the options, the
// saved credentials, the pushes or the notice count. Only the interface preferences go to a real
// file in the temporary directory, where Prefs reads them back.
class Settings : public Testing::TempDataDirTest {
protected:
    std::shared_ptr<Quelvan::Core::RovoziServerOptions> options =
        std::make_shared<Quelvan::Core::RovoziServerOptions>();
    Quelvan::Client::Handlers::ClientState state;
    std::shared_ptr<RecordingCredentials> credentials = std::make_shared<RecordingCredentials>();
    std::shared_ptr<PushTarget> target = std::make_shared<PushTarget>();
    int notices = 0; // manifest notices to the own devices
    // Declared before the settings object that is built from it, so that it is also destroyed
    // after it.
    std::unique_ptr<AccountPushes> pushes;
    std::unique_ptr<AccountSettings> settings;
    QString prefsPath;

    void SetUp() override
    {
        // The profile is applied first, so that nothing it sets can overwrite the directory and
        // address given below.
        options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
        options->DataDirectory = temp.file(QStringLiteral("data"));
        options->ApiBaseUrl = QStringLiteral("https://chat.example/");
        prefsPath = Quelvan::Client::UiPrefsFile::PathIn(options->DataDirectory);
        auto account = std::make_shared<AccountCredentials>();
        account->Aci = SendTesting::Self;
        account->DeviceId = 1;
        account->DeviceName = QStringLiteral("desk");
        state.SetAccount(account);
        // Announcing only raises the counter, so a test can tell how many pushes led to a notice.
        pushes = std::make_unique<AccountPushes>(
            [this](std::stop_token) -> QCoro::Task<void> {
                ++notices;
                co_return;
            },
            [this] { return target; });
        settings = std::make_unique<AccountSettings>(
            options, state, credentials, *pushes, [this] { Quelvan::Client::UiPrefsFile::Save(prefsPath, state); },
            [] { return false; });
    }
    // Reads the whole record, changes the copy and hands all of it back, as a settings page would.
    // Fields the change leaves alone carry their present values, so only the touched ones can
    // count as changed.
    void Update(const std::function<void(ClientSettings &)> &change)
    {
        ClientSettings s = settings->GetSettings();
        change(s);
        Testing::waitFor(settings->UpdateSettingsAsync(s));
    }
    // A missing or unreadable file gives empty bytes, so a check that a text is absent also holds
    // before the first save.
    QByteArray Prefs()
    {
        QFile file(prefsPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(Settings, ZoomIsClampedAndInterfacePreferencesTouchNeitherAccountNorStorage)
{
    // One below the lowest zoom and, further down, one above the highest: 74 becomes 75 and 201
    // becomes 200. The state and the record read back must both show the limited value.
    Update([](ClientSettings &s) { s.ZoomPercent = 74; });
    EXPECT_EQ(state.ZoomPercent.load(), 75);
    EXPECT_EQ(settings->GetSettings().ZoomPercent, 75);
    Update([](ClientSettings &s) { s.ZoomPercent = 201; });
    EXPECT_EQ(settings->GetSettings().ZoomPercent, 200);

    // Read after the zoom changes, so that the dark theme entry can only come from the update that
    // follows.
    const QByteArray before = Prefs();
    EXPECT_FALSE(before.contains("\"IsDarkTheme\":true"));
    Update([](ClientSettings &s) { s.IsDarkTheme = true; });
    EXPECT_TRUE(Prefs().contains("\"IsDarkTheme\":true"));
    // Nothing was cleared since the start, so these three checks cover the zoom changes as well as
    // the theme.
    EXPECT_TRUE(credentials->Saved.isEmpty());
    EXPECT_TRUE(target->Pushes.isEmpty());
    EXPECT_EQ(notices, 0);

    // The device name is the account's while there is one; a new one changes the options only.
    Update([](ClientSettings &s) { s.DeviceName = QStringLiteral("laptop"); });
    EXPECT_EQ(options->DeviceName, QStringLiteral("laptop"));
    EXPECT_EQ(settings->GetSettings().DeviceName, QStringLiteral("desk"));
}

TEST_F(Settings, TheOfficialServiceKeepsItsAddressAndCheckedTls)
{
    // Official goes first because the self-hosted round leaves insecure TLS switched on and the
    // address changed; the official round has to start from a flag that is still off.
    for (const auto profile :
         {Quelvan::Core::RovoziServerProfile::Official, Quelvan::Core::RovoziServerProfile::SelfHosted}) {
        // Only the profile field is set. ApplyProfile could bring other values along, and the
        // address compared below would then not be the one from SetUp.
        options->Profile = profile;
        const QString before = options->ApiBaseUrl;
        Update([](ClientSettings &s) {
            s.AllowInsecureTls = true;
            s.ApiBaseUrl = QStringLiteral("http://elsewhere.example/");
        });
        const bool official = profile == Quelvan::Core::RovoziServerProfile::Official;
        EXPECT_EQ(options->AllowInsecureTls, !official);
        EXPECT_EQ(options->ApiBaseUrl, official ? before : QStringLiteral("http://elsewhere.example/"));
    }
}

TEST_F(Settings, AccountPreferencesAreSavedThenPushedAndAnnounced)
{
    // Two account preferences in one update: the saved copy holds the timer as 0, while the push
    // target still receives the -10 that was passed in.
    Update([](ClientSettings &s) {
        s.UniversalExpireTimerSeconds = -10;
        s.ReadReceiptsEnabled = false;
    });
    // Both changes share a single save of the credentials.
    ASSERT_EQ(credentials->Saved.size(), 1);
    EXPECT_EQ(credentials->Saved[0].UniversalExpireTimerSeconds, 0);
    EXPECT_FALSE(credentials->Saved[0].ReadReceipts);
    // Read receipts come first although the timer was assigned first above, so the order belongs
    // to the settings code and not to the caller.
    EXPECT_EQ(target->Pushes,
              (QStringList{QStringLiteral("readReceipts=false"), QStringLiteral("universalExpireTimer=-10")}));
    // Each write is announced to the own devices.
    EXPECT_EQ(notices, 2);

    // Story receipts that already follow read receipts, and reactions that normalise to the stored
    // ones, change nothing.
    target->Pushes.clear();
    // Read receipts were switched off by the first update and story receipts have no value of
    // their own yet, so false is already what they amount to. The emoji is the first default one
    // with two line breaks added, which normalising removes.
    Update([](ClientSettings &s) {
        s.StoryViewReceiptsEnabled = false;
        s.PreferredReactionEmoji = Quelvan::Core::Util::PreferredReactions::Decode({}).first() + QStringLiteral("\n\n");
    });
    EXPECT_TRUE(target->Pushes.isEmpty());
    EXPECT_EQ(credentials->Saved.size(), 1);
    Update([](ClientSettings &s) { s.StoryViewReceiptsEnabled = true; });
    EXPECT_EQ(target->Pushes, QStringList{QStringLiteral("storyViewReceipts=true")});
    // Once it differs from read receipts the choice is stored as an explicit value, no longer an
    // unset one that follows them.
    EXPECT_EQ(state.Account()->StoryViewReceiptsEnabled, std::optional<bool>(true));

    // A push that fails leaves the local change.
    target->Pushes.clear();
    // Makes the target report that nothing was written. The account must still change locally, and
    // no notice may go out, since notices follow successful writes only.
    target->Wrote = false;
    const int noticesBefore = notices;
    Update([](ClientSettings &s) { s.LinkPreviewsEnabled = false; });
    EXPECT_FALSE(state.Account()->LinkPreviews);
    EXPECT_EQ(notices, noticesBefore);
}

namespace {

// Adds nothing to the storage fixture; it gives the test below a suite name of its own.
class OfficialSettings : public StorageTesting::StorageSyncTest {};

} // namespace

TEST_F(OfficialSettings, PushesRunReadReceiptsFirstAndPreferredReactionsLast)
{
    // The storage starts with one account record, the one the pushes change and the read at the
    // end returns.
    seed({{QByteArray::fromHex("0a0b0c0d0e0f00010203040506070809"), StorageTesting::Type::ACCOUNT,
           StorageTesting::accountRecord()}});
    auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
    options->ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
    auto target = std::make_shared<PushTarget>();
    target->Real = &handler();
    AccountPushes pushes({}, [&] { return target; });
    // Off here, so that turning them on changes the record.
    state.UpdateAccount([](AccountCredentials &account) {
        account.ReadReceipts = false;
        account.TypingIndicators = false;
        account.LinkPreviews = false;
    });
    auto credentials = std::make_shared<RecordingCredentials>();
    AccountSettings settings(
        options, state, credentials, pushes, [] {}, [] { return false; });
    ClientSettings s = settings.GetSettings();
    s.ReadReceiptsEnabled = true;
    s.TypingIndicatorsEnabled = true;
    s.LinkPreviewsEnabled = true;
    s.UniversalExpireTimerSeconds = 3600;
    s.KeepMutedChatsArchived = true;
    s.SealedSenderIndicatorsEnabled = true;
    s.StoriesDisabled = true;
    s.StoryViewReceiptsEnabled = true;
    s.PreferredReactionEmoji = QStringLiteral("😀");
    // All the changes go in one call; with one call per field the log would show the order of the
    // test instead.
    Testing::waitFor(settings.UpdateSettingsAsync(s));

    QStringList fields;
    // A log line is split at its spaces. Parts 0 to 2 are "write account ok", and part 4 has the
    // form name=value, of which the name before the equals sign is kept.
    for (const QString &line : logLines()) {
        // Stops at the first line that is anything but a successful account write, so the list
        // below cannot be built from refused or unrelated requests.
        ASSERT_TRUE(line.startsWith(QStringLiteral("write account ok"))) << line.toStdString();
        fields << line.section(QLatin1Char(' '), 4, 4).section(QLatin1Char('='), 0, 0);
    }
    EXPECT_EQ(fields, (QStringList{"readReceipts", "typingIndicators", "linkPreviews", "universalExpireTimer",
                                   "keepMutedChatsArchived", "sealedSenderIndicators", "storiesDisabled",
                                   "storyViewReceiptsEnabled", "preferredReactionEmoji"}));
    const auto record = Testing::waitFor(handler().TryReadAccountRecordAsync(masterKey));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->universalexpiretimer(), 3600u);
    // One emoji was set but six are stored: the list is filled up, with the chosen emoji in front.
    ASSERT_EQ(record->preferredreactionemoji_size(), 6);
    EXPECT_EQ(record->preferredreactionemoji(0), "😀");
    // Nine pushes, yet the credentials were saved once.
    EXPECT_EQ(credentials->Saved.size(), 1);
}
