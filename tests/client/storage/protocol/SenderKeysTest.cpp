/*
 * Drives the sender-key half of the message store through its async calls, with sync handing back
 * each result. Values go in through a save or mark call and come out through the matching load,
 * where std::nullopt stands for nothing stored. Where the API can't show how rows are kept,
 * withRaw looks straight into the sender_keys, sender_key_shared and meta tables, and setRawMeta
 * plants a value there. Inputs carry zero bytes, 0xff bytes and stray blanks, so truncation, text
 * conversion or loose matching would show up.
 */
#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;

namespace {

const QString Group = QStringLiteral("gvmk:AAECAwQ=");
const QString Sender = QStringLiteral("5b2a0c3e-9d1f-4e6a-8b7c-1d2e3f405162.2");

// Builds a 16-byte id: fifteen fill bytes and a closing zero. Code that treated the id as a C
// string would lose that last byte, and the tests here would notice.
QByteArray distribution(char fill)
{
    return QByteArray(15, fill) + QByteArray(1, '\0');
}

class SenderKeysTest : public StoreTest {};

} // namespace

TEST_F(SenderKeysTest, OneRecordPerAddressAndDistributionId)
{
    EXPECT_EQ(sync(store->LoadSenderKeyAsync(Sender, distribution('a'))), std::nullopt);
    // The length is spelled out because the value holds a zero byte, and a plain literal would
    // stop there: 2 + 5 = 7. The literal is split since \x00 would otherwise swallow the f of
    // "first" as another hex digit.
    sync(store->SaveSenderKeyAsync(Sender, distribution('a'),
                                   QByteArray("\x01\x00"
                                              "first",
                                              7)));
    // Same address and id as the save before, so this must replace the record. The length is 2 + 6
    // = 8.
    sync(store->SaveSenderKeyAsync(Sender, distribution('a'),
                                   QByteArray("\x02\x00"
                                              "second",
                                              8)));
    sync(store->SaveSenderKeyAsync(Sender, distribution('b'), "other"));
    EXPECT_EQ(sync(store->LoadSenderKeyAsync(Sender, distribution('a'))), QByteArray("\x02\x00"
                                                                                     "second",
                                                                                     8));
    EXPECT_EQ(sync(store->LoadSenderKeyAsync(Sender, distribution('b'))), QByteArray("other"));
    // Exact matches only: another device, letter case or distribution id finds nothing.
    EXPECT_EQ(sync(store->LoadSenderKeyAsync(Sender.toUpper(), distribution('a'))), std::nullopt);
    EXPECT_EQ(sync(store->LoadSenderKeyAsync(Sender.chopped(1) + "3", distribution('a'))), std::nullopt);
    // Drops just the closing zero, leaving fifteen letters; a comparison that ended at the zero
    // byte would wrongly match.
    EXPECT_EQ(sync(store->LoadSenderKeyAsync(Sender, distribution('a').chopped(1))), std::nullopt);
    // Three saves leave two rows: both saves under 'a' share one and 'b' has its own. The failed
    // loads added none.
    withRaw([](Sql::Connection &c) { EXPECT_EQ(scalar(c, "SELECT count(*) FROM sender_keys;"), 2); });
}

TEST_F(SenderKeysTest, DistributionIdIsKeptByteForByte)
{
    EXPECT_EQ(sync(store->GetGroupSenderDistributionIdAsync(Group)), std::nullopt);
    // Bytes of 0xff are not valid UTF-8, so a detour through text would change them.
    sync(store->SaveGroupSenderDistributionIdAsync(Group, distribution('\xff')));
    EXPECT_EQ(sync(store->GetGroupSenderDistributionIdAsync(Group)), distribution('\xff'));
    // Any length is kept as given; the send path decides what it accepts.
    sync(store->SaveGroupSenderDistributionIdAsync(Group, "short"));
    // The group holds one id at a time: the second save has replaced the 16-byte one.
    EXPECT_EQ(sync(store->GetGroupSenderDistributionIdAsync(Group)), QByteArray("short"));
    EXPECT_EQ(sync(store->GetGroupSenderDistributionIdAsync(Group + " ")), std::nullopt);
}

TEST_F(SenderKeysTest, SharedMarksAreExactAndRepeatable)
{
    const QString member = QStringLiteral("aci-member");
    EXPECT_FALSE(sync(store->HasSharedSenderKeyAsync(Group, member, distribution('a'))));
    sync(store->MarkSenderKeySharedAsync(Group, member, distribution('a')));
    // Marking the same triple again must neither fail nor add a row, hence the count of 1 at the
    // end.
    sync(store->MarkSenderKeySharedAsync(Group, member, distribution('a')));
    EXPECT_TRUE(sync(store->HasSharedSenderKeyAsync(Group, member, distribution('a'))));
    // A new distribution id, another member, another letter case or another group is still unshared.
    EXPECT_FALSE(sync(store->HasSharedSenderKeyAsync(Group, member, distribution('b'))));
    EXPECT_FALSE(sync(store->HasSharedSenderKeyAsync(Group, member.toUpper(), distribution('a'))));
    EXPECT_FALSE(sync(store->HasSharedSenderKeyAsync(Group + "2", member, distribution('a'))));
    withRaw([](Sql::Connection &c) { EXPECT_EQ(scalar(c, "SELECT count(*) FROM sender_key_shared;"), 1); });
}

TEST_F(SenderKeysTest, EndorsementsComeBackWithTheirMembersInOrder)
{
    EXPECT_EQ(sync(store->LoadGroupSendEndorsementsAsync(Group)), std::nullopt);
    // 3 + 12 = 15 bytes with a zero in third place; the literal is split so that the e of
    // "endorsements" isn't read as part of the escape.
    const QByteArray response("\x0a\x20\x00"
                              "endorsements",
                              15);
    sync(store->SaveGroupSendEndorsementsAsync(Group, response, QStringList{"a", "b", "self"}));
    EXPECT_EQ(sync(store->LoadGroupSendEndorsementsAsync(Group)),
              (GroupSendEndorsements{response, QStringList{"a", "b", "self"}}));
    // The members sit in meta as one value joined by line feeds, in the order given, under a key
    // of their own beside the response.
    withRaw([&](Sql::Connection &c) {
        auto st = c.prepare("SELECT value FROM meta WHERE key=$k;");
        st.bind("$k", QString("gsemembers:" + Group));
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.blob(0), QByteArray("a\nb\nself"));
    });

    // Saved as given, read back trimmed and without blank lines.
    sync(store->SaveGroupSendEndorsementsAsync(Group, response, QStringList{" z ", "", "\ty", "x\r"}));
    EXPECT_EQ(sync(store->LoadGroupSendEndorsementsAsync(Group))->MembersIncludingSelf, (QStringList{"z", "y", "x"}));

    // A member value of only line feeds and blanks, or a missing or empty response, reads as absent.
    setRawMeta("gsemembers:" + Group, "\n \n\n  \t\n");
    // The response saved earlier is still in place, so the blank member value alone makes the
    // whole result absent.
    EXPECT_EQ(sync(store->LoadGroupSendEndorsementsAsync(Group)), std::nullopt);
    sync(store->SaveGroupSendEndorsementsAsync(Group, QByteArray(), QStringList{"a"}));
    EXPECT_EQ(sync(store->LoadGroupSendEndorsementsAsync(Group)), std::nullopt);
    sync(store->SaveGroupSendEndorsementsAsync(Group, response, QStringList{}));
    EXPECT_EQ(sync(store->LoadGroupSendEndorsementsAsync(Group)), std::nullopt);
    // Covers a response row that is gone, not merely empty. The member value is set back to "a"
    // because the empty list saved just before would give an absent result by itself.
    withRaw([&](Sql::Connection &c) {
        c.prepare("DELETE FROM meta WHERE key=$k;").bind("$k", QString("gse:" + Group)).run();
        c.prepare("UPDATE meta SET value=$v WHERE key=$k;")
            .bind("$k", QString("gsemembers:" + Group))
            .bind("$v", QByteArray("a"))
            .run();
    });
    EXPECT_EQ(sync(store->LoadGroupSendEndorsementsAsync(Group)), std::nullopt);
}
