// The AI agents window under Xvfb: a tab per agent, creating an agent through the dialog, its chat
// streamed from a route server on 127.0.0.1, and the page menu's edit and delete.
#include "shell/assistant/OpenAiChat.h"

#include "core/backend/BackendClient.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/state/Globals.h"
#include "core/state/WelcomeRouteVM.h"
#include "core/utils/IocUtil.h"
#include "shell/assistant/AssistantServices.h"
#include "shell/assistant/ChatPageChatGPT.h"
#include "shell/assistant/OpenAiChatCreate.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ChatControls.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"
#include "tests/shell/assistant/AgentTestSupport.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using Corvanti::Controls::ChatTabItem;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::View::ChatPageChatGPT;
using Corvanti::View::OpenAiChat;
using Corvanti::View::OpenAiChatCreate;

namespace {

// The tests construct OpenAiChat without arguments, so it finds its client, agent service and view
// models through the process-wide objects filled in SetUp. A window must therefore be created
// after SetUp has run, and the agents it should list must be added before its construction, as the
// tests do.
class AgentsWindowTest : public Corvanti::Testing::AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        // The window lists the agents of the backend client's signed-in user.
        backend.start();
        // The account has to exist before the sign-in below, which uses the same address and
        // password.
        backend.AddAccount(QStringLiteral("agents@host.cn"), QStringLiteral("s3cret-pw"));
        Corvanti::SupabaseClient::BackendSettings settings;
        settings.BaseAddress = backend.url();
        settings.PublishableKey = QString::fromLatin1(Corvanti::Testing::BackendStandIn::PublishableKey);
        client = Corvanti::SupabaseClient::CreateBackendClient(settings);
        // The sign-in is asynchronous. Waiting for it here is what lets the next line dereference
        // CurrentUser().
        Corvanti::Testing::waitFor(
            client->SignInWithPassword(QStringLiteral("agents@host.cn"), QStringLiteral("s3cret-pw")));
        user = client->CurrentUser()->Id;
        // The same id goes into the shared current user and into UserId of the agents made by
        // addAgent(), so the two match when the window picks the user's agents.
        Corvanti::Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = user;
        // The container is one object for the whole process, so each test registers its own client
        // and service again. RegisterServices() follows the additions so that it covers them.
        auto &ioc = Corvanti::Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Corvanti::SupabaseClient::BackendClient>(client);
        ioc.Builder().AddSingleton<Corvanti::Core::Service::IOpenAiService>(service);
        Corvanti::ViewModel::AddAssistantViewModels(ioc.Builder());
        ioc.RegisterServices();
    }

    void TearDown() override
    {
        // The tests hand over the address of a local WelcomeRouteVM. That object is gone once the
        // test body returns, so the pointer must not stay behind for the next test.
        Corvanti::Core::Utils::Globals::Instance().setCurrentRoute(nullptr);
        AgentTest::TearDown();
    }

    // Stores an agent straight through the service, without the dialog, and returns its ID as text
    // so that a test can look the record up later. The names are UTF-8 literals, hence fromUtf8().
    QString addAgent(const char *name, const char *model, bool builtIn = false)
    {
        Corvanti::Core::Models::OpenAiChatModel agent;
        agent.Name = QString::fromUtf8(name);
        agent.Model = QString::fromUtf8(model);
        agent.Prompts = QStringLiteral("prompt of ") + agent.Name;
        agent.BuildIn = builtIn;
        // A built-in agent belongs to no user, and the window is still expected to list it beside
        // the user's own.
        if (!builtIn)
            agent.UserId = user;
        service->AddOpenAiChat(agent);
        return agent.ID.ToString();
    }

    // Members are destroyed in reverse order, so the fixture lets go of its client before the
    // backend it talks to is destroyed.
    Corvanti::Testing::BackendStandIn backend;
    std::shared_ptr<Corvanti::SupabaseClient::BackendClient> client;
    QString user;

    // Collects the tab headers in tab order, so one comparison checks number, names and order
    // together.
    static QStringList headers(const OpenAiChat &w)
    {
        QStringList out;
        for (auto *item : w.Tabs()->Items())
            out << item->Header();
        return out;
    }
};

} // namespace

TEST_F(AgentsWindowTest, OneTabPerAgentOfAKnownModelWithItsPicturesAndHeader)
{
    addAgent("中文-法语", "GPT-5 mini", true);
    addAgent("深度", "DeepSeek");
    addAgent("千问", "通义千问-Max");
    // This agent is stored like the others but must get no tab: four records, three headers below.
    addAgent("unknown model", "llama");
    OpenAiChat w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("智能AI"));
    EXPECT_EQ(w.size(), QSize(720, 600));
    EXPECT_EQ(w.minimumSize(), QSize(500, 300));
    EXPECT_EQ(headers(w), (QStringList{QStringLiteral("中文-法语"), QStringLiteral("深度"), QStringLiteral("千问")}));
    // Each row follows one stored model to what the user sees and what is sent: DeepSeek has the
    // picture DeepSeek.png, is called 国产大模型1 on the page and goes to the server as "deepseek".
    const struct {
        int tab;
        const char *icon, *nick, *engine;
    } looks[] = {{0, "ChatGPT", "GPT-5 mini", "GPT-5 mini"},
                 {1, "DeepSeek", "国产大模型1", "deepseek"},
                 {2, "QWenPlus", "国产大模型2", "qwen-max"}};
    for (const auto &l : looks) {
        ChatPageChatGPT *page = w.PageAt(l.tab);
        ASSERT_TRUE(page);
        EXPECT_EQ(w.Tabs()->Items()[l.tab]->property("icon").toString(),
                  QStringLiteral("res://Corvanti/Resources/%1.png").arg(QString::fromLatin1(l.icon)));
        EXPECT_EQ(page->NickName(), QString::fromUtf8(l.nick));
        EXPECT_EQ(page->InnerTab()->tabText(0), QString::fromUtf8(l.nick));
        EXPECT_EQ(ChatPageChatGPT::EngineModel(page->Model), QString::fromUtf8(l.engine));
        // The property above is only a path; a non-null image shows that the page's own fill leads
        // to a picture that loads.
        EXPECT_FALSE(ChatPageChatGPT::FillImage(page->EllipseFill).isNull()) << l.icon;
    }
    // The mapping has a fallback of its own: a model that gets no tab still yields an engine name
    // instead of an empty one.
    EXPECT_EQ(ChatPageChatGPT::EngineModel(QStringLiteral("llama")), QStringLiteral("GPT-5 mini"));
}

TEST_F(AgentsWindowTest, ANewQwenAgentGetsItsTabAndStreamsWithTheQwenEngine)
{
    Corvanti::Testing::LocalHttpServer route;
    route.start();
    // Each string is one chunk, sent 5 ms apart. In "Hello!\\n\n\n" the escaped pair reaches the
    // client as a backslash and an n, which it turns into a line feed of the answer, while the two
    // real line feeds end the event. "[DONE]" closes the stream and is no part of the text.
    route.route("POST", "/api/OpenAi",
                HttpResponse::eventStream({"data: Hello!\\n\n\n", "data: ```demo\\n\n\n", "data: x = 1\\n\n\n",
                                           "data: ```\n\n", "data: [DONE]\n\n"},
                                          std::chrono::milliseconds(5)));
    // Globals keeps a plain pointer to this object. Declared before the window, it outlives it.
    Corvanti::Core::ViewModel::WelcomeRouteVM server(QStringLiteral("local"), route.origin());
    Corvanti::Core::Utils::Globals::Instance().setCurrentRoute(&server);

    OpenAiChat w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The store starts empty, so the tab found later can only come from the dialog.
    ASSERT_TRUE(w.Tabs()->Items().isEmpty());

    // The dialog: the model "国产大模型2", a name and a prompt, then "应用".
    bool filled = false;
    // CreateAgent() blocks in the modal dialog's own event loop, so the input is queued beforehand
    // and runs once that loop turns. An ASSERT in here leaves only the lambda, which is why the
    // test checks filled afterwards.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<OpenAiChatCreate *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto *model = dialog->findChild<Corvanti::Controls::ElSelect *>(QStringLiteral("Model"));
        // Chosen by its label, as a user would; what gets stored is the model value behind it,
        // which decides the picture and the engine checked below.
        model->setCurrentIndex(model->findText(QStringLiteral("国产大模型2")));
        dialog->findChild<Corvanti::Controls::ElTextBox *>(QStringLiteral("Name"))->SetText(QStringLiteral("千问助手"));
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("Prompts"))->setPlainText(QStringLiteral("be brief"));
        // Set before the click, since "应用" closes the dialog.
        filled = true;
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("apply")), Qt::LeftButton);
    });
    w.CreateAgent();
    ASSERT_TRUE(filled);
    ASSERT_EQ(headers(w), QStringList{QStringLiteral("千问助手")});
    EXPECT_EQ(w.Tabs()->Items()[0]->property("icon").toString(),
              QStringLiteral("res://Corvanti/Resources/QWenPlus.png"));
    ChatPageChatGPT *page = w.PageAt(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->NickName(), QStringLiteral("国产大模型2"));
    EXPECT_EQ(page->ID.size(), 24);
    EXPECT_EQ(agentCount(), 1);

    // Control+Enter does not send; Enter does.
    page->Input()->setPlainText(QStringLiteral("你好"));
    QTest::keyClick(page->Input(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(page->Answers().isEmpty());
    // Filled again, so the second key press does not depend on what Control+Enter did to the text.
    page->Input()->setPlainText(QStringLiteral("你好"));
    QTest::keyClick(page->Input(), Qt::Key_Return);
    // The answer's bubble is added on sending, before any chunk has arrived, so no wait is needed
    // here.
    ASSERT_EQ(page->Answers().size(), 1);
    EXPECT_TRUE(page->Input()->toPlainText().isEmpty());
    // While the answer streams, another send waits: nothing is added and the text stays.
    ASSERT_TRUE(page->IsReplying());
    // The chunks are spaced out, so the reply is still running at this point. Had it ended, the
    // next send would be an ordinary one and prove nothing.
    page->Input()->setPlainText(QStringLiteral("again"));
    page->SendMsg();
    EXPECT_EQ(page->Answers().size(), 1);
    EXPECT_EQ(page->Input()->toPlainText(), QStringLiteral("again"));
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !page->IsReplying(); }));

    // One request in total: the text "again" was held back from the server as well as from the
    // page.
    ASSERT_EQ(route.requestCount(), 1);
    const Corvanti::Json::Value body = Corvanti::Json::parse(route.requests()[0].body);
    EXPECT_EQ(body["model"], "qwen-max");
    // The agent's name travels in langTarget, and its prompt goes ahead of the conversation as the
    // system message.
    EXPECT_EQ(body["langTarget"], "千问助手");
    EXPECT_EQ(body["appType"], "AI");
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"], "be brief");
    EXPECT_EQ(body["messages"][1]["content"], "你好");

    // Rendered: the greeting, a code section labelled demo, closed; the answer joins the history.
    const auto &sections = page->Answers()[0]->Bubble().Sections();
    // The fences split the text: "Hello!" is the first section, "```demo" opens a second one
    // labelled demo, "x = 1" fills it and "```" closes it. The line feeds at the seams belong to
    // neither section.
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].text, QStringLiteral("Hello!"));
    EXPECT_EQ(sections[1].label, QStringLiteral("demo"));
    EXPECT_FALSE(page->Answers()[0]->Bubble().HasOpenCode());
    auto *label = page->Answers()[0]->findChild<QLabel *>(QStringLiteral("codeLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("demo"));
    // One line feed between the greeting and the header; the header's copy button; the grey code.
    EXPECT_EQ(page->Answers()[0]->findChildren<QLabel *>(QStringLiteral("lineFeed")).size(), 1);
    auto *copy = page->Answers()[0]->findChild<QPushButton *>(QStringLiteral("copyButton"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), QStringLiteral("复制"));
    auto *code = page->Answers()[0]->findChild<QLabel *>(QStringLiteral("codeSection"));
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->styleSheet().contains(QStringLiteral("#eee"))) << code->styleSheet().toStdString();
    // System prompt, question, answer. The request carried only the first two, as the answer joins
    // once the stream has ended.
    ASSERT_EQ(page->Messages().size(), 3);
    EXPECT_EQ(page->Messages()[2].role, QStringLiteral("assistant"));
    // The history keeps the raw text with its fences, unlike the sections, so the next request
    // would send the model its own words unchanged.
    EXPECT_EQ(page->Messages()[2].content, QStringLiteral("Hello!\n```demo\nx = 1\n```"));

    // "复制" copies exactly the code section's characters.
    {
        QTest::mouseClick(page->Answers()[0]->findChild<QWidget *>(QStringLiteral("copyButton")), Qt::LeftButton);
        // Neither the label, nor the fences, nor the line feed after the code ends up on the
        // clipboard.
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x = 1"));
    }
}

// The chat's bubbles keep their light fills in both looks, and every text on them reads, from the
// drawn pixels, 4.5 : 1 or more against them: the user's own text, the answer's text, its code
// section's label on the grey header and the code on its grey block.
TEST_F(AgentsWindowTest, TheChatsTextsReadOnTheirLightBubblesInBothLooks)
{
    Corvanti::Testing::LocalHttpServer route;
    route.start();
    route.route("POST", "/api/OpenAi",
                HttpResponse::eventStream({"data: Hello!\\n\n\n", "data: ```demo\\n\n\n", "data: x = 1\\n\n\n",
                                           "data: ```\n\n", "data: [DONE]\n\n"},
                                          std::chrono::milliseconds(5)));
    Corvanti::Core::ViewModel::WelcomeRouteVM server(QStringLiteral("local"), route.origin());
    Corvanti::Core::Utils::Globals::Instance().setCurrentRoute(&server);
    addAgent("中文-法语", "GPT-5 mini");
    // The theme is applied before the window is built, and each pass builds a new one, so no
    // widget carries colours over from the other look. Each pass also sends its own question to
    // the same route.
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "day" : "night");
        Corvanti::Controls::Styles::ApplyTheme(light);
        OpenAiChat w;
        w.resize(720, 600);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ChatPageChatGPT *page = w.PageAt(0);
        ASSERT_TRUE(page);
        page->Input()->setPlainText(QStringLiteral("how are you"));
        QTest::keyClick(page->Input(), Qt::Key_Return);
        ASSERT_EQ(page->Answers().size(), 1);
        ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !page->IsReplying(); }));
        // The last chunk may leave layout and painting pending; they have to be done before pixels
        // are read.
        QApplication::processEvents();
        // This local hides the fixture's answer, the message box result that the deletion test
        // sets.
        QWidget *answer = page->Answers()[0];
        // The user's bubble is looked up on the page, the other three inside the answer, so a
        // label from elsewhere on the page cannot stand in for them.
        for (QLabel *text : {page->findChild<QLabel *>(QStringLiteral("userBubble")),
                             answer->findChild<QLabel *>(QStringLiteral("textSection")),
                             answer->findChild<QLabel *>(QStringLiteral("codeLabel")),
                             answer->findChild<QLabel *>(QStringLiteral("codeSection"))}) {
            ASSERT_TRUE(text);
            // Inside the bubble's border picture, where the text lies.
            const Corvanti::Testing::Drawn drawn = Corvanti::Testing::DrawnColours(text, text->contentsRect());
            // Contrast alone would also pass for white text on a dark fill. This check holds the
            // fill light, so a bubble that darkened with the night look fails here.
            EXPECT_GT(Corvanti::Testing::contrastcheck::luminance(drawn.ground), 0.5)
                << text->objectName().toStdString() << " on " << drawn.ground.name().toStdString();
            EXPECT_GE(drawn.contrast, 4.5) << text->objectName().toStdString() << ": " << drawn.ink.name().toStdString()
                                           << " on " << drawn.ground.name().toStdString();
        }
        Corvanti::Testing::saveShot(&w, QStringLiteral("agents-chat-%1").arg(light ? "day" : "night"));
    }
    // The theme is shared by the whole process, so the day look is put back for the tests that
    // follow.
    Corvanti::Controls::Styles::ApplyTheme(true);
}

TEST_F(AgentsWindowTest, TheBuiltInMenuHasNoDeleteAndDeleteAfterOkRemovesTabAndRecord)
{
    addAgent("中文-日语", "GPT-5 mini", true);
    // The ID is kept because it is the only way to ask for the record once its tab has gone.
    const QString mine = addAgent("mine", "DeepSeek");
    OpenAiChat w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.Tabs()->Items().size(), 2);

    // Opens a page's menu, checks how it is drawn, closes it and returns the texts of its items.
    // It returns a value, so it uses EXPECT and guards the null menu itself.
    const auto menuOf = [&](ChatPageChatGPT *page) {
        // The release alone opens the menu, and the call must return while the menu is up, since
        // the lines below inspect it.
        QTest::mouseRelease(page->MenuButton(), Qt::LeftButton);
        QStringList texts;
        auto *menu = page->findChild<QMenu *>(QStringLiteral("chatMenu"));
        EXPECT_TRUE(menu);
        if (menu) {
            for (QAction *a : menu->actions())
                texts << a->text();
            // The hovered item's text is painted in the accent red.
            menu->setActiveAction(menu->actions().first());
            const QImage shot = menu->grab().toImage();
            bool red = false;
            // Both loops stop at the first exact match. Smoothed glyph edges blend with the
            // background, so one fully covered pixel is enough to prove the colour.
            for (int y = 0; y < shot.height() && !red; ++y)
                for (int x = 0; x < shot.width() && !red; ++x)
                    red = shot.pixelColor(x, y) == QColor(0xFF, 0x3D, 0x3D);
            EXPECT_TRUE(red);
            // A frame of its own sets the white menu off the white page it opens over, with no
            // compositor's shadow round it.
            const QColor face = shot.pixelColor(3, shot.height() / 2);
            // The middle of each side. A menu of 120 by 60 would be read at (0,30), (119,30),
            // (60,0) and (60,59); the last index is one less than the size.
            for (const QPoint edge : {QPoint(0, shot.height() / 2), QPoint(shot.width() - 1, shot.height() / 2),
                                      QPoint(shot.width() / 2, 0), QPoint(shot.width() / 2, shot.height() - 1)})
                EXPECT_GE(Corvanti::Testing::Contrast(shot.pixelColor(edge), face), 1.5)
                    << edge.x() << "," << edge.y() << " " << shot.pixelColor(edge).name().toStdString() << " on "
                    << face.name().toStdString();
            Corvanti::Testing::saveShot(menu, QStringLiteral("agent-menu"));
            menu->close();
        }
        // Lets the closing take effect before the next page's menu is opened.
        QApplication::processEvents();
        return texts;
    };
    EXPECT_EQ(menuOf(w.PageAt(0)), QStringList{QStringLiteral("编辑智能体")});
    EXPECT_EQ(menuOf(w.PageAt(1)), (QStringList{QStringLiteral("编辑智能体"), QStringLiteral("删除智能体")}));

    // Cancel: nothing changes.
    answer = Corvanti::View::AgentDialogs::MessageBoxResult::Cancel;
    w.PageAt(1)->DeleteChat();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral("你确认要删除当前会话吗？"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("删除会话"));
    EXPECT_EQ(boxes[0].buttons, Corvanti::View::AgentDialogs::MessageBoxButton::OKCancel);
    EXPECT_EQ(w.Tabs()->Items().size(), 2);
    EXPECT_EQ(agentCount(), 2);

    // OK: the tab and the stored agent go; no tab stays selected.
    answer = Corvanti::View::AgentDialogs::MessageBoxResult::OK;
    w.PageAt(1)->DeleteChat();
    EXPECT_EQ(headers(w), QStringList{QStringLiteral("中文-日语")});
    EXPECT_EQ(w.Tabs()->SelectedIndex(), -1);
    EXPECT_EQ(agentCount(), 1);
    // The lookup gives an empty result for the deleted ID, which shows that the right record went
    // and not merely one of the two.
    EXPECT_FALSE(service->GetOpenAiChat(Corvanti::Core::Store::ObjectId::Parse(mine)));
}

TEST_F(AgentsWindowTest, EditingRenamesTheTabAndAFailedStreamLeavesTheHistoryWithoutAnAnswer)
{
    addAgent("before", "DeepSeek");
    OpenAiChat w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The pointer stays in use after the edit, so editing has to update this page in place and not
    // replace it.
    ChatPageChatGPT *page = w.PageAt(0);
    // Queued ahead of EditChat(), which blocks in the dialog. No flag is needed here: the header
    // turns to "after" only if this ran.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<OpenAiChatCreate *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->findChild<Corvanti::Controls::ElTextBox *>(QStringLiteral("Name"))->SetText(QStringLiteral("after"));
        dialog->close(); // the frame's close button: the edit stays in the editor all the same
    });
    page->EditChat();
    EXPECT_EQ(headers(w), QStringList{QStringLiteral("after")});
    // Only the name was edited, so the model and the label derived from it stay.
    EXPECT_EQ(page->NickName(), QStringLiteral("国产大模型1"));

    // No route server answers: the reply stops, nothing is added as the answer, and the error is
    // shown where the answer would be.
    Corvanti::Testing::LocalHttpServer route;
    route.start();
    // The server is reachable but refuses each request, so the failure arrives as an HTTP status
    // and not as a lost connection.
    route.setHandler([](const HttpRequest &) { return HttpResponse::text(502, "route down"); });
    Corvanti::Core::ViewModel::WelcomeRouteVM server(QStringLiteral("local"), route.origin());
    Corvanti::Core::Utils::Globals::Instance().setCurrentRoute(&server);
    page->Input()->setPlainText(QStringLiteral("\n\n"));
    page->SendMsg();
    EXPECT_TRUE(page->Answers().isEmpty()); // only line feeds: nothing sent
    page->Input()->setPlainText(QStringLiteral("hi"));
    page->SendMsg();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !page->IsReplying(); }));
    // System prompt and question only, against three after a good reply. The error text has a
    // bubble but no place in the history, so it would not be sent along with a later question.
    ASSERT_EQ(page->Messages().size(), 2);
    EXPECT_EQ(page->Messages()[1].role, QStringLiteral("user"));
    const auto &sections = page->Answers()[0]->Bubble().Sections();
    ASSERT_EQ(sections.size(), 1);
    // The bubble's text is a fixed prefix followed by the cause; only the status code is checked
    // in the rest, not its exact wording.
    EXPECT_TRUE(sections[0].text.startsWith(QStringLiteral("回答失败："))) << sections[0].text.toStdString();
    EXPECT_TRUE(sections[0].text.contains(QStringLiteral("502"))) << sections[0].text.toStdString();

    // Without any route server the bubble says so.
    Corvanti::Core::Utils::Globals::Instance().setCurrentRoute(nullptr);
    // A failed reply has to release the page for the next send, otherwise this text would wait as
    // it does during a stream.
    page->Input()->setPlainText(QStringLiteral("again"));
    page->SendMsg();
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return !page->IsReplying(); }));
    // The bubble of the failed reply stays, so this one is at index 1.
    ASSERT_EQ(page->Answers().size(), 2);
    const auto &none = page->Answers()[1]->Bubble().Sections();
    ASSERT_EQ(none.size(), 1);
    // The same prefix, but here the full text is fixed, because the cause is the missing route and
    // not something a server returned.
    EXPECT_EQ(none[0].text, QStringLiteral("回答失败：未配置线路服务器，AI 对话无法发送"));
}
