// The composer on a real chat page: the two-step Enter and the AI reply suggestions, against a
// stand-in AI gateway.

#include "BuildPaths.h"
#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "common/Json.h"
#include "common/Logging.h"
#include "core/browser/MyWebBrowser.h"
#include "core/i18n/T.h"
#include "core/net/ServerSettings.h"
#include "core/service/OpenAiService.h"
#include "core/state/Globals.h"
#include "shell/assistant/LumeroVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"
#include "shell/controls/popups/ErrorPopup.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/Screenshots.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/standin/road/RoadKeys.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/RealClick.h"
#include "tests/support/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>

#include <mutex>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::enumAppType;

namespace {

// A page that notes the page calls of the send step.
class RecordingPage : public BaseApp {
public:
    using BaseApp::BaseApp;
    // Holds the calls in the order they were made. Tests clear it between the two Enters to see
    // the second step alone.
    QStringList calls;
    // The call is noted as soon as it is made, before the returned task is awaited, and the base
    // method still does the work, so the page behaves as usual. Hiding the preview is noted as
    // showTransMsg(false,"").
    QCoro::Task<void> ShowTransMsg(bool isshow, const QString &text) override
    {
        calls << QStringLiteral("showTransMsg(%1,\"%2\")").arg(isshow ? "true" : "false", text);
        return BaseApp::ShowTransMsg(isshow, text);
    }
    QCoro::Task<void> SendEnter() override
    {
        calls << QStringLiteral("SendEnter");
        return BaseApp::SendEnter();
    }
};

// EXPECT is used because ASSERT cannot be used in a function that returns a value. If the file
// does not open, the test is marked failed and the fixture comes back empty.
QByteArray chatFixture()
{
    QFile file(QDir(QStringLiteral(SHELL_TEST_DATA)).filePath(QStringLiteral("chat.html")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Runs the composer against two local servers: one serves the chat page, the other answers the AI
// calls and records what each asked. The tests drive it with enter() or OnUserReciveMsg and then
// look at three places: the composer's own state, the text placed in the page, and the gateway's
// records.
class Composer : public WorkspaceTest {
protected:
    // The gateway is started before its origin is read, since the settings need the address it
    // really listens on. The log sink goes in last and captures this fixture, which is why
    // TearDown has to take it out again.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        const QByteArray chat = chatFixture();
        // The fixture text is captured by value, because the handler goes on answering after SetUp
        // has returned.
        pages.setHandler([chat](const HttpRequest &r) {
            if (r.path.startsWith("/chat"))
                return HttpResponse::text(200, chat, "text/html; charset=utf-8");
            return HttpResponse::text(404, "");
        });
        pages.start();
        gateway.setHandler([this](const HttpRequest &r) {
            const Json::Value body = Json::parse(r.body);
            std::string answer;
            {
                std::lock_guard lock(mutex);
                // Each request adds one entry to each of the four lists, so the last entries
                // belong to the same call and the length of asked is the number of calls. A field
                // the request lacks is stored as an empty string, which keeps the lists in step.
                asked.append(QString::fromStdString(body.value("text", std::string())));
                models.append(QString::fromStdString(body.value("model", std::string())));
                kinds.append(QString::fromStdString(body.value("appType", std::string())));
                const Json::Value messages = body.value("messages", Json::Value::array());
                systemPrompts.append(messages.empty()
                                         ? QString()
                                         : QString::fromStdString(messages.front().value("content", std::string())));
                // Without a fixed answer the gateway echoes the request: target 英语 and text "good
                // morning" give "[英语] good morning". The answer thus shows both which language and
                // which text were asked for, and Chinese input stays Chinese.
                answer = fixedAnswer.empty()
                             ? "[" + body.value("langTarget", std::string()) + "] " + body.value("text", std::string())
                             : fixedAnswer;
            }
            // The failure is decided after the recording, so a refused call still counts as a
            // call.
            if (failStatus != 0)
                return HttpResponse::json(failStatus, QByteArray(R"({"error":{"message":"the model is busy"}})"));
            // The same answer is given in three shapes at once, as choices, as textTarget and as
            // candidates, so a caller finds it whichever of the three it reads.
            const Json::Value out = {{"choices", {{{"message", {{"content", answer}}}}}},
                                     {"textTarget", answer},
                                     {"candidates", {{{"content", {{"parts", {{{"text", answer}}}}}}}}}};
            return HttpResponse::json(200, QByteArray::fromStdString(out.dump()));
        });
        gateway.start();
        // Starts from the current settings and replaces the gateway address alone; the other
        // settings stay as they were.
        Core::Net::ServerSettings s = Core::Net::ServerSettings::Current();
        s.AiGatewayBaseAddress = gateway.origin();
        serverSettings = std::make_unique<ScopedServerSettings>(s);
        sinkId = Log::addSink(std::make_shared<Log::FunctionSink>([this](Log::Level, const QString &line) {
            std::lock_guard lock(mutex);
            lines << line;
        }));
    }

    void TearDown() override
    {
        // The sink writes to lines under the fixture's mutex, so it is removed before either of
        // them is destroyed.
        Log::removeSink(sinkId);
        WorkspaceTest::TearDown();
    }

    // A workspace over the accounts, its pages on the chat fixture, with or without an AI agent.
    AppCenterView *openComposer(const QList<Account> &accounts, ViewModel::AppItemVM *entry, bool withAgent = true)
    {
        // The accounts are stored before the workspace opens over them. An empty list adds none
        // and leaves the stored ones in place, which is how some tests open a second workspace on
        // the same account.
        saveAccounts(accounts);
        // One service instance is shared by the chat view model and the panel, so the agent added
        // below is known to both.
        auto openAi = std::make_shared<Core::Service::OpenAiService>(store);
        if (withAgent) {
            Core::Models::OpenAiChatModel agent;
            agent.Name = QString::fromUtf8(ViewModel::LumeroVM::DefaultAgentName);
            agent.BuildIn = true;
            agent.Prompts = QStringLiteral("translate");
            openAi->AddOpenAiChat(agent);
        }
        const QString url = pages.url(QStringLiteral("/chat")).toString();
        // The pages are made as RecordingPage, and the tests rely on that when they cast a page to
        // read its calls. The address is captured by value because the factory may run after this
        // method's locals are gone.
        AppCenterView *w = open(entry, [url](enumAppType type, const QString &id) {
            auto page = std::make_unique<RecordingPage>(id);
            page->setAppType(type);
            page->setWebUrl(url);
            return std::unique_ptr<BaseApp>(std::move(page));
        });
        AppCenterView::ComposerServices services;
        services.openAiChat = std::make_shared<ViewModel::OpenAiChatVM>(openAi);
        services.translate = std::make_shared<Core::Service::TranslateService>(store);
        services.lumero = std::make_shared<ViewModel::LumeroVM>(std::make_shared<Core::Service::LumeroServices>(store),
                                                                openAi, services.translate);
        // Kept so that a test can look into the translation history through the same service the
        // composer writes to.
        translate = services.translate;
        w->SetComposerServices(services);
        w->resize(1200, 900);
        w->show();
        return w;
    }

    // The browser makes its page once the profile is ready: it is looked up afresh each time.
    bool injected(BaseApp *page)
    {
        // The page counts as ready once the product's object exists in the application world. That
        // world is isolated from the page's own scripts, so the same question asked in the main
        // world would not find it. A browser or page that is not there yet simply means another
        // try, for up to 30 seconds.
        return waitUntil(
            [page] {
                QWebEnginePage *web = page->WebBrowser() ? page->WebBrowser()->page() : nullptr;
                return web &&
                       evaluate(web, QStringLiteral("typeof window.Corvanti"), QWebEngineScript::ApplicationWorld)
                               .toString() == QLatin1String("object");
            },
            std::chrono::seconds(30));
    }

    // Reads the translation the composer has put into the page. A value that was never set
    // converts to an empty string, so comparing with QString() means nothing was placed. The page
    // must exist, so injected() comes first.
    static QString confirmation(BaseApp *page)
    {
        return evaluate(page->WebBrowser()->page(), QStringLiteral("window.Corvanti.ConfirmationMessage"),
                        QWebEngineScript::ApplicationWorld)
            .toString();
    }

    // Looked up through the current view on each call, because some tests drop the view and open
    // another; a kept pointer would belong to the old one.
    Controls::ElTextBox *input() const { return view->findChild<Controls::ElTextBox *>(QStringLiteral("msgInput")); }
    QPushButton *send() const { return view->findChild<QPushButton *>(QStringLiteral("send")); }

    // Runs the Enter step to its end, so its results can be checked directly afterwards. If the
    // step opens a modal box, something must already be waiting to close it, as readNextBox does.
    void enter(AppCenterView *w) { Testing::waitFor(w->TransMsg()); }

    int gatewayCalls()
    {
        std::lock_guard lock(mutex);
        return int(asked.size());
    }

    LocalHttpServer pages;
    LocalHttpServer gateway;
    std::unique_ptr<ScopedServerSettings> serverSettings;
    std::shared_ptr<Core::Service::ITranslateService> translate;
    // Guards the lists filled by the gateway handler and the log sink, so tests take it before
    // reading them.
    std::mutex mutex;
    QStringList asked;
    QStringList models;        // the model each AI call named
    QStringList kinds;         // the messenger kind each AI call named
    QStringList systemPrompts; // the system message of each AI call, when it had one
    // When empty, the gateway echoes the request with its target language; otherwise this text is
    // the answer to each call, whatever was asked.
    std::string fixedAnswer;
    std::atomic<int> failStatus = 0; // the gateway answers with this status when set
    QStringList lines;
    int sinkId = 0;
};

// A top-level window the notices find as the main window.
class MainWindow : public QWidget {
    Q_OBJECT
};

// Counts the blocked-Chinese notices shown while it lives.
struct NoticeWatch : QObject {
    // A filter on the application object sees the events of the widgets in its thread, so the
    // notice need not be known in advance. Qt drops the filter when this object is destroyed.
    NoticeWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Counts Show events of the popup class, whatever the text on it; a test that cares about
        // the wording reads the label itself.
        if (event->type() == QEvent::Show && qobject_cast<Controls::ErrorPopup *>(watched))
            ++shown;
        // The event is passed on, so watching does not keep the notice from appearing.
        return false;
    }
    int shown = 0;
};

// Reads the next modal box (title and texts) and closes it with its first button.
std::shared_ptr<QStringList> readNextBox()
{
    // Has to be called before the action that opens the box, since that action does not return
    // until the box is closed. The function itself returns at once; the looking happens in timers,
    // which keep running inside the box's own event loop. The list is shared with the caller and
    // stays empty until a box has been read.
    auto seen = std::make_shared<QStringList>();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, seen] {
        // The box may not be up at the first look, so the step schedules itself again every 20 ms
        // until a visible modal widget is there.
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) {
            QTimer::singleShot(20, *poll);
            return;
        }
        *seen << box->windowTitle();
        for (QLabel *label : box->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                *seen << label->text();
        // The click comes after the texts are collected, because closing the box lets the waiting
        // caller go on and may destroy the labels.
        box->findChildren<QPushButton *>().first()->click();
    };
    QTimer::singleShot(0, *poll);
    return seen;
}

} // namespace

// Two refusals that must come before the gateway is asked: no agent to translate with, and a text
// that holds nothing but line breaks. The first explains itself in a box, the second stays silent.
TEST_F(Composer, WithoutAnAgentEnterAsksForAChatAndLineBreaksAloneDoNothing)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries), false);
    input()->SetText(QStringLiteral("hello"));
    // Set up before enter(), which would otherwise wait on a box that nobody closes.
    const auto box = readNextBox();
    enter(w);
    EXPECT_TRUE(box->contains(QStringLiteral("请选择一个会话！"))) << box->join('|').toStdString();
    EXPECT_TRUE(box->contains(QStringLiteral("提醒")));
    EXPECT_EQ(gatewayCalls(), 0);

    // A fresh composer, with the agent this time.
    view.reset();
    // The empty account list is deliberate: w1 is already in the store from the first half.
    AppCenterView *again = openComposer({}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    input()->SetText(QStringLiteral("\n\n"));
    enter(again);
    EXPECT_EQ(gatewayCalls(), 0);
    EXPECT_FALSE(again->IsSendMode());
    EXPECT_FALSE(send()->isHidden());
}

// Goes through both steps for three kinds of page in one workspace. The first Enter asks the
// gateway once, puts the answer into the page and arms the button; the second sends what is
// already there and returns the composer to its resting state.
TEST_F(Composer, TheFirstEnterTranslatesIntoThePageAndTheSecondSendsThatSameTranslation)
{
    QObject entries;
    auto *group = groupEntry(QStringLiteral("G"), &entries);
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, "G"}, {"s1", "Skype", 1, "G"}, {"c1", "WeChat", 2, "G"}}, group);
    // hidesPreview marks the kind whose page is first told to hide the translation preview; the
    // other two go straight to sending.
    struct Case {
        const char *id;
        bool hidesPreview;
    };
    for (const Case c : {Case{"w1", true}, Case{"s1", false}, Case{"c1", false}}) {
        SCOPED_TRACE(c.id);
        BaseApp *page = nullptr;
        for (BaseApp *p : w->AppList())
            if (p->ID() == QLatin1String(c.id))
                page = p;
        ASSERT_TRUE(page);
        // The page has to be the selected one before its settings are touched, since CurrentAppVM
        // and Enter both act on the selection.
        w->SelectedItem(page);
        ASSERT_TRUE(injected(page));
        auto *recording = static_cast<RecordingPage *>(page);
        w->CurrentAppVM()->setSendLangTarget(QStringLiteral("英语"));
        w->Lumero()->setTransRoute(QStringLiteral("GPT-5 mini"));
        // The three pages share one gateway, so calls are counted from here rather than from zero.
        const int before = gatewayCalls();

        input()->SetText(QStringLiteral("good morning"));
        enter(w);
        const QString translation = QStringLiteral("[英语] good morning");
        EXPECT_EQ(gatewayCalls(), before + 1);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(models.last(), QStringLiteral("GPT-5 mini")); // the translation route, not the reply model
            EXPECT_EQ(kinds.last(), ViewModel::EnumAppTypeName(page->AppType()));
        }
        EXPECT_EQ(confirmation(page), translation);
        EXPECT_TRUE(w->IsSendMode());
        EXPECT_EQ(send()->text(), QStringLiteral("回车直接发送"));
        EXPECT_EQ(send()->property("SendMode").toBool(), true); // drawn in rgb(230,162,60)
        // A history entry is found by page id and a hash of the target language joined directly to
        // the source text, here "英语good morning". Changing the order or adding a separator gives
        // another hash and the entry is not found.
        const auto stored = translate->GetTranslateHistory(
            page->ID(), Core::Utils::Globals::GenerateHash(QStringLiteral("英语good morning")));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->TranslatedText, translation);
        EXPECT_EQ(stored->TranslationRoute, QStringLiteral("GPT-5 mini"));

        // The panel's choice changing in between does not change what is sent.
        w->Lumero()->setTransRoute(QStringLiteral("gemini"));
        // The first Enter may have left calls of its own, and the exact list expected below covers
        // the second step only.
        recording->calls.clear();
        enter(w);
        // An unchanged count shows that the second Enter does not translate again, even though the
        // route has just been switched to another model.
        EXPECT_EQ(gatewayCalls(), before + 1);
        const QStringList expected =
            c.hidesPreview ? QStringList{QStringLiteral("showTransMsg(false,\"\")"), QStringLiteral("SendEnter")}
                           : QStringList{QStringLiteral("SendEnter")};
        EXPECT_EQ(recording->calls, expected);
        EXPECT_FALSE(w->IsSendMode());
        EXPECT_EQ(input()->Text(), QString());
        EXPECT_EQ(send()->text(), QStringLiteral("翻译"));
        EXPECT_FALSE(send()->isHidden());
    }
}

// Guards against sending a stale translation: without the disarming, the second Enter would send
// the translation of "one" while the box shows "two".
TEST_F(Composer, TypingAfterTheFirstEnterTranslatesTheNewText)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_TRUE(injected(w->CurrentApp()));
    input()->SetText(QStringLiteral("one"));
    enter(w);
    ASSERT_TRUE(w->IsSendMode());
    input()->SetText(QStringLiteral("two"));
    // The change of text alone disarms the composer, before any Enter.
    EXPECT_FALSE(w->IsSendMode());
    enter(w);
    EXPECT_EQ(gatewayCalls(), 2);
    // The target language is not set in this test, so the expected text is built from whatever the
    // page currently has.
    EXPECT_EQ(confirmation(w->CurrentApp()),
              QStringLiteral("[") + w->CurrentAppVM()->SendLangTarget() + QStringLiteral("] two"));
}

// The check is made on the translation, not on what was typed. The gateway echoes "中" behind the
// language tag, so the answer still holds Chinese and is stopped on its way to the page.
TEST_F(Composer, ATranslationStillHoldingChineseIsNotPastedWhenInterceptionIsOn)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_TRUE(injected(w->CurrentApp()));
    w->CurrentAppVM()->setSendInterceptChinese(true);
    input()->SetText(QStringLiteral("中"));
    MainWindow main;
    main.resize(800, 600);
    main.show();
    NoticeWatch watch;
    enter(w);
    EXPECT_EQ(watch.shown, 1); // the blocked-Chinese notice
    // The call was made: the text is translated first and blocked afterwards.
    EXPECT_EQ(gatewayCalls(), 1);
    EXPECT_EQ(confirmation(w->CurrentApp()), QString());
    EXPECT_FALSE(w->IsSendMode());
    // Tag on the send button holds the translation waiting to be sent, so a null value means that
    // nothing is armed.
    EXPECT_TRUE(send()->property("Tag").isNull());
}

// The composer's two notices on their white card, in both looks: the failed send and the blocked
// Chinese text each read, from the drawn pixels, 4.5 : 1 or more against the card (at night too,
// where the program's own text colour is a light grey).
TEST_F(Composer, TheFailedSendAndTheBlockedChineseNoticesReadOnTheirWhiteCardInBothLooks)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_TRUE(injected(w->CurrentApp()));
    w->CurrentAppVM()->setSendLangTarget(QStringLiteral("英语"));
    MainWindow main;
    main.resize(800, 600);
    main.show();
    // Finds the visible card among the application's widgets, as the composer hands out no pointer
    // to it. Hidden cards are passed over, so null means that no notice is showing.
    const auto shownCard = []() -> Controls::ErrorPopup * {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *card = qobject_cast<Controls::ErrorPopup *>(w); card && card->isVisible())
                return card;
        return nullptr;
    };
    struct Case {
        const char *name;
        const char *typed;
        bool intercept;
        QString shown;
    };
    // Each case pairs a typed text with the notice it must raise, so a card shown for the wrong
    // reason fails on its text before its colours are measured.
    const QList<Case> cases = {
        {"failed send", "good evening", false, QString::fromUtf8(ViewModel::BaseAppVM::SendFailedText)},
        {"blocked Chinese", "中", true, Controls::ErrorPopup::Text},
    };
    for (const bool light : {true, false}) {
        Controls::Styles::ApplyTheme(light);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(light ? "day, " : "night, ") + c.name);
            w->CurrentAppVM()->setSendInterceptChinese(c.intercept);
            // The blocked case needs a gateway that answers, because the block acts on a finished
            // translation; the failed case needs one that refuses.
            failStatus = c.intercept ? 0 : 503;
            // At night a space is added, "good evening " against "good evening", so the second
            // pass does not type the very text the day pass has already used.
            input()->SetText(QString::fromUtf8(c.typed) + (light ? QString() : QStringLiteral(" ")));
            enter(w);
            ASSERT_TRUE(waitUntil([&] { return shownCard() != nullptr; }));
            Controls::ErrorPopup *card = shownCard();
            QLabel *text = card->findChild<QLabel *>(QStringLiteral("text"));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->text(), c.shown);
            const Drawn drawn = DrawnColours(text);
            EXPECT_EQ(drawn.ground, QColor(QStringLiteral("#ffffff")));
            EXPECT_GE(drawn.contrast, 4.5) << drawn.ink.name().toStdString() << " on " << drawn.ground.name().toStdString();
            saveShot(card->window(), QStringLiteral("notice-%1-%2").arg(c.intercept ? "chinese" : "failed", light ? "day" : "night"));
            card->window()->close();
            // The next case must not find this card still showing and measure it in place of its
            // own.
            ASSERT_TRUE(waitUntil([&] { return shownCard() == nullptr; }));
        }
    }
    failStatus = 0;
    Controls::Styles::ApplyTheme(true);
}

// The translation service out of reach: the composer keeps the text, puts nothing into the page,
// stays unarmed and says why; once it answers again the same Enter translates.
TEST_F(Composer, AFailedTranslationKeepsTheTextPutsNothingIntoThePageAndSaysSo)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_TRUE(injected(w->CurrentApp()));
    w->CurrentAppVM()->setSendLangTarget(QStringLiteral("英语"));
    MainWindow main;
    main.resize(800, 600);
    main.show();
    // Gives the visible notice's text, or an empty string when there is none, so one helper serves
    // both for waiting until it appears and until it is gone.
    const auto notice = []() -> QString {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *card = qobject_cast<Controls::ErrorPopup *>(w); card && card->isVisible())
                return card->findChild<QLabel *>()->text();
        return {};
    };
    input()->SetText(QStringLiteral("good evening"));
    failStatus = 503;
    enter(w);
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), QString::fromUtf8(ViewModel::BaseAppVM::SendFailedText));
    EXPECT_EQ(input()->Text(), QStringLiteral("good evening"));
    EXPECT_EQ(confirmation(w->CurrentApp()), QString());
    EXPECT_FALSE(w->IsSendMode());
    EXPECT_TRUE(send()->property("Tag").isNull());
    EXPECT_FALSE(send()->isHidden());
    const auto stored = translate->GetTranslateHistory(
        w->CurrentApp()->ID(), Core::Utils::Globals::GenerateHash(QStringLiteral("英语good evening")));
    // The failure is kept in the history too, marked as not succeeded, under the same key a good
    // translation would have. The retry below therefore also shows that such an entry is not taken
    // for a translation.
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->Succeeded);
    for (QWidget *w : QApplication::allWidgets())
        if (auto *card = qobject_cast<Controls::ErrorPopup *>(w); card && card->isVisible())
            card->window()->close();
    ASSERT_TRUE(waitUntil([&] { return notice().isEmpty(); }));

    failStatus = 0;
    // Nothing is typed again: the kept text is still in the box, and this Enter translates it as a
    // first one would.
    enter(w);
    EXPECT_EQ(confirmation(w->CurrentApp()), QStringLiteral("[英语] good evening"));
    EXPECT_TRUE(w->IsSendMode());
    EXPECT_TRUE(notice().isEmpty());
}

// An incoming message starts the reply by itself, with no Enter. The answer carries the reply in
// two languages: the user reads one in the box, while the other is placed in the page and sent.
TEST_F(Composer, AnAiReplyFillsTheInputWithTheOwnLanguageAndArmsTheReply)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_TRUE(injected(w->CurrentApp()));
    // Each block is labelled with its language. The 英语 block, matching the send target, becomes
    // the text to send ("Hi"), and the 简体中文 block, matching the panel's language, goes into the
    // box ("你好"). The two targets set below have to match these labels.
    fixedAnswer = "```[英语]\nHi\n```\n```[简体中文]\n你好\n```";
    w->CurrentAppVM()->setSendLangTarget(QStringLiteral("英语"));
    w->Lumero()->setLangTarget(QStringLiteral("简体中文"));
    w->Lumero()->setModel(QStringLiteral("grok"));
    w->Lumero()->setReplyTone(QStringLiteral("高情商"));

    w->OnUserReciveMsg({QStringLiteral("hello there")});
    // The answer comes back through the event loop, and send mode is the sign that it has been
    // applied.
    ASSERT_TRUE(waitUntil([&] { return w->IsSendMode(); }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(models.last(), QStringLiteral("grok")); // the reply model
        // The prompt names both languages, which is what makes the model answer in two blocks; the
        // tone follows as its last line.
        EXPECT_TRUE(systemPrompts.last().contains(QStringLiteral("回复内容为英语，并翻译为简体中文")));
        EXPECT_TRUE(systemPrompts.last().endsWith(QStringLiteral("- 回复的语气设定为高情商")));
    }
    EXPECT_EQ(input()->Text(), QStringLiteral("你好"));
    EXPECT_EQ(send()->property("Tag").toString(), QStringLiteral("Hi"));
    // Waited for rather than read once, since the text may reach the page a little after the
    // composer is armed.
    EXPECT_TRUE(waitUntil([&] { return confirmation(w->CurrentApp()) == QLatin1String("Hi"); }));
    {
        std::lock_guard lock(mutex);
        // The answer is logged by its length, never its text.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const QString &l) { return l.startsWith(QStringLiteral("applyLine: ")); }));
        // Looks for three things in each log line: the reply, the incoming message and the block
        // marks, which would give away a raw answer.
        for (const QString &l : lines)
            for (const QString &said : {QStringLiteral("你好"), QStringLiteral("hello there"), QStringLiteral("```")})
                EXPECT_FALSE(l.contains(said)) << l.toStdString();
    }
    // The next Enter sends the reply.
    auto *recording = static_cast<RecordingPage *>(w->CurrentApp());
    recording->calls.clear();
    enter(w);
    EXPECT_TRUE(recording->calls.contains(QStringLiteral("SendEnter")));
}

// With text in the box, the same answer that would fill an empty one is held back. The box, the
// page and the send state stay as they are until the user takes the reply.
TEST_F(Composer, AnAiReplyNeverOverwritesADraftButWaitsBesideIt)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_TRUE(injected(w->CurrentApp()));
    fixedAnswer = "```[英语]\nHi\n```\n```[简体中文]\n你好\n```";
    w->CurrentAppVM()->setSendLangTarget(QStringLiteral("英语"));
    w->Lumero()->setLangTarget(QStringLiteral("简体中文"));
    input()->SetText(QStringLiteral("my draft"));

    w->OnUserReciveMsg({QStringLiteral("hello there")});
    // Send mode stays off in this case, so the pending reply is the only sign that the answer has
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return !w->PendingReply().isEmpty(); }));
    EXPECT_EQ(input()->Text(), QStringLiteral("my draft"));
    EXPECT_FALSE(w->IsSendMode());
    EXPECT_EQ(confirmation(w->CurrentApp()), QString());
    EXPECT_FALSE(send()->isHidden());

    // Taking the reply is the user's own choice, so here the draft is replaced: "你好" goes into the
    // box and "Hi" is armed.
    w->TakePendingReply();
    EXPECT_EQ(input()->Text(), QStringLiteral("你好"));
    EXPECT_TRUE(w->IsSendMode());
    EXPECT_EQ(send()->property("Tag").toString(), QStringLiteral("Hi"));
}

// A page that is offline (its product script is not running) takes nothing: Enter says so and the
// composer keeps what it holds, before the translation and before the send. (A page that is not
// signed in: LocalChatComposer.)
TEST_F(Composer, APageOfflineOrNotSignedInRefusesEnterWithAMessageAndTheComposerKeepsItsText)
{
    struct Case {
        const char *what;
        const char *account;
        const char *script;
        quint32 world;
    };
    // Both scripts leave typeof window.Corvanti as "undefined", one by removing the property and
    // the other by emptying it. They run in the application world, where the object lives; in the
    // page's main world they would not touch it. The closing 0 gives the evaluation a plain
    // result.
    const Case cases[] = {
        {"offline", "w1", "delete window.Corvanti; 0", QWebEngineScript::ApplicationWorld},
        {"its script gone", "w2", "window.Corvanti = undefined; 0", QWebEngineScript::ApplicationWorld},
    };
    const QString offline = QString::fromUtf8(AppCenterView::PageOfflineText);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        QObject entries;
        AppCenterView *w =
            openComposer({{c.account, "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
        BaseApp *page = w->CurrentApp();
        ASSERT_TRUE(injected(page));

        // Armed while the page is there, then the page goes.
        input()->SetText(QStringLiteral("see you"));
        enter(w);
        ASSERT_TRUE(w->IsSendMode());
        // Remembered so that the check after the refusal compares with the very translation that
        // was armed, not just with some value.
        const QString armed = send()->property("Tag").toString();
        evaluate(page->WebBrowser()->page(), QString::fromLatin1(c.script), c.world);
        auto *recording = static_cast<RecordingPage *>(page);
        // The page was used by the first Enter, so its earlier calls are dropped before looking
        // for a send.
        recording->calls.clear();
        auto box = readNextBox();
        enter(w);
        EXPECT_TRUE(box->contains(offline)) << box->join('|').toStdString();
        EXPECT_TRUE(box->contains(QStringLiteral("提醒")));
        EXPECT_FALSE(recording->calls.contains(QStringLiteral("SendEnter")));
        // A refused send loses nothing: text, send mode and armed translation are all still there,
        // so Enter can be pressed again once the page is back.
        EXPECT_EQ(input()->Text(), QStringLiteral("see you"));
        EXPECT_TRUE(w->IsSendMode());
        EXPECT_EQ(send()->property("Tag").toString(), armed);
        EXPECT_FALSE(send()->isHidden());

        // A new text is not translated for a page that cannot take it.
        const int before = gatewayCalls();
        // Setting a new text disarms the composer, so this Enter is a first step again and tests
        // the refusal before translating.
        input()->SetText(QStringLiteral("next one"));
        box = readNextBox();
        enter(w);
        EXPECT_TRUE(box->contains(offline)) << box->join('|').toStdString();
        EXPECT_EQ(gatewayCalls(), before);
        EXPECT_EQ(input()->Text(), QStringLiteral("next one"));
        EXPECT_FALSE(w->IsSendMode());
        EXPECT_FALSE(send()->isHidden());
    }
}

// A failed AI reply shows its error where the reply would be, with or without a draft, and neither
// fills the input nor arms a send.
TEST_F(Composer, AFailedAiReplyShowsItsErrorWhereTheReplyWouldBe)
{
    QObject entries;
    AppCenterView *w =
        openComposer({{"w1", "WhatsApp", 0, nullptr}}, kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    ASSERT_TRUE(injected(w->CurrentApp()));
    w->CurrentAppVM()->setSendLangTarget(QStringLiteral("英语"));
    w->Lumero()->setLangTarget(QStringLiteral("简体中文"));
    // The draft pass comes first and the empty one second, because a good reply ends differently
    // in each: it waits beside a draft but goes straight into an empty box.
    for (const QString draft : {QStringLiteral("my draft"), QString()}) {
        SCOPED_TRACE(draft.toStdString());
        input()->SetText(draft);
        failStatus = 503;
        auto *suggestion = w->findChild<QLabel *>(QStringLiteral("replySuggestion"));
        ASSERT_NE(suggestion, nullptr);

        w->OnUserReciveMsg({QStringLiteral("hello there")});
        // The label is asked whether it would be visible within the workspace, so the answer does
        // not depend on the window being on screen.
        ASSERT_TRUE(waitUntil([&] { return suggestion->isVisibleTo(w); }));
        EXPECT_TRUE(suggestion->text().startsWith(QStringLiteral("回答失败："))) << suggestion->text().toStdString();
        EXPECT_TRUE(suggestion->text().contains(QStringLiteral("503"))) << suggestion->text().toStdString();
        EXPECT_EQ(input()->Text(), draft);
        EXPECT_FALSE(w->IsSendMode());
        // The error uses the label of a suggested reply but is not one: the pending reply stays
        // empty, so there is nothing to take.
        EXPECT_TRUE(w->PendingReply().isEmpty());
        EXPECT_TRUE(send()->property("Tag").isNull());
        EXPECT_FALSE(send()->isHidden());
        EXPECT_EQ(confirmation(w->CurrentApp()), QString());
        // A click dismisses the error and takes nothing.
        w->TakePendingReply();
        EXPECT_FALSE(suggestion->isVisibleTo(w));
        EXPECT_EQ(input()->Text(), draft);

        // The next reply that comes through shows normally again.
        failStatus = 0;
        fixedAnswer = "```[英语]\nHi\n```\n```[简体中文]\n你好\n```";
        w->OnUserReciveMsg({QStringLiteral("hello again")});
        if (draft.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return w->IsSendMode(); }));
            EXPECT_EQ(input()->Text(), QStringLiteral("你好"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return !w->PendingReply().isEmpty(); }));
            EXPECT_EQ(suggestion->text(), QStringLiteral("你好"));
            // #F56C6C must be gone from the label's style, or a good reply would still carry the
            // look of the error before it.
            EXPECT_FALSE(suggestion->styleSheet().contains(QStringLiteral("#F56C6C")));
        }
        fixedAnswer.clear();
        w->TakePendingReply();
        // Taking the reply may have armed the composer. It is disarmed by hand, and the text held
        // in Tag is dropped as well, because the next pass starts by checking that both are off.
        w->setIsSendMode(false);
        send()->setProperty("Tag", QVariant());
    }
}

// After the first Enter the send button reads "回车直接发送" in the interface language, and every text
// of the composer reads whole as it is drawn, its choices among them (the scene's "正式" is
// "フォーマル" in Japanese), in each language.
TEST_F(Composer, AfterTheFirstEnterEveryTextOfTheComposerReadsWholeInEachLanguage)
{
    Core::Utils::T::LoadAllLanguages();
    auto &globals = Core::Utils::Globals::Instance();
    // The interface language is shared by the whole process, so the one in force is remembered and
    // put back at the end.
    const QString before = globals.GlobalCultureName();
    QObject entries;
    auto *entry = kindEntry("WhatsApp", enumAppType::WhatsApp, &entries);
    // The account is stored in the first pass only; the later ones open on the same stored w1.
    bool saved = false;
    for (const char *culture : {"zh-CN", "en-US", "es-ES", "ja-JP"}) {
        SCOPED_TRACE(culture);
        // Set before the workspace is built, so that texts chosen during construction already
        // follow the language under test.
        globals.setGlobalCultureName(QString::fromLatin1(culture));
        AppCenterView *w =
            openComposer(saved ? QList<Account>{} : QList<Account>{{"w1", "WhatsApp", 0, nullptr}}, entry);
        saved = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // In the interface language, as the main window's pass puts its workspace.
        Testing::waitFor(Core::Utils::T::InitCultureOnLoaded(w));
        ASSERT_TRUE(injected(w->CurrentApp()));
        // Typed as a user types: a click into the box, the keys, Enter.
        ASSERT_TRUE(realClick(input()->mapToGlobal(input()->rect().center())));
        // The keys go to whatever has the focus, so the click has to have taken effect before
        // typing starts.
        ASSERT_TRUE(waitUntil([this] { return input()->hasFocus(); }));
        // The line break at the end is the Enter key itself and triggers the first step; no call
        // to enter() is made here.
        ASSERT_TRUE(Road::realKeys(QStringLiteral("good morning\n")));
        ASSERT_TRUE(waitUntil([w] { return w->IsSendMode(); })) << "the first Enter did not translate";
        EXPECT_EQ(send()->text(), Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("回车直接发送")));
        // The button's text has just changed length, so pending layout work is let through before
        // the widths are judged.
        QApplication::processEvents();
        QStringList faults;
        // The check covers the whole workspace, but only faults in the bottom bar, the send button
        // or the audio button count here; others are left out of this test.
        for (const QString &fault : LayoutFaults(w))
            if (fault.contains(QLatin1String("BottomExpandBar")) || fault.contains(QLatin1String("#send")) ||
                fault.contains(QLatin1String("#audio")))
                faults << fault;
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        saveShot(w, QStringLiteral("composer-after-enter-%1").arg(QString::fromLatin1(culture)));
        // Leaves the composer unarmed before the next language opens a new workspace over the same
        // account.
        w->setIsSendMode(false);
        send()->setProperty("Tag", QVariant());
    }
    globals.setGlobalCultureName(before);
}

#include "ComposerTest.moc"
