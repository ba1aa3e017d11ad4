// The message commands over the real send pipeline and message store; only the per-device
// delivery is recorded.

#include "client/client/messages/MessageCommands.h"
#include "client/client/conversations/ConversationOperations.h"
#include "client/client/sending/DataMessageSender.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "tests/client/client/ClientTestSupport.h"
#include "tests/client/client/messages/SendRecorder.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

namespace {

using namespace Quelvan;
using Client::Messages::MessageCommands;
using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;
using Testing::Client::FakeProtocol;
using Testing::Client::RecordingDelivery;
namespace Waits = Corvanti::Testing;

// The account the tests send from. SetAccount puts it into the state, and ToOthers filters it out
// so that the own sync copies do not count as sends to somebody else.
const QString Self = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
// In a one-to-one chat this value is both the conversation id and the recipient's service id,
// which is why the send calls below pass Bob twice.
const QString Bob = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString Carol = QStringLiteral("cccccccc-0000-4000-8000-000000000003");
// Milliseconds since the epoch. Expected stamps are written as offsets from it, so Now + 1 is one
// millisecond later.
constexpr qint64 Now = 1700000000000;

// Rows are stored under this id and looked up by separate calls, so the tests depend on the fixed
// key giving the same id each time.
QString GroupId()
{
    return Core::Util::GroupConversationIds::FromMasterKey(QByteArray(32, '\x07'));
}

// Gives a test its own data folder, an account, and a store with the commands on top. Declaration
// order counts: members are destroyed in reverse, so commands goes before the sender, and both go
// before the state and store they were built from.
class MessageCommandsTest : public Corvanti::Testing::TempDataDirTest {
protected:
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::SqliteMessageStore> store;
    Client::Handlers::ClientState state;
    // Created once per test and not by StartPipeline, so the sends from before and after a restart
    // end up in one list, in order.
    std::shared_ptr<RecordingDelivery> delivery = std::make_shared<RecordingDelivery>();
    std::shared_ptr<Client::Conversations::ConversationOperations> conversations;
    std::unique_ptr<Client::Sending::DataMessageSender> sender;
    std::unique_ptr<MessageCommands> commands;
    // The Now callback reads this member at the moment it is called. A test moves time by
    // assigning to it, without rebuilding the commands.
    qint64 clock = Now;
    // The texts handed to the preview fetch, in order. An empty list means that no fetch was asked
    // for.
    QStringList fetchedFor;

    void SetUp() override
    {
        // The profile is applied before the data folder is set, so nothing the profile assigns can
        // replace the temporary path.
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        options->DataDirectory = temp.file(QStringLiteral("data"));
        SetAccount(true);
        StartPipeline();
    }
    // The store and the send pipeline over it, as an instance starts them on its data folder.
    void StartPipeline()
    {
        // A second call replaces the store, sender and commands but keeps options, state, clock
        // and delivery. The previous store has to be disposed first, because both work on the same
        // folder.
        store = std::make_shared<Storage::SqliteMessageStore>(options->DataDirectory);
        // The schema work has to be finished before the objects below get the store, hence the
        // wait here and not at first use.
        Waits::waitFor(store->InitializeAsync());
        conversations = std::make_shared<Client::Conversations::ConversationOperations>(store, state, delivery);
        // NoSenderKeys reports that there are no sender keys, so a group message reaches the
        // recorder as one send per member.
        sender = std::make_unique<Client::Sending::DataMessageSender>(
            options, store, state, delivery, std::make_shared<Testing::Client::NoSenderKeys>(), conversations);
        MessageCommands::Parts parts;
        parts.Now = [this] { return clock; };
        // Records the text and finds no preview, so a message with a link goes out without one and
        // no test needs the network.
        parts.FetchPreview = [this](QString text,
                                    std::stop_token) -> QCoro::Task<std::optional<Core::Models::LinkPreview>> {
            fetchedFor << text;
            co_return std::nullopt;
        };
        commands = std::make_unique<MessageCommands>(
            options, store, std::make_shared<Net::Http::RovoziRestClient>(options), state, *sender, std::move(parts));
    }
    // Closes the store of the latest StartPipeline. A test that starts a second one must dispose
    // the first itself, as the restart test does.
    void TearDown() override { Waits::waitFor(store->DisposeAsync()); }
    // Installs new credentials and a new fake protocol instead of changing the current ones. It
    // can be called between two sends to switch link previews on a running pipeline.
    void SetAccount(bool linkPreviews)
    {
        auto account = std::make_shared<Core::Models::AccountCredentials>();
        account->Aci = Self;
        account->DeviceId = 1;
        // The mention test expects these same 32 bytes as the profile key on the wire.
        account->ProfileKey = QByteArray(32, 'k');
        account->LinkPreviews = linkPreviews;
        state.SetAccountAndProtocol(account, std::make_shared<FakeProtocol>());
    }
    // Stores a group of Self and Bob. Carol is no member, so a group send has Bob as its one
    // destination. selfAdmin decides whether the own account may delete messages of others.
    void AddGroup(bool selfAdmin)
    {
        Core::Models::Conversation group;
        group.Id = GroupId();
        group.ServiceId = GroupId();
        group.Title = QStringLiteral("Team");
        group.IsGroup = true;
        Waits::waitFor(store->UpsertConversationAsync(group));
        Waits::waitFor(store->ReplaceGroupMembersAsync(
            GroupId(), QList<Storage::GroupMemberRow>{{Self, selfAdmin}, {Bob, false}}, 1));
        // This row is what ties the name Bob to his service id in the store. The mention test
        // types "@Bob" and expects that id back.
        Storage::ContactRecord bob;
        bob.ServiceId = Bob;
        bob.ProfileName = QStringLiteral("Bob");
        Waits::waitFor(store->UpsertContactAsync(bob));
    }
    // Writes a row straight into the store, past the commands, so nothing is recorded as sent. The
    // id is made from the time (sentAt 5 gives "m5"), so two rows of one test need different
    // times. The parameter sender hides the fixture member of that name.
    ChatMessage Stored(const QString &conversationId, const QString &sender, bool outgoing, qint64 sentAt,
                       const QString &body = QStringLiteral("hello"))
    {
        ChatMessage m;
        m.Id = QStringLiteral("m%1").arg(sentAt);
        m.ConversationId = conversationId;
        m.SenderServiceId = sender;
        m.Body = body;
        m.SentAtMs = sentAt;
        m.ReceivedAtMs = sentAt;
        m.IsOutgoing = outgoing;
        m.Status = Core::Models::MessageStatus::Sent;
        Waits::waitFor(store->AddMessageAsync(m));
        return m;
    }
    QList<rovoziservice::Content> ToOthers() const { return delivery->ToOthers(Self); }
    // Empties the event queue and drops events of other kinds. A second call therefore returns
    // just the updates that came after the first.
    QList<ChatMessage> UpdatedMessages()
    {
        QList<ChatMessage> out;
        while (auto next = state.Events().tryRead())
            if (const auto *updated = next->As<SidecarEvent::MessageUpdated>())
                out << updated->Message;
        return out;
    }
    // Runs the task and turns a Corvanti::Exception into its message, so a refusal can be compared
    // as text. Success gives "no failure", which no expected message equals. An exception of
    // another type is not caught and fails the test.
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

TEST_F(MessageCommandsTest, AMentionInAGroupBecomesOnePlaceholderWithItsRangeAndTheAciInThePreview)
{
    AddGroup(false);
    // Counted in the typed text, where "@Bob" fills positions 0 to 3. The placeholder is one
    // character long, so this range has to be recomputed along with the body.
    const QList<Core::Models::MessageTextStyle> bold{{0, 4, Core::Models::MessageTextStyleKind::Bold}};
    const ChatMessage sent = Waits::waitFor(
        commands->SendTextMessageAsync(GroupId(), std::nullopt, QStringLiteral("@Bob hi"), {}, std::nullopt, bold));
    // Seven typed characters become four: the placeholder U+FFFC stands for "@Bob", and " hi"
    // moves from position 4 to position 1.
    EXPECT_EQ(sent.Body, QStringLiteral("\uFFFC hi"));
    ASSERT_EQ(sent.Mentions.size(), 1);
    EXPECT_EQ(sent.Mentions[0], (Core::Models::MessageMention{0, 1, Bob}));
    ASSERT_EQ(sent.TextStyles.size(), 1); // the bold range shrinks onto the placeholder
    EXPECT_EQ(sent.TextStyles[0].Start, 0);
    EXPECT_EQ(sent.TextStyles[0].Length, 1);
    const auto conv = Waits::waitFor(store->GetConversationAsync(GroupId()));
    ASSERT_TRUE(conv);
    // The stored preview is plain text without ranges, so the placeholder is written out as "@"
    // and the service id there; otherwise the line could not tell who was meant.
    EXPECT_EQ(conv->LastMessagePreview, QStringLiteral("@") + Bob + QStringLiteral(" hi"));
    const auto wire = ToOthers();
    ASSERT_EQ(wire.size(), 1); // Bob only; the own account is no destination
    // The three bytes are U+FFFC in UTF-8. The ranges still count it as one character, not as
    // three.
    EXPECT_EQ(wire[0].datamessage().body(), "\xEF\xBF\xBC hi");
    // One range for the mention and one for the bold style, both over the placeholder; the mention
    // comes first.
    ASSERT_EQ(wire[0].datamessage().bodyranges_size(), 2);
    EXPECT_EQ(wire[0].datamessage().bodyranges(0).mentionaci(), Bob.toStdString());
    EXPECT_EQ(wire[0].datamessage().profilekey(), std::string(32, 'k'));
    EXPECT_EQ(wire[0].datamessage().timestamp(), quint64(Now));
}

TEST_F(MessageCommandsTest, MessagesOfOneMillisecondEachCarryALaterTimestampAlsoAfterARestart)
{
    // The clock stands still: each message is stamped after the one before, in its content, its
    // envelope, its sync copy and its stored row.
    const ChatMessage theirs = Stored(Bob, Bob, false, Now - 1000);
    // The sends below use up the stamps in order: "one" gets Now, "two" Now + 1, the reaction Now
    // + 2, the edit Now + 3 and the delete Now + 4.
    const ChatMessage one = Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("one")));
    const ChatMessage two = Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("two")));
    Waits::waitFor(commands->SendReactionAsync(Bob, theirs.Id, QStringLiteral("\U0001F44D")));
    Waits::waitFor(commands->EditMessageAsync(Bob, one.Id, QStringLiteral("one, fixed")));
    Waits::waitFor(commands->DeleteMessageAsync(Bob, two.Id));
    EXPECT_EQ(one.SentAtMs, Now);
    EXPECT_EQ(two.SentAtMs, Now + 1);
    // The reaction took Now + 2 although it made no message row, so the edit is three steps after
    // the first message.
    EXPECT_EQ(Waits::waitFor(store->GetMessageAsync(one.Id))->EditedAtMs, Now + 3);

    // Restarted on the same data folder (the clock still where it was), the account goes on after them.
    commands.reset();
    // The sender is released after the commands that were built on it, and both before the store
    // is closed, so nothing is left to use a disposed store.
    sender.reset();
    Waits::waitFor(store->DisposeAsync());
    StartPipeline();
    const ChatMessage three = Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("three")));
    // The latest send time among the message rows is Now + 1, that of "two", yet the delete had
    // already used Now + 4. Going by the rows' send times alone would hand out stamps a second
    // time.
    EXPECT_EQ(three.SentAtMs, Now + 5);
    // What the handlers send (receipts, typing) takes its time from the same clock.
    rovoziservice::Content receipt;
    // The time inside a receipt names the message it is about, not the moment the receipt was
    // sent.
    receipt.mutable_receiptmessage()->add_timestamp(quint64(theirs.SentAtMs));
    // Goes to the sender directly and not through the commands, so the frozen clock of the fixture
    // has no part in this stamp.
    Waits::waitFor(
        sender->SendHandlerContentAsync(Bob, QByteArray::fromStdString(receipt.SerializeAsString()), false, false, {}));

    // Envelope times of what went to Bob. The sync copies to Self repeat the stamp of the message
    // they mirror and would show up here as duplicates.
    QList<qint64> stamped;
    for (const auto &sent : delivery->Sent) {
        const rovoziservice::Content content = sent.Content();
        if (sent.Destination == Bob)
            stamped << sent.Timestamp;
        // Skipped after its envelope time was noted, because a receipt has no stamp of its own
        // inside to compare with.
        if (content.has_receiptmessage())
            continue;
        // The stamp sits in a different place for each kind: an edit wraps a data message, a sync
        // copy holds it in its sent part, and the rest are plain data messages.
        const quint64 inside = content.has_editmessage()   ? content.editmessage().datamessage().timestamp()
                               : content.has_syncmessage() ? content.syncmessage().sent().timestamp()
                                                           : content.datamessage().timestamp();
        EXPECT_EQ(qint64(inside), sent.Timestamp) << sent.Destination.toStdString();
    }
    // Six sends by the commands and the one receipt.
    ASSERT_EQ(stamped.size(), 7);
    EXPECT_EQ(stamped.first(6), (QList<qint64>{Now, Now + 1, Now + 2, Now + 3, Now + 4, Now + 5}));
    EXPECT_GT(stamped.last(), Now + 5); // the real time, long after the frozen one
}

TEST_F(MessageCommandsTest, InAOneToOneChatAMentionStaysTextAndAQuoteNamesTheQuotedMessage)
{
    // Stored at a time unlike any stamp the test's own sends get, so the quote id on the wire can
    // only come from this message.
    const ChatMessage quoted = Stored(Bob, Bob, false, Now - 5000, QStringLiteral("earlier"));
    // The quote is chosen by the local message id. On the wire it becomes the send time and the
    // author, as the checks on wire[0] show.
    const ChatMessage sent = Waits::waitFor(
        commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("@Bob hi"), {}, quoted.Id, std::nullopt));
    EXPECT_EQ(sent.Body, QStringLiteral("@Bob hi"));
    EXPECT_TRUE(sent.Mentions.isEmpty());
    ASSERT_TRUE(sent.Quote);
    EXPECT_EQ(sent.Quote->SentAtMs, Now - 5000);
    // No row has the id "gone". The text must still go out, which is why two messages are expected
    // below.
    Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("again"), {}, QStringLiteral("gone")));
    const auto wire = ToOthers();
    ASSERT_EQ(wire.size(), 2);
    EXPECT_EQ(wire[0].datamessage().quote().id(), quint64(Now - 5000));
    EXPECT_EQ(wire[0].datamessage().quote().authoraci(), Bob.toStdString());
    EXPECT_FALSE(wire[1].datamessage().has_quote()); // an unknown quote id sends the text alone
}

TEST_F(MessageCommandsTest, LinkPreviewsFollowTheAccountSetting)
{
    // The whole text goes to the fetch, not just the link in it, and it is the text that ends up
    // in fetchedFor.
    Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("see https://example.org")));
    // Switched off between two sends over the same commands object, so the setting has to be
    // looked up per message and not kept from construction.
    SetAccount(false);
    Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("see https://example.net")));
    EXPECT_EQ(fetchedFor, QStringList{QStringLiteral("see https://example.org")});
}

TEST_F(MessageCommandsTest, AnEditReplacesTheTextOfAnOwnTextMessageOnly)
{
    const ChatMessage own = Stored(Bob, Self, true, Now - 3600000);
    // Moved on so that the edit time cannot be mistaken for a time that was already stored.
    clock = Now + 10;
    const ChatMessage edited = Waits::waitFor(commands->EditMessageAsync(Bob, own.Id, QStringLiteral("fixed")));
    EXPECT_EQ(edited.Body, QStringLiteral("fixed"));
    EXPECT_EQ(edited.EditedAtMs, Now + 10);
    // An edit keeps the original send time, because that time is how the other side finds the
    // message: it goes out as targetsenttimestamp.
    EXPECT_EQ(edited.SentAtMs, own.SentAtMs);
    EXPECT_EQ(Waits::waitFor(store->GetMessageAsync(own.Id))->Body, QStringLiteral("fixed"));
    // One update event, carrying the same message the command returned. Reading it also empties
    // the queue.
    EXPECT_EQ(UpdatedMessages(), QList<ChatMessage>{edited});
    // The message to Bob comes first and the copy for the own devices second; the indexes below
    // rely on that order.
    ASSERT_EQ(delivery->Sent.size(), 2);
    const rovoziservice::Content toBob = delivery->Sent[0].Content();
    EXPECT_EQ(toBob.editmessage().targetsenttimestamp(), quint64(own.SentAtMs));
    EXPECT_EQ(toBob.editmessage().datamessage().body(), "fixed");
    EXPECT_EQ(toBob.editmessage().datamessage().timestamp(), quint64(Now + 10));
    // Content() returns a new object, so it is kept in a local variable. The reference taken on
    // the next line would dangle if it pointed into a temporary.
    const rovoziservice::Content syncCopy = delivery->Sent[1].Content();
    const auto &sync = syncCopy.syncmessage().sent();
    EXPECT_EQ(sync.editmessage().targetsenttimestamp(), quint64(own.SentAtMs));
    EXPECT_EQ(sync.destinationserviceid(), Bob.toStdString());

    // From here on come messages that must be refused. Each is stored at its own time, because
    // Stored builds the id from it.
    ChatMessage received = Stored(Bob, Bob, false, Now - 2);
    ChatMessage deleted = Stored(Bob, Self, true, Now - 3);
    deleted.IsDeleted = true;
    Waits::waitFor(store->UpdateMessageAsync(deleted));
    // The body is still "hello", so it is the poll that makes this message uneditable and not a
    // missing text.
    ChatMessage poll = Stored(Bob, Self, true, Now - 4);
    poll.Poll =
        Core::Models::PollInfo{QStringLiteral("Q"), false, {QStringLiteral("a"), QStringLiteral("b")}, {}, false};
    Waits::waitFor(store->UpdateMessageAsync(poll));
    ChatMessage file = Stored(Bob, Self, true, Now - 5);
    Core::Models::AttachmentInfo attachment;
    attachment.Id = QStringLiteral("att1");
    attachment.ContentType = QStringLiteral("image/png");
    // Set on the local copy alone and never written to the store. That is why this case is checked
    // through IsEditableText and not through the command.
    file.Attachments = {attachment};
    // A deleted own message gets the same answer as a message from somebody else, while a poll is
    // told that only text can be edited.
    const struct {
        QString Id;
        QString Failure;
    } refused[] = {
        {QStringLiteral("missing"), QStringLiteral("找不到要编辑的消息")},
        {received.Id, QStringLiteral("只能编辑自己发出的消息")},
        {deleted.Id, QStringLiteral("只能编辑自己发出的消息")},
        {poll.Id, QStringLiteral("只能编辑文字消息")},
    };
    for (const auto &row : refused)
        EXPECT_EQ(FailureOf(commands->EditMessageAsync(Bob, row.Id, QStringLiteral("x"))), row.Failure)
            << row.Id.toStdString();
    EXPECT_FALSE(MessageCommands::IsEditableText(file));
    // Still the message and the sync copy of the first edit: a refusal has to come before anything
    // is delivered.
    EXPECT_EQ(delivery->Sent.size(), 2); // nothing more went out
}

TEST_F(MessageCommandsTest, AnEditOfTheChatsNewestShownMessageBecomesItsPreviewLine)
{
    // Empties the event queue and keeps the conversation updates. Called without using its result,
    // it clears what earlier steps left behind.
    const auto announcedChats = [this] {
        QList<Core::Models::Conversation> out;
        while (auto next = state.Events().tryRead())
            if (const auto *updated = next->As<SidecarEvent::ConversationUpdated>())
                out << updated->Conversation;
        return out;
    };
    // Dereferences the stored chat without a check, so it may be called only after the first send
    // has created that chat.
    const auto line = [this] { return Waits::waitFor(store->GetConversationAsync(Bob))->LastMessagePreview; };
    const ChatMessage first = Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("first")));
    clock = Now + 10;
    const ChatMessage second = Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("second")));
    ASSERT_EQ(line(), std::optional<QString>(QStringLiteral("second")));
    // Drops the announcements of the two sends, so that the next call sees the effect of the edit
    // alone.
    announcedChats();

    // An older message speaks for nothing: the line and the last activity stay.
    clock = Now + 20;
    Waits::waitFor(commands->EditMessageAsync(Bob, first.Id, QStringLiteral("first, fixed")));
    EXPECT_EQ(line(), std::optional<QString>(QStringLiteral("second")));
    // The edit happened at Now + 20, but the last activity stays at Now + 10, the time of
    // "second".
    EXPECT_EQ(Waits::waitFor(store->GetConversationAsync(Bob))->LastMessageAtMs, second.SentAtMs);
    EXPECT_TRUE(announcedChats().isEmpty());

    // The newest: its new text is the line, the edit time the last activity, and the list is told.
    clock = Now + 30;
    const ChatMessage edited = Waits::waitFor(commands->EditMessageAsync(Bob, second.Id, QStringLiteral("second, fixed")));
    const auto chat = Waits::waitFor(store->GetConversationAsync(Bob));
    EXPECT_EQ(chat->LastMessagePreview, std::optional<QString>(QStringLiteral("second, fixed")));
    // Now + 30, the time of the edit. The message itself keeps Now + 10.
    EXPECT_EQ(chat->LastMessageAtMs, *edited.EditedAtMs);
    auto announced = announcedChats();
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0].LastMessagePreview, chat->LastMessagePreview);

    // Once the newest is deleted, the one before is the newest the thread shows, and its edit leads.
    Waits::waitFor(commands->DeleteMessageAsync(Bob, second.Id));
    // The line is the text as edited at Now + 20, not the "first" that was originally sent.
    ASSERT_EQ(line(), std::optional<QString>(QStringLiteral("first, fixed")));
    clock = Now + 40;
    Waits::waitFor(commands->EditMessageAsync(Bob, first.Id, QStringLiteral("first, fixed again")));
    EXPECT_EQ(line(), std::optional<QString>(QStringLiteral("first, fixed again")));
}

TEST_F(MessageCommandsTest, AdminDeletesReachBackExactlyOneDayAndNeedTheAdminRole)
{
    AddGroup(true);
    // An age equal to the window is still allowed; the row below is one millisecond older and is
    // refused.
    const ChatMessage dayOld = Stored(GroupId(), Bob, false, Now - MessageCommands::AdminDeleteWindowMs);
    const ChatMessage older = Stored(GroupId(), Bob, false, Now - MessageCommands::AdminDeleteWindowMs - 1);
    // The refusal is tried before the permitted delete, so the single send counted afterwards also
    // shows that this one delivered nothing.
    EXPECT_EQ(FailureOf(commands->DeleteMessageAsync(GroupId(), older.Id)),
              QStringLiteral("管理员只能删除 24 小时内的消息。"));
    Waits::waitFor(commands->DeleteMessageAsync(GroupId(), dayOld.Id));
    const auto wire = ToOthers();
    ASSERT_EQ(wire.size(), 1);
    const auto &admin = wire[0].datamessage().admindelete();
    EXPECT_EQ(admin.targetsenttimestamp(), quint64(dayOld.SentAtMs));
    // The author travels as the 16 raw bytes of the UUID in RFC 4122 order, not as text.
    EXPECT_EQ(QByteArray::fromStdString(admin.targetauthoracibinary()), QUuid::fromString(Bob).toRfc4122());
    const auto stub = Waits::waitFor(store->GetMessageAsync(dayOld.Id));
    ASSERT_TRUE(stub);
    EXPECT_TRUE(stub->IsDeleted);
    // The word means "you": the stub names the own account this way instead of by a profile name.
    EXPECT_EQ(stub->DeletedByAdminName, QStringLiteral("你"));

    // Takes the admin role away in the stored member list. The next delete is refused by the same
    // commands object, so the role must be read anew for each delete.
    Waits::waitFor(
        store->ReplaceGroupMembersAsync(GroupId(), QList<Storage::GroupMemberRow>{{Self, false}, {Bob, false}}, 2));
    // One second old, well inside the window, so the refusal can only be about the role.
    const ChatMessage recent = Stored(GroupId(), Bob, false, Now - 1000);
    EXPECT_EQ(FailureOf(commands->DeleteMessageAsync(GroupId(), recent.Id)),
              QStringLiteral("只有管理员可以删除他人消息。"));
    EXPECT_FALSE(Waits::waitFor(store->GetMessageAsync(recent.Id))->IsDeleted);
}

TEST_F(MessageCommandsTest, AnOwnMessageIsDeletedForEveryoneAndKeepsReactionsAndPoll)
{
    // Ten days old. The one-day limit applies to messages of others that an admin deletes, not to
    // own messages.
    ChatMessage own = Stored(Bob, Self, true, Now - 10 * MessageCommands::AdminDeleteWindowMs);
    own.Poll =
        Core::Models::PollInfo{QStringLiteral("Q"), false, {QStringLiteral("a"), QStringLiteral("b")}, {}, false};
    Waits::waitFor(store->UpdateMessageAsync(own));
    Waits::waitFor(store->UpsertReactionAsync(own.Id, Bob, QStringLiteral("👍")));
    Waits::waitFor(commands->DeleteMessageAsync(Bob, own.Id));
    const auto wire = ToOthers();
    ASSERT_EQ(wire.size(), 1);
    // The generated accessor is called delete_ because delete is a C++ keyword.
    EXPECT_EQ(wire[0].datamessage().delete_().targetsenttimestamp(), quint64(own.SentAtMs));
    const auto stub = Waits::waitFor(store->GetMessageAsync(own.Id));
    ASSERT_TRUE(stub);
    EXPECT_TRUE(stub->IsDeleted);
    // The row stays as a stub: the text is gone, while the reaction and the poll checked below are
    // still there.
    EXPECT_TRUE(stub->Body.isEmpty());
    EXPECT_EQ(stub->Reactions.size(), 1);
    EXPECT_TRUE(stub->Poll);
    EXPECT_EQ(Waits::waitFor(store->GetMessagesAsync(Bob, 10)).size(), 1); // the delete got no row of its own
}

TEST_F(MessageCommandsTest, DeletingTheNewestSentMessageGivesTheChatThePreviewOfTheOneBefore)
{
    // One second older than the message sent next, so it is the one left to show once that message
    // is deleted.
    Stored(Bob, Bob, false, Now - 1000, QStringLiteral("their question"));
    const ChatMessage mine = Waits::waitFor(commands->SendTextMessageAsync(Bob, Bob, QStringLiteral("delete me")));
    ASSERT_EQ(Waits::waitFor(store->GetConversationAsync(Bob))->LastMessagePreview,
              std::optional<QString>(QStringLiteral("delete me")));
    // Throws away the events of the send. Without this, the announcement found below could be that
    // of the new message and not of the delete.
    while (state.Events().tryRead()) {
    }
    Waits::waitFor(commands->DeleteMessageAsync(Bob, mine.Id));
    const auto conversation = Waits::waitFor(store->GetConversationAsync(Bob));
    EXPECT_EQ(conversation->LastMessagePreview, std::optional<QString>(QStringLiteral("their question")));
    // The row's time is that of the message its line shows.
    EXPECT_EQ(conversation->LastMessageAtMs, Now - 1000);
    // Overwritten by each conversation update, so the last announced state is compared with the
    // stored one.
    std::optional<Core::Models::Conversation> announced;
    while (auto next = state.Events().tryRead())
        if (const auto *updated = next->As<SidecarEvent::ConversationUpdated>())
            announced = updated->Conversation;
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->LastMessagePreview, conversation->LastMessagePreview);
}

TEST_F(MessageCommandsTest, ThePeersMessageInAOneToOneChatCannotBeDeletedForThePeer)
{
    const ChatMessage theirs = Stored(Bob, Bob, false, Now - 1000);
    EXPECT_EQ(FailureOf(commands->DeleteMessageAsync(Bob, theirs.Id)),
              QStringLiteral("对方发来的消息只能在本机删除，无法为对方删除。"));
    // Not even a sync copy for the own devices may go out, so the whole list is checked and not
    // just ToOthers.
    EXPECT_TRUE(delivery->Sent.isEmpty());
    EXPECT_FALSE(Waits::waitFor(store->GetMessageAsync(theirs.Id))->IsDeleted);
    EXPECT_EQ(FailureOf(commands->DeleteMessageAsync(Bob, QStringLiteral("missing"))),
              QStringLiteral("找不到要删除的消息"));
}

TEST_F(MessageCommandsTest, AReactionReplacesTheOwnEarlierOneAndNamesTheTargetAuthor)
{
    // An own message stored with an empty sender id. The reaction still has to name an author, so
    // the own service id is expected on the wire.
    const ChatMessage own = Stored(Bob, QString(), true, Now - 1000);
    Waits::waitFor(commands->SendReactionAsync(Bob, own.Id, QStringLiteral("👍")));
    Waits::waitFor(commands->SendReactionAsync(Bob, own.Id, QStringLiteral("🎉")));
    const auto wire = ToOthers();
    ASSERT_EQ(wire.size(), 2);
    const auto &reaction = wire[1].datamessage().reaction();
    EXPECT_EQ(reaction.emoji(), "🎉");
    // The field must be present even though it is false, so its presence and its value are checked
    // one after the other.
    EXPECT_TRUE(reaction.has_remove());
    EXPECT_FALSE(reaction.remove());
    EXPECT_EQ(reaction.targetauthoraci(), Self.toStdString());
    EXPECT_EQ(reaction.targetsenttimestamp(), quint64(own.SentAtMs));
    const auto stored = Waits::waitFor(store->GetMessageAsync(own.Id));
    // Two reactions were sent and one is left: the second emoji took the place of the first.
    ASSERT_EQ(stored->Reactions.size(), 1);
    EXPECT_EQ(stored->Reactions[0].Emoji, QStringLiteral("🎉"));
    // One update per reaction, so the replaced one was announced as well.
    EXPECT_EQ(UpdatedMessages().size(), 2);
    EXPECT_EQ(FailureOf(commands->SendReactionAsync(Bob, QStringLiteral("missing"), QStringLiteral("👍"))),
              QStringLiteral("找不到要反应的消息"));
}

TEST_F(MessageCommandsTest, PollsAreCheckedAndAVoteSendsWhatTheTallyKeeps)
{
    // The letters a to k make eleven options, one more than allowed.
    EXPECT_EQ(FailureOf(commands->SendPollCreateAsync(Bob, Bob, QStringLiteral("Q"),
                                                      QString("a,b,c,d,e,f,g,h,i,j,k").split(QLatin1Char(',')), false)),
              QStringLiteral("投票需要 2 到 10 个选项"));
    // Outer spaces are trimmed and blank options dropped: of "A", " " and " B " two remain, which
    // is still enough for a poll.
    const ChatMessage poll = Waits::waitFor(
        commands->SendPollCreateAsync(Bob, Bob, QStringLiteral("  Lunch?  "),
                                      {QStringLiteral("A"), QStringLiteral(" "), QStringLiteral(" B ")}, false));
    ASSERT_TRUE(poll.Poll);
    EXPECT_EQ(poll.Poll->Question, QStringLiteral("Lunch?"));
    EXPECT_EQ(poll.Poll->Options, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(ToOthers().last().datamessage().requiredprotocolversion(), 8u);

    // A single-choice poll keeps one index; repeated and unknown ones never reach the wire.
    Waits::waitFor(commands->SendPollVoteAsync(Bob, poll.Id, {1, 1, 0, 7}));
    // A later vote replaces the earlier choice and raises the count, so 0 goes out with votecount
    // 2 and the tally holds one entry for the voter.
    Waits::waitFor(commands->SendPollVoteAsync(Bob, poll.Id, {0}));
    const auto wire = ToOthers();
    ASSERT_EQ(wire.size(), 3);
    const auto stored = Waits::waitFor(store->GetMessageAsync(poll.Id));
    ASSERT_EQ(stored->Poll->Votes.size(), 1);
    const auto &first = wire[1].datamessage().pollvote();
    EXPECT_EQ(first.votecount(), 1u);
    ASSERT_EQ(first.optionindexes_size(), 1);
    EXPECT_EQ(first.optionindexes(0), 1u);
    // The poll was started by the own account, so a vote names Self as its author although it is
    // sent to Bob.
    EXPECT_EQ(QByteArray::fromStdString(first.targetauthoracibinary()), QUuid::fromString(Self).toRfc4122());
    EXPECT_EQ(wire[2].datamessage().pollvote().votecount(), 2u);
    EXPECT_EQ(stored->Poll->Votes[0].OptionIndexes, QList<qint32>{0});
    EXPECT_EQ(stored->Poll->Votes[0].VoteCount, 2);

    Waits::waitFor(commands->SendPollTerminateAsync(Bob, poll.Id));
    Waits::waitFor(commands->SendPollTerminateAsync(Bob, poll.Id)); // already ended: nothing more
    // The poll, two votes and one end. The second call to end it added nothing and did not fail
    // either.
    EXPECT_EQ(ToOthers().size(), 4);
    EXPECT_TRUE(Waits::waitFor(store->GetMessageAsync(poll.Id))->Poll->IsTerminated);
    EXPECT_EQ(FailureOf(commands->SendPollVoteAsync(Bob, poll.Id, {0})), QStringLiteral("投票已结束"));
}

TEST_F(MessageCommandsTest, AFailedVoteLeavesTheStoredPollAsItWas)
{
    ChatMessage theirs = Stored(Bob, Bob, false, Now - 1000);
    // This poll allows several choices, so the vote for 0 and 1 below is valid and can fail only
    // in delivery.
    theirs.Poll =
        Core::Models::PollInfo{QStringLiteral("Q"), true, {QStringLiteral("a"), QStringLiteral("b")}, {}, false};
    Waits::waitFor(store->UpdateMessageAsync(theirs));
    EXPECT_EQ(FailureOf(commands->SendPollTerminateAsync(Bob, theirs.Id)), QStringLiteral("只能结束自己发起的投票"));
    // Set after the refusal above, which therefore owes nothing to a failing delivery.
    delivery->Failing << Bob;
    // The text of a delivery failure comes from the send pipeline, so the test asks only that
    // there was one.
    EXPECT_NE(FailureOf(commands->SendPollVoteAsync(Bob, theirs.Id, {0, 1})), QStringLiteral("no failure"));
    // Had the vote been stored before sending, it would still be counted here although nobody
    // received it.
    EXPECT_TRUE(Waits::waitFor(store->GetMessageAsync(theirs.Id))->Poll->Votes.isEmpty());
}

TEST_F(MessageCommandsTest, AContactCardCarriesTheNamePartsOrTheNumber)
{
    Storage::ContactRecord named;
    named.ServiceId = Carol;
    named.ProfileName = QStringLiteral("Anna Maria Lopez");
    named.Number = QStringLiteral("+4917012345");
    Waits::waitFor(store->UpsertContactAsync(named));
    Storage::ContactRecord numberOnly;
    numberOnly.ServiceId = Bob;
    numberOnly.Number = QStringLiteral("+4917099999");
    Waits::waitFor(store->UpsertContactAsync(numberOnly));

    // The id is passed in upper case while the contact is stored in lower case; the lookup has to
    // find it all the same.
    const ChatMessage card = Waits::waitFor(commands->SendContactMessageAsync(Bob, Bob, Carol.toUpper()));
    ASSERT_TRUE(card.SharedContact);
    EXPECT_EQ(card.SharedContact->DisplayName, QStringLiteral("Anna Maria Lopez"));
    Waits::waitFor(commands->SendContactMessageAsync(Bob, Bob, Bob));
    const auto wire = ToOthers();
    ASSERT_EQ(wire.size(), 2);
    // The profile name is split at the first space: "Anna" is the given name, and everything after
    // it the family name.
    EXPECT_EQ(wire[0].datamessage().contact(0).name().givenname(), "Anna");
    EXPECT_EQ(wire[0].datamessage().contact(0).name().familyname(), "Maria Lopez");
    EXPECT_EQ(wire[1].datamessage().contact(0).number(0).value(), "+4917099999");
    // Without a profile name, the number takes the place of the name in the preview too.
    EXPECT_EQ(Waits::waitFor(store->GetConversationAsync(Bob))->LastMessagePreview,
              QStringLiteral("[联系人] +4917099999"));
    EXPECT_EQ(FailureOf(commands->SendContactMessageAsync(Bob, Bob, QStringLiteral("nobody"))),
              QStringLiteral("找不到这个联系人"));
}

} // namespace
