// The setting pushes of the storage account record.

#include "tests/client/client/storage/StorageTestSupport.h"

using namespace StorageTesting;

namespace {

const QByteArray accountRaw = QByteArray::fromHex("0a0b0c0d0e0f00010203040506070809");

class AccountPush : public StorageSyncTest {
protected:
    pb::AccountRecord stored()
    {
        const auto record = Testing::waitFor(handler().TryReadAccountRecordAsync(masterKey));
        EXPECT_TRUE(record);
        return record ? *record : pb::AccountRecord();
    }
};

} // namespace

TEST_F(AccountPush, EachSettingWritesItsFieldOnceAndLogsItsDetail)
{
    seed({{accountRaw, Type::ACCOUNT, accountRecord([](pb::AccountRecord &a) {
               a.set_universalexpiretimer(30);
               a.set_storyviewreceiptsenabled(pb::ENABLED);
               a.set_phonenumbersharingmode(pb::AccountRecord::EVERYBODY);
           })}});
    StorageSyncHandler &h = handler();
    struct Case {
        const char *what;
        std::function<QCoro::Task<bool>()> push;
        QString detail;
        std::function<bool(const pb::AccountRecord &)> holds;
    };
    const QList<Case> cases = {
        {"timer clamped", [&] { return h.TryPushUniversalExpireTimerAsync(-5); }, u"universalExpireTimer=-5"_qs,
         [](const pb::AccountRecord &r) { return r.universalexpiretimer() == 0; }},
        {"story receipts off", [&] { return h.TryPushStoryViewReceiptsAsync(false); },
         u"storyViewReceiptsEnabled=False"_qs,
         [](const pb::AccountRecord &r) { return r.storyviewreceiptsenabled() == pb::DISABLED; }},
        {"typing", [&] { return h.TryPushTypingIndicatorsAsync(true); }, u"typingIndicators=True"_qs,
         [](const pb::AccountRecord &r) { return r.typingindicators(); }},
        {"onboarding story", [&] { return h.TryPushHasViewedOnboardingStoryAsync(true); },
         u"hasViewedOnboardingStory=True"_qs, [](const pb::AccountRecord &r) { return r.hasviewedonboardingstory(); }},
        {"stories privacy", [&] { return h.TryPushHasSetMyStoriesPrivacyAsync(true); },
         u"hasSetMyStoriesPrivacy=True"_qs, [](const pb::AccountRecord &r) { return r.hassetmystoriesprivacy(); }},
        {"number hidden", [&] { return h.TryPushPhoneNumberPrivacyAsync(false, false); },
         u"mode=Nobody unlisted=True"_qs,
         [](const pb::AccountRecord &r) {
             return r.phonenumbersharingmode() == pb::AccountRecord::NOBODY && r.unlistedphonenumber();
         }},
    };
    quint64 version = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype linesBefore = logLines().size();
        ASSERT_TRUE(Testing::waitFor(c.push()));
        ++version;
        EXPECT_EQ(logLines().value(linesBefore), u"write account ok version=%1 "_qs.arg(version) + c.detail);
        EXPECT_TRUE(c.holds(stored()));
        EXPECT_EQ(stored().givenname(), "Ann");

        // The same value again: no write, no line.
        EXPECT_FALSE(Testing::waitFor(c.push()));
        EXPECT_EQ(logLines().size(), linesBefore + 1);
        EXPECT_EQ(manifest().version(), version);
    }
}

TEST_F(AccountPush, AUsernameCarriesTheAccountsLinkAndNoneRemovesBoth)
{
    pb::AccountRecord_UsernameLink oldLink;
    oldLink.set_entropy(std::string(32, 'o'));
    oldLink.set_serverid(std::string(16, 's'));
    oldLink.set_color(pb::AccountRecord_UsernameLink_Color(5));
    seed({{accountRaw, Type::ACCOUNT, accountRecord([&](pb::AccountRecord &a) {
               a.set_username("ann.01");
               *a.mutable_usernamelink() = oldLink;
           })}});
    StorageSyncHandler &h = handler();

    // Without link entropy in the account only the name changes; the other device's link stays.
    ASSERT_TRUE(Testing::waitFor(h.TryPushUsernameAsync(u"  ann.02 "_qs)));
    EXPECT_EQ(stored().username(), "ann.02");
    EXPECT_EQ(stored().usernamelink().SerializeAsString(), oldLink.SerializeAsString());
    EXPECT_EQ(logLines().last(), u"write account ok version=2 username=  ann.02 "_qs);

    const QByteArray entropy(32, 'e');
    state.UpdateAccount([&](auto &account) {
        account.UsernameLinkEntropy = entropy;
        account.UsernameLinkHandle = u" 00112233-4455-6677-8899-aabbccddeeff "_qs;
    });
    ASSERT_TRUE(Testing::waitFor(h.TryPushUsernameAsync(u"ann.02"_qs)));
    EXPECT_EQ(bytesOf(stored().usernamelink().entropy()), entropy);
    EXPECT_EQ(bytesOf(stored().usernamelink().serverid()), QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(int(stored().usernamelink().color()), 0);
    EXPECT_FALSE(Testing::waitFor(h.TryPushUsernameAsync(u"ann.02"_qs)));

    ASSERT_TRUE(Testing::waitFor(h.TryPushUsernameAsync(std::nullopt)));
    EXPECT_EQ(stored().username(), "");
    EXPECT_FALSE(stored().has_usernamelink());
    EXPECT_EQ(logLines().last(), u"write account ok version=4 username="_qs);
    EXPECT_FALSE(Testing::waitFor(h.TryPushUsernameAsync(u"  "_qs)));
}

TEST_F(AccountPush, AnUndecryptableAccountItemIsPassedOverAndNoRecordIsSkipped)
{
    const QByteArray brokenRaw = QByteArray::fromHex("ffffffffffffffffffffffffffffffff");
    seed({{brokenRaw, Type::ACCOUNT, QByteArray("\xff\xff\xff", 3)}, {accountRaw, Type::ACCOUNT, accountRecord()}});
    ASSERT_TRUE(Testing::waitFor(handler().TryPushReadReceiptsAsync(true)));
    EXPECT_TRUE(stored().readreceipts());

    // A manifest without an account record.
    seed({{brokenRaw, Type::ACCOUNT, QByteArray("\xff\xff\xff", 3)}}, 3);
    EXPECT_FALSE(Testing::waitFor(handler().TryPushLinkPreviewsAsync(true)));
    EXPECT_EQ(logLines().last(), u"write account skip: no AccountRecord (linkPreviews=True)"_qs);
    EXPECT_EQ(manifest().version(), 3u);
}

TEST(UsernameLinkServerId, IsTheBigEndianUuidOfTheHandle)
{
    QByteArray id("stale");
    EXPECT_TRUE(StorageSyncHandler::TryUsernameLinkServerId(u"00112233-4455-6677-8899-AABBCCDDEEFF"_qs, id));
    EXPECT_EQ(id, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    for (const QString &bad : {u""_qs, u"  "_qs, u"not-a-uuid"_qs}) {
        EXPECT_FALSE(StorageSyncHandler::TryUsernameLinkServerId(bad, id)) << bad.toStdString();
        EXPECT_TRUE(id.isEmpty());
    }
}

TEST_F(AccountPush, TheLoadedSettingsFollowTheRecordAndReactionsAreNormalised)
{
    seed({{accountRaw, Type::ACCOUNT, accountRecord([](pb::AccountRecord &a) {
               a.set_phonenumbersharingmode(pb::AccountRecord::EVERYBODY);
               a.set_unlistedphonenumber(true);
               a.set_universalexpiretimer(3600);
               a.set_username(" ann.07 ");
           })}});
    const auto prefs = Testing::waitFor(handler().TryLoadNumberPrivacyAsync());
    ASSERT_TRUE(prefs);
    EXPECT_TRUE(prefs->SharePhoneNumber);
    EXPECT_FALSE(prefs->Discoverable);
    EXPECT_EQ(prefs->UniversalExpireTimerSeconds, 3600);
    EXPECT_EQ(prefs->Username, u"ann.07"_qs);
    EXPECT_EQ(prefs->PreferredReactionEmoji, std::nullopt);
    EXPECT_EQ(prefs->StoryViewReceiptsEnabled, std::nullopt);

    ASSERT_TRUE(Testing::waitFor(handler().TryPushPreferredReactionEmojiAsync({u"👍"_qs})));
    EXPECT_EQ(stored().preferredreactionemoji_size(), 6);
    EXPECT_FALSE(Testing::waitFor(handler().TryPushPreferredReactionEmojiAsync({u" 👍 "_qs, u""_qs})));
    ASSERT_TRUE(Testing::waitFor(handler().TryPushStoryViewReceiptsAsync(false)));
    const auto after = Testing::waitFor(handler().TryLoadNumberPrivacyAsync());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->StoryViewReceiptsEnabled, std::optional<bool>(false));
    ASSERT_TRUE(after->PreferredReactionEmoji);
    EXPECT_EQ(after->PreferredReactionEmoji->first(), u"👍"_qs);
    EXPECT_EQ(logLines().first(), u"write account ok version=2 preferredReactionEmoji"_qs);
}

TEST_F(AccountPush, InboundPinsAndNoteToSelfReachTheLocalConversations)
{
    const QString self = a->Credentials().Aci;
    QList<Quelvan::Core::Models::Conversation> conversations;
    for (const QString &id :
         {self, u"aaaaaaaa-0000-4000-8000-000000000001"_qs, u"aaaaaaaa-0000-4000-8000-000000000002"_qs}) {
        Quelvan::Core::Models::Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.Title = id;
        Testing::waitFor(store->UpsertConversationAsync(c));
        conversations.append(c);
    }
    auto record = std::make_shared<pb::AccountRecord>();
    *record->add_pinnedconversations() = StorageSyncHandler::ToPinned(conversations[2]);
    // A pin without a local conversation is passed over.
    *record->add_pinnedconversations() = StorageSyncHandler::ToPinned([] {
        Quelvan::Core::Models::Conversation c;
        c.Id = u"bbbbbbbb-0000-4000-8000-000000000009"_qs;
        return c;
    }());
    *record->add_pinnedconversations() = StorageSyncHandler::ToPinned(conversations[1]);
    record->set_notetoselfmarkedunread(true);
    record->set_notetoselfarchived(true);

    ASSERT_TRUE(Testing::waitFor(handler().ApplyAccountPinsAsync(record)));
    auto second = Testing::waitFor(store->GetConversationAsync(conversations[2].Id));
    auto first = Testing::waitFor(store->GetConversationAsync(conversations[1].Id));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->IsPinned && second->IsPinned);
    EXPECT_EQ(second->PinOrder, 0);
    EXPECT_EQ(first->PinOrder, 1);
    EXPECT_EQ(logLines().last(), u"pins inbound wanted=2 changed=true"_qs);
    // Already in that order: nothing to do.
    EXPECT_FALSE(Testing::waitFor(handler().ApplyAccountPinsAsync(record)));

    const auto own = Testing::waitFor(handler().ApplyAccountNoteToSelfAsync(record));
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->IsArchived);
    EXPECT_TRUE(own->IsMarkedUnread);
    EXPECT_EQ(own->UnreadCount, 1);
}

TEST(AccountStoragePrefsValue, TextFormNamesEveryFieldAndEqualValuesHashAlike)
{
    using Quelvan::Client::Handlers::AccountStoragePrefs;
    AccountStoragePrefs prefs;
    prefs.Discoverable = true;
    prefs.UniversalExpireTimerSeconds = -5;
    prefs.PreferredReactionEmoji = QStringList{u"👍"_qs, u"❤️"_qs};
    prefs.Username = u"ann.07"_qs;
    prefs.StoryViewReceiptsEnabled = false;
    prefs.HasSetMyStoriesPrivacy = true;
    EXPECT_EQ(
        ToString(prefs),
        u"AccountStoragePrefs { SharePhoneNumber = False, Discoverable = True, ReadReceipts = False, "
        "TypingIndicators = False, LinkPreviews = False, UniversalExpireTimerSeconds = -5, "
        "KeepMutedChatsArchived = False, SealedSenderIndicators = False, PreferredReactionEmoji = [👍, ❤️], "
        "Username = ann.07, StoriesDisabled = False, StoryViewReceiptsEnabled = False, "
        "HasViewedOnboardingStory = False, HasSetMyStoriesPrivacy = True }"_qs);
    EXPECT_TRUE(ToString(AccountStoragePrefs{}).contains(u"Username = , StoriesDisabled"_qs));

    AccountStoragePrefs copy = prefs;
    EXPECT_EQ(qHash(copy, 7), qHash(prefs, 7));
    // Unset and false differ, as do no list and an empty one.
    copy.StoryViewReceiptsEnabled.reset();
    EXPECT_NE(copy, prefs);
    EXPECT_NE(qHash(copy), qHash(prefs));
    copy = prefs;
    copy.PreferredReactionEmoji = QStringList{};
    AccountStoragePrefs none = prefs;
    none.PreferredReactionEmoji.reset();
    EXPECT_NE(qHash(copy), qHash(none));
    const auto &[share, discoverable, read, typing, previews, timer, keep, sealed, emoji, name, disabled, viewReceipts,
                 onboarding, privacy] = prefs;
    EXPECT_TRUE(discoverable && privacy && !share);
    EXPECT_EQ(timer, -5);
    EXPECT_EQ(name, prefs.Username);
}
