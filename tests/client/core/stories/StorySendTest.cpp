/*
 * Follows a story from choosing its audience to showing who received it: ids are brought to one
 * form, conversations and lists become recipients, lists are converted to and from storage
 * records, and send states become display lines. Nearly every step relies on the id form returned
 * by TryParseServiceId and TryIdBytes, so case, blanks and prefixes are varied throughout.
 * Expected lists are compared in order, which makes the order of recipients and lines part of the
 * rules. The tests share only constant ids and two small builders.
 */
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryDetailsWire.h"
#include "client/core/stories/wire/StorySendStateWire.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include "RovoziService.pb.h"
#include "RovoziStorage.pb.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using namespace Quelvan::Core::Models;
using rovoziservice::StoryDistributionListRecord;

namespace {

// Lower case without braces is the form the parsers return, so these ids serve as expected values,
// and the tests derive other spellings with toUpper() or a prefix.
const QString kSelf = "5e1f0000-0000-4000-8000-0000000000ff";
const QString kA = "aaaaaaaa-0000-4000-8000-000000000001";
const QString kB = "bbbbbbbb-0000-4000-8000-000000000002";
const QString kC = "cccccccc-0000-4000-8000-000000000003";
// A group key is 64 characters long; a text one character shorter is refused further down.
const QString kGroupKey = QString(64, 'a');

// Builds a direct conversation whose service id equals its id unless one is given. A blank service
// id counts as given and is kept, which lets a test reach the fallback to the id.
Conversation chat(const QString &id, std::optional<QString> serviceId = std::nullopt)
{
    Conversation c;
    c.Id = id;
    c.ServiceId = serviceId ? serviceId : std::optional<QString>(id);
    return c;
}

// Builds a live My Story list: the 0 is the deletion time and means not deleted. blockList turns
// the meaning of members around, from the only people who get the story to the people who do not.
StoryDistributionList myStory(bool blockList, QStringList members)
{
    return StoryDistributionList{QString(StorySend::MyStoryId), "My Story", members, 0, true, blockList};
}

} // namespace

TEST(StorySend, ServiceIds)
{
    // Blanks are trimmed, the prefix becomes upper case and the GUID lower case, so equal ids can
    // be compared as text.
    EXPECT_EQ(StorySend::TryParseServiceId("  pni:AAAAAAAA-0000-4000-8000-00000000000F "),
              "PNI:aaaaaaaa-0000-4000-8000-00000000000f");
    EXPECT_EQ(StorySend::TryParseServiceId("{AAAAAAAA-0000-4000-8000-000000000001}"), kA);
    EXPECT_FALSE(StorySend::TryParseServiceId("pni:nope").has_value());
    EXPECT_FALSE(StorySend::TryParseServiceId("nope").has_value());
    // The 16 bytes stand in the same order as the digits of the text, with no byte swapping in the
    // first groups.
    const QByteArray bytes = QByteArray::fromHex("aaaaaaaa000040008000000000000001");
    // The bytes are used when the text is blank. Sixteen bytes are a plain id; with 17 the first
    // byte gives the type, 0 for a plain id and 1 for the PNI prefix. Fifteen bytes give none.
    EXPECT_EQ(StorySend::TryParseServiceId(" ", bytes), kA);
    EXPECT_EQ(StorySend::TryParseServiceId("", '\0' + bytes), kA);
    EXPECT_EQ(StorySend::TryParseServiceId("", '\x01' + bytes), "PNI:" + kA);
    EXPECT_FALSE(StorySend::TryParseServiceId("", bytes.left(15)).has_value());
    EXPECT_EQ(StorySend::TryParseListId(bytes), kA);
    EXPECT_FALSE(StorySend::TryParseListId(bytes.left(15)).has_value());
    EXPECT_EQ(StorySend::TryIdBytes(kA.toUpper()), bytes);
    EXPECT_FALSE(StorySend::TryIdBytes("x").has_value());
    EXPECT_THROW(StorySend::ThrowIfDisabled(true), Corvanti::InvalidOperationException);
    EXPECT_NO_THROW(StorySend::ThrowIfDisabled(false));
    // EXPECT_THROW above checks only the type, so the call is repeated to read the message. This
    // block would pass silently if nothing were thrown; the check above is what demands the
    // exception.
    try {
        StorySend::ThrowIfDisabled(true);
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("已关闭动态"));
    }
}

TEST(StorySend, MyStoryAudience)
{
    Conversation request = chat(kC), blocked = chat("dddddddd-0000-4000-8000-000000000004"),
                 group = chat("group:" + kGroupKey), pniOnly = chat("PNI:" + kB), self = chat(kSelf),
                 notGuid = chat("someone"), idOnly = chat(kB, std::optional<QString>(" "));
    // As a message request kC is missing from the default audience, yet an allow list that names
    // kC still reaches it, as the last My Story case shows. A block holds even then.
    request.IsMessageRequest = true;
    blocked.IsBlocked = true;
    group.IsGroup = true;
    // The second kA differs only in case and must not become a second recipient.
    const QList<Conversation> all{chat(kA), chat(kA.toUpper()), request, blocked, group, pniOnly, self, notGuid,
                                  idOnly};

    // kB comes from idOnly, whose blank service id falls back to its id. pniOnly does not count,
    // because a PNI is not accepted as a recipient here.
    EXPECT_EQ(StorySend::Recipients(all, kSelf), (QStringList{kA, kB}));
    EXPECT_EQ(StorySend::BlockedDirectIds(all), QStringList{blocked.Id});

    // No My Story list, or a deleted one: every connection.
    EXPECT_EQ(StorySend::RecipientsForMyStory(all, kSelf, std::nullopt), (QStringList{kA, kB}));
    // This allow list names only kA, so getting kB as well shows that a deleted list is ignored
    // and not applied.
    auto deleted = myStory(false, {kA});
    deleted.DeletedAtMs = 5;
    EXPECT_EQ(StorySend::RecipientsForMyStory(all, kSelf, deleted), (QStringList{kA, kB}));
    // Block list: no members sends to all, members are left out.
    EXPECT_EQ(StorySend::RecipientsForMyStory(all, kSelf, myStory(true, {})), (QStringList{kA, kB}));
    // Members are matched without regard to case; otherwise kB would still receive the story.
    EXPECT_EQ(StorySend::RecipientsForMyStory(all, kSelf, myStory(true, {kB.toUpper()})), QStringList{kA});
    // Allow list: only its members, minus blocked people and the own account.
    EXPECT_EQ(StorySend::RecipientsForMyStory(all, kSelf, myStory(false, {kC, blocked.Id, kSelf, "PNI:" + kA, kC})),
              QStringList{kC});

    // Group members arrive as raw text: they are trimmed and compared without case, and blanks,
    // group keys, text that is no id and the own account fall away. kB is dropped because the last
    // argument lists ids to leave out.
    EXPECT_EQ(StorySend::GroupRecipients({" " + kA + " ", kA.toUpper(), "", "gvmk:" + kGroupKey, "x", kSelf, kB}, kSelf,
                                         {kB}),
              QStringList{kA});
    // A custom list needs an id of its own and a deletion time of 0. My Story is excluded, also
    // when it appears as a blank id.
    EXPECT_TRUE(StorySend::IsActiveCustomList({kA, "Friends", {}, 0, true, false}));
    EXPECT_FALSE(StorySend::IsActiveCustomList({kA, "Friends", {}, 9, true, false}));
    EXPECT_FALSE(StorySend::IsActiveCustomList(myStory(false, {})));
    EXPECT_FALSE(StorySend::IsActiveCustomList({"", "blank id is My Story", {}, 0, true, false}));
}

TEST(StorySend, GroupTargetsAndHiddenStories)
{
    Conversation group = chat("group:0011", "gvmk:" + kGroupKey);
    group.IsGroup = true;
    // The key may come from the service id, as here, or from the conversation id, as in the next
    // line. A group with neither cannot be a target.
    EXPECT_TRUE(StorySend::IsGroupStoryTarget(group));
    EXPECT_TRUE(StorySend::IsGroupStoryTarget("group:mk:" + kGroupKey, "", false, false));
    EXPECT_FALSE(StorySend::IsGroupStoryTarget("group:0011", "", true, false)); // no key to read
    // The last flag rules the group out although its key can be read.
    EXPECT_FALSE(StorySend::IsGroupStoryTarget("group:0011", "gvmk:" + kGroupKey, true, true));
    EXPECT_FALSE(StorySend::IsGroupStoryTarget(kA, "gvmk:" + kGroupKey.left(63), true, false));

    Conversation hiding = chat("c1", kA);
    hiding.HideStory = true;
    // The sender may match either the service id or the conversation id, without regard to case. A
    // blank sender matches nothing, so an unknown sender is not hidden by accident.
    EXPECT_TRUE(StorySend::HidesInboundStory(hiding, kA.toUpper()));
    EXPECT_TRUE(StorySend::HidesInboundStory(hiding, "C1"));
    EXPECT_FALSE(StorySend::HidesInboundStory(hiding, " "));
    EXPECT_FALSE(StorySend::HidesInboundStory(chat("c1", kA), kA));
}

TEST(StorySend, EditingLists)
{
    // Commas, semicolons and white space all separate entries. Repeated ids, the own account, PNIs
    // and text that is no id are dropped without an error.
    EXPECT_EQ(StorySend::ParseMembers(kA.toUpper() + ", " + kA + ";" + kSelf + "\n\tPNI:" + kB + " x " + kC, kSelf),
              (QStringList{kA, kC}));
    EXPECT_TRUE(StorySend::ParseMembers("  ", kSelf).isEmpty());
    EXPECT_EQ(StorySend::FormatMembers({kA, kC}), kA + ", " + kC);
    EXPECT_EQ(StorySend::FormatMembers({}), "");
    // Names are cut to 128 characters and not refused for length. The flag decides about blank
    // names: with true there is no result, with false the result is an empty name.
    EXPECT_EQ(StorySend::TryNormalizeListName(QString(200, 'n'), true), QString(128, 'n'));
    EXPECT_FALSE(StorySend::TryNormalizeListName(" ", true).has_value());
    EXPECT_EQ(StorySend::TryNormalizeListName(" ", false), "");

    const auto list = StorySend::CreateCustom("Friends", {kA}, true);
    EXPECT_TRUE(Corvanti::Uuid::IsUuidText(list.Id));
    EXPECT_EQ(list.Id, list.Id.toLower());
    // Each call creates a fresh id, so two lists may have the same name and members.
    EXPECT_NE(StorySend::CreateCustom("Friends", {kA}, true).Id, list.Id);
    EXPECT_EQ(list, (StoryDistributionList{list.Id, "Friends", {kA}, 0, true, false}));
    // A tombstone keeps only the id and the deletion time; name, members and both flags are
    // cleared.
    EXPECT_EQ(StorySend::Tombstone(kA, 99), (StoryDistributionList{kA, "", {}, 99, false, false}));
}

TEST(StorySend, StorageRecords)
{
    const QByteArray bBytes = *StorySend::TryIdBytes(kB);
    const auto live =
        StorySend::ToStorageRecord({kA.toUpper(), "Friends", {kB, "PNI:" + kC, "junk", kC, kB}, 0, true, true});
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(QByteArray::fromStdString(live->identifier()), *StorySend::TryIdBytes(kA));
    EXPECT_EQ(live->name(), "Friends");
    EXPECT_TRUE(live->allowsreplies());
    EXPECT_TRUE(live->isblocklist());
    // Of the five members the PNI and "junk" are dropped, leaving B, C, B.
    ASSERT_EQ(live->recipientserviceids_size(), 3); // duplicates are not removed here
    EXPECT_EQ(live->recipientserviceids(0), kB.toStdString());
    EXPECT_EQ(live->recipientserviceids(1), kC.toStdString());
    // The text and binary lists run in parallel: the same index means the same recipient in both.
    EXPECT_EQ(QByteArray::fromStdString(live->recipientserviceidsbinary(0)), bBytes);
    EXPECT_EQ(live->recipientserviceidsbinary_size(), 3);

    // A deleted list is written with its id and deletion time only, whatever else the model still
    // holds.
    const auto gone = StorySend::ToStorageRecord({kA, "Friends", {kB}, 77, true, true});
    EXPECT_EQ(gone->name(), "");
    EXPECT_EQ(gone->deletedattimestamp(), 77u);
    EXPECT_FALSE(gone->allowsreplies());
    EXPECT_FALSE(gone->isblocklist());
    EXPECT_EQ(gone->recipientserviceids_size(), 0);
    // Without a valid id there is nothing to identify the record by, so none is made.
    EXPECT_FALSE(StorySend::ToStorageRecord({"not-a-guid", "x", {}, 0, false, false}).has_value());

    StoryDistributionListRecord record;
    record.set_identifier(StorySend::TryIdBytes(kA)->toStdString());
    record.set_name("  Friends ");
    record.add_recipientserviceids(kB.toUpper().toStdString());
    record.add_recipientserviceids("junk");
    // The binary list repeats kB and adds kC. Reading merges both lists, lowers the case, drops
    // "junk" and removes the repeat, which gives B, C.
    record.add_recipientserviceidsbinary(bBytes.toStdString());
    record.add_recipientserviceidsbinary(StorySend::TryIdBytes(kC)->toStdString());
    record.set_allowsreplies(true);
    const auto read = StorySend::TryFromStorage(record);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, (StoryDistributionList{kA, "Friends", {kB, kC}, 0, true, false}));
    // The identifier must be the bytes of a GUID; five bytes are not, so the whole record is
    // refused.
    record.set_identifier("short");
    EXPECT_FALSE(StorySend::TryFromStorage(record).has_value());

    StoryDistributionListRecord left = *live, right = *live;
    EXPECT_TRUE(StorySend::StorageRecordsEqual(&left, &right));
    // Recipients are compared by id and not by spelling, so a change of case alone is no
    // difference.
    right.set_recipientserviceids(0, kB.toUpper().toStdString());
    right.clear_recipientserviceidsbinary(); // not compared
    EXPECT_TRUE(StorySend::StorageRecordsEqual(&left, &right));
    // Both sides have three entries and the same two distinct ids, so comparing sizes and sets
    // would call them equal. How often each id occurs has to match too.
    right.set_recipientserviceids(0, kC.toStdString()); // {C, C, B} against {B, C, B}
    EXPECT_FALSE(StorySend::StorageRecordsEqual(&left, &right));
    // Resetting the copy makes the name the only difference under test; unlike ids, names are
    // compared with their case.
    right = left;
    right.set_name("FRIENDS");
    EXPECT_FALSE(StorySend::StorageRecordsEqual(&left, &right));
    right = left;
    right.add_recipientserviceids(kA.toStdString());
    EXPECT_FALSE(StorySend::StorageRecordsEqual(&left, &right));
    EXPECT_TRUE(StorySend::StorageRecordsEqual(nullptr, nullptr));
    EXPECT_FALSE(StorySend::StorageRecordsEqual(&left, nullptr));
}

TEST(StorySend, SyncCopyOfASentStory)
{
    rovoziservice::StoryMessage story;
    story.set_allowsreplies(true);
    story.mutable_textattachment()->set_text("hi");
    const auto sent = StorySend::CreateSent(story, 1234, {kA, kB}, kC);
    EXPECT_EQ(sent.timestamp(), 1234u);
    EXPECT_EQ(sent.storymessage().textattachment().text(), "hi");
    ASSERT_EQ(sent.storymessagerecipients_size(), 2);
    // Each recipient gets an entry of its own carrying the story's reply flag and the list id.
    EXPECT_EQ(sent.storymessagerecipients(1).destinationserviceid(), kB.toStdString());
    EXPECT_TRUE(sent.storymessagerecipients(1).isallowedtoreply());
    ASSERT_EQ(sent.storymessagerecipients(0).distributionlistids_size(), 1);
    EXPECT_EQ(sent.storymessagerecipients(0).distributionlistids(0), kC.toStdString());
    // A blank list id adds no entry, so the receiving side does not see an empty id.
    EXPECT_EQ(StorySend::CreateSent(story, 1, {kA}, " ").storymessagerecipients(0).distributionlistids_size(), 0);
    // A missing recipient throws instead of being skipped, so the copy cannot silently list fewer
    // people than were passed.
    EXPECT_THROW(StorySend::CreateSent(story, 1, {kA, std::nullopt}, ""), Corvanti::ArgumentException);
}

TEST(StoryPrivacyWire, Modes)
{
    using M = StoryPrivacyWire::StoryPrivacyMode;
    // The arguments are the block list flag and the number of members. A block list with nobody on
    // it excludes no one and so means all connections; an allow list keeps its mode even when
    // empty.
    EXPECT_EQ(StoryPrivacyWire::Mode(true, 0), M::AllConnections);
    EXPECT_EQ(StoryPrivacyWire::Mode(true, 2), M::HideFrom);
    EXPECT_EQ(StoryPrivacyWire::Mode(false, 0), M::OnlyShareWith);
    EXPECT_EQ(StoryPrivacyWire::Label(true, 0), QString::fromUtf8("所有 Rovozi 联系人"));
    EXPECT_EQ(StoryPrivacyWire::Label(true, 1), QString::fromUtf8("除这些人外"));
    EXPECT_EQ(StoryPrivacyWire::Label(false, 1), QString::fromUtf8("仅分享给这些人"));
    EXPECT_EQ(StoryPrivacyWire::Label(static_cast<M>(9)), "");
    // The gate applies only while the first flag is false and the story goes to My Story, given by
    // its id or as blank text. A group or a custom list as target passes.
    EXPECT_TRUE(StoryPrivacyWire::ShouldGateSend(false, "", ""));
    EXPECT_TRUE(StoryPrivacyWire::ShouldGateSend(false, " ", QString(StorySend::MyStoryId)));
    EXPECT_FALSE(StoryPrivacyWire::ShouldGateSend(false, "group:1", ""));
    EXPECT_FALSE(StoryPrivacyWire::ShouldGateSend(false, "", kA));
    EXPECT_FALSE(StoryPrivacyWire::ShouldGateSend(true, "", ""));
}

TEST(StorySendStateWire, StatesAndViewerList)
{
    using S = StorySendStatus;
    // Failed stands between Pending and the delivery states: it replaces Pending, gives way to
    // Read, and does not go back to Pending. An equal state is no upgrade.
    const struct {
        S from, to;
        bool ok;
    } upgrades[] = {
        {S::Sent, S::Delivered, true},  {S::Read, S::Delivered, false}, {S::Pending, S::Failed, true},
        {S::Sent, S::Failed, false},    {S::Failed, S::Read, true},     {S::Viewed, S::Viewed, false},
        {S::Failed, S::Pending, false}, {S::Pending, S::Viewed, true},
    };
    for (const auto &u : upgrades)
        EXPECT_EQ(StorySendStateWire::CanUpgrade(u.from, u.to), u.ok) << int(u.from) << "->" << int(u.to);

    EXPECT_EQ(StorySendStateWire::TryParse("vIeWeD"), S::Viewed);
    EXPECT_EQ(StorySendStateWire::TryParse("5"), S::Failed);
    EXPECT_FALSE(StorySendStateWire::TryParse("6").has_value());
    EXPECT_FALSE(StorySendStateWire::TryParse(QString()).has_value());
    EXPECT_EQ(StorySendStateWire::Format(S::Delivered), "Delivered");
    EXPECT_EQ(StorySendStateWire::Rank(S::Failed), -1);
    // Receipt types have numbers of their own: Viewed is 2 here but 4 as a stored state, so a
    // receipt must be mapped and not cast.
    EXPECT_EQ(StorySendStateWire::TryFromReceipt(2), S::Viewed);
    EXPECT_EQ(StorySendStateWire::TryFromReceipt(0), S::Delivered);
    EXPECT_FALSE(StorySendStateWire::TryFromReceipt(7).has_value());

    const qint64 t = 1'700'000'000'000;
    // The own account and the entry with a blank id must not appear in the result. A time of 0
    // means unknown.
    const QList<StorySendState> states{
        {kB, S::Sent, 0}, {kSelf, S::Viewed, t}, {kA, S::Sent, t}, {"", S::Failed, 0}, {kC, S::Failed, 0},
    };
    // An empty title for kC makes the line fall back to the id.
    const auto titleOf = [](const QString &id) {
        return id == kA ? QString("alice") : id == kB ? QString("Bob") : QString();
    };
    // The own id is passed with a leading blank and must still be recognised. As it is the only
    // viewer, no Viewed heading may appear.
    const auto lines = StorySendStateWire::Group(states, titleOf, " " + kSelf);
    // True marks a heading. Failed comes first so that problems stand at the top, and alice comes
    // before Bob although kB is first in the input. Only alice has a time, so only that line gets
    // the suffix, which is taken from FormatSent to keep the time format out of this test.
    const QList<StorySendStateLine> expected{
        {QString::fromUtf8("发送失败"), true},
        {kC, false},
        {QString::fromUtf8("已发送"), true},
        {"alice · " + StoryDetailsWire::FormatSent(t), false},
        {"Bob", false},
    };
    EXPECT_EQ(lines, expected);
}
