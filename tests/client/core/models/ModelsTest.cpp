/*
 * Pins the parts of the model types that other code can depend on without noticing: enum numbers,
 * event kinds, error codes, default values and equality. Enum members are turned into integers and
 * compared with a plain range, so a reordered or inserted member fails here. Models are built with
 * only their leading fields given, which shows what the trailing ones default to. Equality is
 * checked by changing one thing at a time.
 */
#include "client/core/models/AccountModels.h"
#include "client/core/models/CallModels.h"
#include "client/core/models/ContactModels.h"
#include "client/core/models/GroupModels.h"
#include "client/core/models/MessageModels.h"
#include "client/core/models/SidecarEvent.h"
#include "client/core/models/StoryModels.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quelvan::Core::Models;

namespace {

// All members in one call must share a type, since E is deduced from the list. The order given is
// kept.
template <typename E>
std::vector<int> numbers(std::initializer_list<E> members)
{
    std::vector<int> out;
    for (E e : members)
        out.push_back(static_cast<int>(e));
    return out;
}

// Both ends are included, so range(0, 5) has six numbers.
std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

} // namespace

TEST(ModelEnums, NumbersFollowTheTables)
{
    using MS = MessageStatus;
    // The members are listed in the order of their numbers. Inserting one in the middle shifts
    // those after it and breaks the comparison; one added at the end has to be added here by hand.
    EXPECT_EQ(numbers({MS::Unspecified, MS::Pending, MS::Sent, MS::Delivered, MS::Read, MS::Failed}), range(0, 5));
    using PK = ProvisioningProgressKind;
    EXPECT_EQ(numbers({PK::Unspecified, PK::QrReady, PK::WaitingForScan, PK::Linked, PK::Failed, PK::Timeout}),
              range(0, 5));
    using RK = RegistrationProgressKind;
    EXPECT_EQ(numbers({RK::Unspecified, RK::SessionCreated, RK::CaptchaRequired, RK::CodeRequested, RK::Verified,
                       RK::Registered, RK::Failed, RK::RegistrationLocked}),
              range(0, 7));
    using DP = DirectCallPhase;
    EXPECT_EQ(numbers({DP::Idle, DP::OutgoingRinging, DP::IncomingRinging, DP::Connecting, DP::Connected}),
              range(0, 4));
    using MK = DirectCallMediaKind;
    EXPECT_EQ(numbers({MK::Audio, MK::Video, MK::Group}), range(0, 2));
    using ER = DirectCallEndReason;
    EXPECT_EQ(numbers({ER::LocalHangup, ER::RemoteHangup, ER::Declined, ER::Busy, ER::Missed, ER::Failed}),
              range(0, 5));
    using SK = MessageTextStyleKind;
    // The only table here that starts at 1, so 0 is not one of the listed styles.
    EXPECT_EQ(numbers({SK::Bold, SK::Italic, SK::Spoiler, SK::Strikethrough, SK::Monospace}), range(1, 5));
    using NP = NotificationPreview;
    EXPECT_EQ(numbers({NP::Message, NP::Name, NP::Count}), range(0, 2));
    using SS = StorySendStatus;
    EXPECT_EQ(numbers({SS::Pending, SS::Sent, SS::Delivered, SS::Read, SS::Viewed, SS::Failed}), range(0, 5));
    using TS = StoryTextStyle;
    EXPECT_EQ(numbers({TS::Default, TS::Regular, TS::Bold, TS::Serif, TS::Script, TS::Condensed}), range(0, 5));
    using VK = StoryViewKind;
    EXPECT_EQ(numbers({VK::Text, VK::Image, VK::Video, VK::File}), range(0, 3));
    using TB = StoryTextBackground;
    EXPECT_EQ(numbers({TB::None, TB::Background, TB::Inverse}), range(0, 2));
}

TEST(ModelEnums, StoredNumbersOutsideTheTableAreKept)
{
    // 9 lies beyond the last member, Failed, which is 5. It has to survive as it is and not fall
    // back to Unspecified.
    const auto status = static_cast<MessageStatus>(9);
    ChatMessage m{"m", "c", "s", "body", 1, 1, false, status};
    EXPECT_EQ(static_cast<int>(m.Status), 9);
}

TEST(SidecarEvents, TwentyTwoKindsAndFifteenCodes)
{
    // Counts the alternatives of the variant, so a new event kind has to be reflected here.
    EXPECT_EQ(std::variant_size_v<SidecarEvent::Kind>, 22u);

    QStringList codes;
    for (const auto code : SidecarErrorCode::All)
        codes.append(QString(code));
    // The lists are compared in order, so moving a code fails the test as well as renaming one.
    EXPECT_EQ(codes, (QStringList{"NOTIFICATION", "PROVISIONING_FAILED", "LINK_AND_SYNC", "ARCHIVE_RESTORE",
                                  "ARCHIVE_UPLOAD", "STORAGE_SYNC", "SYNC_CONTACTS", "GROUP_CHANGE", "SENDER_KEY",
                                  "SYNC_SENT", "DECRYPT_FAILED", "PARSE_FAILED", "CALLS", "AUTH_REFUSED",
                                  "CALL_NOTICE"}));
}

TEST(SidecarEvents, EqualityNeedsTheSameKindAndEqualFields)
{
    const ChatMessage message{"m1", "c1", "s1", "hi", 10, 11, false, MessageStatus::Delivered};
    const SidecarEvent updatedA = SidecarEvent::MessageUpdated{message};
    // Built from a separate copy, so equality has to come from the field values.
    const SidecarEvent updatedB = SidecarEvent::MessageUpdated{ChatMessage(message)};
    // The payload is the same as above but the kind differs, which is enough to make the events
    // unequal.
    const SidecarEvent received = SidecarEvent::MessageReceived{message};
    EXPECT_EQ(updatedA, updatedB);
    EXPECT_NE(updatedA, received);

    EXPECT_EQ(SidecarEvent(SidecarEvent::CallHistoryChanged{}), SidecarEvent(SidecarEvent::CallHistoryChanged{}));
    // Neither kind is given any fields here, so only the kind can tell them apart.
    EXPECT_NE(SidecarEvent(SidecarEvent::CallHistoryChanged{}), SidecarEvent(SidecarEvent::StoriesChanged{}));

    ChatMessage edited = message;
    edited.Body = "changed";
    EXPECT_NE(updatedA, SidecarEvent(SidecarEvent::MessageUpdated{edited}));

    // The sender is left out and must read as absent, not as an empty id.
    const SidecarEvent typing = SidecarEvent::TypingChanged{"c1", true};
    // Must be an ASSERT: As gives a null pointer for another kind, and the next line dereferences
    // it.
    ASSERT_TRUE(typing.Is<SidecarEvent::TypingChanged>());
    EXPECT_FALSE(typing.As<SidecarEvent::TypingChanged>()->SenderServiceId.has_value());
    EXPECT_EQ(typing.As<SidecarEvent::Error>(), nullptr);

    const SidecarEvent error = SidecarEvent::Error{QString(SidecarErrorCode::DecryptFailed), "解密失败"};
    // The visitor is called with the kind actually held. decay_t strips the const reference first,
    // as is_same_v would otherwise never match; the result is 1 only for Error.
    const int visited = error.Visit(
        [](const auto &kind) { return std::is_same_v<std::decay_t<decltype(kind)>, SidecarEvent::Error> ? 1 : 0; });
    EXPECT_EQ(visited, 1);
}

TEST(AttachmentInfo, MediaKindFromTheContentType)
{
    struct Case {
        std::optional<QString> type;
        bool image, video, audio;
    };
    // The match is on the prefix up to and including the slash, regardless of case. "Image/" alone
    // is enough, while "image" and "imagery/x" are not. The type is not trimmed, so a leading
    // space prevents a match. "application/ogg" does not count as audio, whatever the file holds.
    const std::vector<Case> cases{
        {"image/png", true, false, false},        {"IMAGE/PNG", true, false, false},
        {"Image/", true, false, false},           {"image/svg+xml", true, false, false},
        {std::nullopt, false, false, false},      {"image", false, false, false},
        {"image\\png", false, false, false},      {" image/png", false, false, false},
        {"imagery/x", false, false, false},       {"video/mp4", false, true, false},
        {"VIDEO/QUICKTIME", false, true, false},  {"audio/ogg", false, false, true},
        {"application/ogg", false, false, false}, {"", false, false, false},
    };
    for (const auto &c : cases) {
        AttachmentInfo a{"a", "m", "f", c.type, 1, std::nullopt};
        // Keeps a missing type apart from an empty one in the failure output.
        const QString label = c.type.value_or("<none>");
        EXPECT_EQ(a.IsImage(), c.image) << label.toStdString();
        EXPECT_EQ(a.IsVideo(), c.video) << label.toStdString();
        EXPECT_EQ(a.IsAudio(), c.audio) << label.toStdString();
    }
}

TEST(ModelDefaults, TrailingFieldsTakeTheirDefaults)
{
    // Only the first eight fields are given, by position. A field inserted among them would shift
    // the values, and the checks below cover what is left to the defaults.
    const ClientSettings s{"https://api", "/data", "desk", false, true, true, true, false};
    EXPECT_EQ(s.ServerProfile, "SelfHosted");
    EXPECT_EQ(s.NotificationPreview, NotificationPreview::Message);
    EXPECT_EQ(static_cast<int>(s.NotificationPreview), 0);
    EXPECT_EQ(s.ZoomPercent, 100);
    // A null QString also equals "", so this check is needed to tell an empty default from a null
    // one.
    EXPECT_FALSE(s.PreferredReactionEmoji.isNull());
    EXPECT_EQ(s.PreferredReactionEmoji, "");
    EXPECT_TRUE(s.TypingIndicatorsEnabled);
    EXPECT_TRUE(s.LinkPreviewsEnabled);
    EXPECT_TRUE(s.EnterSendsMessage);
    EXPECT_TRUE(s.NotificationSounds);
    EXPECT_TRUE(s.StoryViewReceiptsEnabled);
    // These test only whether a value is present; an empty string would count as present and fail.
    EXPECT_FALSE(s.CdnUrl || s.StorageUrl || s.ChallengeUrl);
    // Flags that start switched off. They share one check, so a failure does not say which flag is
    // on.
    EXPECT_FALSE(s.IsDarkTheme || s.ScreenSecurityEnabled || s.KeepMutedChatsArchived ||
                 s.SealedSenderIndicatorsEnabled || s.AlwaysOnTop || s.CountMutedInBadge || s.OpenAtLogin ||
                 s.StartInTray || s.HighQualitySentMedia || s.StoriesDisabled || s.HasSetMyStoriesPrivacy);
    EXPECT_EQ(s.UniversalExpireTimerSeconds, 0);

    const OwnProfile p{"Me", "about"};
    EXPECT_TRUE(p.DiscoverableByPhoneNumber);
    EXPECT_FALSE(p.SharePhoneNumber);

    const StoryView v{StoryViewKind::Text, "hello", 0xFF1B1B1B, 0xFFFFFFFF, std::nullopt, std::nullopt};
    // The default is Regular, number 1, and not the member called Default, which is 0.
    EXPECT_EQ(v.TextStyle, StoryTextStyle::Regular);
    EXPECT_EQ(static_cast<int>(v.TextStyle), 1);

    const DirectCallSession d{7, "c", "p", 0, true, DirectCallMediaKind::Audio, DirectCallPhase::OutgoingRinging, 5};
    EXPECT_FALSE(d.IsGroup || d.Video || d.IsCallLink || d.WaitingForApproval);
    EXPECT_EQ(d.ParticipantCount, 0);
    EXPECT_EQ(d.PendingCount, 0);
    EXPECT_EQ(d.LocalDemuxId, 0u);
    // Checked for null and not just for empty, so an empty value that is not null would fail.
    EXPECT_TRUE(d.CallLinkRootKey.isNull() && d.CallLinkAdminPasskey.isNull());
    EXPECT_TRUE(d.PendingJoiners.isEmpty() && d.ActiveJoiners.isEmpty());
    EXPECT_FALSE(d.CallLinkName || d.GroupEraId);

    const CallHistoryItem h{1, "c", "p", false, DirectCallMediaKind::Video, false, DirectCallEndReason::Missed, 9};
    EXPECT_FALSE(h.ExpiresAtMs.has_value());
    EXPECT_FALSE(h.Unseen);

    const AccountStatus none{false};
    // Giving only false must equal an account status built with no values at all.
    EXPECT_EQ(none, AccountStatus{});
    EXPECT_EQ(none.DeviceId, 0);
    EXPECT_FALSE(none.ServiceId || none.Pni || none.DeviceName || none.Number);
}

TEST(ModelEquality, NoneAndEmptyTextDifferAndCopiesCompareByValue)
{
    const MessageQuote noText{"a", 5, std::nullopt};
    const MessageQuote emptyText{"a", 5, QString("")};
    // No value and an empty text must stay distinct: an optional that holds something never equals
    // one that does not.
    EXPECT_NE(noText, emptyText);
    EXPECT_EQ(noText, (MessageQuote{"a", 5, std::nullopt}));

    ChatMessage m{"m", "c", "s", "b", 1, 2, true, MessageStatus::Sent};
    // The nested attachment and quote are there so that equality has to look into them too.
    m.Attachments = {AttachmentInfo{"a1", "m", "x.png", "image/png", 3, std::nullopt}};
    m.Quote = MessageQuote{"q", 4, "t"};
    ChatMessage copy = m;
    // Changing the status breaks equality and restoring it brings equality back, so nothing else
    // differs between the copies.
    copy.Status = MessageStatus::Read;
    EXPECT_NE(copy, m);
    copy.Status = MessageStatus::Sent;
    EXPECT_EQ(copy, m);

    Conversation a{"c", "c", "Title", "hi", 1, 0, false};
    Conversation b = a;
    // A field that is not among those given at construction also takes part in the comparison.
    b.Username = "name.01";
    EXPECT_NE(a, b);

    // None means that both flags are off; one set flag already makes the value different.
    EXPECT_EQ(IdentityTrust::None, (IdentityTrust{false, false}));
    EXPECT_NE(IdentityTrust::None, (IdentityTrust{false, true}));

    // Text in this type compares with case, unlike the voter and sender ids matched elsewhere in
    // the tests.
    EXPECT_NE((CallLinkPendingJoiner{3, "abc"}), (CallLinkPendingJoiner{3, "ABC"}));
}
