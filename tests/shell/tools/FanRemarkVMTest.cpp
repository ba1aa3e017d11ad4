/*
 * Drives the remarks view model against the fixture's recording service, with no widget in
 * between. Apart from the dialling prefix test, the tests seed service->rows, load a contact, edit
 * through the setters and compare what the service recorded in calls, updates and rows. A setter
 * starts a write that ends later, so the tests wait for IsWriting() to turn false before they read
 * the updates. Answers, delays and refusals are set on the service beforehand, which lets a test
 * hold a write or a lookup open while something else happens.
 */
#include "tests/shell/tools/ToolsTestSupport.h"

#include "shell/tools/FanRemarkVM.h"

#include <QSet>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::Tools::CustomerCenterVM;
using Corvanti::Tools::CusTomerModelVM;
using Corvanti::Tools::FanRemarkVM;
using Corvanti::ViewModel::enumAppType;

namespace {

// Messenger and contact must both be set before Init(), since the lookup it makes carries the two
// of them. The wait lets the caller read the loaded fields on its next line.
void load(FanRemarkVM &vm, const QString &contact, enumAppType app = enumAppType::WhatsApp)
{
    vm.setApp(app);
    vm.setCurrentContact(contact);
    Testing::waitFor(vm.Init());
}

} // namespace

// A record is found by name and messenger together. The only seeded row has the right name under
// the wrong messenger, so a lookup by name alone would find it and skip the insert.
TEST_F(ToolsTest, AFirstContactGetsARecordOfItsOwnMessenger)
{
    CustomerModel other = customer(9, QStringLiteral("Anna"));
    other.application = QStringLiteral("Telegram");
    other.company = QStringLiteral("Telegram Ltd");
    service->rows = {other};
    FanRemarkVM vm(service);
    load(vm, QStringLiteral("Anna"));
    EXPECT_EQ(service->calls, (QStringList{"GetCustomerModelByName(Anna,WhatsApp)", "Insert(Anna)"}));
    ASSERT_EQ(service->inserted.size(), 1);
    EXPECT_EQ(service->inserted[0].Name, QStringLiteral("Anna"));
    EXPECT_EQ(service->inserted[0].application, QStringLiteral("WhatsApp"));
    // The seeded row has id 9, so 1000 shows that the panel now holds the inserted record.
    EXPECT_EQ(vm.Id(), 1000);
    EXPECT_TRUE(vm.Company().isEmpty()); // not the Telegram contact's record
    EXPECT_FALSE(vm.IsMan());
    EXPECT_FALSE(vm.IsWoman());
    EXPECT_TRUE(service->updates.isEmpty()); // filling the new record writes nothing

    // The first edit of the new record is exactly one write of that record.
    vm.setCompany(QStringLiteral("Beta"));
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    ASSERT_EQ(service->updates.size(), 1);
    EXPECT_EQ(service->updates[0].Id, 1000);
    EXPECT_EQ(service->updates[0].company, QStringLiteral("Beta"));
    EXPECT_EQ(service->updates[0].application, QStringLiteral("WhatsApp"));

    // Cleared so that the next comparison sees the second load alone: the Telegram row exists, so
    // there is a lookup and no insert.
    service->calls.clear();
    load(vm, QStringLiteral("Anna"), enumAppType::Telegram);
    EXPECT_EQ(service->calls, QStringList{"GetCustomerModelByName(Anna,Telegram)"});
    EXPECT_EQ(vm.Company(), QStringLiteral("Telegram Ltd"));
}

// Loading fills the same properties that a user edits, and an edit writes. The load therefore has
// to fill them without setting off a write, or merely opening a chat would change its record.
TEST_F(ToolsTest, LoadingNeverWritesAndEachFieldWritesItsOwnColumn)
{
    CustomerModel stored = customer(3, QStringLiteral("Bo"));
    stored.company = QStringLiteral("Acme");
    stored.country = QStringLiteral("中国");
    stored.gender = 2;
    stored.remake = QStringLiteral("draft");
    service->rows = {stored};
    FanRemarkVM vm(service);
    load(vm, QStringLiteral("Bo"));
    // Gives a write queued by the load its chance to run before the list is checked for being
    // empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->updates.isEmpty());
    EXPECT_EQ(vm.Country(), QStringLiteral("中国"));
    EXPECT_TRUE(vm.IsWoman());

    vm.setCompany(QStringLiteral("Beta"));
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    ASSERT_EQ(service->updates.size(), 1);
    EXPECT_EQ(service->updates[0].company, QStringLiteral("Beta"));
    EXPECT_EQ(service->updates[0].country, QStringLiteral("中国"));
    vm.setCountry(QStringLiteral("日本"));
    // The count is awaited along with the idle state, so an idle moment before the second write
    // cannot end the wait early.
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting() && service->updates.size() == 2; }));
    EXPECT_EQ(service->updates[1].country, QStringLiteral("日本"));
    // The update for the country also carries the company set before it. Built from the record as
    // first loaded, it would put "Acme" back over "Beta".
    EXPECT_EQ(service->updates[1].company, QStringLiteral("Beta"));
}

// Unlike the plain fields, the list of remarks changes in memory only, until SaveItem() writes it.
// A load before that drops the unsaved changes and brings the stored list back.
TEST_F(ToolsTest, RemarksAreStoredOnlyBySave)
{
    CustomerModel stored = customer(4, QStringLiteral("Cai"));
    stored.remakeDatas =
        QList<SupabaseClient::Models::RemakeItem>{{QStringLiteral("old"), QDateTime::currentDateTime()}};
    service->rows = {stored};
    FanRemarkVM vm(service);
    load(vm, QStringLiteral("Cai"));
    ASSERT_EQ(vm.RemakeDatas().size(), 1);

    vm.AddItem(); // an empty remark is added as it stands
    ASSERT_EQ(vm.RemakeDatas().size(), 2);
    EXPECT_TRUE(vm.RemakeDatas()[1]->Remake().isEmpty());
    // The list was "old" and an empty remark, so this leaves just the empty one. Finding "old"
    // after the next load thus proves that it came from the service and was not left over.
    vm.DeleteItem(vm.RemakeDatas()[0]);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->updates.isEmpty());
    load(vm, QStringLiteral("Cai"));
    ASSERT_EQ(vm.RemakeDatas().size(), 1);
    EXPECT_EQ(vm.RemakeDatas()[0]->Remake(), QStringLiteral("old"));

    vm.setIsEditing(true);
    vm.setRemake(QStringLiteral("call back on Monday"));
    vm.setIsEditing(false);
    vm.AddItem();
    vm.SaveItem();
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    // Typing the remark, adding it and saving the list come to a single write.
    ASSERT_EQ(service->updates.size(), 1);
    // The list in an update can be unset, so it is tested before it is dereferenced.
    ASSERT_TRUE(service->updates[0].remakeDatas);
    ASSERT_EQ(service->updates[0].remakeDatas->size(), 2);
    EXPECT_EQ(service->updates[0].remakeDatas->at(1).Remake, QStringLiteral("call back on Monday"));
    load(vm, QStringLiteral("Cai"));
    EXPECT_EQ(vm.RemakeDatas().size(), 2);
}

// One write is under way at a time and the last text wins, both in the updates and in the stored
// row.
TEST_F(ToolsTest, RapidEditsReachTheBackendInOrder)
{
    service->rows = {customer(6, QStringLiteral("Du"))};
    // The first write is slow; unordered writes would let it land last.
    service->writeDelaysMs = {150, 0, 0, 0};
    FanRemarkVM vm(service);
    load(vm, QStringLiteral("Du"));
    for (const char *text : {"A", "Ac", "Acm", "Acme"})
        vm.setCompany(QString::fromLatin1(text));
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    EXPECT_EQ(service->maxInFlight, 1);
    // Two is the least that shows the order: "A" goes out at once and "Acme" must follow. "Ac" and
    // "Acm" may be passed over while the slow first write runs, so four writes are not demanded.
    ASSERT_GE(service->updates.size(), 2);
    EXPECT_EQ(service->updates.first().company, QStringLiteral("A"));
    EXPECT_EQ(service->updates.last().company, QStringLiteral("Acme"));
    EXPECT_EQ(service->rows[0].company, QStringLiteral("Acme"));
}

// "保存" says it saved; a write the backend refuses (its customer deleted meanwhile, say) is told,
// once for a run of field edits and at every press of "保存", and never passes in silence.
TEST_F(ToolsTest, ASaveSaysItSavedAndAWriteThatFailedIsTold)
{
    service->rows = {customer(7, QStringLiteral("Eva"))};
    FanRemarkVM vm(service);
    QStringList said;
    QObject::connect(&vm, &FanRemarkVM::Said, [&](const QString &text) { said << text; });
    load(vm, QStringLiteral("Eva"));
    vm.setCompany(QStringLiteral("Acme"));
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    EXPECT_EQ(said, QStringList()); // a field written as it changes says nothing
    vm.SaveItem();
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    EXPECT_EQ(said, QStringList{QStringLiteral("保存成功")});

    said.clear();
    // From here on the service answers each update with a refusal.
    service->updateAnswer = false;
    vm.setCompany(QStringLiteral("Beta"));
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    vm.setPosition(QStringLiteral("Boss"));
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    // Two refused edits, company and position, give one message. The save after them adds its own,
    // which makes two.
    EXPECT_EQ(said, QStringList{QStringLiteral("备注未能保存，请稍后重试。")});
    vm.SaveItem();
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    EXPECT_EQ(said, QStringList({QStringLiteral("备注未能保存，请稍后重试。"), QStringLiteral("备注未能保存，请稍后重试。")}));

    said.clear();
    service->updateAnswer = true;
    vm.SaveItem();
    ASSERT_TRUE(waitUntil([&] { return !vm.IsWriting(); }));
    EXPECT_EQ(said, QStringList{QStringLiteral("保存成功")});
}

TEST_F(ToolsTest, ALoadWaitsForTheEditsStillOnTheirWay)
{
    service->rows = {customer(6, QStringLiteral("Du"))};
    // Keeps the write open long enough for the load to begin while it is still under way.
    service->writeDelaysMs = {150};
    FanRemarkVM vm(service);
    load(vm, QStringLiteral("Du"));
    service->calls.clear();
    vm.setCompany(QStringLiteral("Acme"));
    load(vm, QStringLiteral("Du")); // back to the same chat at once
    // The update comes before the lookup. The other way round, the lookup would read the row
    // without "Acme" and the panel would show the old company.
    EXPECT_EQ(service->calls, (QStringList{"UpdateCus(6)", "GetCustomerModelByName(Du,WhatsApp)"}));
    EXPECT_EQ(vm.Company(), QStringLiteral("Acme"));
}

// Between the change of contact and the answer to its lookup, the panel has a new contact but no
// new record yet. Text typed in that gap must not be written to the record loaded before, id 7.
TEST_F(ToolsTest, EditsDuringAnotherContactsLoadStayOutOfTheOldRecord)
{
    service->rows = {customer(7, QStringLiteral("Old"))};
    FanRemarkVM vm(service);
    load(vm, QStringLiteral("Old"));
    vm.setApp(enumAppType::WhatsApp);
    vm.setCurrentContact(QStringLiteral("New"));
    // Set after the first load, so only the lookup for "New" is slow and the edit below falls
    // inside it.
    service->lookupDelayMs = 50;
    auto loading = vm.Init(); // its lookup is under way
    vm.setCompany(QStringLiteral("typed meanwhile"));
    Testing::waitFor(std::move(loading));
    QCoreApplication::processEvents();
    for (const CustomerModel &u : service->updates)
        EXPECT_NE(u.Id, 7);
}

// The panel and the customer centre share one stored number: 1 for a man, 2 for a woman. In the
// centre's row IsChecked() stands for 2 and mIsChecked() for 1. The test sends 2 from the panel to
// the centre, then 1 back.
TEST_F(ToolsTest, OneGenderCodingBetweenPanelAndCentre)
{
    service->rows = {customer(8, QStringLiteral("Fan"))};
    FanRemarkVM panel(service);
    load(panel, QStringLiteral("Fan"));
    panel.setIsWoman(true);
    ASSERT_TRUE(waitUntil([&] { return !panel.IsWriting(); }));
    EXPECT_EQ(service->rows[0].gender, 2);

    CustomerCenterVM centre(service);
    auto row = CusTomerModelVM::FromModel(service->rows[0]);
    EXPECT_TRUE(row->IsChecked());
    EXPECT_FALSE(row->mIsChecked());
    row->setIsChecked(false);
    row->setmIsChecked(true);
    centre.setSelectedValue(row);
    ASSERT_TRUE(Testing::waitFor(centre.editCustomer(QStringLiteral("1"))));
    EXPECT_EQ(service->rows[0].gender, 1);

    // The panel still holds the 2 it wrote itself, so it has to load again to see the centre's 1.
    load(panel, QStringLiteral("Fan"));
    EXPECT_TRUE(panel.IsMan());
    EXPECT_FALSE(panel.IsWoman());
}

// The longest matching prefix decides: "+1 (242) 555-0100" gives the Bahamas, not the +1 entry.
// Spaces, brackets and hyphens do not count. Without a plus, the 11-digit mobile number is taken
// as Chinese, while "86 138..." and "0044..." give nothing. Numbers of 5 or 16 digits give nothing
// either, although their +1 would match.
TEST_F(ToolsTest, CountryByDiallingPrefix)
{
    const QString fullWidth = QString::fromUtf16(u"+８６ １３８ ００００ ００００");
    const QList<QPair<QString, QString>> cases = {
        {"+86 138-0000-0000", "中国"},
        {"+852 6123 4567", "中国香港"},
        {"+1 (242) 555-0100", "巴哈马"},
        {"+1 212 555 0100", "美国/加拿大"},
        {"+7 912 345 67 89", "俄罗斯"},
        {"138 0000 0000", "中国"},
        {"  +44 20 7946 0000 ", "英国"},
        {"+684 733 1234", "美属萨摩亚"},
        {"86 138 0000 0000", ""},
        {"0044 20 7946 0000", ""},
        {"+12345", ""},
        {"+1 234 567 890 123 456", ""},
        {"1+86 138 0000 0000", ""},
        {"+", ""},
        {"", ""},
        {"   ", ""},
        {fullWidth, ""},
        // Digits of other scripts count toward the length; the prefix is still read in ASCII.
        {QString::fromUtf16(u"+86 138 ００００ ００００"), "中国"},
        {QString::fromUtf16(u"１３８００００００００"), ""},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(FanRemarkVM::getCountryByPhone(input), expected) << input.toStdString();

    // A set drops repeats, so equal sizes prove that no prefix is listed twice; one repeat would
    // leave 199 here against 200 in the table.
    QSet<QString> prefixes;
    for (const auto &p : FanRemarkVM::DiallingPrefixes())
        prefixes.insert(QString::fromUtf16(p.Prefix));
    EXPECT_EQ(FanRemarkVM::DiallingPrefixes().size(), 200);
    EXPECT_EQ(prefixes.size(), 200);
}
