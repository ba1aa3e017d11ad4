// The send table of the composer on the fake facade: what the host and the facade decide, which
// styles go with the text, and that a send which went stays sent when only the refresh after it fails.

#include "tests/client/ui/composer/ComposerFixture.h"

#include "client/core/media/WavFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using Quelvan::Controls::Host::MessageSendingEventArgs;
using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;
using Quelvan::Testing::ComposerFixture;
using Quelvan::Testing::FakeSidecarClient;

namespace {

// Keeps the styles of each text send and edit, which the fake's recorded arguments do not show.
class StyleClient : public FakeSidecarClient {
public:
    // One entry for each call, text sends and edits in one list in call order. An absent value
    // means the call came without styles, which differs from an empty list.
    std::vector<std::optional<QList<MessageTextStyle>>> sentStyles;
    QCoro::Task<Quelvan::Core::Models::ChatMessage>
    SendTextMessageAsync(QString conversationId, QString to, QString body, std::stop_token ct,
                         std::optional<QString> quote, Quelvan::Core::Abstractions::TextStyles styles) override
    {
        // This override is a plain function and not a coroutine, so the styles are stored at the
        // call itself, even if the task it returns fails later.
        sentStyles.push_back(styles);
        // The base still does the work, so its call records and the failures and holds set by a
        // test keep working.
        return FakeSidecarClient::SendTextMessageAsync(conversationId, to, body, ct, quote, styles);
    }
    QCoro::Task<Quelvan::Core::Models::ChatMessage>
    EditMessageAsync(QString conversationId, QString messageId, QString body, std::stop_token ct,
                     Quelvan::Core::Abstractions::TextStyles styles) override
    {
        // Stored before the base is called, as for text sends, so a failed edit leaves its styles
        // here too.
        sentStyles.push_back(styles);
        return FakeSidecarClient::EditMessageAsync(conversationId, messageId, body, ct, styles);
    }
};

// Swaps the client and view model of ComposerFixture for ones that use StyleClient.
struct RulesFixture : ComposerFixture {
    // The same object as client, kept under its own type so that tests can reach sentStyles.
    std::shared_ptr<StyleClient> styled = std::make_shared<StyleClient>();
    RulesFixture()
    {
        client = styled;
        // The view model receives the client here, so client must already point to the new one.
        // This is a new object, so the platform hooks have to be set on it again below.
        vm = std::make_unique<Quelvan::Testing::ComposerVm>(client);
        Quelvan::Controls::ViewModels::MainViewModel::ComposerPlatform platform;
        // Notes the timer and its delay instead of starting it, so no pause ends unless a test
        // fires it.
        platform.StartTimer = [this](QTimer &timer, int ms) { timers.push_back({&timer, ms}); };
        // Answers with the fixture's picked value in place of a file dialog.
        platform.PickOpenFile = [this](const QString &, const Quelvan::Controls::Desktop::FileFilter &) {
            return picked;
        };
        vm->SetComposerPlatform(std::move(platform));
    }
    // A log that cannot be opened reads as empty, so a test expecting no entry also passes when no
    // file was ever made.
    QString SendLog() const
    {
        QFile log(QDir(temp.rovoziDir()).filePath(QStringLiteral("logs/send.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // The second argument of each typing notice in call order, "true" or "false".
    QStringList Typing() const
    {
        QStringList out;
        for (const auto &call : client->Calls())
            if (call.Name == QStringLiteral("SendTypingAsync"))
                out << call.Args.value(1);
        return out;
    }
    // Every started host call counted.
    int hostCalls = 0;
    // Wraps a plain function as the asynchronous handler the view model wants. The function is
    // copied into the handler because the handler outlives this call. A failed assertion here
    // returns from this method only, not from the test.
    void InstallHost(std::function<void(MessageSendingEventArgs &)> decide)
    {
        ASSERT_TRUE(vm->TryEnableMessageSending(
            [this, decide](MessageSendingEventArgs &args, std::stop_token) -> QCoro::Task<void> {
                // Counted before deciding, so a host that throws is counted as well.
                ++hostCalls;
                decide(args);
                // Makes the lambda a coroutine, so an exception from decide travels through the
                // task to whoever awaits it.
                co_return;
            }));
    }
};

} // namespace

TEST(ComposerSendRules, SpacesOnlyNeverReachTheHost)
{
    RulesFixture f;
    // The host does nothing but must be installed, or a count of 0 would prove nothing.
    f.InstallHost([](MessageSendingEventArgs &) {});
    f.vm->setComposeText(QStringLiteral("   \n "));
    f.Run(f.vm->SendAsync());
    // The spaces and the newline trim away to nothing, so the user is asked to enter some text.
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请输入要发送的内容"));
    EXPECT_EQ(f.hostCalls, 0);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendTextMessageAsync")), 0);
}

TEST(ComposerSendRules, AHostCancelEmptiesTheComposerClearsTheDraftAndStopsTypingOnce)
{
    RulesFixture f;
    f.InstallHost([](MessageSendingEventArgs &args) { args.Cancel = true; });
    f.vm->setComposeText(QStringLiteral("  hi  "));
    // Taken before the send, so that only stop notices caused by the send itself are counted.
    const int typingBefore = int(f.Typing().count(QStringLiteral("false")));
    f.Run(f.vm->SendAsync());
    EXPECT_EQ(f.hostCalls, 1);
    EXPECT_TRUE(f.vm->ComposeText().isEmpty());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendTextMessageAsync")), 0);
    // The last draft write must be the clearing one, for the conversation that was open.
    const auto draft = f.client->LastArgs(QStringLiteral("SaveDraftAsync"));
    // Tells a missing write from a cleared draft: value() gives an empty string on an empty list,
    // which the check of the text below would accept.
    ASSERT_FALSE(draft.isEmpty());
    EXPECT_EQ(draft.value(0), QStringLiteral("c1"));
    // The fake writes an absent text as "null".
    EXPECT_TRUE(draft.value(1) == QStringLiteral("null") || draft.value(1).isEmpty()) << draft.value(1).toStdString();
    EXPECT_EQ(f.Typing().count(QStringLiteral("false")) - typingBefore, 1);
    // A cancelled send must still release the sending state.
    EXPECT_FALSE(f.vm->IsSending());
}

TEST(ComposerSendRules, AThrowingHostLeavesTheComposerAsItWasAndLogsNothing)
{
    RulesFixture f;
    f.InstallHost([](MessageSendingEventArgs &) { throw std::runtime_error("translator down"); });
    f.vm->setComposeText(QStringLiteral("  hi  "));
    // Start 2 and length 2 cover "hi" in the untrimmed text.
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(MessageTextStyleKind::Bold, 2, 2));
    f.Run(f.vm->SendAsync());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("发送失败：translator down"));
    // The outer spaces show that the text is left as typed and not as trimmed for sending; the
    // style's positions count on them.
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("  hi  "));
    EXPECT_EQ(f.vm->ComposeTextStyles().size(), 1);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendTextMessageAsync")), 0);
    // The failure came from the host before the facade was called, so no entry belongs in the send
    // log.
    EXPECT_TRUE(f.SendLog().isEmpty());
    EXPECT_FALSE(f.vm->IsSending());
}

TEST(ComposerSendRules, ARateLimitedEditPutsBackTextStylesAndTheEditAndLogsOneEntry)
{
    RulesFixture f;
    Quelvan::Controls::ViewModels::MainViewModel::ComposeMessage own;
    own.Id = QStringLiteral("m-own");
    own.Body = QStringLiteral("old");
    own.CanEdit = true;
    f.vm->BeginEditMessage(own);
    f.vm->setComposeText(QStringLiteral(" new text "));
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(MessageTextStyleKind::Italic, 1, 3));
    // Kept for comparison, since the failed edit must bring back exactly these ranges.
    const auto styles = f.vm->ComposeTextStyles();
    // Decides how the held edit ends once it is released. It is set before the send starts, so the
    // call cannot succeed first.
    f.client->Fail(QStringLiteral("EditMessageAsync"), std::runtime_error("HTTP 429 Too Many Requests"));
    // While the edit waits, the banner goes (as a chat switch and back would take it).
    f.client->Hold(QStringLiteral("EditMessageAsync"));
    // The task is kept and not run to its end, because the edit must still be open when the banner
    // is cleared.
    auto sending = f.vm->SendAsync();
    // Without this wait the edit could be cleared before the send has reached the facade, and the
    // test would check another order of events.
    ASSERT_TRUE(
        Corvanti::Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("EditMessageAsync")) == 1; }));
    f.vm->ClearEdit();
    f.client->Release(QStringLiteral("EditMessageAsync"));
    // The task is moved in because it has a single owner; this waits for the failure to be
    // handled.
    f.Run(std::move(sending));
    // The raw 429 is turned into advice to wait about 30 seconds. The log further down keeps the
    // original words.
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("发送失败：请求过于频繁（服务器限流）。请等待约 30 秒后再发。"));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral(" new text "));
    EXPECT_EQ(f.vm->ComposeTextStyles(), styles);
    // The target was cleared during the wait, so the send must have remembered the id itself to
    // put it back.
    EXPECT_EQ(f.vm->EditTargetId(), QStringLiteral("m-own"));
    // The facade got the trimmed text, while the composer gets back the text with its spaces. Only
    // the first three arguments are compared.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("EditMessageAsync")).mid(0, 3),
              (QStringList{QStringLiteral("c1"), QStringLiteral("m-own"), QStringLiteral("new text")}));
    const QString log = f.SendLog();
    // Anchored at both ends so that a second entry would not match. One entry is a line with time,
    // recipient and error, a line ending in the same error, and a blank line.
    static const QRegularExpression entry(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d to=aci-peer err=HTTP 429 Too Many Requests\\n[^\\n]*HTTP 429 Too "
        "Many Requests\\n\\n$"));
    EXPECT_TRUE(entry.match(log).hasMatch()) << log.toStdString();
    // What the user wrote must not end up in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("new text")));
}

TEST(ComposerSendRules, StylesFollowTheTrimmedTextAndATranslationGoesWithoutThem)
{
    RulesFixture f;
    f.vm->setComposeText(QStringLiteral("  hi"));
    // The style covers all four characters, two of them leading spaces. Trimming removes those
    // two, so the range 0 to 4 becomes start 0 and length 2 over "hi".
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(MessageTextStyleKind::Bold, 0, 4));
    f.Run(f.vm->SendAsync());
    ASSERT_EQ(f.styled->sentStyles.size(), 1u);
    ASSERT_TRUE(f.styled->sentStyles[0].has_value());
    ASSERT_EQ(f.styled->sentStyles[0]->size(), 1);
    EXPECT_EQ(f.styled->sentStyles[0]->at(0).Start, 0);
    EXPECT_EQ(f.styled->sentStyles[0]->at(0).Length, 2);
    EXPECT_EQ(f.styled->sentStyles[0]->at(0).Kind, MessageTextStyleKind::Bold);

    // Installed only now, so the first send went without a host. Replacing Body is how a host
    // hands over a translation.
    f.InstallHost([](MessageSendingEventArgs &args) { args.Body = QStringLiteral("你好"); });
    f.vm->setComposeText(QStringLiteral("  hi"));
    // The range fits the typed text and says nothing about the translated one, so it must not be
    // sent along.
    ASSERT_TRUE(f.vm->TryApplyComposeStyle(MessageTextStyleKind::Bold, 0, 4));
    f.Run(f.vm->SendAsync());
    ASSERT_EQ(f.styled->sentStyles.size(), 2u);
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendTextMessageAsync")).value(2), QStringLiteral("你好"));
    // Absent styles and an empty list are both accepted; only a list with entries fails.
    EXPECT_FALSE(f.styled->sentStyles[1].has_value() && !f.styled->sentStyles[1]->isEmpty());
}

// Once the facade has taken the message, a failing refresh neither puts anything back nor logs: the
// status says it went and names the refresh's failure.
TEST(ComposerSendRules, ASendThatWentStaysSentWhenOnlyTheRefreshFails)
{
    namespace Wav = Quelvan::Core::Util::WavFile;
    // The kind picks the branch below, the facade call must be made exactly once, and the status
    // is the part shown before the refresh failure.
    struct Case {
        const char *kind;
        QString facadeCall;
        QString status;
    };
    // File, voice and gif go through the same facade call, so the status text is what tells them
    // apart.
    const std::vector<Case> cases = {
        {"text", QStringLiteral("SendTextMessageAsync"), QStringLiteral("已发送")},
        {"edit", QStringLiteral("EditMessageAsync"), QStringLiteral("已编辑")},
        {"file", QStringLiteral("SendFileMessageAsync"), QStringLiteral("已发送：notes.txt")},
        {"voice", QStringLiteral("SendFileMessageAsync"), QStringLiteral("已发送语音（0:01）")},
        {"sticker", QStringLiteral("SendStickerMessageAsync"), QStringLiteral("已发送贴纸")},
        {"gif", QStringLiteral("SendFileMessageAsync"), QStringLiteral("已发送 GIF")},
        {"contact", QStringLiteral("SendContactMessageAsync"), QStringLiteral("已分享联系人 Ann")},
        {"poll", QStringLiteral("SendPollCreateAsync"), QStringLiteral("已发送投票")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // A new fixture for each case starts the call counts and the log from nothing.
        RulesFixture f;
        // Makes the refresh after the send throw. Its message must come back at the end of the
        // status.
        f.vm->OnRefreshConversations = [] { throw std::runtime_error("list gone"); };
        const QString kind = QString::fromLatin1(c.kind);
        if (kind == QStringLiteral("text") || kind == QStringLiteral("edit")) {
            if (kind == QStringLiteral("edit")) {
                Quelvan::Controls::ViewModels::MainViewModel::ComposeMessage own;
                own.Id = QStringLiteral("m-own");
                own.Body = QStringLiteral("old");
                // The edit begins before the new text is set, so SendAsync takes the path of an
                // edit and not of a new message.
                f.vm->BeginEditMessage(own);
            }
            f.vm->setComposeText(QStringLiteral(" one "));
            f.Run(f.vm->SendAsync());
            EXPECT_TRUE(f.vm->ComposeText().isEmpty());
            EXPECT_TRUE(f.vm->EditTargetId().isEmpty());
            // The stored draft is cleared, not the failed text again.
            const QString draft = f.client->LastArgs(QStringLiteral("SaveDraftAsync")).value(1);
            EXPECT_TRUE(draft == QStringLiteral("null") || draft.isEmpty()) << draft.toStdString();
        } else if (kind == QStringLiteral("file")) {
            f.vm->setComposeText(QStringLiteral(" caption "));
            f.Run(f.vm->SendPickedFileAsync(f.MakeFile(QStringLiteral("notes.txt")), false));
            // The caption goes with the file, so the composer must be empty even though the
            // refresh failed.
            EXPECT_TRUE(f.vm->ComposeText().isEmpty());
        } else if (kind == QStringLiteral("voice")) {
            // 32000 bytes of 16-bit mono sound are 16000 samples, one second at 16000 per second,
            // hence "0:01" in the status.
            f.Run(f.vm->SendCapturedVoiceAsync(
                f.MakeFile(QStringLiteral("take.wav"), Wav::WritePcm16Mono(QByteArray(32000, '\0'), 16000))));
        } else if (kind == QStringLiteral("sticker")) {
            f.Run(f.vm->SendStickerAsync(
                {QStringLiteral("pack"), 3, QStringLiteral("😀"), QString(), QString(), QString()}));
        } else if (kind == QStringLiteral("gif")) {
            // The fake needs bytes to hand out before the gif is sent, because the gif is
            // downloaded first and then sent as a file.
            f.client->AnswerValue(QStringLiteral("DownloadGifAsync"), QByteArray("GIF89a"));
            Quelvan::Controls::ViewModels::GifPickItem gif;
            gif.Id = QStringLiteral("g1");
            gif.DownloadUrl = QStringLiteral("https://media.giphy.com/media/g1/giphy.mp4");
            f.Run(f.vm->SendGifAsync(gif));
        } else if (kind == QStringLiteral("contact")) {
            Quelvan::Core::Models::ContactInfo ann;
            ann.ServiceId = QStringLiteral("aci-ann");
            ann.ProfileName = QStringLiteral("Ann");
            f.Run(f.vm->SendSharedContactAsync(ann));
        } else {
            f.vm->setPollQuestion(QStringLiteral("When?"));
            // One option on each line, so this poll has two.
            f.vm->setPollOptionsText(QStringLiteral("now\nlater"));
            f.Run(f.vm->SendPollAsync());
        }
        // Exactly one call: a failed refresh must not send the message again.
        EXPECT_EQ(f.client->CallCount(c.facadeCall), 1);
        EXPECT_EQ(f.vm->StatusText(), c.status + QStringLiteral("（界面刷新失败：list gone）"));
        // The log is for sends that failed, and this one went.
        EXPECT_TRUE(f.SendLog().isEmpty());
        EXPECT_FALSE(f.vm->IsSending());
    }
}
