// Two client instances through their facades on a self-hosted server with the managed protocol and
// the real receiving side: files go up to the stand-in's CDN and come down decrypted on the peer,
// reading and opening come back as receipts, and typing and the timer reach the peer.

#include "tests/client/endtoend/client/TestClient.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/client/conversations/ConversationOperations.h"
#include "client/client/files/ViewOnceFolder.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

using Corvanti::Testing::RovoziServiceStandIn;
namespace Testing = Corvanti::Testing;
namespace Protocol = Quelvan::LibRovozi::Protocol;
using Quelvan::Client::RovoziClientOrchestrator;
using Quelvan::Core::Models::ChatMessage;
using Quelvan::Core::Models::MessageStatus;
using Quelvan::Core::Models::SidecarEvent;

namespace {

// The service looks up verification codes by phone number, so the two accounts need different
// ones.
const QString NumberA = QStringLiteral("+15550000061");
const QString NumberB = QStringLiteral("+15550000062");

// One client on a folder that already holds a registered account. The store is kept beside the
// client, so a test can read what was saved without going through the facade. Building an Instance
// does not connect it; the fixture calls ConnectAsync afterwards.
struct Instance {
    std::shared_ptr<Quelvan::Core::RovoziServerOptions> options =
        std::make_shared<Quelvan::Core::RovoziServerOptions>();
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    std::unique_ptr<RovoziClientOrchestrator> client;
    QList<SidecarEvent> events;

    Instance(const QString &folder, const QString &apiBase)
    {
        // The profile is applied first, so whatever it sets, the addresses and switches below have
        // the last word.
        options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
        options->ApiBaseUrl = apiBase;
        options->CdnUrl = apiBase;
        options->Cdn2Url = apiBase;
        options->Cdn3Url = apiBase;
        options->StorageUrl = apiBase;
        options->Proxy.reset();
        options->DataDirectory = folder;
        options->EnablePqKeys = false;
        auto credentials = std::make_shared<Quelvan::Storage::CredentialStore>(folder);
        store = std::make_shared<Quelvan::Storage::SqliteMessageStore>(folder);
        auto rest = std::make_shared<Quelvan::Net::Http::RovoziRestClient>(options);
        RovoziClientOrchestrator::Parts parts;
        // The callback that answers false keeps the factory on the managed protocol. The client
        // calls this maker with its own message store and account, so the protocol works on the
        // same state as the facade.
        parts.Protocols = [](std::shared_ptr<Quelvan::Storage::IMessageStore> messages,
                             Quelvan::Client::Handlers::ClientState::AccountPtr account) {
            return std::shared_ptr<Protocol::IRovoziProtocolService>(
                Protocol::RovoziProtocolFactory::Create(std::move(messages), std::move(account), [] { return false; }));
        };
        client = std::make_unique<RovoziClientOrchestrator>(options, credentials, store, rest, std::move(parts));
    }
    QString Aci() const { return client->State().Account()->Aci; }
    QList<ChatMessage> Messages(const QString &conversation)
    {
        return Testing::waitFor(store->GetMessagesAsync(conversation, 50));
    }
    // Reading takes events out of the channel, so they are gathered in a list that lives as long
    // as the instance. A condition that is tried repeatedly therefore still sees events an earlier
    // try has drained.
    QList<SidecarEvent> &Events()
    {
        while (auto next = client->State().Events().tryRead())
            events << std::move(*next);
        return events;
    }
};

// The service is declared before the two instances and so is destroyed after them. Tests find both
// clients connected, with aciA and aciB filled in.
class FilesBetweenTwoClients : public Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    std::unique_ptr<Instance> a, b;
    QString aciA, aciB;
    // Read while the fixture is constructed, before SetUp replaces the variable, so TearDown can
    // put the old value back.
    QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");

    void SetUp() override
    {
        // Set before any client is built, so nothing that looks the variable up later sees the
        // real runtime directory of whoever runs the tests.
        qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        for (const auto &[folder, number] :
             {std::pair{QStringLiteral("a"), NumberA}, std::pair{QStringLiteral("b"), NumberB}}) {
            // A plain test client creates the account in the folder and is closed before an
            // Instance opens the same folder. The keys have to be uploaded here, since the peer
            // needs a bundle from the service to start a session.
            EndToEnd::TestClient registering(temp.file(folder), base);
            // Before C++20 a lambda cannot capture a structured binding, hence the named copy.
            const QString n = number;
            Testing::waitFor(registering.RegisterAsync(n, [this, n] { return service.VerificationCode(n).value(); }));
            Testing::waitFor(registering.UploadKeysAsync());
            Testing::waitFor(registering.CloseAsync());
        }
        a = std::make_unique<Instance>(temp.file(QStringLiteral("a")), base);
        b = std::make_unique<Instance>(temp.file(QStringLiteral("b")), base);
        Testing::waitFor(a->client->ConnectAsync());
        Testing::waitFor(b->client->ConnectAsync());
        aciA = a->Aci();
        aciB = b->Aci();
        // Holds the test back until both sockets are open. If this fails, gtest skips the test
        // body but still runs TearDown.
        ASSERT_TRUE(service.WaitFor([&] { return service.OpenSockets() == 2; }));
    }
    void TearDown() override
    {
        // An instance is null if SetUp stopped before building it. The test below disposes B
        // itself, so DisposeAsync must tolerate a second call.
        for (auto *instance : {a.get(), b.get()})
            if (instance)
                Testing::waitFor(instance->client->DisposeAsync());
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }

    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = temp.file(QStringLiteral("in/") + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // The picture is deliberately larger than the 1600 pixels the test expects on the longer side
    // after sending, so the scaling has something to do.
    QString Png()
    {
        QImage image(3000, 2000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 3000, 2000);
        gradient.setColorAt(0, Qt::green);
        gradient.setColorAt(1, Qt::magenta);
        painter.fillRect(image.rect(), gradient);
        painter.end();
        const QString path = temp.file(QStringLiteral("in/big.png"));
        QDir().mkpath(QFileInfo(path).path());
        image.save(path, "PNG");
        return path;
    }
    // B's copy of A's message sent at that time, once its attachment is on disk.
    std::optional<ChatMessage> Received(qint64 sentAt)
    {
        // Matches on the send time, which both stores hold for the same message. It does not look
        // at the attachment; callers check that themselves. B files this chat under A's ACI.
        for (const auto &m : b->Messages(aciA))
            if (m.SentAtMs == sentAt)
                return m;
        return std::nullopt;
    }
    // A file that cannot be opened gives the same empty array as an empty file, so the test waits
    // for B's files to exist before it compares contents.
    QByteArray Bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

// The steps build on each other: the files must have arrived before they can be read or opened,
// and the message request must be accepted before receipts flow.
TEST_F(FilesBetweenTwoClients, FilesReceiptsViewOnceTypingAndTimerReachThePeer)
{
    // Three bare booleans follow the caption, in the order view-once, voice, GIF. In a one-to-one
    // chat the peer's ACI also serves as the conversation id.
    auto send = [&](const QString &path, std::optional<QString> caption, bool viewOnce, bool voice, bool gif) {
        return Testing::waitFor(a->client->SendFileMessageAsync(aciB, aciB, path, caption, viewOnce, voice, gif));
    };
    const ChatMessage png = send(Png(), std::nullopt, false, false, false);
    const ChatMessage pdf = send(Write(QStringLiteral("report.pdf"), "%PDF-1.4 the report"),
                                 QStringLiteral(" read this "), false, false, false);
    const ChatMessage voice = send(Write(QStringLiteral("note.ogg"), "OggS voice"), std::nullopt, false, true, false);
    const ChatMessage gif =
        send(Write(QStringLiteral("funny.mp4"), "....ftypisom gif"), std::nullopt, false, false, true);
    // The space after the last escape matters: a hex escape swallows any hex digits that follow
    // it.
    const ChatMessage once =
        send(Write(QStringLiteral("secret.jpg"), "\xff\xd8\xff secret"), std::nullopt, true, false, false);
    const QList<ChatMessage> sent{png, pdf, voice, gif, once};
    for (const auto &m : sent)
        ASSERT_EQ(m.Attachments.size(), 1);
    // The PNG is already converted in the message that sending returns, so A's kept copy is the
    // JPEG and not the file Png() wrote.
    EXPECT_EQ(png.Attachments[0].ContentType, QStringLiteral("image/jpeg"));

    ASSERT_TRUE(service.WaitFor(
        [&] {
            for (const auto &m : sent) {
                // The row can be present before its file, so the checks go from message to
                // attachment to path to file, and all five messages must pass in the same try.
                const auto r = Received(m.SentAtMs);
                if (!r || r->Attachments.isEmpty() || !r->Attachments[0].LocalPath ||
                    !QFile::exists(*r->Attachments[0].LocalPath))
                    return false;
            }
            return true;
        },
        std::chrono::seconds(30)));
    // Each came down through the CDN and decrypted to what A kept.
    for (const auto &m : sent) {
        SCOPED_TRACE(m.Attachments[0].FileName->toStdString());
        const auto r = Received(m.SentAtMs);
        // The comparison is with A's kept copy, not the input file, which for the PNG would
        // differ.
        EXPECT_EQ(Bytes(*r->Attachments[0].LocalPath), Bytes(*m.Attachments[0].LocalPath));
    }
    // The longer side goes from 3000 to 1600, which would bring 2000 to about 1067; the shorter
    // side is not checked.
    const QSize shown = QImageReader(*Received(png.SentAtMs)->Attachments[0].LocalPath).size();
    EXPECT_EQ(qMax(shown.width(), shown.height()), 1600);
    // The caption was sent with a space at either end, and arrives trimmed.
    EXPECT_EQ(Received(pdf.SentAtMs)->Body, QStringLiteral("read this"));
    EXPECT_TRUE(Received(voice.SentAtMs)->Attachments[0].IsVoiceMessage);
    EXPECT_TRUE(Received(gif.SentAtMs)->Attachments[0].IsGif);
    EXPECT_TRUE(Received(once.SentAtMs)->IsViewOnce);

    // A stranger's chat is a message request, which gets no receipts until B accepts it.
    EXPECT_TRUE(Testing::waitFor(b->store->GetConversationAsync(aciA))->IsMessageRequest);
    Testing::waitFor(b->client->OnInstanceThread(
        [&] { return b->client->ConversationOps().SetConversationMessageRequestAsync(aciA, false); }));
    // B reads the chat: A's messages become Read.
    Testing::waitFor(b->client->SendReadReceiptAsync(aciA, Received(pdf.SentAtMs)->Id));
    // The receipt call named the PDF message, yet the wait wants Read on all five, including the
    // three sent after it.
    ASSERT_TRUE(service.WaitFor(
        [&] {
            for (const auto &m : a->Messages(aciB))
                if (m.Status != MessageStatus::Read)
                    return false;
            return true;
        },
        std::chrono::seconds(20)));

    // B opens the view-once image once; A's copy is consumed by the VIEWED receipt.
    const QString revealed = Testing::waitFor(b->client->OpenViewOnceAsync(Received(once.SentAtMs)->Id));
    // Stops here on an empty path, which is how OpenViewOnceAsync answers when there is nothing to
    // show, as the second opening below confirms.
    ASSERT_FALSE(revealed.isEmpty());
    EXPECT_EQ(Bytes(revealed), QByteArray("\xff\xd8\xff secret"));
    EXPECT_TRUE(revealed.startsWith(b->client->ViewOnce().Path()));
    EXPECT_TRUE(Testing::waitFor(b->client->OpenViewOnceAsync(Received(once.SentAtMs)->Id)).isEmpty());
    ASSERT_TRUE(service.WaitFor(
        [&] {
            // Looked up by A's own row id. The row itself stays; what goes is its attachment.
            const auto own = Testing::waitFor(a->store->GetMessageAsync(once.Id));
            return own && own->IsViewOnceOpened && own->Attachments.isEmpty();
        },
        std::chrono::seconds(20)));

    // Typing reaches A.
    Testing::waitFor(b->client->SendTypingAsync(aciA, true));
    // A files the chat under B's ACI, so that is the conversation the event must name.
    ASSERT_TRUE(service.WaitFor(
        [&] {
            for (const auto &event : a->Events())
                if (const auto *typing = event.As<SidecarEvent::TypingChanged>())
                    if (typing->IsTyping && typing->ConversationId == aciB)
                        return true;
            return false;
        },
        std::chrono::seconds(20)));

    // A one-to-one timer change arrives as the timer update.
    Testing::waitFor(a->client->SetExpireTimerAsync(aciB, 3600));
    // A's own store is checked without waiting, as the change must be saved by the time the call
    // returns; B's needs the message to travel first.
    EXPECT_EQ(Testing::waitFor(a->store->GetConversationAsync(aciB))->ExpireTimerSeconds, 3600);
    ASSERT_TRUE(service.WaitFor(
        [&] {
            const auto conversation = Testing::waitFor(b->store->GetConversationAsync(aciA));
            return conversation && conversation->ExpireTimerSeconds == 3600;
        },
        std::chrono::seconds(20)));

    // The revealed copy does not outlive the instance.
    Testing::waitFor(b->client->DisposeAsync());
    EXPECT_FALSE(QFile::exists(revealed));
}
