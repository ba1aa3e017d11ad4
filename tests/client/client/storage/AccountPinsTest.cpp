// Pins and Note to Self between the storage account record and the local conversations.

#include "client/client/storage/StorageSyncHandler.h"
#include "client/core/models/AccountCredentials.h"

#include "RovoziStorage.pb.h"

#include <gtest/gtest.h>

using Quelvan::Client::Handlers::StorageSyncHandler;
using Quelvan::Core::Models::Conversation;
namespace pb = rovoziservice;

namespace {

Conversation contact(const QString &aci, bool pinned = true, int order = 0)
{
    Conversation c;
    c.Id = aci;
    c.ServiceId = aci;
    c.IsPinned = pinned;
    c.PinOrder = order;
    return c;
}

QString uuidAt(int i)
{
    return QStringLiteral("aaaaaaaa-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

QStringList pinnedIds(const pb::AccountRecord &record)
{
    QStringList ids;
    for (const auto &pin : record.pinnedconversations())
        ids.append(QString::fromStdString(pin.contact().serviceid()));
    return ids;
}

} // namespace

TEST(AccountPins, ANewPinGoesToItsOrderAndTheListKeepsTen)
{
    pb::AccountRecord record;
    for (int i = 0; i < 3; ++i)
        *record.add_pinnedconversations() = StorageSyncHandler::ToPinned(contact(uuidAt(i)));
    EXPECT_TRUE(StorageSyncHandler::ApplyPinned(record, contact(uuidAt(3), true, 50)));
    EXPECT_EQ(pinnedIds(record), (QStringList{uuidAt(0), uuidAt(1), uuidAt(2), uuidAt(3)}));
    EXPECT_TRUE(StorageSyncHandler::ApplyPinned(record, contact(uuidAt(4), true, 1)));
    EXPECT_EQ(pinnedIds(record).indexOf(uuidAt(4)), 1);
    EXPECT_FALSE(StorageSyncHandler::ApplyPinned(record, contact(uuidAt(4), true, 0)));

    for (int i = 5; i < 10; ++i)
        ASSERT_TRUE(StorageSyncHandler::ApplyPinned(record, contact(uuidAt(i), true, 100)));
    ASSERT_EQ(record.pinnedconversations_size(), 10);
    const QString lastBefore = pinnedIds(record).last();
    EXPECT_TRUE(StorageSyncHandler::ApplyPinned(record, contact(uuidAt(10), true, 0)));
    EXPECT_EQ(record.pinnedconversations_size(), 10);
    EXPECT_FALSE(pinnedIds(record).contains(lastBefore));
    EXPECT_EQ(pinnedIds(record).first(), uuidAt(10));

    EXPECT_TRUE(StorageSyncHandler::ApplyPinned(record, contact(uuidAt(10), false)));
    EXPECT_FALSE(pinnedIds(record).contains(uuidAt(10)));
    EXPECT_FALSE(StorageSyncHandler::ApplyPinned(record, contact(uuidAt(10), false)));
}

TEST(AccountPins, PinsMatchByTextBinaryOrNumber)
{
    const QString aci = QStringLiteral("00112233-4455-6677-8899-aabbccddeeff");
    const QByteArray binary = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    auto pinOf = [](const char *serviceId, const QByteArray &bin, const char *e164) {
        pb::AccountRecord_PinnedConversation pin;
        pin.mutable_contact()->set_serviceid(serviceId);
        pin.mutable_contact()->set_serviceidbinary(bin.toStdString());
        pin.mutable_contact()->set_e164(e164);
        return pin;
    };
    EXPECT_TRUE(StorageSyncHandler::SamePin(pinOf("00112233-4455-6677-8899-AABBCCDDEEFF", {}, ""), contact(aci)));
    EXPECT_TRUE(StorageSyncHandler::SamePin(pinOf("", binary, ""), contact(aci)));
    EXPECT_TRUE(StorageSyncHandler::SamePin(pinOf("", QByteArray(1, '\x01') + binary, ""), contact(aci)));
    EXPECT_FALSE(StorageSyncHandler::SamePin(pinOf("", binary.left(15), ""), contact(aci)));
    EXPECT_TRUE(StorageSyncHandler::SamePin(pinOf("", {}, "+15550001"), contact(QStringLiteral("+15550001"))));
    EXPECT_FALSE(StorageSyncHandler::SamePin(pb::AccountRecord_PinnedConversation(), contact(aci)));

    const pb::AccountRecord_PinnedConversation pni =
        StorageSyncHandler::ToPinned(contact(QStringLiteral("PNI:") + aci));
    EXPECT_EQ(pni.contact().serviceid(), ("PNI:" + aci).toStdString());
    EXPECT_EQ(QByteArray::fromStdString(pni.contact().serviceidbinary()), binary);
    EXPECT_EQ(StorageSyncHandler::ToPinned(contact(QStringLiteral("+15550001"))).contact().e164(), "+15550001");
}

TEST(AccountNoteToSelf, OnlyTheOwnConversationSetsTheFlags)
{
    Quelvan::Core::Models::AccountCredentials account;
    account.Aci = QStringLiteral("11111111-1111-4111-8111-111111111111");
    pb::AccountRecord record;
    Conversation own = contact(account.Aci.toUpper(), false);
    own.IsArchived = true;
    EXPECT_TRUE(StorageSyncHandler::ApplyNoteToSelf(record, own, account));
    EXPECT_TRUE(record.notetoselfarchived());
    EXPECT_FALSE(record.notetoselfmarkedunread());
    EXPECT_FALSE(StorageSyncHandler::ApplyNoteToSelf(record, own, account));
    Conversation other = contact(QStringLiteral("22222222-1111-4111-8111-111111111111"), false);
    other.IsMarkedUnread = true;
    EXPECT_FALSE(StorageSyncHandler::ApplyNoteToSelf(record, other, account));
    account.Aci.clear();
    EXPECT_FALSE(StorageSyncHandler::ApplyNoteToSelf(record, contact(QString(), false), account));
}
