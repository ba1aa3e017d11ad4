// The composer on the real facade: a quoted text and a file with its caption go from one instance
// to another over the local service stand-in and arrive in the peer's store as they were written.

#include "tests/client/endtoend/TwoFacades.h"
#include "tests/client/ui/composer/ComposerFixture.h"

#include "client/core/media/GiphyCatalog.h"
#include "client/core/media/WavFile.h"
#include "tests/support/LocalHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtMath>

using Quelvan::Core::Models::ChatMessage;
using Quelvan::Testing::ComposerVm;
using Quelvan::Testing::EndToEnd::TwoFacadesTest;
namespace Testing = Corvanti::Testing;

namespace {

class ComposerBetweenTwoClients : public TwoFacadesTest {
protected:
    void SetUp() override
    {
        Register(QStringLiteral("+15550000081"), QStringLiteral("+15550000082"));
        Connect();
    }
    bool Until(const std::function<bool()> &condition) { return service.WaitFor(condition, std::chrono::seconds(20)); }
    std::optional<ChatMessage> Incoming(Quelvan::Testing::EndToEnd::FacadeInstance &on, const QString &peer,
                                        const std::function<bool(const ChatMessage &)> &match)
    {
        for (const auto &m : Testing::waitFor(on.store->GetMessagesAsync(peer, 100)))
            if (!m.IsOutgoing && match(m))
                return m;
        return std::nullopt;
    }
};

// The GIF service's hosts on a local server, through the facades' own GIF client: the search
// answers one hit, the media host serves its preview and its file.
class ComposerGifBetweenTwoClients : public ComposerBetweenTwoClients {
protected:
    Corvanti::Testing::LocalHttpServer giphy;
    std::optional<QByteArray> keyBefore;
    void SetUp() override
    {
        const char *key = Quelvan::Core::Util::GiphyCatalog::ApiKeyVariable.data();
        if (qEnvironmentVariableIsSet(key))
            keyBefore = qgetenv(key);
        qputenv(key, "test-key");
        giphy.start();
        giphy.setHandler([](const Corvanti::Testing::HttpRequest &request) {
            using Corvanti::Testing::HttpResponse;
            if (request.path == "/v1/gifs/search" && request.queryItem(QStringLiteral("q")) == QStringLiteral("cat"))
                return HttpResponse::text(200,
                                          R"({"data":[{"id":"g1","title":"Cat","images":{)"
                                          R"("fixed_width":{"webp":"https://media.giphy.com/media/g1/200w"},)"
                                          R"("original":{"mp4":"https://media.giphy.com/media/g1/giphy.mp4"}}}]})",
                                          "application/json");
            if (request.path == "/media/g1/200w")
                return HttpResponse::text(200, "RIFF-cat-preview", "image/webp");
            if (request.path == "/media/g1/giphy.mp4")
                return HttpResponse::text(200, "cat-video-bytes", "video/mp4");
            return HttpResponse::text(404, "none");
        });
        const quint16 port = giphy.port();
        adjustParts = [port](char, Quelvan::Client::RovoziClientOrchestrator::Parts &parts) {
            parts.GifAddresses = [port](const QUrl &url) {
                QUrl local = url;
                local.setScheme(QStringLiteral("http"));
                local.setHost(QStringLiteral("127.0.0.1"));
                local.setPort(port);
                return local;
            };
        };
        ComposerBetweenTwoClients::SetUp();
    }
    void TearDown() override
    {
        ComposerBetweenTwoClients::TearDown();
        const char *key = Quelvan::Core::Util::GiphyCatalog::ApiKeyVariable.data();
        if (keyBefore)
            qputenv(key, *keyBefore);
        else
            qunsetenv(key);
    }
};

} // namespace

TEST_F(ComposerBetweenTwoClients, AQuotedTextAndAFileWithItsCaptionReachThePeersStore)
{
    // B writes first, so that A has a message to quote.
    const ChatMessage hello = Testing::waitFor(b->client->SendTextMessageAsync(aciA, aciA, QStringLiteral("hi A")));
    std::optional<ChatMessage> helloOnA;
    ASSERT_TRUE(Until([&] {
        helloOnA = Incoming(*a, aciB, [&](const ChatMessage &m) { return m.SentAtMs == hello.SentAtMs; });
        return helloOnA.has_value();
    }));

    const std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    ComposerVm vm(facade);
    vm.SetComposerDelays(60000, 60000);
    vm.Target = ComposerVm::ComposeTarget{aciB, aciB, false};
    vm.setReplyTargetId(helloOnA->Id);
    vm.setComposeText(QStringLiteral("  quoting you  "));
    Testing::waitFor(vm.SendAsync(), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送"));

    const QString path = temp.file(QStringLiteral("notes.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the notes");
    }
    vm.setComposeText(QStringLiteral("  see the notes  "));
    Testing::waitFor(vm.SendPickedFileAsync(path, false), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送：notes.txt"));
    EXPECT_TRUE(vm.ComposeText().isEmpty());

    std::optional<ChatMessage> quoted, file;
    ASSERT_TRUE(Until([&] {
        quoted = Incoming(*b, aciA, [](const ChatMessage &m) { return m.Body == QStringLiteral("quoting you"); });
        file = Incoming(*b, aciA, [](const ChatMessage &m) { return !m.Attachments.isEmpty(); });
        return quoted && file;
    }));
    ASSERT_TRUE(quoted->Quote);
    EXPECT_EQ(quoted->Quote->SentAtMs, hello.SentAtMs);
    EXPECT_EQ(file->Body, QStringLiteral("see the notes"));
    ASSERT_EQ(file->Attachments.size(), 1);
    EXPECT_EQ(file->Attachments[0].FileName, QStringLiteral("notes.txt"));
}

// From the view model on A's real facade: a styled text and its edit, a voice note of synthetic
// PCM and a poll reach B's store as sent; the draft goes to A's own encrypted store a pause after
// the last key; with the service gone, a send fails, puts its text back and leaves one log line.
TEST_F(ComposerBetweenTwoClients, StyledTextEditVoiceAndPollArriveAndAFailedSendKeepsItsText)
{
    namespace Wav = Quelvan::Core::Util::WavFile;
    using Quelvan::Core::Models::MessageTextStyleKind;
    const std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    ComposerVm vm(facade);
    std::vector<QPointer<QTimer>> draftPauses;
    Quelvan::Controls::ViewModels::MainViewModel::ComposerPlatform platform;
    platform.StartTimer = [&](QTimer &timer, int ms) {
        if (ms == 400)
            draftPauses.push_back(&timer);
    };
    vm.SetComposerPlatform(std::move(platform));
    vm.Target = ComposerVm::ComposeTarget{aciB, aciB, false};

    // The text with its bold word.
    vm.setComposeText(QStringLiteral("  see you at noon  "));
    ASSERT_TRUE(vm.TryApplyComposeStyle(MessageTextStyleKind::Bold, 13, 4));
    Testing::waitFor(vm.SendAsync(), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送"));
    std::optional<ChatMessage> styled;
    ASSERT_TRUE(Until([&] {
        styled = Incoming(*b, aciA, [](const ChatMessage &m) { return m.Body == QStringLiteral("see you at noon"); });
        return styled.has_value();
    }));
    ASSERT_EQ(styled->TextStyles.size(), 1);
    EXPECT_EQ(styled->TextStyles[0].Start, 11);
    EXPECT_EQ(styled->TextStyles[0].Length, 4);
    EXPECT_EQ(styled->TextStyles[0].Kind, MessageTextStyleKind::Bold);

    // The next text as the chat's draft in A's store, trimmed with its style, a pause after the key.
    vm.setComposeText(QStringLiteral("  or at one  "));
    ASSERT_TRUE(vm.TryApplyComposeStyle(MessageTextStyleKind::Italic, 8, 3));
    ASSERT_FALSE(draftPauses.empty());
    QMetaObject::invokeMethod(draftPauses.back().data(), "timeout", Qt::DirectConnection);
    std::optional<Quelvan::Core::Models::Conversation> chat;
    ASSERT_TRUE(Until([&] {
        chat = Testing::waitFor(a->store->GetConversationAsync(aciB));
        return chat && chat->Draft == QStringLiteral("or at one");
    }));
    ASSERT_EQ(chat->DraftStyles.size(), 1);
    EXPECT_EQ(chat->DraftStyles[0].Start, 6);
    EXPECT_EQ(chat->DraftStyles[0].Kind, MessageTextStyleKind::Italic);

    std::optional<ChatMessage> own;
    for (const auto &m : Testing::waitFor(a->store->GetMessagesAsync(aciB, 100)))
        if (m.IsOutgoing && m.Body == QStringLiteral("see you at noon"))
            own = m;
    ASSERT_TRUE(own);
    Quelvan::Controls::ViewModels::MainViewModel::ComposeMessage editing;
    editing.Id = own->Id;
    editing.Body = own->Body;
    editing.CanEdit = true;
    vm.BeginEditMessage(editing);
    vm.setComposeText(QStringLiteral("see you at one"));
    Testing::waitFor(vm.SendAsync(), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已编辑"));
    ASSERT_TRUE(Until([&] {
        auto edited = Incoming(*b, aciA, [&](const ChatMessage &m) { return m.Id == styled->Id; });
        return edited && edited->Body == QStringLiteral("see you at one") && edited->EditedAtMs;
    }));

    // A voice note of one second of a 440 Hz tone.
    QByteArray pcm(32000, Qt::Uninitialized);
    for (int i = 0; i < 16000; ++i) {
        const auto sample = qint16(8000 * qSin(2 * M_PI * 440 * i / 16000.0));
        pcm[2 * i] = char(sample & 0xFF);
        pcm[2 * i + 1] = char((sample >> 8) & 0xFF);
    }
    const QString voice = temp.file(QStringLiteral("take.wav"));
    {
        QFile file(voice);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Wav::WritePcm16Mono(pcm, 16000));
    }
    Testing::waitFor(vm.SendCapturedVoiceAsync(voice), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送语音（0:01）"));
    EXPECT_FALSE(QFile::exists(voice));

    vm.setPollQuestion(QStringLiteral("Lunch?"));
    vm.setPollOptionsText(QStringLiteral("noodles\n\n rice "));
    Testing::waitFor(vm.SendPollAsync(), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送投票"));

    std::optional<ChatMessage> note, poll;
    ASSERT_TRUE(Until([&] {
        note = Incoming(*b, aciA, [](const ChatMessage &m) {
            return m.Attachments.size() == 1 && m.Attachments[0].IsVoiceMessage;
        });
        poll = Incoming(*b, aciA, [](const ChatMessage &m) { return m.Poll.has_value(); });
        return note && poll;
    }));
    EXPECT_EQ(note->Attachments[0].Size, 44 + 32000);
    EXPECT_EQ(poll->Poll->Question, QStringLiteral("Lunch?"));
    EXPECT_EQ(poll->Poll->Options, (QStringList{QStringLiteral("noodles"), QStringLiteral("rice")}));

    // The service is gone: the text comes back and one line without it is logged.
    service.stop();
    vm.setComposeText(QStringLiteral("  are you there?  "));
    Testing::waitFor(vm.SendAsync(), std::chrono::seconds(60));
    EXPECT_TRUE(vm.StatusText().startsWith(QStringLiteral("发送失败："))) << vm.StatusText().toStdString();
    EXPECT_EQ(vm.ComposeText(), QStringLiteral("  are you there?  "));
    QFile log(QDir(temp.rovoziDir()).filePath(QStringLiteral("logs/send.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count(QStringLiteral(" to=") + aciB + QStringLiteral(" err=")), 1) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("are you there")));
}

// Typing in a chat tells the peer; typing in Note to Self, or reading a message there, tells nobody,
// so the service is never asked to deliver a notice to the sending device (it refused each one, and
// each refusal was logged).
TEST_F(ComposerBetweenTwoClients, TypingReachesThePeerAndNoteToSelfSendsNoNoticesAtAll)
{
    const std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    ComposerVm vm(facade);
    vm.SetComposerDelays(60000, 60000);
    const auto sentTo = [&](const QString &aci) {
        const QByteArray path = "/v1/messages/" + aci.toLower().toUtf8();
        int n = 0;
        for (const auto &request : service.Requests())
            n += request.Method == "PUT" && request.Target.toLower() == path;
        return n;
    };
    const auto refusals = [&] {
        QFile log(QDir(temp.file(QStringLiteral("a"))).filePath(QStringLiteral("logs/receive.log")));
        if (!log.open(QIODevice::ReadOnly))
            return qsizetype(0);
        const QByteArray text = log.readAll();
        return text.count("typing-send-fail") + text.count("receipt-send-fail");
    };

    const int toB = sentTo(aciB);
    vm.Target = ComposerVm::ComposeTarget{aciB, aciB, false};
    vm.setComposeText(QStringLiteral("hello"));
    vm.setComposeText(QString());
    ASSERT_TRUE(Until([&] { return sentTo(aciB) >= toB + 2; })) << sentTo(aciB) - toB;

    const int toSelf = sentTo(aciA);
    const qsizetype refusedBefore = refusals();
    vm.Target = ComposerVm::ComposeTarget{aciA, aciA, false};
    vm.setComposeText(QStringLiteral("a note"));
    vm.setComposeText(QString());
    // A message of Note to Self that reads as received (as a backup may bring one), read there.
    ChatMessage kept;
    kept.Id = QStringLiteral("note-kept");
    kept.ConversationId = aciA;
    kept.Body = QStringLiteral("kept note");
    kept.SentAtMs = QDateTime::currentMSecsSinceEpoch() - 60'000;
    kept.Status = Quelvan::Core::Models::MessageStatus::Delivered;
    Testing::waitFor(a->store->AddMessageAsync(kept));
    Testing::waitFor(a->client->SendReadReceiptAsync(aciA, kept.Id));
    EXPECT_EQ(Testing::waitFor(a->store->GetMessageAsync(kept.Id))->Status, Quelvan::Core::Models::MessageStatus::Read);
    EXPECT_FALSE(service.WaitFor([&] { return sentTo(aciA) > toSelf || refusals() > refusedBefore; },
                                 std::chrono::seconds(3)))
        << sentTo(aciA) - toSelf << " notices to the own account";
}

// Without a key, GIF search is not set up: the picker says so and nothing is asked of the service.
TEST_F(ComposerGifBetweenTwoClients, WithoutAKeyThePickerSaysGifSearchIsNotSetUp)
{
    qunsetenv(Quelvan::Core::Util::GiphyCatalog::ApiKeyVariable.data());
    const std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    ComposerVm vm(facade);
    vm.Target = ComposerVm::ComposeTarget{aciB, aciB, false};
    ASSERT_TRUE(vm.OpenGifPicker());
    const QString expected = QStringLiteral("GIF 搜索失败：未配置 GIF 搜索（QUELVAN_GIPHY_API_KEY），无法搜索 GIF");
    ASSERT_TRUE(Until([&] { return vm.GifStatusText() == expected; })) << vm.GifStatusText().toStdString();
    EXPECT_TRUE(vm.GifItems().isEmpty());
    EXPECT_TRUE(giphy.requests().isEmpty());
}

// The picker's search and previews run through A's real facade and GIF client; the picked GIF is
// downloaded into the private folder, sent as a GIF, and arrives on B; the one-use file is gone.
TEST_F(ComposerGifBetweenTwoClients, AGifFoundInThePickerArrivesAsAGif)
{
    const std::shared_ptr<Quelvan::Core::Abstractions::IRovoziSidecarClient> facade(a->client.get(), [](auto *) {});
    ComposerVm vm(facade);
    std::vector<QPointer<QTimer>> pauses;
    Quelvan::Controls::ViewModels::MainViewModel::ComposerPlatform platform;
    platform.StartTimer = [&](QTimer &timer, int ms) {
        if (ms == 400)
            pauses.push_back(&timer);
    };
    vm.SetComposerPlatform(std::move(platform));
    vm.Target = ComposerVm::ComposeTarget{aciB, aciB, false};
    ASSERT_TRUE(vm.OpenGifPicker());
    vm.setEmojiSearchQuery(QStringLiteral("cat"));
    ASSERT_FALSE(pauses.empty());
    QMetaObject::invokeMethod(pauses.back().data(), "timeout", Qt::DirectConnection);
    ASSERT_TRUE(Until([&] { return vm.GifItems().size() == 1 && vm.GifItems()[0].PreviewPath.has_value(); }))
        << vm.GifStatusText().toStdString();
    const auto item = vm.GifItems()[0];
    EXPECT_EQ(QFileInfo(*item.PreviewPath).fileName(), QStringLiteral("g1.webp"));
    QFile preview(*item.PreviewPath);
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    EXPECT_EQ(preview.readAll(), QByteArray("RIFF-cat-preview"));

    Testing::waitFor(vm.SendGifAsync(item), std::chrono::seconds(30));
    ASSERT_EQ(vm.StatusText(), QStringLiteral("已发送 GIF"));
    std::optional<ChatMessage> gif;
    ASSERT_TRUE(Until([&] {
        gif = Incoming(*b, aciA, [](const ChatMessage &m) { return m.Attachments.size() == 1; });
        return gif.has_value();
    }));
    EXPECT_TRUE(gif->Attachments[0].IsGif);
    EXPECT_EQ(gif->Attachments[0].Size, QByteArray("cat-video-bytes").size());
    // Only the preview cache stays in the private folder.
    QStringList left;
    for (const QFileInfo &entry : QDir(vm.ComposerTempFolder()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        left << entry.fileName();
    EXPECT_TRUE(left.filter(QStringLiteral("quelvan-gif-")).isEmpty()) << left.join(u',').toStdString();
}
