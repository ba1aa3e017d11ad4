// The contact commands over a real message store; the protocol library's lookups and the
// fingerprint are scripted.

#include "client/client/contacts/ContactCommands.h"
#include "client/client/conversations/ConversationOperations.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "common/Tasks.h"
#include "tests/client/client/ClientTestSupport.h"
#include "tests/client/client/messages/SendRecorder.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

namespace {

using namespace Quelvan;
using Client::Contacts::ContactCommands;
using Core::Models::DirectoryLookup;
using Core::Models::SidecarEvent;
using LibRovozi::Native::CdsiLookupResult;
namespace Waits = Corvanti::Testing;

// Self is the signed-in account and Bob a peer that tests put in the store. Found comes from the
// scripted discovery, so the id in a lookup result shows which source answered.
const QString Self = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString Bob = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString Found = QStringLiteral("dddddddd-0000-4000-8000-000000000004");

// The arguments of one discovery call. The optionals are kept as they came, because an empty list
// of earlier numbers and no list at all are different requests.
struct CdsiCall {
    QList<QString> Numbers;
    std::optional<QList<QString>> Previous;
    std::optional<QByteArray> Token;
};

// Fixture that runs ContactCommands over a real store, with the native calls replaced by lambdas
// that read the fields below. Tests change a field or the profile after Build and the next command
// sees it, so the commands need no rebuilding.
class ContactCommandsTest : public Corvanti::Testing::TempDataDirTest {
protected:
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::SqliteMessageStore> store;
    Client::Handlers::ClientState state;
    // Conversation ids handed to the push callback, in order and with repeats, so a test can count
    // the pushes per command.
    QStringList pushes;
    QList<CdsiCall> cdsiCalls;
    bool nativeAvailable = true;
    bool cdsiHangs = false;
    // Sixty digits, enough for twelve groups of five. Resetting it makes the fingerprint call
    // fail.
    std::optional<QString> fingerprint = QStringLiteral("123456789012345678901234567890123456789012345678901234567890");
    std::unique_ptr<ContactCommands> commands;

    // Tests start self-hosted, where a phone lookup stays within the stored contacts. The options
    // are shared with the commands, so a later ApplyProfile switches discovery on without a new
    // Build.
    void SetUp() override
    {
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        options->DataDirectory = temp.file(QStringLiteral("data"));
        store = std::make_shared<Storage::SqliteMessageStore>(options->DataDirectory);
        Waits::waitFor(store->InitializeAsync());
        auto account = std::make_shared<Core::Models::AccountCredentials>();
        account->Aci = Self;
        account->AciIdentityPublicKey = QByteArray(33, '\x05');
        state.SetAccountAndProtocol(account, std::make_shared<Testing::Client::FakeProtocol>());
        Build();
    }
    void TearDown() override { Waits::waitFor(store->DisposeAsync()); }
    void Build()
    {
        auto conversations = std::make_shared<Client::Conversations::ConversationOperations>(
            store, state, std::make_shared<Testing::Client::RecordingDelivery>(),
            [this](QString id, std::stop_token) -> QCoro::Task<void> {
                pushes << id;
                co_return;
            });
        ContactCommands::Natives natives;
        natives.Available = [this] { return nativeAvailable; };
        natives.DirectoryAuth = [](std::stop_token) -> QCoro::Task<std::pair<QString, QString>> {
            co_return std::pair<QString, QString>(QStringLiteral("user"), QStringLiteral("pass"));
        };
        // The captured pointer lives in the lambda object and not in the coroutine, so that object
        // has to outlive a running call.
        natives.Cdsi = [this](quint8, std::optional<QString>, QString, QString, QList<QString> numbers,
                              std::optional<QList<QString>> previous, std::optional<QByteArray> token,
                              std::stop_token ct) -> QCoro::Task<CdsiLookupResult> {
            // Recorded before the wait, so a call that is cancelled later still counts.
            cdsiCalls << CdsiCall{numbers, previous, token};
            // The flag stays set for the whole test, so the way out is the stop token: a cancelled
            // delay throws out of the loop.
            while (cdsiHangs) {
                auto waiting = Corvanti::delayAsync(std::chrono::milliseconds(10), ct);
                co_await std::move(waiting);
            }
            CdsiLookupResult result;
            // The same entry comes back whatever was asked. A lookup for another number therefore
            // finds no entry of its own and ends without a result.
            result.Entries = {{QStringLiteral("+491701234567"), Found, std::nullopt}};
            result.Token = QByteArray("next-token");
            co_return result;
        };
        natives.Fingerprint = [this](QByteArrayView, QByteArrayView, QByteArrayView,
                                     QByteArrayView) -> std::optional<LibRovozi::Protocol::NativeFingerprint> {
            if (!fingerprint)
                return std::nullopt;
            return LibRovozi::Protocol::NativeFingerprint{*fingerprint, QByteArray("qr")};
        };
        // Short, so that the hanging discovery runs into it quickly. The scripted answer normally
        // comes at once and stays well within it.
        natives.LookupBudget = std::chrono::milliseconds(100);
        commands = std::make_unique<ContactCommands>(
            options, store, std::make_shared<Net::Http::RovoziRestClient>(options), state, conversations,
            [](QString, std::stop_token) -> QCoro::Task<Core::Util::MentionCodec::MemberList> { co_return {}; },
            std::move(natives));
    }
    void AddContact(const QString &id, std::optional<QString> number, std::optional<QString> name = std::nullopt)
    {
        Storage::ContactRecord contact;
        contact.ServiceId = id;
        contact.Number = number;
        contact.ProfileName = name;
        Waits::waitFor(store->UpsertContactAsync(contact));
    }
    void AddConversation(const QString &id, const QString &serviceId, bool group = false)
    {
        Core::Models::Conversation c;
        c.Id = id;
        c.ServiceId = serviceId;
        c.Title = QStringLiteral("stored title");
        c.IsGroup = group;
        Waits::waitFor(store->UpsertConversationAsync(c));
    }
    // Turns the outcome into text that can be compared with the message shown to the user. A task
    // that succeeds yields "no failure", which fails such a comparison, and an exception of
    // another kind passes through to the test.
    template <typename T>
    static QString FailureOf(T &&task)
    {
        try {
            Waits::waitFor(std::forward<T>(task));
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return QStringLiteral("no failure");
    }
};

TEST_F(ContactCommandsTest, APhoneNumberIsNormalisedBeforeItIsCompared)
{
    // The stored number has spaces and the question starts with 00; both become +491701234567 and
    // so match. The result carries the number as it was stored, not the normalised form.
    AddContact(Bob, QStringLiteral("+49 170 1234567"));
    const auto found = Waits::waitFor(commands->LookupPhoneAsync(QStringLiteral("0049 170 1234567")));
    EXPECT_EQ(found, (DirectoryLookup{Bob, std::nullopt, QStringLiteral("+49 170 1234567")}));
    EXPECT_FALSE(Waits::waitFor(commands->LookupPhoneAsync(QStringLiteral("+1 555 0100")))); // self-hosted: stored only

    // The official profile could go on to discovery, but input without a digit is dropped first
    // and a stored contact answers before the network is asked. The empty call list below confirms
    // both.
    options->ApplyProfile(Core::RovoziServerProfile::Official);
    EXPECT_FALSE(Waits::waitFor(commands->LookupPhoneAsync(QStringLiteral("abc")))); // no digit: no lookup
    EXPECT_EQ(Waits::waitFor(commands->LookupPhoneAsync(QStringLiteral("0049 170 1234567"))), found);
    EXPECT_TRUE(cdsiCalls.isEmpty());
    // An unknown number now needs discovery. Without the native library the user gets a message
    // saying so, instead of a "not found" that would be untrue.
    nativeAvailable = false;
    EXPECT_EQ(FailureOf(commands->LookupPhoneAsync(QStringLiteral("+1 555 0100"))),
              QStringLiteral("按通讯录外的手机号开聊需要 rovozi_ffi（CDSI）。"));
}

TEST_F(ContactCommandsTest, DiscoveryAsksForTheNormalisedNumberAndKeepsItsState)
{
    options->ApplyProfile(Core::RovoziServerProfile::Official);
    // State left by an earlier lookup: the token and the numbers it covers belong together and are
    // sent together.
    Waits::waitFor(store->SaveCdsiLookupStateAsync(QByteArray("old-token"), QStringList{QStringLiteral("+15550100")}));
    const auto found = Waits::waitFor(commands->LookupPhoneAsync(QStringLiteral("0049 170 1234567")));
    EXPECT_EQ(found, (DirectoryLookup{Found, std::nullopt, QStringLiteral("+491701234567")}));
    ASSERT_EQ(cdsiCalls.size(), 1);
    // The question goes out without spaces and with + for 00, and the earlier number travels
    // separately from the new one.
    EXPECT_EQ(cdsiCalls[0].Numbers, QList<QString>{QStringLiteral("+491701234567")});
    EXPECT_EQ(cdsiCalls[0].Previous, QList<QString>{QStringLiteral("+15550100")});
    EXPECT_EQ(cdsiCalls[0].Token, QByteArray("old-token"));
    const auto saved = Waits::waitFor(store->LoadCdsiLookupStateAsync());
    EXPECT_EQ(saved.Token, QByteArray("next-token"));
    // The new number joins the list along with the new token, so that the next lookup describes
    // everything the token stands for.
    EXPECT_EQ(saved.PreviousE164s, (QStringList{QStringLiteral("+15550100"), QStringLiteral("+491701234567")}));
    // The hit is also saved as a contact, so asking again can be answered from the store.
    EXPECT_EQ(Waits::waitFor(store->GetContactAsync(Found))->Number, QStringLiteral("+491701234567"));

    // A number asked before is asked afresh, without token or earlier numbers.
    Waits::waitFor(store->SaveCdsiLookupStateAsync(
        QByteArray("t"), QStringList{QStringLiteral("+15550100"), QStringLiteral("+15550199")}));
    // Not found, because the scripted entry is for another number. The point here is what was
    // sent: +15550199 was already in the saved list.
    EXPECT_FALSE(Waits::waitFor(commands->LookupPhoneAsync(QStringLiteral("+1 555 0199"))));
    ASSERT_EQ(cdsiCalls.size(), 2);
    EXPECT_EQ(cdsiCalls[1].Previous, QList<QString>{});
    EXPECT_FALSE(cdsiCalls[1].Token);
    // The list starts over with the number just asked. Keeping +15550100 would pair the new token
    // with a number that was left out of the request.
    EXPECT_EQ(Waits::waitFor(store->LoadCdsiLookupStateAsync()).PreviousE164s,
              QStringList{QStringLiteral("+15550199")});
}

TEST_F(ContactCommandsTest, ADiscoveryOverItsBudgetIsCancelledAndSavesNothing)
{
    options->ApplyProfile(Core::RovoziServerProfile::Official);
    // The scripted call would wait for ever, so what ends it is the 100 ms budget, through the
    // stop token.
    cdsiHangs = true;
    EXPECT_THROW(Waits::waitFor(commands->LookupPhoneAsync(QStringLiteral("+49 170 1234567"))),
                 Corvanti::OperationCanceled);
    // One call shows that running out of time leads to no second attempt, and the state stays
    // empty because there was no answer to save.
    EXPECT_EQ(cdsiCalls.size(), 1);
    EXPECT_TRUE(Waits::waitFor(store->LoadCdsiLookupStateAsync()).PreviousE164s.isEmpty());
}

TEST_F(ContactCommandsTest, SafetyNumbersAreForOneToOnePeersWithAKnownIdentity)
{
    const QString group = Core::Util::GroupConversationIds::FromMasterKey(QByteArray(32, '\x07'));
    // Two kinds of chat that have no safety number: a group has no single peer, and a peer known
    // just by a PNI has no ACI to compare. Each gets its own message, so the user knows whether
    // waiting could help.
    AddConversation(group, group, true);
    AddConversation(QStringLiteral("PNI:") + Bob, QStringLiteral("PNI:") + Bob);
    EXPECT_EQ(FailureOf(commands->GetSafetyNumberAsync(group)), QStringLiteral("只能核对本机与 1:1 联系人的安全码"));
    EXPECT_EQ(FailureOf(commands->GetSafetyNumberAsync(QStringLiteral("PNI:") + Bob)),
              QStringLiteral("对方还没有 ACI，无法核对安全码。等对方来信后再试。"));
    // The identity is stored under a device address, Bob's id with ".1", while the question names
    // the bare id.
    Waits::waitFor(store->SaveIdentityAsync(Bob + QStringLiteral(".1"), QByteArray(33, '\x05')));
    const auto number = Waits::waitFor(commands->GetSafetyNumberAsync(Bob));
    EXPECT_EQ(number.ConversationId, Bob);
    // 60 digits in groups of five make 12 parts, split at the two spaces between them.
    EXPECT_EQ(number.DisplayString.split(QStringLiteral("  ")).size(), 12);
    EXPECT_EQ(number.ScannableEncoding, QByteArray("qr"));
    fingerprint.reset();
    EXPECT_EQ(FailureOf(commands->GetSafetyNumberAsync(Bob)),
              QStringLiteral("无法生成安全码。请确认 rovozi_ffi 可用。"));
    // Asking for the trust of a group gives None and does not throw, unlike asking for its safety
    // number.
    EXPECT_EQ(Waits::waitFor(commands->GetIdentityTrustAsync(group)), Core::Models::IdentityTrust::None);
}

TEST_F(ContactCommandsTest, AUsernameThatIsAUuidNeedsNoLookup)
{
    // The leading @ is dropped and the id comes back in lower case, the form in which ids are
    // stored here.
    const auto direct = Waits::waitFor(commands->LookupUsernameAsync(QStringLiteral("@") + Bob.toUpper()));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->ServiceId, Bob);
    // The id is no username: none is made up for it.
    EXPECT_EQ(direct->Username, std::nullopt);
    EXPECT_EQ(direct->Number, std::nullopt);
}

TEST_F(ContactCommandsTest, ABlankNicknameRetitlesTheChatAndANoteIsOnlyPushed)
{
    AddContact(Bob, QStringLiteral("+4917000"), QStringLiteral("Bobby"));
    AddConversation(Bob, Bob);
    // The nickname is trimmed before it is used, and it replaces the stored title of the chat.
    Waits::waitFor(commands->SetContactNicknameAsync(Bob, QStringLiteral("  Boss  ")));
    EXPECT_EQ(Waits::waitFor(store->GetConversationAsync(Bob))->Title, QStringLiteral("Boss"));
    // A blank name removes the nickname. The title then goes back to the profile name, not to the
    // title the chat had at first.
    Waits::waitFor(commands->SetContactNicknameAsync(Bob, QStringLiteral(" ")));
    EXPECT_EQ(Waits::waitFor(commands->GetContactNicknameAsync(Bob)), std::nullopt);
    EXPECT_EQ(Waits::waitFor(store->GetConversationAsync(Bob))->Title, QStringLiteral("Bobby"));
    // Empties the queue of what the two renames announced, so the check after the note concerns
    // the note alone.
    while (state.Events().tryRead()) {
    }
    Waits::waitFor(commands->SetContactNoteAsync(Bob, QStringLiteral("met at the fair")));
    EXPECT_EQ(Waits::waitFor(commands->GetContactNoteAsync(Bob)), QStringLiteral("met at the fair"));
    EXPECT_FALSE(state.Events().tryRead());
    // Two nickname changes and one note: each is pushed, though the note raises no event.
    EXPECT_EQ(pushes, (QStringList{Bob, Bob, Bob}));
}

TEST_F(ContactCommandsTest, ASavedContactAnnouncesTheTitleItWasGiven)
{
    // No conversation was stored beforehand. The announcement must already carry the name just
    // saved and not the number.
    Waits::waitFor(commands->UpsertContactAsync({Found, QStringLiteral("+4917011"), QStringLiteral("Dora"), std::nullopt}));
    const auto event = state.Events().tryRead();
    ASSERT_TRUE(event);
    const auto *updated = event->As<SidecarEvent::ConversationUpdated>();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->Conversation.Title, QStringLiteral("Dora"));
    const auto contacts = Waits::waitFor(commands->ListContactsAsync());
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].ProfileName, QStringLiteral("Dora"));
}

} // namespace
