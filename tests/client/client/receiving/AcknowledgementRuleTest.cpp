// The receive loop's acknowledgement rule, case by case, through the running loop: what is
// acknowledged (and so deleted by the service) and what the interface is told.

#include "client/client/connection/MessageSocketHandler.h"
#include "client/client/receiving/ReceiveOutcome.h"
#include "common/sqlite/Sqlite.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

#include <sqlcipher/sqlite3.h>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
using Quelvan::Client::Handlers::AcknowledgementRule;
using Quelvan::Client::Handlers::EnvelopeFate;

namespace {

// Drives the real receive loop through the test connection. An acknowledgement that never comes
// can't be waited for, so each envelope is followed by a good text, the sentinel. Once the
// sentinel is acknowledged and stored, a guid still absent from the acknowledged list was left on
// purpose and is not merely late.
class Acknowledgements : public ReceiveTest {
protected:
    int sentinel = 0;

    // The pointer is loaded anew on each call and must not be kept across a push: a failure that
    // may pass ends the connection, and the loop then opens another.
    Connection *live()
    {
        Testing::waitUntil([&] { return instance->net->Live.load() != nullptr; }, std::chrono::seconds(10));
        return instance->net->Live.load();
    }
    // Pushes one envelope and then a good one behind it, and waits until the loop is past both.
    void pushAndSettle(const rovoziservice::Envelope &envelope, const QString &guid)
    {
        // Read before the push. Read afterwards, the count could already include the reconnect,
        // and the wait below for a higher number would run out.
        const int opened = instance->net->Opened;
        live()->PushEnvelope(envelope, guid);
        // The number differs on each call, so an earlier sentinel's acknowledgement or stored body
        // can't satisfy the waits below.
        const QString next = QStringLiteral("sentinel-%1").arg(++sentinel);
        // After a failure that may pass the connection ends; the good one goes on the next.
        Testing::waitUntil([&] { return instance->net->Acknowledged.get().contains(guid) || instance->net->Disposed > 0; },
                           std::chrono::seconds(10));
        // An ended connection is not enough to go on: the sentinel needs the next one, so both a
        // higher open count and a live pointer are awaited.
        if (instance->net->Disposed > 0)
            ASSERT_TRUE(Testing::waitUntil(
                [&] { return instance->net->Opened > opened && instance->net->Live.load() != nullptr; },
                std::chrono::seconds(10)));
        // Each sentinel has its own sent time, now + 1001 for the first. A text with the sender
        // and time of a stored one would pass for a duplicate and never appear.
        live()->PushEnvelope(Envelope(Text(next, quint64(now + 1000 + sentinel)), OtherAci), next);
        // A failed ASSERT here leaves only this helper; the calling test goes on to its own
        // expectations.
        ASSERT_TRUE(Testing::waitUntil([&] { return instance->net->Acknowledged.get().contains(next); },
                                       std::chrono::seconds(10)));
        // Handled oldest first: once the good one is stored, so is what came before it.
        ASSERT_TRUE(Testing::waitUntil(
            [&] {
                const auto messages = Messages(OtherAci);
                return std::any_of(messages.cbegin(), messages.cend(), [&](const auto &m) { return m.Body == next; });
            },
            std::chrono::seconds(10)));
    }
    // Takes the events gathered since the last call, so the table test can expect exactly one
    // failure, or none, for each case.
    QStringList decryptFailures()
    {
        QStringList out;
        for (const SidecarEvent &event : instance->TakeEvents())
            if (const auto *error = event.As<SidecarEvent::Error>(); error && error->Code == u"DECRYPT_FAILED")
                out << error->Message;
        return out;
    }
};

} // namespace

TEST_F(Acknowledgements, EachKindOfFailureIsAcknowledgedOrLeftAndReportedByTheOneRule)
{
    struct Case {
        const char *name;
        QByteArray content; // the ciphertext the protocol is handed
        // Throws what the protocol would throw for this content. Null means that the envelope
        // decrypts.
        std::function<void()> failure;
        EnvelopeFate fate;
        bool acknowledged;
        bool reported;
    };
    // Errors that lie in the envelope (bad ciphertext, used counter, bad MAC, unsupported type)
    // would come back on every offer, so it is acknowledged and reported. Errors of the moment
    // (busy store, full disk, cancellation, no memory) leave it with the service and say nothing
    // to the interface. The contents must differ, as they select the failure.
    const QList<Case> cases{
        {"decrypted", Text(QStringLiteral("hello"), quint64(now)).SerializeAsString().c_str(), nullptr,
         EnvelopeFate::Taken, true, false},
        {"garbage", "garbage", [] { throw Corvanti::InvalidOperationException(QStringLiteral("Invalid ciphertext")); },
         EnvelopeFate::Refused, true, true},
        {"refused by the protocol", "replayed",
         [] { throw Corvanti::InvalidOperationException(QStringLiteral("Message counter already used")); },
         EnvelopeFate::Refused, true, true},
        {"bad MAC", "forged", [] { throw Corvanti::CryptographicException(QStringLiteral("Bad message MAC")); },
         EnvelopeFate::Refused, true, true},
        {"unsupported type", "sealed",
         [] { throw Corvanti::NotSupportedException(QStringLiteral("Sealed sender requires the library")); },
         EnvelopeFate::Refused, true, true},
        {"store busy", "busy", [] { throw Corvanti::Sqlite::SqliteError(SQLITE_BUSY, QStringLiteral("database is locked")); },
         EnvelopeFate::Retry, false, false},
        {"disk full", "full",
         [] { throw Corvanti::Sqlite::SqliteError(SQLITE_FULL, QStringLiteral("database or disk is full")); },
         EnvelopeFate::Retry, false, false},
        {"cancelled", "cancelled", [] { throw Corvanti::OperationCanceled(); }, EnvelopeFate::Retry, false, false},
        {"out of memory", "memory", [] { throw std::bad_alloc(); }, EnvelopeFate::Retry, false, false},
    };
    // Chooses the failure by comparing the ciphertext with each row's content, so the sentinels
    // match no row and always decrypt.
    protocol->FailWith = [&cases](const QByteArray &ciphertext) {
        for (const Case &c : cases)
            if (c.failure && ciphertext == c.content)
                c.failure();
    };
    instance->OnInstance([&] { return handler().HandlePendingAsync(); });
    instance->OnInstance([&] { return instance->client->MessageSocket().StartAsync(); });
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rule itself.
        std::exception_ptr raised;
        // With no failure nothing is thrown and the pointer stays null, which the rule has to read
        // as Taken.
        try {
            if (c.failure)
                c.failure();
        } catch (...) {
            raised = std::current_exception();
        }
        EXPECT_EQ(AcknowledgementRule::FateOf(raised), c.fate);
        EXPECT_EQ(AcknowledgementRule::For(c.fate).Acknowledge, c.acknowledged);
        EXPECT_EQ(AcknowledgementRule::For(c.fate).ReportDecryptFailed, c.reported);

        // The loop that keeps it.
        instance->net->Disposed = 0;
        // Acknowledged guids pile up over the whole table, so each case needs a guid of its own.
        const QString guid = QStringLiteral("case-%1").arg(++index);
        rovoziservice::Envelope envelope;
        envelope.set_type(1);
        envelope.set_sourceserviceid(OtherAci.toStdString());
        envelope.set_sourcedeviceid(1);
        envelope.set_content(c.content.toStdString());
        pushAndSettle(envelope, guid);
        EXPECT_EQ(instance->net->Acknowledged.get().contains(guid), c.acknowledged);
        const QStringList reported = decryptFailures();
        EXPECT_EQ(reported.size(), c.reported ? 1 : 0) << reported.join(u'|').toStdString();
        // Only a Retry ends the connection. The counter was set back to zero for this case, so an
        // earlier case's reconnect doesn't show here.
        EXPECT_EQ(instance->net->Disposed > 0, c.fate == EnvelopeFate::Retry);
    }
    // Keeps the table honest: without a row that is left unacknowledged, a loop that acknowledged
    // everything would pass.
    EXPECT_TRUE(std::count_if(cases.cbegin(), cases.cend(), [](const Case &c) { return !c.acknowledged; }) > 0);
    // Stored beside the loop, after its acknowledgement.
    EXPECT_TRUE(Testing::waitUntil([&] { return Messages(OtherAci).value(0).Body == u"hello"; },
                                   std::chrono::seconds(10)));
}

TEST_F(Acknowledgements, AnEnvelopeOfferedAgainIsAcknowledgedQuietlyAndAnnouncedOnce)
{
    instance->OnInstance([&] { return instance->client->MessageSocket().StartAsync(); });
    const rovoziservice::Envelope envelope = Envelope(Text(QStringLiteral("once"), quint64(now)), OtherAci);
    pushAndSettle(envelope, QStringLiteral("same"));
    // Its acknowledgement was lost: the service offers it again, on this connection or a later one.
    const QByteArray ciphertext = QByteArray::fromStdString(envelope.content());
    // The same error that the table above expects to be reported. Here the envelope was already
    // taken once, so it must be acknowledged without a word.
    protocol->FailWith = [ciphertext](const QByteArray &offered) {
        if (offered == ciphertext)
            throw Corvanti::InvalidOperationException(QStringLiteral("Message counter already used"));
    };
    // The guid is in the acknowledged list since the first offer, so the helper's first wait
    // returns at once. It is the new sentinel that shows the loop has passed the second offer.
    pushAndSettle(envelope, QStringLiteral("same"));
    protocol->FailWith = nullptr;
    // One acknowledgement for each offer. A second offer left unanswered would stay with the
    // service.
    EXPECT_EQ(instance->net->Acknowledged.get().count(QStringLiteral("same")), 2);
    int announced = 0;
    QStringList failures;
    for (const SidecarEvent &event : instance->TakeEvents()) {
        // Counted by body, because the sentinels behind both offers are received texts too.
        if (const auto *received = event.As<SidecarEvent::MessageReceived>())
            announced += received->Message.Body == u"once" ? 1 : 0;
        if (const auto *error = event.As<SidecarEvent::Error>(); error && error->Code == u"DECRYPT_FAILED")
            failures << error->Message;
    }
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();
    QStringList bodies;
    for (const auto &message : Messages(OtherAci))
        bodies << message.Body;
    EXPECT_EQ(bodies.count(QStringLiteral("once")), 1);
}
