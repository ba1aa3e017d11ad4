#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using Quelvan::Core::Models::GroupChangeLogEntry;

namespace {

const QString Group = QStringLiteral("gvmk:AAECAwQ=");

class GroupStateTest : public StoreTest {
protected:
    // The stored meta value as "<type>:<hex>", or "none".
    QString rawMeta(const QString &key)
    {
        QString out = QStringLiteral("none");
        withRaw([&](Sql::Connection &c) {
            auto st = c.prepare("SELECT typeof(value), hex(value) FROM meta WHERE key=$k;");
            st.bind("$k", key);
            if (st.step())
                out = st.text(0) + ":" + st.text(1);
        });
        return out;
    }
};

QList<GroupChangeLogEntry> entries(quint32 from, quint32 to)
{
    QList<GroupChangeLogEntry> out;
    for (quint32 r = from; r <= to; ++r)
        out.append({r, QStringLiteral("修订 %1").arg(r)});
    return out;
}

} // namespace

TEST_F(GroupStateTest, PlainMemberListIsTrimmedDeduplicatedAndSorted)
{
    sync(store->ReplaceGroupMembersAsync(Group, QStringList{" a ", "", "b", "a", "   "}, 7));
    EXPECT_EQ(sync(store->ListGroupMembersAsync(Group)), (QStringList{"a", "b"}));
    EXPECT_EQ(sync(store->ListGroupMembersDetailedAsync(Group)), (QList<GroupMemberRow>{{"a"}, {"b"}}));
    EXPECT_EQ(sync(store->GetGroupRevisionAsync(Group)), 7u);
    withRaw([](Sql::Connection &c) {
        EXPECT_EQ(texts(c, "SELECT service_id || ':' || revision || ':' || role || ':' || "
                           "ifnull(label_emoji, 'null') || ':' || ifnull(label_string, 'null') "
                           "FROM group_members ORDER BY service_id;"),
                  (QStringList{"a:7:1:null:null", "b:7:1:null:null"}));
    });
    // Another group's list is its own.
    EXPECT_EQ(sync(store->ListGroupMembersAsync(Group + "x")), QStringList{});
}

TEST_F(GroupStateTest, DetailedMembersRoundTripAndTheLaterDuplicateWins)
{
    const QList<GroupMemberRow> members{
        {"b", true, QStringLiteral("🎉"), QStringLiteral("组织者")},
        {"B", false, std::nullopt, QStringLiteral("only text")},
        {" c ", false, QStringLiteral("⭐"), std::nullopt},
        {"b", false, std::nullopt, std::nullopt}, // replaces the first "b"
        {"a", true},
    };
    sync(store->ReplaceGroupMembersAsync(Group, members, 4294967295u));
    // Binary text order: upper case first.
    EXPECT_EQ(sync(store->ListGroupMembersDetailedAsync(Group)),
              (QList<GroupMemberRow>{{"B", false, std::nullopt, QStringLiteral("only text")},
                                     {"a", true},
                                     {"b", false},
                                     {"c", false, QStringLiteral("⭐"), std::nullopt}}));
    EXPECT_EQ(sync(store->GetGroupRevisionAsync(Group)), 4294967295u);

    // Only role 2 is an administrator; a revision that is not a positive integer reads as 0.
    withRaw([](Sql::Connection &c) {
        c.exec("UPDATE group_members SET role=3 WHERE service_id='a';");
        c.exec("UPDATE group_members SET revision=-3;");
    });
    EXPECT_FALSE(sync(store->ListGroupMembersDetailedAsync(Group))[1].IsAdministrator);
    EXPECT_EQ(sync(store->GetGroupRevisionAsync(Group)), 0u);

    // An empty list leaves the group without rows.
    sync(store->ReplaceGroupMembersAsync(Group, QStringList{" ", ""}, 9));
    EXPECT_EQ(sync(store->ListGroupMembersAsync(Group)), QStringList{});
    EXPECT_EQ(sync(store->GetGroupRevisionAsync(Group)), 0u);
}

TEST_F(GroupStateTest, AReplacementThatFailsHalfwayLeavesTheOldList)
{
    sync(store->ReplaceGroupMembersAsync(Group, QStringList{"old-1", "old-2"}, 3));
    withRaw([](Sql::Connection &c) {
        c.exec("CREATE TRIGGER refuse_third BEFORE INSERT ON group_members WHEN new.service_id='third' "
               "BEGIN SELECT RAISE(ABORT, 'forced failure'); END;");
    });
    EXPECT_EQ(errorOf([&] {
                  sync(store->ReplaceGroupMembersAsync(Group, QStringList{"first", "second", "third"}, 4));
              }),
              QStringLiteral("forced failure"));
    EXPECT_EQ(sync(store->ListGroupMembersAsync(Group)), (QStringList{"old-1", "old-2"}));
    EXPECT_EQ(sync(store->GetGroupRevisionAsync(Group)), 3u);

    // The connection is not left inside the failed transaction: the next writes commit.
    sync(store->ReplaceGroupMembersAsync(Group, QStringList{"first", "second"}, 5));
    sync(store->DisposeAsync());
    initialize(*store);
    EXPECT_EQ(sync(store->ListGroupMembersAsync(Group)), (QStringList{"first", "second"}));

    // A cancelled replacement changes nothing either.
    std::stop_source cancel;
    cancel.request_stop();
    EXPECT_THROW(sync(store->ReplaceGroupMembersAsync(Group, QStringList{"x"}, 6, cancel.get_token())),
                 Corvanti::OperationCanceled);
    EXPECT_EQ(sync(store->ListGroupMembersAsync(Group)), (QStringList{"first", "second"}));
}

TEST_F(GroupStateTest, DescriptionIsTrimmedAndBlankReadsAsAbsent)
{
    EXPECT_EQ(sync(store->GetGroupDescriptionAsync(Group)), std::nullopt);
    sync(store->SetGroupDescriptionAsync(Group, QStringLiteral("  周末聚会 \n")));
    EXPECT_EQ(sync(store->GetGroupDescriptionAsync(Group)), QStringLiteral("周末聚会"));
    for (const std::optional<QString> &blank : {std::optional<QString>(), std::optional<QString>(" \t ")}) {
        sync(store->SetGroupDescriptionAsync(Group, blank));
        EXPECT_EQ(sync(store->GetGroupDescriptionAsync(Group)), std::nullopt);
        EXPECT_EQ(rawMeta("gdesc:" + Group), QStringLiteral("blob:"));
    }
}

TEST_F(GroupStateTest, AccessControlKeepsTheLowBytesAndNeedsExactlyTwo)
{
    EXPECT_EQ(sync(store->GetGroupAccessControlAsync(Group)), std::nullopt);
    sync(store->SetGroupAccessControlAsync(Group, 3, 2));
    EXPECT_EQ(sync(store->GetGroupAccessControlAsync(Group)), (GroupAccessControl{3, 2}));
    sync(store->SetGroupAccessControlAsync(Group, 256 + 4, 0x1FF));
    EXPECT_EQ(sync(store->GetGroupAccessControlAsync(Group)), (GroupAccessControl{4, 255}));
    EXPECT_EQ(rawMeta("gaccess:" + Group), QStringLiteral("blob:04FF"));
    for (const QByteArray &bad : {QByteArray("\x01", 1), QByteArray("\x01\x02\x03", 3), QByteArray()}) {
        setRawMeta("gaccess:" + Group, bad);
        EXPECT_EQ(sync(store->GetGroupAccessControlAsync(Group)), std::nullopt) << bad.toHex().toStdString();
    }
}

TEST_F(GroupStateTest, InviteLinkStateAndItsTwoRecords)
{
    EXPECT_EQ(sync(store->GetGroupInviteLinkStateAsync(Group)), std::nullopt);
    sync(store->SetGroupInviteLinkStateAsync(Group, QByteArray("\x00pw", 3), 1));
    EXPECT_EQ(sync(store->GetGroupInviteLinkStateAsync(Group)), (GroupInviteLinkState{QByteArray("\x00pw", 3), 1}));

    // An empty password removes the link record but still writes the join access.
    sync(store->SetGroupInviteLinkStateAsync(Group, QByteArray(), 3 + 512));
    EXPECT_EQ(rawMeta("glink:" + Group), QStringLiteral("none"));
    EXPECT_EQ(rawMeta("glinkacc:" + Group), QStringLiteral("blob:03"));
    EXPECT_EQ(sync(store->GetGroupInviteLinkStateAsync(Group)), std::nullopt);

    sync(store->SetGroupInviteLinkStateAsync(Group, QByteArray("pw"), 3));
    sync(store->SetGroupInviteLinkStateAsync(Group, std::nullopt, 4));
    EXPECT_EQ(rawMeta("glink:" + Group), QStringLiteral("none"));
    EXPECT_EQ(sync(store->GetGroupInviteLinkStateAsync(Group)), std::nullopt);

    // A password without a usable access record means access 4.
    setRawMeta("glink:" + Group, "pw");
    for (const QByteArray &access : {QByteArray(), QByteArray("none")}) {
        if (access == "none")
            withRaw([&](Sql::Connection &c) {
                c.prepare("DELETE FROM meta WHERE key=$k;").bind("$k", QString("glinkacc:" + Group)).run();
            });
        else
            setRawMeta("glinkacc:" + Group, access);
        EXPECT_EQ(sync(store->GetGroupInviteLinkStateAsync(Group)), (GroupInviteLinkState{"pw", 4}));
    }
}

TEST_F(GroupStateTest, TerminatedFlagReadsOnlyANonZeroFirstByte)
{
    EXPECT_FALSE(sync(store->GetGroupTerminatedAsync(Group)));
    sync(store->SetGroupTerminatedAsync(Group, true));
    EXPECT_TRUE(sync(store->GetGroupTerminatedAsync(Group)));
    EXPECT_EQ(rawMeta("gterm:" + Group), QStringLiteral("blob:01"));
    sync(store->SetGroupTerminatedAsync(Group, false));
    EXPECT_FALSE(sync(store->GetGroupTerminatedAsync(Group)));
    struct Case {
        QByteArray value;
        bool terminated;
    };
    for (const Case &c : {Case{QByteArray("\x00\x01", 2), false}, Case{QByteArray(), false}, Case{"\x07", true}}) {
        setRawMeta("gterm:" + Group, c.value);
        EXPECT_EQ(sync(store->GetGroupTerminatedAsync(Group)), c.terminated) << c.value.toHex().toStdString();
    }
}

TEST_F(GroupStateTest, ChangeLogKeepsTheNewestFortyWithoutRepeats)
{
    // Appending nothing writes nothing.
    sync(store->AppendGroupChangeLogAsync(Group, {}));
    EXPECT_EQ(rawMeta("glog:" + Group), QStringLiteral("none"));
    EXPECT_EQ(sync(store->ListGroupChangeLogAsync(Group)), QList<GroupChangeLogEntry>{});

    sync(store->AppendGroupChangeLogAsync(Group, entries(1, 39)));
    EXPECT_EQ(sync(store->ListGroupChangeLogAsync(Group)).size(), 39);
    sync(store->AppendGroupChangeLogAsync(Group, entries(40, 42)));
    EXPECT_EQ(sync(store->ListGroupChangeLogAsync(Group)), entries(3, 42));

    // The same (revision, summary) is kept once, within one call and across calls; another summary
    // of the same revision is a new entry, and two absent summaries are equal.
    sync(store->AppendGroupChangeLogAsync(Group, {{42, QStringLiteral("修订 42")},
                                                  {43, QStringLiteral("a")},
                                                  {43, QStringLiteral("a")},
                                                  {43, QStringLiteral("A")},
                                                  {44, std::nullopt},
                                                  {44, std::nullopt}}));
    auto expected = entries(6, 42);
    expected.append({{43, QStringLiteral("a")}, {43, QStringLiteral("A")}, {44, std::nullopt}});
    EXPECT_EQ(sync(store->ListGroupChangeLogAsync(Group)), expected);
}

TEST_F(GroupStateTest, ChangeLogIsCompactJsonAndAnUnreadableValueReadsEmpty)
{
    sync(store->AppendGroupChangeLogAsync(Group, {{5, QStringLiteral("加入")}, {4294967295u, std::nullopt}}));
    EXPECT_EQ(rawMeta("glog:" + Group),
              "blob:" + QString::fromLatin1(
                            QByteArray(R"([{"Revision":5,"Summary":"加入"},{"Revision":4294967295,"Summary":null}])")
                                .toHex()
                                .toUpper()));

    // Other members are ignored; member names are matched exactly.
    setRawMeta("glog:" + Group, R"([{"Revision":2,"Summary":"x","Extra":true}])");
    EXPECT_EQ(sync(store->ListGroupChangeLogAsync(Group)), (QList<GroupChangeLogEntry>{{2, QStringLiteral("x")}}));
    for (const QByteArray &bad : {QByteArray("null"), QByteArray("{"), QByteArray(R"([{"Revision":"2"}])"),
                                  QByteArray(R"({"Revision":2})"), QByteArray()}) {
        setRawMeta("glog:" + Group, bad);
        EXPECT_EQ(sync(store->ListGroupChangeLogAsync(Group)), QList<GroupChangeLogEntry>{}) << bad.toStdString();
    }
    // An unreadable log counts as empty and is overwritten by the next append.
    setRawMeta("glog:" + Group, "not json");
    sync(store->AppendGroupChangeLogAsync(Group, {{9, QStringLiteral("s")}}));
    EXPECT_EQ(sync(store->ListGroupChangeLogAsync(Group)), (QList<GroupChangeLogEntry>{{9, QStringLiteral("s")}}));
}
