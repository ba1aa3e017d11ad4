// The contact helpers over a real message store.

#include "client/client/contacts/ContactLookups.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

namespace {

using namespace Quelvan::Client::Contacts;
namespace Testing = Corvanti::Testing;

// Upper case on purpose, so that the tests see whether an id is brought into lower case.
const QString Uuid = QStringLiteral("ABCDEF01-2345-4678-89AB-CDEF01234567");
const QString Self = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");

TEST(ContactLookupsTest, PhoneNumbersAndSafetyNumbers)
{
    // Null and blank both give an empty string. Text without digits still gives "+", so a caller
    // has to check for digits itself. A leading 00 becomes +, and a plus inside the number is
    // kept.
    const std::vector<std::pair<std::optional<QString>, QString>> numbers = {
        {std::nullopt, ""},
        {QStringLiteral("  "), ""},
        {QStringLiteral("+49 170 1"), "+491701"},
        {QStringLiteral("0049 170 1"), "+491701"},
        {QStringLiteral("abc"), "+"},
        {QStringLiteral("+1+2"), "+1+2"},
    };
    for (const auto &[raw, expected] : numbers)
        EXPECT_EQ(NormalizeE164(raw), expected) << raw.value_or(QStringLiteral("<null>")).toStdString();

    // Sixty digits fall into twelve groups of five. The first 14 characters are two groups and two
    // gaps, 5 + 2 + 5 + 2, and the eleven gaps hold 22 spaces.
    const QString sixty = QStringLiteral("0123456789").repeated(6);
    const QString grouped = FormatSafetyNumber(sixty);
    EXPECT_EQ(grouped.split(QStringLiteral("  ")).size(), 12);
    EXPECT_EQ(grouped.left(14), QStringLiteral("01234  56789  "));
    EXPECT_EQ(grouped.count(QLatin1Char(' ')), 22);
    // Digits that do not fill a group are kept as a shorter last one: 7 = 5 + 2.
    EXPECT_EQ(FormatSafetyNumber(QStringLiteral("1234567")), QStringLiteral("12345  67"));
    EXPECT_EQ(FormatSafetyNumber(QStringLiteral("  none ")), QStringLiteral("none"));

    // The PNI prefix is skipped and the 16 bytes follow in the order of the text. Input that is no
    // UUID throws instead of giving empty bytes.
    EXPECT_EQ(UuidBytes(QStringLiteral("PNI:") + Uuid).toHex(), QByteArray("abcdef012345467889abcdef01234567"));
    EXPECT_THROW(UuidBytes(QStringLiteral("nope")), Corvanti::ArgumentException);
}

// The store sits in the temporary directory of the base class, which is built before this member
// and can therefore be used in its initialiser.
class ContactLookupsStoreTest : public Corvanti::Testing::TempDataDirTest {
protected:
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store =
        std::make_shared<Quelvan::Storage::SqliteMessageStore>(temp.file(QStringLiteral("data")));
    void SetUp() override { Testing::waitFor(store->InitializeAsync()); }
    void TearDown() override { Testing::waitFor(store->DisposeAsync()); }
};

TEST_F(ContactLookupsStoreTest, TheAciBehindAConversation)
{
    const QString lower = Uuid.toLower();
    // A numeric device suffix is cut off, but ".x" makes the whole id invalid. PNI ids, in either
    // case of the prefix, and group ids have no ACI behind them and give nothing.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {Uuid + ".2", lower},
        {Uuid + ".x", std::nullopt},
        {Uuid, lower},
        {QStringLiteral("pni:") + Uuid, std::nullopt},
        {"group:" + Uuid, std::nullopt},
        {QStringLiteral("  "), std::nullopt},
    };
    for (const auto &[id, expected] : cases)
        EXPECT_EQ(Testing::waitFor(TryResolveDirectAciAsync(*store, id)), expected) << id.toStdString();
}

// Walks through the sources from weakest to strongest for one peer: the bare id, then the
// contact's number, then the profile name. The own chat has a fixed title and needs no stored
// record.
TEST_F(ContactLookupsStoreTest, TitlesOfASend)
{
    const QString peer = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
    EXPECT_EQ(Testing::waitFor(ResolveDisplayTitleAsync(*store, Self, Self, Self)), QStringLiteral("Note to Self"));
    EXPECT_EQ(Testing::waitFor(ResolveDisplayTitleAsync(*store, Self, peer, peer)), peer);

    Quelvan::Storage::ContactRecord contact;
    contact.ServiceId = peer;
    contact.Number = QStringLiteral("+15550001");
    Testing::waitFor(store->UpsertContactAsync(contact));
    EXPECT_EQ(Testing::waitFor(ResolveDisplayTitleAsync(*store, Self, peer, peer)), QStringLiteral("+15550001"));
    // The number stays on the record, so this shows that the name wins over it.
    contact.ProfileName = QStringLiteral("Bob");
    Testing::waitFor(store->UpsertContactAsync(contact));
    EXPECT_EQ(Testing::waitFor(ResolveDisplayTitleAsync(*store, Self, peer, peer)), QStringLiteral("Bob"));

    // Without a contact the stored title serves unless it is only an id.
    const QString carol = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
    Quelvan::Core::Models::Conversation conversation;
    conversation.Id = carol;
    conversation.ServiceId = carol;
    conversation.Title = QStringLiteral("Carol");
    Testing::waitFor(store->UpsertConversationAsync(conversation));
    EXPECT_EQ(Testing::waitFor(ResolveDisplayTitleAsync(*store, Self, carol, carol)), QStringLiteral("Carol"));
}

} // namespace
