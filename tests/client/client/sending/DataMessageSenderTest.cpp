// The upper half of the send pipeline over a real message store, with the per-device delivery,
// the group steps and the conversation steps recorded.

#include "client/client/sending/DataMessageSender.h"
#include "client/core/conversations/GroupConversationIds.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/storage/SqliteMessageStore.h"
#include "common/Errors.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/NullProtocol.h"

#include "RovoziService.pb.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Quelvan;
using Client::Handlers::ClientState;
using Client::Sending::DataMessageSender;
using Core::Models::ChatMessage;
using Core::Models::Conversation;
using Core::Models::SidecarEvent;
namespace Testing = Corvanti::Testing;

// The ids are lower case on purpose: the group test adds Peer.toUpper() as a second spelling of
// one member, and compares against these constants after lowering the journal.
const QString Self = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString Peer = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString Carol = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

// The group id is derived from a master key of 32 bytes of 0x07. TimersAndGroupContext hands just
// this id to AttachGroupContextAsync and expects those same 32 bytes back in the message, so the
// key here and the one checked there must change together.
QString GroupId()
{
    return Core::Util::GroupConversationIds::FromMasterKey(QByteArray(32, '\x07'));
}

// One list is shared by reference between the three fakes, so a test can compare the order of
// steps across delivery, groups and conversation steps and not just within one of them.
struct Journal {
    QStringList Lines;
};

// One line per device send: "<destination> skip=<device or -> <what was sent>".
class FakeDelivery final : public Client::Sending::IEncryptedSend {
public:
    explicit FakeDelivery(Journal &journal) : m_journal(journal) {}
    // An entry with an empty message is a case of its own: the send then fails with the text the
    // caller passed for "no devices", which is how a test plays an account without other devices.
    QMap<QString, QString> Failures; // destination -> message of its failure
    bool Sealed = false;
    QByteArray Certificate;

    QCoro::Task<std::optional<QByteArray>> EnsureSenderCertificateAsync(std::stop_token) override
    {
        std::optional<QByteArray> out = Certificate;
        co_return out;
    }
    QCoro::Task<bool> SendEncryptedContentAsync(ClientState::ProtocolPtr, QString destination, QByteArray plaintext,
                                                QByteArray, std::optional<qint32> skip, qint64, QString emptyDevices,
                                                std::stop_token, bool, bool) override
    {
        // The plaintext is parsed back as a Content to tell the two kinds of send apart. What
        // carries no sync message is journalled as "data", so the body itself does not show in the
        // journal.
        rovoziservice::Content content;
        content.ParseFromArray(plaintext.constData(), int(plaintext.size()));
        const QString kind = content.has_syncmessage() ? QStringLiteral("sync") : QStringLiteral("data");
        m_journal.Lines << QStringLiteral("%1 skip=%2 %3")
                               .arg(destination, skip ? QString::number(*skip) : QStringLiteral("-"), kind);
        // The line is journalled before this check, so a failed attempt is visible too.
        // Failures[Peer] = "first" throws "first", while Failures[Self] = "" throws the caller's
        // own emptyDevices text, which the sender can recognise as its own.
        if (Failures.contains(destination)) {
            const QString failure = Failures.value(destination);
            throw Corvanti::InvalidOperationException(failure.isEmpty() ? emptyDevices : failure);
        }
        co_return Sealed;
    }

private:
    Journal &m_journal;
};

class FakeGroups final : public Client::Sending::IGroupSending {
public:
    explicit FakeGroups(Journal &journal) : m_journal(journal) {}
    // Runs inside the refresh, after the journal line. A test uses it to write members to the
    // store, so that they are there when the sender reads the members again.
    std::function<void()> OnRefresh;
    bool SenderKeyFails = false;

    QCoro::Task<void> RefreshAsync(QString id, bool force, std::stop_token) override
    {
        m_journal.Lines << QStringLiteral("refresh force=%1").arg(force);
        if (OnRefresh)
            OnRefresh();
        co_return;
    }
    QCoro::Task<void> SendGroupWithSenderKeyAsync(ClientState::ProtocolPtr, QString, QStringList destinations,
                                                  QByteArray, QByteArray, qint64, std::stop_token) override
    {
        // The destinations are joined into one line because a sender key send is one step for the
        // whole group. It is journalled before the failure, so the fallback test sees the attempt
        // followed by the single sends.
        m_journal.Lines << QStringLiteral("sender key to ") + destinations.join(QLatin1Char(','));
        if (SenderKeyFails)
            throw Corvanti::InvalidOperationException(QStringLiteral("no distribution"));
        co_return;
    }
    QCoro::Task<void> SendSyncAfterGroupAsync(ClientState::ProtocolPtr, ClientState::AccountPtr,
                                              std::optional<QByteArray>, QByteArray, qint64, std::stop_token) override
    {
        // After a fallback to single sends the expected journal has a plain sync line to Self
        // instead of this one, which tells the two ways of syncing a group message apart.
        m_journal.Lines << QStringLiteral("group sync");
        co_return;
    }

private:
    Journal &m_journal;
};

class FakeSteps final : public Client::Sending::IConversationSteps {
public:
    FakeSteps(Journal &journal, std::shared_ptr<Storage::IMessageStore> store) : m_journal(journal), m_store(store) {}
    QCoro::Task<QString> ResolveDisplayTitleAsync(QString, QString serviceId, std::stop_token) override
    {
        // Differs from the "stored" title that AddConversation writes, so a test can tell a title
        // resolved for a new conversation from one that was already there.
        QString title = QStringLiteral("Title of ") + serviceId;
        co_return title;
    }
    QCoro::Task<void> EnsureAcceptedContactAsync(QString id, std::stop_token) override
    {
        // Reads the conversation at the moment of the step, so the journal line shows the state
        // the sender had left in the store by then: request=0 means the request flag was cleared
        // before the contact was touched. A conversation that does not exist also gives 0.
        auto reading = m_store->GetConversationAsync(id);
        const auto conv = co_await std::move(reading);
        m_journal.Lines << QStringLiteral("contact (request=%1)").arg(conv && conv->IsMessageRequest);
    }
    QCoro::Task<void> PushStorageSafeAsync(QString, std::stop_token) override
    {
        m_journal.Lines << QStringLiteral("push");
        co_return;
    }
    QCoro::Task<void> SendMessageRequestResponseSafeAsync(QString, qint32 type, std::stop_token) override
    {
        m_journal.Lines << QStringLiteral("response %1").arg(type);
        co_return;
    }
    QCoro::Task<void> EmitConversationAsync(QString id, std::stop_token) override
    {
        m_journal.Lines << QStringLiteral("announce ") + id;
        co_return;
    }

private:
    Journal &m_journal;
    std::shared_ptr<Storage::IMessageStore> m_store;
};

class DataMessageSenderTest : public Corvanti::Testing::TempDataDirTest {
protected:
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::SqliteMessageStore> store;
    ClientState state;
    // Declared before the fakes because they keep references to it: members are built in this
    // order and destroyed in reverse, so the journal outlives the references the fixture's own
    // members hold.
    Journal journal;
    std::shared_ptr<FakeDelivery> delivery = std::make_shared<FakeDelivery>(journal);
    std::shared_ptr<FakeGroups> groups = std::make_shared<FakeGroups>(journal);
    std::unique_ptr<DataMessageSender> sender;

    // The self-hosted profile is chosen because the account gets a protocol made with
    // native=false, which the official profile refuses. The store is initialised before the sender
    // gets it, and FakeSteps shares that same store so that it sees the sender's writes.
    void SetUp() override
    {
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        store = std::make_shared<Storage::SqliteMessageStore>(temp.file(QStringLiteral("data")));
        Testing::waitFor(store->InitializeAsync());
        SetAccount(false);
        sender = std::make_unique<DataMessageSender>(options, store, state, delivery, groups,
                                                     std::make_shared<FakeSteps>(journal, store));
    }
    void TearDown() override { Testing::waitFor(store->DisposeAsync()); }
    // May be called again after SetUp: the sender reads account and protocol from the shared
    // state, so the next send uses the new ones. DeviceId 1 is where the "skip=1" of the sync
    // lines comes from, and the key of 32 'k' bytes is what AttachLocalProfileKey is checked
    // against.
    void SetAccount(bool native, qint32 defaultTimer = 0)
    {
        auto account = std::make_shared<Core::Models::AccountCredentials>();
        account->Aci = Self;
        account->DeviceId = 1;
        account->ProfileKey = QByteArray(32, 'k');
        account->UniversalExpireTimerSeconds = defaultTimer;
        state.SetAccountAndProtocol(account, std::make_shared<Testing::NullProtocol>(native));
    }
    // Leaves the expire timer unset rather than 0. The difference matters, since an unset timer
    // lets the account's default apply while an explicit 0 is kept.
    static rovoziservice::DataMessage Text(const char *body)
    {
        rovoziservice::DataMessage m;
        m.set_body(body);
        m.set_timestamp(1700000000000);
        return m;
    }
    // Blocks until the whole pipeline has ended, including the steps after delivery, and lets the
    // sender's exception through to the test. Groups pass no `to`: their destinations come from
    // the stored members.
    ChatMessage Send(std::optional<QString> conv, std::optional<QString> to, rovoziservice::DataMessage m,
                     QString preview = QStringLiteral("preview"))
    {
        return Testing::waitFor(
            sender->SendDataMessageAsync(std::move(conv), std::move(to), std::move(m), std::move(preview), {}));
    }
    // Drains the state's event queue, so each event is returned once and a second call gives just
    // what came after the first. ErrorCodes goes through here and therefore uses up the other
    // events as well.
    QList<SidecarEvent> Events()
    {
        QList<SidecarEvent> out;
        while (auto next = state.Events().tryRead())
            out << std::move(*next);
        return out;
    }
    QStringList ErrorCodes()
    {
        QStringList out;
        for (const auto &event : Events())
            if (const auto *error = event.As<SidecarEvent::Error>())
                out << error->Code + QLatin1Char(' ') + error->Message;
        return out;
    }
    // The request flag is set by a separate store call, and after the upsert, because it marks a
    // row that has to exist already.
    void AddConversation(const QString &id, bool request = false, bool group = false)
    {
        Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.Title = QStringLiteral("stored");
        c.IsGroup = group;
        Testing::waitFor(store->UpsertConversationAsync(c));
        if (request)
            Testing::waitFor(store->SetConversationMessageRequestAsync(id, true));
    }
};

TEST_F(DataMessageSenderTest, ATextIsSentWithItsSyncCopyStoredAndAnnounced)
{
    const ChatMessage sent = Send(Peer, Peer, Text("hello"));
    // The order is part of the check: the peer gets the message first, then the own account gets
    // the sync copy with the sending device, 1, left out.
    EXPECT_EQ(journal.Lines, (QStringList{Peer + " skip=- data", Self + " skip=1 sync"}));
    EXPECT_EQ(sent.Body, QStringLiteral("hello"));
    EXPECT_EQ(sent.Id.size(), 32);
    const auto stored = Testing::waitFor(store->GetMessagesAsync(Peer, 10));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].Id, sent.Id);
    const auto conv = Testing::waitFor(store->GetConversationAsync(Peer));
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->Title, QStringLiteral("Title of ") + Peer);
    EXPECT_EQ(conv->LastMessagePreview, QStringLiteral("preview"));
    // Counts matches by adding a bool per event. Exactly one is expected, so announcing the new
    // conversation once for its creation and once more for the message would fail here.
    int updates = 0;
    for (const auto &event : Events())
        updates += event.As<SidecarEvent::ConversationUpdated>() != nullptr;
    EXPECT_EQ(updates, 1);
}

TEST_F(DataMessageSenderTest, ReactionsTimerChangesDeletesAndPollAnswersGetNoRow)
{
    // Each case changes an otherwise empty message into one that acts on something else. Such
    // messages go out and are synced like a text, but leave no message row, no conversation and no
    // event.
    std::vector<std::pair<const char *, std::function<void(rovoziservice::DataMessage &)>>> cases = {
        {"reaction", [](auto &m) { m.mutable_reaction()->set_emoji("👍"); }},
        {"timer",
         [](auto &m) {
             m.set_flags(2);
             // A timer of 0 is still a change to be sent: the message goes to the peer and to the
             // own devices like the other cases.
             m.set_expiretimer(0);
         }},
        {"delete", [](auto &m) { m.mutable_delete_()->set_targetsenttimestamp(5); }},
        {"admin delete", [](auto &m) { m.mutable_admindelete()->set_targetsenttimestamp(5); }},
        {"poll vote", [](auto &m) { m.mutable_pollvote()->set_votecount(1); }},
        {"poll end", [](auto &m) { m.mutable_pollterminate()->set_targetsenttimestamp(5); }},
    };
    for (const auto &[name, fill] : cases) {
        SCOPED_TRACE(name);
        journal.Lines.clear();
        rovoziservice::DataMessage m = Text("");
        fill(m);
        const ChatMessage out = Send(Peer, Peer, m, QStringLiteral("shown"));
        // With no stored text to return, the result carries the caller's preview as its body. The
        // poll creation test below is the counterpart: it gets a row, and there the preview must
        // not replace the empty body.
        EXPECT_EQ(out.Body, QStringLiteral("shown"));
        EXPECT_EQ(journal.Lines, (QStringList{Peer + " skip=- data", Self + " skip=1 sync"}));
        // The store is shared by all cases, so a row written by one case would also make the later
        // ones fail. The first failing trace is the one to look at.
        EXPECT_TRUE(Testing::waitFor(store->GetMessagesAsync(Peer, 10)).isEmpty());
        EXPECT_FALSE(Testing::waitFor(store->GetConversationAsync(Peer)));
        EXPECT_TRUE(Events().isEmpty());
    }
}

TEST_F(DataMessageSenderTest, APollCreationIsStoredWithItsBodyUnchanged)
{
    rovoziservice::DataMessage m = Text("");
    m.mutable_pollcreate()->set_question("Lunch?");
    m.mutable_pollcreate()->add_options("A");
    m.mutable_pollcreate()->add_options("B");
    const ChatMessage out = Send(Peer, Peer, m, QStringLiteral("📊 Lunch?"));
    // The preview "📊 Lunch?" is for the conversation list. The returned and the stored message
    // both keep the empty body, and the question travels in Poll.
    EXPECT_EQ(out.Body, QString());
    ASSERT_TRUE(out.Poll);
    const auto stored = Testing::waitFor(store->GetMessagesAsync(Peer, 10));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].Body, QString());
}

TEST_F(DataMessageSenderTest, NoteToSelfGoesOnlyToTheOwnOtherDevices)
{
    delivery->Sealed = true;
    delivery->Failures[Self] = QString(); // no other device
    const ChatMessage out = Send(Self, Self, Text("memo"));
    // There is no "data" line, as the own account is not a peer to deliver to: the sync copy is
    // the whole send. Its failure for want of another device is neither thrown nor reported, and
    // the memo is stored all the same.
    EXPECT_EQ(journal.Lines, (QStringList{Self + " skip=1 sync"}));
    EXPECT_FALSE(out.IsSealedSender);
    const auto stored = Testing::waitFor(store->GetMessagesAsync(Self, 10));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].IsSealedSender);
    EXPECT_TRUE(ErrorCodes().isEmpty());
}

TEST_F(DataMessageSenderTest, TheOfficialProfileRefusesTheManagedProtocol)
{
    // Works after SetUp because the sender shares this options object and looks at the profile
    // when it sends.
    options->ApplyProfile(Core::RovoziServerProfile::Official);
    try {
        Send(Peer, Peer, Text("x"));
        // FAIL returns from the test at once, so the checks after the try block run just when the
        // send has thrown.
        FAIL() << "sent";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("官方服务器需要 librovozi FFI 才能互通。Windows：scripts/build-librovozi-ffi.ps1 "
                                 "→ native/rovozi_ffi.dll；macOS：scripts/build-librovozi-ffi.sh → "
                                 "native/librovozi_ffi.dylib。"));
    }
    EXPECT_TRUE(journal.Lines.isEmpty());
}

TEST_F(DataMessageSenderTest, AGroupWithoutMembersIsRefreshedOnceThenReadAgain)
{
    const QString group = GroupId();
    AddConversation(group, false, true);
    try {
        Send(group, std::nullopt, Text("hi"));
        FAIL() << "sent";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("还没有群成员，无法发送。请等群状态刷新后再试。"));
    }
    // One forced refresh and no second try: with the members still missing after it, the send ends
    // with the error text above and no delivery is attempted.
    EXPECT_EQ(journal.Lines, (QStringList{QStringLiteral("refresh force=1")}));

    // The refresh brought members: they are the destinations, self, PNIs, blanks and case twins not.
    journal.Lines.clear();
    // This write runs to its end inside the outer Send, before the refresh returns. Of the six
    // entries two remain: Self is dropped from the members, the PNI and the blank are no
    // destinations, and the upper-case Peer is the same member as the lower-case one.
    groups->OnRefresh = [&] {
        Testing::waitFor(store->ReplaceGroupMembersAsync(
            group, QStringList{Self, Peer, QStringLiteral("PNI:123"), QStringLiteral(" "), Peer.toUpper(), Carol}, 1));
    };
    Send(group, std::nullopt, Text("hi"));
    // The lines are lowered so that the test does not depend on which spelling of Peer is kept,
    // only on there being one line for it.
    QStringList lower;
    for (const QString &line : journal.Lines)
        lower << line.toLower();
    EXPECT_EQ(lower, (QStringList{QStringLiteral("refresh force=1"), Peer + " skip=- data", Carol + " skip=- data",
                                  Self + " skip=1 sync"}));
}

TEST_F(DataMessageSenderTest, AFailedSenderKeySendFallsBackMemberByMember)
{
    SetAccount(true);
    // Together with the native protocol set above, the certificate makes the sender try the sender
    // key way. The other group tests have neither and go straight to single sends.
    delivery->Certificate = QByteArray("cert");
    const QString group = GroupId();
    AddConversation(group, false, true);
    Testing::waitFor(store->ReplaceGroupMembersAsync(group, QStringList{Peer, Carol}, 3));
    groups->SenderKeyFails = true;
    Send(group, std::nullopt, Text("hi"));
    EXPECT_EQ(journal.Lines, (QStringList{"sender key to " + Peer + "," + Carol, Peer + " skip=- data",
                                          Carol + " skip=- data", Self + " skip=1 sync"}));
    // The failure is reported as an event and not thrown, since the members were still reached one
    // by one. The reason is appended to the text.
    EXPECT_EQ(ErrorCodes(),
              (QStringList{QStringLiteral("SENDER_KEY sender key 发送失败，改用逐成员加密：no distribution")}));
}

TEST_F(DataMessageSenderTest, EveryDestinationFailingRethrowsAndSendsNoSyncCopy)
{
    const QString group = GroupId();
    AddConversation(group, false, true);
    Testing::waitFor(store->ReplaceGroupMembersAsync(group, QStringList{Peer, Carol}, 3));
    delivery->Failures[Peer] = QStringLiteral("first");
    delivery->Failures[Carol] = QStringLiteral("last");
    try {
        Send(group, std::nullopt, Text("hi"));
        FAIL() << "sent";
    } catch (const Corvanti::InvalidOperationException &e) {
        // Both members are tried although the first already failed, and the error of the last one
        // tried is what comes out. With nobody reached, neither a sync copy nor a stored message
        // may claim that the message was sent.
        EXPECT_EQ(e.message(), QStringLiteral("last"));
    }
    EXPECT_EQ(journal.Lines, (QStringList{Peer + " skip=- data", Carol + " skip=- data"}));
    EXPECT_TRUE(Testing::waitFor(store->GetMessagesAsync(group, 10)).isEmpty());
}

TEST_F(DataMessageSenderTest, OnlyARealSyncFailureIsReported)
{
    delivery->Failures[Self] = QString(); // the account has no other device
    Send(Peer, Peer, Text("one"));
    EXPECT_TRUE(ErrorCodes().isEmpty());
    // This text starts with the words for "no other device" but adds a reason after them. It has
    // to be reported, so the sender cannot treat every message with that beginning as harmless.
    delivery->Failures[Self] = QStringLiteral("没有可同步的其他设备：bad session");
    Send(Peer, Peer, Text("two"));
    EXPECT_EQ(
        ErrorCodes(),
        (QStringList{QStringLiteral("SYNC_SENT 消息已发给对方，但未能同步到手机：没有可同步的其他设备：bad session")}));
    // A failed sync copy does not undo the send: both messages are in the store.
    EXPECT_EQ(Testing::waitFor(store->GetMessagesAsync(Peer, 10)).size(), 2);
}

TEST_F(DataMessageSenderTest, SendingIntoARequestAcceptsItInOrder)
{
    AddConversation(Peer, true);
    Send(Peer, Peer, Text("reply"));
    // The request is accepted after delivery, and its flag is cleared before the contact step, as
    // request=0 shows. The response comes last, after the contact and the storage push.
    EXPECT_EQ(journal.Lines,
              (QStringList{Peer + " skip=- data", Self + " skip=1 sync", QStringLiteral("contact (request=0)"),
                           QStringLiteral("push"), QStringLiteral("response 1")}));

    const QString group = GroupId();
    AddConversation(group, true, true);
    Testing::waitFor(store->ReplaceGroupMembersAsync(group, QStringList{Peer}, 3));
    journal.Lines.clear();
    Send(group, std::nullopt, Text("hi"));
    // For a group the flag is cleared as well, but there is no contact, push or response step.
    EXPECT_EQ(journal.Lines, (QStringList{Peer + " skip=- data", Self + " skip=1 sync"}));
    EXPECT_FALSE(Testing::waitFor(store->GetConversationAsync(group))->IsMessageRequest);
}

TEST_F(DataMessageSenderTest, TimersAndGroupContext)
{
    // A new chat takes the account's default timer, stored and announced first.
    SetAccount(false, 3600);
    const ChatMessage first = Send(Peer, Peer, Text("one"));
    EXPECT_EQ(first.ExpireTimerSeconds, 3600);
    // Worked out: the timer is in seconds and the times in milliseconds, so 3600 adds 3,600,000 to
    // the time of sending.
    EXPECT_EQ(first.ExpiresAtMs, first.SentAtMs + 3600 * 1000);
    // The announcement comes before the first delivery line, so the chat already shows its timer
    // when the message goes out.
    EXPECT_EQ(journal.Lines.first(), QStringLiteral("announce ") + Peer);
    // A caller's own timer, even 0, is kept.
    rovoziservice::DataMessage zero = Text("two");
    // Setting the field to 0 makes it present, which is how the sender can tell it from an unset
    // one. The account's default is still 3600 here and must not win.
    zero.set_expiretimer(0);
    EXPECT_EQ(Send(Carol, Carol, zero).ExpireTimerSeconds, 0);

    // A group message carries the stored revision, replacing the caller's context.
    const QString group = GroupId();
    AddConversation(group, false, true);
    Testing::waitFor(store->ReplaceGroupMembersAsync(group, QStringList{Peer}, 9));
    rovoziservice::DataMessage m = Text("g");
    m.mutable_groupv2()->set_revision(1);
    Testing::waitFor(sender->AttachGroupContextAsync(group, m, {}));
    // Compared with what the store returns for the group, not with the caller's 1. The key checked
    // next comes from the group id alone, as the caller set none.
    EXPECT_EQ(m.groupv2().revision(), Testing::waitFor(store->GetGroupRevisionAsync(group)));
    EXPECT_EQ(m.groupv2().masterkey(), std::string(32, '\x07'));
    rovoziservice::DataMessage unknown = Text("x");
    // An id for which no context can be attached throws, so a group message is not sent on without
    // its context.
    EXPECT_THROW(Testing::waitFor(sender->AttachGroupContextAsync(QStringLiteral("group:abcd"), unknown, {})),
                 Corvanti::InvalidOperationException);

    rovoziservice::DataMessage keyed = Text("k");
    sender->AttachLocalProfileKey(keyed);
    EXPECT_EQ(keyed.profilekey(), std::string(32, 'k'));
    // A key already in the message is kept. The first call fills an empty field with the account's
    // key, and this one must leave "mine" alone.
    keyed.set_profilekey("mine");
    sender->AttachLocalProfileKey(keyed);
    EXPECT_EQ(keyed.profilekey(), "mine");
}

} // namespace
