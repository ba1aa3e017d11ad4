// One account's first messages from many new contacts, through the client facade against the local
// service stand-in: more first contacts than one upload of one-time keys serves, so the account
// refills its keys on the way; some senders build on bundles fetched before a refill and send after
// it; the account is restarted in the middle. Nothing may be lost.

#include "tests/client/endtoend/FacadeInstance.h"
#include "tests/client/endtoend/client/TestClient.h"

#include "client/core/models/SidecarEvent.h"
#include "client/storage/SqliteMessageStore.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

using Corvanti::Testing::RovoziServiceStandIn;
using EndToEnd::TestClient;
using Quelvan::Core::Models::SidecarEvent;
using Quelvan::LibRovozi::Protocol::RemotePreKeyBundle;
using Quelvan::Testing::EndToEnd::FacadeInstance;
namespace Testing = Corvanti::Testing;

class PreKeyUpkeepEndToEnd : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    QString base;
    QString aciB;
    std::deque<TestClient> senders;
    std::unique_ptr<FacadeInstance> b;
    // What each instance of B received, and what all refused. A row a stopped instance stored but
    // had not marked handled is announced again by the next one, so only a repeat within one
    // instance is a fault.
    QList<QStringList> receivedBy;
    QStringList failures;
    QHash<QString, QString> conversationOf; // body -> conversation

    void SetUp() override
    {
        Testing::TempDataDirTest::SetUp();
        service.start();
        base = service.origin() + QStringLiteral("/");
    }
    void TearDown() override
    {
        stopB();
        for (TestClient &sender : senders)
            Testing::waitFor(sender.CloseAsync());
    }

    void registerB()
    {
        TestClient registering(temp.file(QStringLiteral("b")), base);
        const QString number = QStringLiteral("+15550009999");
        Testing::waitFor(
            registering.RegisterAsync(number, [this, number] { return service.VerificationCode(number).value(); }));
        Testing::waitFor(registering.UploadKeysAsync());
        aciB = registering.Credentials().Aci;
        Testing::waitFor(registering.CloseAsync());
    }
    void startB()
    {
        b = std::make_unique<FacadeInstance>(temp.file(QStringLiteral("b")), base);
        receivedBy.append(QStringList());
        Testing::waitFor(b->client->ConnectAsync());
    }
    void stopB()
    {
        if (!b)
            return;
        collect();
        Testing::waitFor(b->client->DisposeAsync(), std::chrono::seconds(30));
        b.reset();
    }
    // Moves what the running B announced into the totals.
    void collect()
    {
        for (const auto &event : b->Events()) {
            if (const auto *message = event.As<SidecarEvent::MessageReceived>()) {
                receivedBy.last() << message->Message.Body;
                conversationOf.insert(message->Message.Body, message->Message.ConversationId);
            } else if (const auto *error = event.As<SidecarEvent::Error>();
                       error && error->Code == Quelvan::Core::Models::SidecarErrorCode::DecryptFailed) {
                failures << error->Code + u' ' + error->Message;
            }
        }
        b->events.clear();
    }
    // Distinct messages announced so far, by any instance.
    int receivedSoFar()
    {
        QSet<QString> texts;
        for (const QStringList &instance : receivedBy)
            texts.unite(QSet<QString>(instance.cbegin(), instance.cend()));
        if (b)
            for (const auto &message : b->EventsOf<SidecarEvent::MessageReceived>())
                texts.insert(message.Message.Body);
        return int(texts.size());
    }
    bool waitForReceived(int total)
    {
        return service.WaitFor([&] { return receivedSoFar() >= total; }, std::chrono::seconds(30));
    }

    // count new accounts, registered side by side.
    void addSenders(int count)
    {
        const qsizetype first = qsizetype(senders.size());
        std::vector<QCoro::Task<void>> registering;
        for (int i = 0; i < count; ++i) {
            const qsizetype n = first + i;
            senders.emplace_back(temp.file(QStringLiteral("s%1").arg(n)), base);
            const QString number = QStringLiteral("+1555100%1").arg(n, 4, 10, QLatin1Char('0'));
            registering.push_back(
                senders.back().RegisterAsync(number, [this, number] { return service.VerificationCode(number).value(); }));
        }
        for (auto &task : registering)
            Testing::waitFor(std::move(task), std::chrono::seconds(60));
    }
    static QString textOf(qsizetype sender) { return QStringLiteral("first words of sender %1").arg(sender); }
    // Senders [from, to) send their first message to B, one after another; with held bundles, each
    // builds on the one it fetched earlier.
    void send(qsizetype from, qsizetype to, const QHash<qsizetype, RemotePreKeyBundle> &held = {})
    {
        for (qsizetype n = from; n < to; ++n) {
            std::optional<RemotePreKeyBundle> bundle;
            if (held.contains(n))
                bundle = held.value(n);
            Testing::waitFor(senders[size_t(n)].SendTextAsync(aciB, textOf(n), bundle));
        }
    }
    QHash<qsizetype, RemotePreKeyBundle> fetch(qsizetype from, qsizetype to)
    {
        QHash<qsizetype, RemotePreKeyBundle> held;
        for (qsizetype n = from; n < to; ++n)
            held.insert(n, Testing::waitFor(senders[size_t(n)].FetchBundleAsync(aciB)));
        return held;
    }
    bool waitForUploads(qsizetype keys)
    {
        return service.WaitFor([&] { return service.UploadedPreKeyIds(aciB, 1).size() >= keys; },
                               std::chrono::seconds(30));
    }
};

TEST_F(PreKeyUpkeepEndToEnd, EveryFirstMessageOfManyNewContactsIsReadAcrossRefillsAndARestart)
{
    registerB();
    ASSERT_EQ(service.UploadedPreKeyIds(aciB, 1).size(), 100);
    addSenders(180);

    // Ten bundles of the first upload, held over the refill that is to come.
    const auto heldOverFirstRefill = fetch(0, 10);
    startB();
    // 85 more use up the first upload: below the waterline, B uploads a fresh set.
    send(10, 95);
    EXPECT_TRUE(waitForReceived(85));
    ASSERT_TRUE(waitForUploads(200)) << "the refill upload";
    send(0, 10, heldOverFirstRefill);
    EXPECT_TRUE(waitForReceived(95));

    // Ten more of the second upload held over a restart of B, and twenty sent while it is away.
    const auto heldOverRestart = fetch(95, 105);
    stopB();
    send(105, 125);
    startB();
    send(95, 105, heldOverRestart);
    EXPECT_TRUE(waitForReceived(125));

    // Then enough to use up the second upload as well.
    send(125, 180);
    EXPECT_TRUE(waitForReceived(180));
    ASSERT_TRUE(waitForUploads(300)) << "the second refill upload";
    stopB();

    EXPECT_EQ(failures, QStringList());
    QStringList expected;
    for (qsizetype n = 0; n < 180; ++n)
        expected << textOf(n);
    QStringList missing, repeated;
    for (const QString &text : expected) {
        if (std::none_of(receivedBy.cbegin(), receivedBy.cend(), [&](const QStringList &i) { return i.contains(text); }))
            missing << text;
        for (qsizetype i = 0; i < receivedBy.size(); ++i)
            if (const qsizetype times = receivedBy[i].count(text); times > 1)
                repeated << text + QStringLiteral(" (%1 times by instance %2)").arg(times).arg(i + 1);
    }
    EXPECT_TRUE(missing.isEmpty()) << "never announced: " << missing.join(u", ").toStdString();
    EXPECT_TRUE(repeated.isEmpty()) << "announced twice: " << repeated.join(u", ").toStdString();
    for (const QStringList &instance : receivedBy)
        for (const QString &text : instance)
            EXPECT_TRUE(expected.contains(text)) << text.toStdString();

    // Stored, each in its sender's conversation.
    auto store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(temp.file(QStringLiteral("b")));
    Testing::waitFor(store->InitializeAsync());
    int stored = 0;
    for (qsizetype n = 0; n < 180; ++n) {
        const QString conversation = conversationOf.value(textOf(n));
        const auto messages = Testing::waitFor(store->GetMessagesAsync(conversation, 10));
        stored += int(std::count_if(messages.cbegin(), messages.cend(),
                                    [&](const auto &m) { return m.Body == textOf(n); }));
    }
    EXPECT_EQ(stored, 180);
    Testing::waitFor(store->DisposeAsync());

    // Every key B uploaded had an id of its own (a key uploaded again keeps its id).
    const auto distinct = [](const QList<QPair<int, QString>> &uploaded) {
        QHash<int, QSet<QString>> keysOf;
        for (const auto &[id, key] : uploaded)
            keysOf[id].insert(key);
        qsizetype keys = 0;
        for (auto it = keysOf.cbegin(); it != keysOf.cend(); ++it) {
            EXPECT_EQ(it->size(), 1) << "id " << it.key() << " named two keys";
            keys += it->size();
        }
        return keys;
    };
    EXPECT_GE(distinct(service.UploadedPreKeyIds(aciB, 1)), 300);
    EXPECT_GE(distinct(service.UploadedSignedPreKeyIds(aciB, 1) + service.UploadedSignedPreKeyIds(aciB, 1, true)), 4);
}

} // namespace
