// Envelopes into the receive pipeline of a whole client instance (real store, real handlers): the
// protocol hands the ciphertext back as the plaintext, so the input is the decrypted Content that
// content dispatch and every handler see (data messages, edits, deletes, reactions, polls,
// receipts, typing, stories, and sync messages when the sender is the own account). One mode
// byte picks the sender, the envelope type and whether the rest is a whole envelope instead.
#include "tests/client/client/receiving/ReceiveFixture.h"
#include "tests/fuzz/targets/FuzzTargets.h"
#include "tests/fuzz/targets/StoreHarness.h"

#include "common/Identifiers.h"

namespace Corvanti::Fuzz {

namespace T = Quelvan::Testing::Client;

namespace {

const QString AliceAci = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
// The handlers' clock and the base of the timestamps below, in milliseconds. Being fixed, it keeps
// a saved input's age the same whenever it is replayed.
constexpr qint64 Now = 1700000000000;

// Members are destroyed in reverse order, so the instance goes before the protocol, the HTTP
// service and the data directory it was built on. Keep it declared below them.
struct ContentHarness {
    Corvanti::Testing::TempDataDir temp;
    Corvanti::Testing::LocalHttpServer service;
    // Held here as well as by the instance, so that RunContent can set SealedSender on the very
    // object the client uses.
    std::shared_ptr<T::EchoProtocol> protocol = std::make_shared<T::EchoProtocol>();
    std::unique_ptr<T::Instance> instance;
    int runs = 0;

    ContentHarness()
    {
        // Each request is answered 404 with an empty body, so a handler that calls this service
        // gets a definite failure. The service is started before the instance is built on it.
        service.setHandler(
            [](const Corvanti::Testing::HttpRequest &) { return Corvanti::Testing::HttpResponse::text(404, ""); });
        service.start();
        instance = std::make_unique<T::Instance>(temp, service, [p = protocol](auto, auto) {
            return std::shared_ptr<Quelvan::LibRovozi::Protocol::IRovoziProtocolService>(p);
        });
        Corvanti::Testing::waitFor(instance->store->InitializeAsync());
        const auto account = T::MakeAccount();
        instance->store->SetSelfAci(account.Aci);
        instance->client->State().SetAccountAndProtocol(
            std::make_shared<const Quelvan::Core::Models::AccountCredentials>(account), protocol);
        auto &handler = instance->client->Envelopes();
        handler.Now = [] { return Now; };
        // Outgoing messages end here: the replacement completes at once and sends nothing, so the
        // handler sees a send that finished without error.
        handler.SendEncryptedContent = [](QString, QByteArray, bool, bool, std::stop_token) -> QCoro::Task<void> {
            co_return;
        };
    }
};

using Slot = HarnessSlot<ContentHarness>;

} // namespace

// Mode bits: 0-1 sender, 2-3 envelope type, 4 story flag, 5 whole envelope, 6-7 device. For
// example 0x49 is Alice (1), type index 2, which is 6, and device 1 + 1 = 2, with no story. With
// bit 5 set the others are ignored and the rest is parsed as the envelope.
void RunContent(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    const QByteArray rest = in.rest();
    ContentHarness &h = Slot::get();
    rovoziservice::Envelope envelope;
    if (mode & 0x20) {
        if (!envelope.ParseFromArray(rest.constData(), int(rest.size())))
            return; // the socket drops what does not parse
    } else {
        // Index 2 is a PNI in place of an ACI, and index 3 is the empty string, for an envelope
        // that names no sender.
        static const QString senders[] = {T::SelfAci, AliceAci,
                                          QStringLiteral("PNI:33333333-3333-4333-8333-333333333333"), QString()};
        // Both tables have four entries to match their two mode bits; a shorter one would be read
        // past its end.
        static const int types[] = {1, 3, 6, 8};
        const QString sender = senders[mode & 3];
        const int type = types[(mode >> 2) & 3];
        envelope.set_type(type);
        // For type 6 the sender stays off the envelope and is handed to the protocol through
        // SealedSender instead.
        if (!sender.isEmpty() && type != 6)
            envelope.set_sourceserviceid(sender.toStdString());
        // Set for each envelope built here, and cleared for the other types, so that the name from
        // an earlier sealed run does not linger. A sealed envelope with no sender gets Alice.
        h.protocol->SealedSender = type == 6 ? (sender.isEmpty() ? AliceAci : sender) : QString();
        // The top two bits give 0 to 3, so the device id runs from 1 to 4 and is never 0.
        envelope.set_sourcedeviceid(1 + (mode >> 6));
        envelope.set_clienttimestamp(quint64(Now) - 5000);
        envelope.set_servertimestamp(quint64(Now) - 4000);
        envelope.set_story(mode & 0x10);
        // Goes in unparsed: the echo protocol returns it as the plaintext, so malformed Content is
        // left to the receive pipeline to deal with.
        envelope.set_content(rest.constData(), size_t(rest.size()));
    }
    RejectingCleanly(
        [&] { h.instance->OnInstance([&] { return h.instance->client->Envelopes().HandleEnvelopeAsync(envelope); }); });
    (void)h.instance->TakeEvents();
    // Incremented before the test, so the store is checked on runs 200, 400 and so on and not on
    // the first. A raw envelope that did not parse returned earlier and does not count.
    if (++h.runs % 200 == 0)
        VerifyContent();
}

void VerifyContent()
{
    // Works on the same harness as RunContent, whose store is shared by successive runs, so a
    // fault found here may come from an earlier input and not the latest.
    ContentHarness &h = Slot::get();
    VerifyStore(h.instance->options->DataDirectory, *h.instance->store);
}

void ReleaseContent()
{
    Slot::reset();
}

QList<QByteArray> ContentSeeds()
{
    QList<QByteArray> seeds;
    const auto add = [&](quint8 mode, const rovoziservice::Content &content) {
        seeds << QByteArray(1, char(mode)) + QByteArray::fromStdString(content.SerializeAsString());
    };
    // Ten seconds before Now. The first text carries it as its timestamp, and the quote, reaction,
    // delete, edit and receipt below name that message by it.
    const quint64 sent = quint64(Now) - 10000;
    add(1, T::ReceiveTest::Text(QStringLiteral("hello"), sent));
    {
        auto c = T::ReceiveTest::Text(QStringLiteral("quoted"), sent + 1);
        auto *quote = c.mutable_datamessage()->mutable_quote();
        quote->set_id(sent);
        quote->set_authoraci(AliceAci.toStdString());
        quote->set_text("hello");
        // Start 0 and length 3 cover "quo", inside the six characters of the body.
        auto *range = c.mutable_datamessage()->add_bodyranges();
        range->set_start(0);
        range->set_length(3);
        range->set_mentionaci(T::SelfAci.toStdString());
        add(1, c);
    }
    {
        rovoziservice::Content c;
        auto *reaction = c.mutable_datamessage()->mutable_reaction();
        c.mutable_datamessage()->set_timestamp(sent + 2);
        reaction->set_emoji("\xf0\x9f\x91\x8d");
        reaction->set_targetauthoraci(AliceAci.toStdString());
        reaction->set_targetsenttimestamp(sent);
        add(1, c);
    }
    {
        rovoziservice::Content c;
        c.mutable_datamessage()->set_timestamp(sent + 3);
        c.mutable_datamessage()->mutable_delete_()->set_targetsenttimestamp(sent);
        add(1, c);
    }
    {
        rovoziservice::Content c;
        // The target is the old message's timestamp; the new text carries its own, sent + 4.
        c.mutable_editmessage()->set_targetsenttimestamp(sent);
        *c.mutable_editmessage()->mutable_datamessage() =
            T::ReceiveTest::Text(QStringLiteral("edited"), sent + 4).datamessage();
        add(1, c);
    }
    {
        rovoziservice::Content c;
        c.mutable_datamessage()->set_timestamp(sent + 5);
        auto *poll = c.mutable_datamessage()->mutable_pollcreate();
        poll->set_question("lunch?");
        poll->add_options("yes");
        poll->add_options("no");
        add(1, c);
        rovoziservice::Content vote;
        vote.mutable_datamessage()->set_timestamp(sent + 6);
        // The vote names the poll's author as 16 raw bytes and not as text, and the poll by its
        // timestamp, sent + 5. TryParse can be dereferenced because AliceAci is a well-formed
        // UUID.
        const QByteArray alice = Corvanti::Uuid::ToBytes(*Corvanti::Uuid::TryParse(AliceAci));
        vote.mutable_datamessage()->mutable_pollvote()->set_targetauthoracibinary(alice.toStdString());
        vote.mutable_datamessage()->mutable_pollvote()->set_targetsenttimestamp(sent + 5);
        vote.mutable_datamessage()->mutable_pollvote()->add_optionindexes(1);
        vote.mutable_datamessage()->mutable_pollvote()->set_votecount(1);
        add(1, vote);
    }
    {
        rovoziservice::Content c;
        c.mutable_receiptmessage()->set_type(1);
        c.mutable_receiptmessage()->add_timestamp(sent);
        add(1, c);
        rovoziservice::Content typing;
        typing.mutable_typingmessage()->set_timestamp(sent);
        typing.mutable_typingmessage()->set_action(0);
        // 2 | (2 << 2) is 10: the PNI sender with type 6, so the name travels through
        // SealedSender.
        add(2 | (2 << 2), typing);
    }
    {
        rovoziservice::Content c;
        c.mutable_storymessage()->mutable_textattachment()->set_text("story");
        c.mutable_storymessage()->set_allowsreplies(true);
        add(1 | 0x10, c);
    }
    {
        rovoziservice::Content c;
        auto *s = c.mutable_syncmessage()->mutable_sent();
        s->set_destinationserviceid(AliceAci.toStdString());
        // The same sent + 7 as the message inside; the edit synced further down targets it.
        s->set_timestamp(sent + 7);
        *s->mutable_message() = T::ReceiveTest::Text(QStringLiteral("from my phone"), sent + 7).datamessage();
        add(0, c);
    }
    // Sync messages from another device of the own account (mode 0: the own account sends).
    {
        const std::string alice = AliceAci.toStdString();
        rovoziservice::Content c;
        auto *read = c.mutable_syncmessage()->add_read();
        read->set_senderaci(alice);
        read->set_timestamp(sent);
        auto *viewed = c.mutable_syncmessage()->add_viewed();
        viewed->set_senderaci(alice);
        viewed->set_timestamp(sent + 5);
        auto *sticker = c.mutable_syncmessage()->add_stickerpackoperation();
        sticker->set_packid(std::string(16, 'i'));
        sticker->set_packkey(std::string(32, 'k'));
        sticker->set_type(1);
        add(0, c);
        // Each call fills a fresh SyncMessage, so that a seed holds one kind and mutating it
        // leaves the others alone.
        const auto sync = [&](auto fill) {
            rovoziservice::Content each;
            fill(*each.mutable_syncmessage());
            add(0, each);
        };
        sync([&](rovoziservice::SyncMessage &m) {
            m.mutable_viewonceopen()->set_senderaci(alice);
            m.mutable_viewonceopen()->set_timestamp(sent);
        });
        sync([&](rovoziservice::SyncMessage &m) { m.mutable_keys()->set_master(std::string(32, 'm')); });
        sync([&](rovoziservice::SyncMessage &m) { m.mutable_fetchlatest()->set_type(2); });
        sync([&](rovoziservice::SyncMessage &m) { m.mutable_request()->set_type(1); });
        sync([&](rovoziservice::SyncMessage &m) {
            m.mutable_configuration()->set_readreceipts(true);
            m.mutable_configuration()->set_typingindicators(false);
        });
        sync([&](rovoziservice::SyncMessage &m) {
            m.mutable_blocked()->add_acis(alice);
            m.mutable_blocked()->add_groupids(std::string(32, 'g'));
        });
        sync([&](rovoziservice::SyncMessage &m) {
            m.mutable_messagerequestresponse()->set_threadaci(alice);
            m.mutable_messagerequestresponse()->set_type(1);
        });
        sync([&](rovoziservice::SyncMessage &m) {
            auto *call = m.mutable_callevent();
            call->set_conversationid(Corvanti::Uuid::ToBytes(*Corvanti::Uuid::TryParse(AliceAci)).toStdString());
            call->set_callid(42);
            call->set_timestamp(sent);
            call->set_type(1);
            call->set_direction(1);
            call->set_event(1);
        });
        sync([&](rovoziservice::SyncMessage &m) {
            m.mutable_calllogevent()->set_type(1);
            m.mutable_calllogevent()->set_timestamp(sent);
        });
        // The message is named by conversation, author and timestamp together, matching the first
        // text from Alice.
        sync([&](rovoziservice::SyncMessage &m) {
            auto *deletes = m.mutable_deleteforme()->add_messagedeletes();
            deletes->mutable_conversation()->set_threadserviceid(alice);
            auto *target = deletes->add_messages();
            target->set_authorserviceid(alice);
            target->set_senttimestamp(sent);
        });
        sync([&](rovoziservice::SyncMessage &m) {
            // Only a pointer to an attachment: no contact list is supplied, and the local service
            // answers 404.
            auto *blob = m.mutable_contacts()->mutable_blob();
            blob->set_cdnkey("contacts");
            blob->set_key(std::string(64, 'k'));
            blob->set_size(10);
            m.mutable_contacts()->set_complete(true);
        });
        sync([&](rovoziservice::SyncMessage &m) {
            auto *s = m.mutable_sent();
            s->set_destinationserviceid(alice);
            s->set_timestamp(sent + 8);
            s->mutable_editmessage()->set_targetsenttimestamp(sent + 7);
            *s->mutable_editmessage()->mutable_datamessage() =
                T::ReceiveTest::Text(QStringLiteral("fixed"), sent + 8).datamessage();
        });
        sync([&](rovoziservice::SyncMessage &m) {
            auto *s = m.mutable_sent();
            // No destination is set, unlike in the edit above: the recipients are listed
            // separately below.
            s->set_timestamp(sent + 9);
            s->mutable_storymessage()->mutable_textattachment()->set_text("my story");
            auto *recipient = s->add_storymessagerecipients();
            recipient->set_destinationserviceid(alice);
            recipient->add_distributionlistids("00000000-0000-0000-0000-000000000000");
            recipient->set_isallowedtoreply(true);
        });
    }
    // Group traffic: a message in a group, one carrying a group change, and the same sent from the
    // own account's other device.
    {
        // Shared by the three messages below, so that they belong to one group; the revision goes
        // from 3 to 4 with the change.
        const std::string masterKey(32, '\x07');
        auto c = T::ReceiveTest::Text(QStringLiteral("in the group"), sent + 10);
        c.mutable_datamessage()->mutable_groupv2()->set_masterkey(masterKey);
        c.mutable_datamessage()->mutable_groupv2()->set_revision(3);
        add(1, c);
        rovoziservice::Content change;
        change.mutable_datamessage()->set_timestamp(sent + 11);
        change.mutable_datamessage()->mutable_groupv2()->set_masterkey(masterKey);
        change.mutable_datamessage()->mutable_groupv2()->set_revision(4);
        // The literal is split because a hex escape takes in each hex digit that follows, and
        // "abcd" is made of them. The length 8 counts 2 + 4 + 2 bytes.
        change.mutable_datamessage()->mutable_groupv2()->set_groupchange(std::string("\x0a\x04"
                                                                                     "abcd"
                                                                                     "\x10\x04",
                                                                                     8));
        add(1, change);
        rovoziservice::Content mine;
        auto *s = mine.mutable_syncmessage()->mutable_sent();
        s->set_timestamp(sent + 12);
        *s->mutable_message() = c.datamessage();
        // Must follow the copy, which brings sent + 10 with it; the inner and outer timestamps
        // then agree on sent + 12.
        s->mutable_message()->set_timestamp(sent + 12);
        add(0, mine);
    }
    // A whole envelope, and a sealed one.
    seeds << QByteArray(1, char(0x20)) +
                 QByteArray::fromStdString(
                     T::ReceiveTest::Envelope(T::ReceiveTest::Text(QStringLiteral("raw"), sent + 8), AliceAci, 1,
                                              sent + 8)
                         .SerializeAsString());
    // 1 | (2 << 2) is 9: type 6 with Alice as the sealed sender.
    add(1 | (2 << 2), T::ReceiveTest::Text(QStringLiteral("sealed"), sent + 9));
    return seeds;
}

} // namespace Corvanti::Fuzz
