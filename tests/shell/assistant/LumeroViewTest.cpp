// The AI side panel over a workspace with one account, a route server on 127.0.0.1 streaming the
// answers, and a page that notes what it is handed.

#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "common/Json.h"
#include "common/Logging.h"
#include "core/i18n/T.h"
#include "core/net/ServerSettings.h"
#include "core/service/OpenAiService.h"
#include "core/state/Globals.h"
#include "platform/audio/VoiceRecorder.h"
#include "shell/assistant/LumeroVM.h"
#include "shell/assistant/LumeroView.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"
#include "shell/workspace/VoiceCapture.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Screenshots.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Corvanti::View::LumeroView;

namespace {

// Stands in for an account's web page. Each text the panel hands over is noted as a readable call,
// so a test can wait for the list to grow and then compare the call as a whole.
class NotingPage : public BaseApp {
public:
    using BaseApp::BaseApp;
    QStringList handed;
    QCoro::Task<bool> SetMessage(QString msg, QString originalText) override
    {
        // Both values go in through one arg() call, so a "%2" inside the message would not be
        // filled in by the second value.
        handed << QStringLiteral("SetMessage(\"%1\",\"%2\")").arg(msg, originalText);
        co_return true;
    }
};

// Filled by closeNextBox; both strings stay empty if no box came up.
struct Box {
    QString caption, text;
};

// Closes the next modal box and notes it.
void closeNextBox(Box &seen)
{
    // The function holds a pointer to itself, so it outlives this call and can schedule itself
    // again. The box passed in is held by reference and must live until the poll has ended.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&seen, poll] {
        QWidget *box = QApplication::activeModalWidget();
        // No box yet, or one not shown so far: look again in 20 ms.
        if (!box || !box->isVisible()) {
            QTimer::singleShot(20, *poll);
            return;
        }
        seen.caption = box->windowTitle();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            seen.text = label->text();
        // Closing the box ends its modal loop, which lets the call that opened it return to the
        // test.
        box->close();
    };
    // The first look happens once an event loop runs, so this has to be called before the action
    // that opens a modal box; that box's own loop then drives the timer.
    QTimer::singleShot(0, *poll);
}

// One block of 512 samples, 1024 bytes, swinging between plus and minus the same value. Its RMS
// level is therefore the amplitude itself, apart from rounding: 0.3 gives samples of 9830, and
// 9830 / 32768 is just under 0.3.
QByteArray frame(double amplitude)
{
    QByteArray f(512 * 2, '\0');
    for (int i = 0; i < 512; ++i)
        qToLittleEndian(qint16(amplitude * 32767 * ((i % 2) ? 1 : -1)), f.data() + 2 * i);
    return f;
}

// Plays back a fixed list of blocks and then ends the recording itself, as if the user had let go
// of the button. The blocks may have different sizes.
class ScriptedRecorder : public Platform::IVoiceRecorder {
public:
    ScriptedRecorder(QList<QByteArray> script, LumeroView *view) : m_script(std::move(script)), m_view(view) {}
    void Init(int, int, int, int) override {}
    void Start() override {}
    QByteArray Read() override
    {
        if (m_next < m_script.size())
            return m_script[m_next++];
        // The flag makes the release happen once, however often Read is called before the
        // recording stops.
        if (!m_released) {
            m_released = true;
            // Queued, so the cancel runs later from the view's event loop and not in the middle of
            // Read. With the view as context, the call is dropped if the view is destroyed first.
            QMetaObject::invokeMethod(
                m_view, [v = m_view] { v->CancelAudioMsg(); }, Qt::QueuedConnection);
        }
        // Until the cancel arrives the reader gets silence, one block per millisecond, so its loop
        // neither spins nor picks up further speech.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return frame(0);
    }
    void Stop() override {}

private:
    QList<QByteArray> m_script;
    QPointer<LumeroView> m_view;
    int m_next = 0;
    bool m_released = false;
};

// Sets up the panel against a local server. SetUp only prepares server, settings and route; the
// panel itself exists once a test calls openPanel, so that a test can store accounts or set the
// answer beforehand.
class Panel : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        server.setHandler([this](const HttpRequest &r) {
            // The lock covers bodies, which requests() reads from the test's side.
            std::lock_guard lock(mutex);
            bodies << r.body;
            // The message in this error body does not contain the number, so a test that finds the
            // status on screen knows it came from the response status.
            if (failStatus != 0)
                return HttpResponse::json(failStatus, QByteArray(R"({"error":{"message":"the model is busy"}})"));
            return HttpResponse::eventStream(answer, std::chrono::milliseconds(2));
        });
        server.start();
        // The origin is read after start() and goes into the gateway address, the speech address
        // and the current route, so chat and speech requests both end in the handler above.
        Core::Net::ServerSettings s = Core::Net::ServerSettings::Current();
        s.AiGatewayBaseAddress = server.origin();
        s.SpeechToTextBaseAddress = server.origin();
        settings = std::make_unique<ScopedServerSettings>(s);
        route = std::make_unique<Core::ViewModel::WelcomeRouteVM>(QStringLiteral("local"), server.origin());
        Core::Utils::Globals::Instance().setCurrentRoute(route.get());
    }
    void TearDown() override
    {
        // Globals was given a bare pointer to the route owned by this fixture, so it is cleared
        // before the route is destroyed.
        Core::Utils::Globals::Instance().setCurrentRoute(nullptr);
        // The panel was handed the workspace's view, so it goes before the base class tears the
        // workspace down.
        panel.reset();
        // The permission answer lives outside the fixture; clearing it keeps one test's refusal
        // from reaching the next.
        View::Voice::AudioPermissionUtil::Answer() = nullptr;
        WorkspaceTest::TearDown();
    }

    // Opens the workspace on account a1 with contact Bob and shows the panel over it. The panel
    // stays owned by the fixture.
    LumeroView *openPanel(bool withAgent = true)
    {
        saveAccounts({{"a1", "WhatsApp", 1, nullptr}});
        auto openAi = std::make_shared<Core::Service::OpenAiService>(store);
        // The agent has to be in the store before the view model is built, because the view model
        // picks its default agent on construction.
        if (withAgent) {
            Core::Models::OpenAiChatModel agent;
            agent.Name = QString::fromUtf8(ViewModel::LumeroVM::DefaultAgentName);
            agent.BuildIn = true;
            agent.Prompts = QStringLiteral("translate it");
            openAi->AddOpenAiChat(agent);
        }
        AppCenterView *w = open(kindEntry("WhatsApp", ViewModel::enumAppType::WhatsApp, &owner),
                                [](ViewModel::enumAppType type, const QString &id) {
                                    // Each page of the workspace is a NotingPage on a blank
                                    // address, which is what makes the cast in page() valid and
                                    // keeps the tests off the network.
                                    auto page = std::make_unique<NotingPage>(id);
                                    page->setAppType(type);
                                    page->setWebUrl(QStringLiteral("about:blank"));
                                    return std::unique_ptr<BaseApp>(std::move(page));
                                });
        lumeroServices = std::make_shared<Core::Service::LumeroServices>(store);
        auto vm = std::make_shared<ViewModel::LumeroVM>(lumeroServices, openAi,
                                                        std::make_shared<Core::Service::TranslateService>(store));
        // A fixed choice that tests find again in the request body and in the avatar drawn beside
        // an answer.
        vm->setModel(QStringLiteral("deepseek"));
        panel = std::make_unique<LumeroView>(nullptr, vm, std::make_shared<ViewModel::OpenAiChatVM>(openAi));
        // Set before the panel gets the workspace, so the panel starts out on Bob's conversation.
        w->setCurrentContact(QStringLiteral("Bob"));
        panel->setAppCenter(w);
        panel->resize(300, 800);
        panel->show();
        return panel.get();
    }

    Controls::ElTextBox *input() { return panel->findChild<Controls::ElTextBox *>(QStringLiteral("msgInput")); }
    // Follows the current account, so a test that switches accounts must keep the earlier pointer
    // to go on watching the first page.
    NotingPage *page() { return static_cast<NotingPage *>(view->CurrentApp()); }
    QString shown() { return panel->findChild<QTextBrowser *>(QStringLiteral("chatContent"))->toPlainText(); }
    int requests()
    {
        std::lock_guard lock(mutex);
        return int(bodies.size());
    }

    QObject owner;
    LocalHttpServer server;
    std::unique_ptr<ScopedServerSettings> settings;
    std::unique_ptr<Core::ViewModel::WelcomeRouteVM> route;
    std::shared_ptr<Core::Service::LumeroServices> lumeroServices;
    std::unique_ptr<LumeroView> panel;
    std::mutex mutex;
    QList<QByteArray> bodies;
    // Raw pieces of an event stream. A line feed in the answer is written as a backslash and an n,
    // since a real one would end the data line.
    QList<QByteArray> answer;
    std::atomic<int> failStatus = 0; // the route server answers with this status when set
};

} // namespace

TEST_F(Panel, ATranslationAnswerShowsOnlyItsTranslationAndFillsThePageInput)
{
    // Two fenced sections, the original "hi" and its translation "你好". The page receives the
    // translation as the message and the original as the second argument.
    answer = {"data: ```[原文]\\nhi\\n```\\n```[译文]\\n你好\\n```\n\n", "data: [DONE]\n\n"};
    std::mutex logMutex;
    QStringList logged;
    // Removes the sink on every way out, including a failed ASSERT. It is declared after the mutex
    // and the list that the sink uses, so it goes before them.
    struct Sink {
        int Id;
        ~Sink() { Log::removeSink(Id); }
    } sink{Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level, const QString &line) {
        std::lock_guard lock(logMutex);
        logged << line;
    }))};
    LumeroView *p = openPanel();
    ASSERT_TRUE(page());
    input()->SetText(QStringLiteral("hello there"));
    p->TransMsg();
    // The input is emptied as soon as the message is sent, not when the answer arrives.
    EXPECT_TRUE(input()->Text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page()->handed.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(page()->handed, QStringList{QStringLiteral("SetMessage(\"你好\",\"hi\")")});
    const QString text = shown();
    EXPECT_TRUE(text.contains(QStringLiteral("译文"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("你好")));
    EXPECT_TRUE(text.contains(QStringLiteral("复制")));
    EXPECT_TRUE(text.contains(QStringLiteral("直接发送")));
    EXPECT_FALSE(text.contains(QStringLiteral("原文")));
    // The original "hi" must not be drawn as a line of its own, neither in the middle nor at the
    // end.
    EXPECT_FALSE(text.contains(QStringLiteral("hi\n")) || text.endsWith(QStringLiteral("hi")));

    const QList<Core::Models::LumeroItemModel> items =
        lumeroServices->GetLumeroItems(QStringLiteral("a1"), QStringLiteral("Bob"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].role, QStringLiteral("user"));
    // The question is stored as typed. The fence around it exists in the request only, as the body
    // checked below shows.
    EXPECT_EQ(items[0].content, QStringLiteral("hello there"));
    EXPECT_EQ(items[1].role, QStringLiteral("assistant"));
    // The answer is stored whole, with both sections and their fences, although only the
    // translation is drawn.
    EXPECT_EQ(items[1].content, QStringLiteral("```[原文]\nhi\n```\n```[译文]\n你好\n```"));

    ASSERT_EQ(requests(), 1);
    const Json::Value body = Json::parse(bodies[0]);
    // The agent's prompt goes first as the system message, followed by the question.
    EXPECT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"], "translate it");
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(QString::fromStdString(body["messages"][1]["content"].get<std::string>()),
              QStringLiteral("```[原文]\r\nhello there\r\n```"));
    EXPECT_EQ(QString::fromStdString(body["langTarget"].get<std::string>()),
              QString::fromUtf8(ViewModel::LumeroVM::DefaultAgentName));
    EXPECT_EQ(body["model"], "deepseek");
    EXPECT_EQ(body["appType"], "WhatsApp");

    // The answer is logged by its length, never what was asked or answered.
    std::lock_guard lock(logMutex);
    // Counted with fences and line feeds: 7+1+2+1+3 for the original section, 1 between the two,
    // and 7+1+2+1+3 for the translation, together 29.
    EXPECT_TRUE(logged.contains(QStringLiteral("applyLine: 29 characters"))) << logged.join(u'\n').toStdString();
    for (const QString &line : std::as_const(logged))
        for (const QString &said : {QStringLiteral("hello there"), QStringLiteral("你好"), QStringLiteral("```")})
            EXPECT_FALSE(line.contains(said)) << line.toStdString();
}

TEST_F(Panel, AnAnswerWithoutSectionsIsOnePlainBlockAndEmptiesThePageInput)
{
    // No fence means neither a translation nor an original, so the page is handed two empty
    // strings, and the bubble offers nothing to copy or send.
    answer = {"data: just words\n\n", "data: [DONE]\n\n"};
    LumeroView *p = openPanel();
    input()->SetText(QStringLiteral("x"));
    p->TransMsg();
    ASSERT_TRUE(waitUntil([&] { return !page()->handed.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(page()->handed, QStringList{QStringLiteral("SetMessage(\"\",\"\")")});
    EXPECT_TRUE(shown().contains(QStringLiteral("just words")));
    EXPECT_FALSE(shown().contains(QStringLiteral("复制")));
    // Own bubbles carry the user's avatar, answers the avatar of the model chosen when they were made.
    const QString html = panel->findChild<QTextBrowser *>(QStringLiteral("chatContent"))->toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral(":/Corvanti/Resources/user.jpg"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral(":/Corvanti/Resources/DeepSeek.png")));
}

// A streamed answer grows in its own bubble: what the conversation showed above it is never drawn
// again, and the finished bubble reads as the whole conversation drawn afresh would.
TEST_F(Panel, AStreamedAnswerGrowsOnlyItsOwnBubble)
{
    // A first exchange has to stand in the conversation, so that there is something above the
    // second bubble that could wrongly be redrawn.
    answer = {"data: ```[译文]\\n你好\\n```\n\n", "data: [DONE]\n\n"};
    LumeroView *p = openPanel();
    input()->SetText(QStringLiteral("first question"));
    p->TransMsg();
    ASSERT_TRUE(waitUntil([&] { return page()->handed.size() == 1; }, std::chrono::seconds(20)));

    // Forty pieces of streamed translation, a line feed in the middle.
    answer = {"data: ```[原文]\\nsecond\\n```\n\n", "data: ```[译文]\\n\n\n"};
    // The same text with real line feeds. The pieces run "000", "111" up to "999" four times over,
    // and the one for i = 20 also carries the line feed: 120 digits and one break.
    QString expected;
    for (int i = 0; i < 40; ++i) {
        const QByteArray piece = QByteArray::number(i % 10).repeated(3) + (i == 20 ? "\\n" : "");
        answer << "data: " + piece + "\n\n";
        expected += QString::fromLatin1(piece).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    answer << "data: \\n```\n\n"
           << "data: [DONE]\n\n";

    QTextDocument *document = panel->findChild<QTextBrowser *>(QStringLiteral("chatContent"))->document();
    input()->SetText(QStringLiteral("second question"));
    p->TransMsg();
    // The question's bubble is in the document as soon as TransMsg returns, before the answer is
    // processed.
    const QTextCursor own = document->find(QStringLiteral("second question"));
    ASSERT_FALSE(own.isNull());
    // The position just behind the new question. Changes from the answer must lie at or after it,
    // and the text before it is compared again at the end.
    const int above = own.selectionEnd();
    const QString earlier = document->toPlainText().left(above);
    struct Change {
        int at, removed, added;
    };
    // Recording starts after the question is drawn, so only the answer's growth is counted. Its
    // 120 digits drawn ten at a time need at least twelve insertions.
    QList<Change> changes;
    QObject::connect(document, &QTextDocument::contentsChange, panel.get(), [&](int at, int removed, int added) {
        changes.append({at, removed, added});
    });

    ASSERT_TRUE(waitUntil([&] { return page()->handed.size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(page()->handed.last(), QStringLiteral("SetMessage(\"%1\",\"second\")").arg(expected));
    // In pieces of ten characters, never taking anything away, never above the new bubble.
    EXPECT_GE(changes.size(), 12);
    for (const Change &c : changes) {
        EXPECT_EQ(c.removed, 0) << c.at;
        EXPECT_GE(c.at, above) << c.removed;
    }
    EXPECT_EQ(document->toPlainText().left(above), earlier);
    EXPECT_TRUE(document->toPlainText().contains(expected)) << document->toPlainText().toStdString();

    // The same as the whole conversation drawn again (the time lines aside).
    const auto withoutTimes = [](QString text) {
        static const QRegularExpression time(QStringLiteral("\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
        return text.remove(time).trimmed();
    };
    // Taken before DisplayMessages, which rebuilds this same document and would otherwise leave
    // nothing to compare with.
    const QString grown = withoutTimes(document->toPlainText());
    saveShot(panel.get(), QStringLiteral("lumero-streamed"));
    p->DisplayMessages();
    EXPECT_EQ(grown, withoutTimes(document->toPlainText()));
}

// A failed answer shows its error where the answer would be; nothing goes to the page.
// What the conversation box draws of the last place it shows `text`: the text's ink and the ground
// it stands on, read from the box's pixels where the text lies (brought into view first).
Drawn drawnRun(QTextBrowser *box, const QString &text)
{
    // Searches backwards from the last cursor position, so of several matches the newest one is
    // measured.
    QTextDocument *document = box->document();
    const QTextCursor found =
        document->find(text, document->characterCount() - 1, QTextDocument::FindBackward | QTextDocument::FindCaseSensitively);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    // A plain return, because gtest's ASSERT macros work only in functions returning void. The
    // caller then gets a default Drawn, and the failure is already recorded.
    if (found.isNull())
        return {};
    QTextCursor start(document), end(document);
    start.setPosition(found.selectionStart());
    end.setPosition(found.selectionEnd());
    // A cursor without a selection, so that no highlight is painted over the colours to be read.
    box->setTextCursor(start);
    box->ensureCursorVisible();
    // Pending scrolling and layout must be done first, because cursorRect gives viewport
    // coordinates and these move with the scroll position.
    QApplication::processEvents();
    const QRect from = box->cursorRect(start), to = box->cursorRect(end);
    // The area read spans from the first character to the last, which describes the text only if
    // both lie on the same line.
    EXPECT_EQ(from.top(), to.top()) << text.toStdString() << " is not on one line";
    // Inside the line, off its edges, where the text's own fill lies all round.
    return DrawnColours(box->viewport(), QRect(from.topLeft(), QPoint(to.left(), from.bottom())).adjusted(1, 2, -1, -2));
}

// Every text of the conversation reads on its light bubble in both looks, from the drawn pixels:
// the user's own message on its bubble, the answer's label and its "复制" and "直接发送" on the
// answer's bubble and the answer's text on its block, as the answer streams in and as the
// conversation is drawn again, and an answer without sections.
TEST_F(Panel, EveryTextOfTheConversationReadsOnItsBubbleInBothLooks)
{
    LumeroView *p = openPanel();
    auto *box = panel->findChild<QTextBrowser *>(QStringLiteral("chatContent"));
    ASSERT_TRUE(box);
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        // Applied before the messages are sent, so the answers stream in under the look being
        // tested. The panel stays the same for both looks.
        Controls::Styles::ApplyTheme(light);
        const QString look = light ? QStringLiteral("day") : QStringLiteral("night");
        // The look's name is part of each text, since the night round still has the day round's
        // messages above it.
        const QString asked = QStringLiteral("hello %1").arg(look), translated = QStringLiteral("bonsoir %1").arg(look),
                      plain = QStringLiteral("just words %1").arg(look);
        // The page's list keeps growing across both looks, so the waits count from here: 0 in the
        // first round and 2 in the second.
        const int handed = int(page()->handed.size());
        answer = {"data: ```[原文]\\nhi\\n```\\n```[译文]\\n" + translated.toUtf8() + "\\n```\n\n", "data: [DONE]\n\n"};
        input()->SetText(asked);
        p->TransMsg();
        // The first answer must have arrived before the next one is put in place, or the first
        // request could be served the second text.
        ASSERT_TRUE(waitUntil([&] { return page()->handed.size() == handed + 1; }, std::chrono::seconds(20)));
        answer = {"data: " + plain.toUtf8() + "\n\n", "data: [DONE]\n\n"};
        input()->SetText(asked + QStringLiteral(" again"));
        p->TransMsg();
        ASSERT_TRUE(waitUntil([&] { return page()->handed.size() == handed + 2; }, std::chrono::seconds(20)));
        for (const bool drawnAgain : {false, true}) {
            SCOPED_TRACE(drawnAgain ? "drawn again" : "as it came");
            if (drawnAgain)
                p->DisplayMessages();
            struct Run {
                QString text;
                QColor ground;
            };
            // The same two grounds are expected in both looks: the bubbles stay light when the
            // theme is dark.
            const QColor bubble(QStringLiteral("#f2f6fc")), block(QStringLiteral("#e4e7ed"));
            // The label and the two links are missing from the plain answer, so the backward
            // search finds those of this round's translation.
            for (const Run &run : {Run{asked + QStringLiteral(" again"), bubble}, Run{QStringLiteral("译文"), bubble},
                                   Run{QStringLiteral("复制"), bubble}, Run{QStringLiteral("直接发送"), bubble},
                                   Run{translated, block}, Run{plain, block}}) {
                const Drawn drawn = drawnRun(box, run.text);
                EXPECT_EQ(drawn.ground, run.ground) << run.text.toStdString();
                EXPECT_GE(drawn.contrast, 4.5) << run.text.toStdString() << ": " << drawn.ink.name().toStdString()
                                               << " on " << drawn.ground.name().toStdString();
            }
        }
        saveShot(panel.get(), QStringLiteral("lumero-bubbles-%1").arg(look));
    }
    // The theme applies to the whole application, so the light one is put back for the tests that
    // follow.
    Controls::Styles::ApplyTheme(true);
}

TEST_F(Panel, AFailedAnswerShowsItsErrorInTheAnswersPlaceAndHandsNothingOver)
{
    failStatus = 503;
    LumeroView *p = openPanel();
    ASSERT_TRUE(page());
    input()->SetText(QStringLiteral("hello there"));
    p->TransMsg();
    // Nothing is handed to the page on failure, so the wait watches the conversation text instead.
    ASSERT_TRUE(waitUntil([&] { return shown().contains(QStringLiteral("回答失败：")); }, std::chrono::seconds(20)))
        << shown().toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("503"))) << shown().toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("hello there"))); // the question stays above it
    EXPECT_FALSE(shown().contains(QStringLiteral("直接发送")));
    EXPECT_TRUE(page()->handed.isEmpty());
    // One request: by the time the error is shown, the question has not been sent again.
    EXPECT_EQ(requests(), 1);
}

TEST_F(Panel, AnAnswerCompletingAfterTheContactChangedGoesToTheContactItWasSentFor)
{
    answer = {"data: ```[译文]\\n晚上好\\n```\n\n", "data: [DONE]\n\n"};
    LumeroView *p = openPanel();
    input()->SetText(QStringLiteral("good evening"));
    p->TransMsg();
    // The contact changes right after sending, before the test waits and lets the answer be
    // processed.
    view->setCurrentContact(QStringLiteral("Carl"));
    ASSERT_TRUE(waitUntil([&] { return !page()->handed.isEmpty(); }, std::chrono::seconds(20)));
    // Question and answer are both filed under Bob, the contact at the time of sending, and the
    // list now shown for Carl stays empty.
    EXPECT_EQ(lumeroServices->GetLumeroItems(QStringLiteral("a1"), QStringLiteral("Bob")).size(), 2);
    EXPECT_TRUE(lumeroServices->GetLumeroItems(QStringLiteral("a1"), QStringLiteral("Carl")).isEmpty());
    EXPECT_TRUE(p->Lumero()->Messages().isEmpty());
}

TEST_F(Panel, AnAnswerCompletingAfterTheAccountChangedGoesToThePageItWasSentFrom)
{
    answer = {"data: ```[译文]\\n晚上好\\n```\n\n", "data: [DONE]\n\n"};
    // Saved before openPanel, so the workspace opens with both accounts and a page exists for
    // each.
    saveAccounts({{"a2", "WhatsApp", 2, nullptr}});
    LumeroView *p = openPanel();
    // Kept as a pointer, because page() will return the other account's page after the switch.
    NotingPage *sender = page();
    ASSERT_TRUE(sender);
    ASSERT_EQ(sender->ID(), QStringLiteral("a1"));
    NotingPage *other = nullptr;
    for (BaseApp *candidate : view->AppList())
        if (candidate->ID() == QStringLiteral("a2"))
            other = static_cast<NotingPage *>(candidate);
    ASSERT_TRUE(other);
    input()->SetText(QStringLiteral("good evening"));
    p->TransMsg();
    view->SelectedItem(other);
    view->setCurrentContact(QStringLiteral("Dan"));
    ASSERT_EQ(page(), other);
    ASSERT_TRUE(waitUntil([&] { return !sender->handed.isEmpty(); }, std::chrono::seconds(20)));
    // The answer has only a translation section, so the original is handed over as an empty
    // string.
    EXPECT_EQ(sender->handed, QStringList{QStringLiteral("SetMessage(\"晚上好\",\"\")")});
    EXPECT_TRUE(other->handed.isEmpty());
    EXPECT_EQ(lumeroServices->GetLumeroItems(QStringLiteral("a1"), QStringLiteral("Bob")).size(), 2);
    EXPECT_TRUE(lumeroServices->GetLumeroItems(QStringLiteral("a2"), QStringLiteral("Dan")).isEmpty());
}

TEST_F(Panel, WithoutAnAgentSendingAsksForOne)
{
    LumeroView *p = openPanel(false);
    Box seen;
    // Must come before TransMsg, which does not return while its box is open.
    closeNextBox(seen);
    input()->SetText(QStringLiteral("hi"));
    p->TransMsg();
    EXPECT_EQ(seen.caption, QStringLiteral("提醒"));
    EXPECT_EQ(seen.text, QStringLiteral("请选择一个会话！"));
    EXPECT_EQ(requests(), 0);
    // The check for an agent comes before anything is drawn, so there is no bubble for a message
    // that was not sent.
    EXPECT_TRUE(p->Bubbles().isEmpty());
}

TEST_F(Panel, OnlyLineFeedsDoNothingAndOnlyPlainOrShiftEnterSends)
{
    answer = {"data: ok\n\n", "data: [DONE]\n\n"};
    LumeroView *p = openPanel();
    // Such a text is neither sent nor cleared: the input still holds both line feeds afterwards.
    input()->SetText(QStringLiteral("\n\n"));
    p->TransMsg();
    EXPECT_TRUE(p->Bubbles().isEmpty());
    EXPECT_EQ(input()->Text(), QStringLiteral("\n\n"));

    input()->SetText(QStringLiteral("hi"));
    for (Qt::KeyboardModifier held : {Qt::ControlModifier, Qt::AltModifier}) {
        QTest::keyClick(input(), Qt::Key_Return, held);
        EXPECT_TRUE(p->Bubbles().isEmpty()) << int(held);
    }
    // Set afresh, so whatever the two key presses above did to the input does not matter for this
    // step.
    input()->SetText(QStringLiteral("hi"));
    QTest::keyClick(input(), Qt::Key_Return, Qt::ShiftModifier);
    // Sending adds two bubbles at once, the question and the place where the answer will grow.
    EXPECT_EQ(p->Bubbles().size(), 2);
    // Waits for the answer to finish, so that it is not still under way when the fixture takes the
    // panel down.
    ASSERT_TRUE(waitUntil([&] { return !page()->handed.isEmpty(); }, std::chrono::seconds(20)));
}

TEST_F(Panel, TheInputMenuCopiesAllAndAppendsWhatIsPasted)
{
    openPanel();
    auto *menu = input()->findChild<QMenu *>(QStringLiteral("msgInputMenu"));
    ASSERT_TRUE(menu);
    // Asserted, because at(0) and at(1) below need both actions.
    ASSERT_EQ(menu->actions().size(), 2);
    QAction *copyAll = menu->actions().at(0);
    QAction *paste = menu->actions().at(1);
    EXPECT_EQ(copyAll->text(), QStringLiteral("全部复制"));
    EXPECT_EQ(paste->text(), QStringLiteral("粘贴"));

    {
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        input()->SetText(QString());
        copyAll->trigger(); // nothing to copy: the clipboard stays
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        input()->SetText(QStringLiteral("ab"));
        paste->trigger();
        EXPECT_EQ(input()->Text(), QStringLiteral("abkept"));
        copyAll->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abkept"));
    }
}

// ---- voice ----

TEST(PanelVoice, TheWavHeaderAndTheQuietLevel)
{
    // 2000 bytes of samples behind a 44-byte header make 2044. The checks below read the header
    // fields at their offsets.
    const QByteArray wav = LumeroView::CreateWav(QByteArray(2000, '\1'), 16000);
    ASSERT_EQ(wav.size(), 2044);
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    EXPECT_EQ(wav.left(4), "RIFF");
    // This size leaves out the first 8 bytes of the file: 2044 - 8 = 2036.
    EXPECT_EQ(u32(4), 2036u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1);
    EXPECT_EQ(u16(22), 1);
    EXPECT_EQ(u32(24), 16000u);
    // Bytes per second: 16000 samples of 2 bytes on one channel.
    EXPECT_EQ(u32(28), 32000u);
    EXPECT_EQ(u16(32), 2);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(40), 2000u);
}

// Replaces the chat handler with a speech service that answers each upload with the size of its
// audio, as in "b1024". The text in the input therefore shows where the recording was cut and in
// which order the parts were joined.
class PanelVoiceInput : public Panel {
protected:
    using Clock = std::chrono::steady_clock;
    struct Upload {
        Clock::time_point at;
        std::chrono::milliseconds delay;
        quint32 pcmBytes;
    };
    void SetUp() override
    {
        Panel::SetUp();
        server.setHandler([this](const HttpRequest &r) {
            std::lock_guard lock(mutex);
            bodies << r.body;
            // The WAV file sits somewhere inside the form body, so its start is searched for. The
            // length of the samples is 40 bytes further on.
            const int riff = int(r.body.indexOf("RIFF"));
            const quint32 size = riff >= 0 ? qFromLittleEndian<quint32>(r.body.constData() + riff + 40) : 0u;
            // The first segment is answered last.
            const auto delay = std::chrono::milliseconds(uploads.empty() ? 500 : 150);
            uploads.push_back({Clock::now(), delay, size});
            HttpResponse response =
                HttpResponse::json(200, QStringLiteral("{\"success\":true,\"text\":\"b%1\"}").arg(size).toUtf8());
            // The delay is passed along with the response rather than slept here under the lock,
            // so other uploads can be noted in the meantime.
            response.delay = delay;
            return response;
        });
    }
    // Runs one whole recording from the script and returns what the input holds afterwards. The
    // recording ends by itself, since the recorder cancels it after its last block.
    QString speak(const QList<QByteArray> &script)
    {
        panel->SetRecorderFactory([script, p = panel.get()] { return std::make_unique<ScriptedRecorder>(script, p); });
        waitFor(panel->AudioMsg(), std::chrono::seconds(30));
        return input()->Text();
    }
    // Counts, for each upload's start, the uploads still unanswered at that moment, itself
    // included. The number can rise only when an upload starts, so looking at the starts is enough
    // to find the peak.
    int mostInFlight()
    {
        int most = 0;
        for (const Upload &u : uploads) {
            int inFlight = 0;
            for (const Upload &other : uploads)
                if (other.at <= u.at && u.at < other.at + other.delay)
                    ++inFlight;
            most = std::max(most, inFlight);
        }
        return most;
    }
    std::vector<Upload> uploads;
};

TEST_F(PanelVoiceInput, SegmentsAreCutByQuietAndLengthAndJoinedInRecordingOrder)
{
    openPanel();
    // A level of exactly 0.01 is quiet: one sample of 8192 among 625 makes it reachable.
    QByteArray edge(625 * 2, '\0');
    // The RMS is the root of 8192² / 625, which is 8192 / 25 = 327.68, and divided by 32768 that
    // is exactly 0.01.
    qToLittleEndian(qint16(8192), edge.data());
    EXPECT_EQ(LumeroView::CalculateRms(reinterpret_cast<const qint16 *>(edge.constData()), 625), 0.01);

    QList<QByteArray> script;
    // One, two and three loud blocks, each run followed by eight quiet ones that end the segment.
    // The quiet blocks are not uploaded: the sizes are 1024, 2048 and 3072 bytes.
    for (int n = 1; n <= 3; ++n)
        script << QList<QByteArray>(n, frame(0.3)) << QList<QByteArray>(8, edge);
    // 156 blocks are 159744 bytes, still below the limit, and the 157th brings 160768 and the cut.
    // The remaining 4 blocks form the last segment of 4096 bytes.
    script << QList<QByteArray>(161, frame(0.3)); // over 5 s of speech: cut once 160000 bytes are reached
    // The recognised text replaces this word, which is missing from the expected result.
    input()->SetText(QStringLiteral("typed"));
    const QString text = speak(script);
    ASSERT_EQ(uploads.size(), 5u);
    EXPECT_EQ(text, QStringLiteral("b1024 b2048 b3072 b160768 b4096"));
    // No more than three uploads run at a time. At least two must overlap, or the late first
    // answer would not put the joining order to the test.
    EXPECT_LE(mostInFlight(), 3);
    EXPECT_GE(mostInFlight(), 2);
    for (const QByteArray &b : std::as_const(bodies)) {
        EXPECT_TRUE(b.contains("name=\"audio\"")) << b.left(200).toStdString();
        EXPECT_TRUE(b.contains("filename=\"audio.wav\""));
    }
}

TEST_F(PanelVoiceInput, NothingSaidOrNoPermissionLeavesTheTypedText)
{
    openPanel();
    input()->SetText(QStringLiteral("typed"));
    // An amplitude of 0.001 lies below the quiet level of 0.01 throughout, so no segment starts
    // and nothing is uploaded.
    EXPECT_EQ(speak(QList<QByteArray>(20, frame(0.001))), QStringLiteral("typed"));
    EXPECT_TRUE(uploads.empty());

    View::Voice::AudioPermissionUtil::Answer() = [] { return false; };
    Box seen;
    closeNextBox(seen);
    // Loud blocks this time, so that the missing upload can only be due to the refused permission.
    EXPECT_EQ(speak(QList<QByteArray>(20, frame(0.3))), QStringLiteral("typed"));
    EXPECT_EQ(seen.caption, QStringLiteral("麦克风权限"));
    EXPECT_TRUE(uploads.empty());
}

// The panel at the right side's 200 pixels with a contact and an answer shown: every text whole in
// each interface language it is switched to ("Activar traducción con IA" lost its end beside the
// switch), in the Latin face and in the CJK face of a Chinese desktop; and after each switch its
// lists, its input's placeholder and the answer's section header read in that language, as a start
// in it shows them.
class PanelInFace : public Panel, public ::testing::WithParamInterface<bool> {};

TEST_P(PanelInFace, ReadsWholeAndInTheLanguageOfTheMomentAfterEachChange)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    // Language and font belong to the whole application, so both are remembered here and put back
    // at the end.
    const QString culture = globals.GlobalCultureName();
    const QFont desktop = QApplication::font();
    QFont face = desktop;
    if (GetParam())
        face.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(face);
    // The panel is filled in Chinese first, so each later language has to change texts that are
    // already on screen.
    globals.setGlobalCultureName(QStringLiteral("zh-CN"));
    answer = {"data: ```[原文]\\nhi\\n```\\n```[译文]\\n你好\\n```\n\n", "data: [DONE]\n\n"};
    LumeroView *p = openPanel();
    p->resize(200, 800);
    input()->SetText(QStringLiteral("hello there"));
    p->TransMsg();
    ASSERT_TRUE(waitUntil([&] { return !page()->handed.isEmpty(); }, std::chrono::seconds(20)));
    // Looks up the expected wording by the same Chinese key in the language set at that moment, so
    // the checks below need no translations of their own.
    const auto l = [](const char *category, const char *text) {
        return Core::Utils::T::L(QString::fromLatin1(category), QString::fromUtf8(text));
    };
    // Gathered over all languages and judged after font and language are restored, so one run
    // reports every fault together with its language.
    QStringList faults;
    // Chinese and Spanish come twice, so the panel is also checked when it returns to a language
    // it has already shown.
    for (const char *language : {"zh-CN", "en-US", "es-ES", "ja-JP", "zh-CN", "es-ES"}) {
        SCOPED_TRACE(language);
        globals.setGlobalCultureName(QString::fromLatin1(language));
        // Lets the change of language reach the widgets and their layout before texts and sizes
        // are read.
        QApplication::processEvents();
        EXPECT_EQ(input()->Placeholder(), l("LumeroView", "AI翻译后发送"));
        EXPECT_EQ(p->findChild<QComboBox *>(QStringLiteral("model"))->itemText(0), l("Globals", "国产大模型1"));
        EXPECT_EQ(p->findChild<QComboBox *>(QStringLiteral("agent"))->itemText(0),
                  l("Globals", ViewModel::LumeroVM::DefaultAgentName));
        EXPECT_TRUE(shown().contains(l("LumeroView", "直接发送"))) << shown().toStdString();
        for (const QString &fault : Corvanti::Testing::LayoutFaults(p))
            faults << QString::fromLatin1(language) + QStringLiteral(": ") + fault;
        Corvanti::Testing::saveShot(p, QStringLiteral("ai-panel-%1-%2").arg(QString::fromLatin1(language),
                                                                            GetParam() ? "cjk" : "latin"));
    }
    QApplication::setFont(desktop);
    globals.setGlobalCultureName(culture);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
}

// Bool() runs the test with false and true, which gives the names their endings Latin and Cjk.
INSTANTIATE_TEST_SUITE_P(Faces, PanelInFace, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Cjk" : "Latin"; });
