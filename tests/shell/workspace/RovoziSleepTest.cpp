// The workspace beside real Rovozi pages (their client runtimes over the service stand-in in the
// test's data folder): the Rovozi page is never put to sleep and its entry does not offer it, while
// a browser page beside it still sleeps; an account whose client cannot be made keeps its entry,
// which says why, as its page does.

#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "client/client/RealComponents.h"
#include "client/core/config/QuelvanApp.h"
#include "shell/controls/AppListItem.h"
#include "shell/pages/Rovozi.h"
#include "shell/pages/ServicePages.h"
#include "shell/workspace/PageEntry.h"
#include "tests/shell/pages/RovoziPageSupport.h"
#include "tests/support/Screenshots.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::enumAppType;

namespace {

BaseApp *pageOf(const AppCenterView *w, const char *id)
{
    for (BaseApp *p : w->AppList())
        if (p->ID() == QLatin1String(id))
            return p;
    return nullptr;
}

struct Sender : QObject {
    explicit Sender(const char *id) { setProperty("Tag", QString::fromLatin1(id)); }
};

class RovoziSleepTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        env.set("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")));
        env.set("ROVOZI_SERVER_PROFILE", QStringLiteral("SelfHosted"));
        for (const char *name :
             {"ROVOZI_SERVER_URL", "ROVOZI_CDN_URL", "ROVOZI_CDN2_URL", "ROVOZI_CDN3_URL", "ROVOZI_STORAGE_URL"})
            env.set(name, base);
        env.set("ROVOZI_ENABLE_PQ_KEYS", QStringLiteral("0"));
        Quelvan::Client::InstallRealComponents();
    }
    void TearDown() override
    {
        WorkspaceTest::TearDown();
        // The page's shutdown ends once its instance lets its folder go.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !AnyInstanceOpen(temp.rovoziDir()); }, 60000));
    }

    // The Rovozi accounts get the program's own page, the others a blank one.
    static AppCenterView::PageFactory rovoziPages()
    {
        return [](enumAppType type, const QString &id) -> std::unique_ptr<BaseApp> {
            if (type == enumAppType::Rovozi)
                return View::App::AppFactory::CreateApp(type, id);
            return blankPages()(type, id);
        };
    }

    // The texts of the entry's context menu as a right-click on it shows them.
    static QStringList menuShown(QWidget *entry)
    {
        QContextMenuEvent click(QContextMenuEvent::Mouse, entry->rect().center(), entry->mapToGlobal(entry->rect().center()));
        QApplication::sendEvent(entry, &click);
        QStringList texts;
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return {QStringLiteral("(no menu)")};
        for (QAction *action : menu->actions())
            if (action->isVisible())
                texts << action->text();
        menu->close();
        return texts;
    }

    Controls::AccountEntry *entryOf(const QString &id) const
    {
        for (auto *entry : view->findChildren<Controls::AccountEntry *>())
            if (entry->isVisible() && entry->Item() && entry->Item()->property("ID").toString() == id)
                return entry;
        return nullptr;
    }

    ScopedEnvironment env;
    RovoziServiceStandIn service;
};

TEST_F(RovoziSleepTest, ARovoziPageIsNeverPutToSleepNorOfferedItWhileABrowserPageStillSleeps)
{
    saveAccounts({{"r1", "Rovozi", 0, nullptr}, {"w1", "WhatsApp", 1, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("Rovozi", enumAppType::Rovozi, &entries), rovoziPages());
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QPointer<BaseApp> page = pageOf(w, "r1");
    auto *rovozi = qobject_cast<View::App::Rovozi *>(page.data());
    ASSERT_TRUE(rovozi);
    Quelvan::Core::QuelvanApp *runtime = rovozi->Runtime();
    ASSERT_TRUE(runtime);
    const QString folder = runtime->Options()->DataDirectory;
    ASSERT_TRUE(Quelvan::Core::QuelvanApp::IsFolderActive(folder));

    // Its entry offers moving, not sleep.
    Controls::AccountEntry *entry = entryOf(QStringLiteral("r1"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(menuShown(entry), (QStringList{"上移", "下移"}));

    // Asked to sleep all the same, the workspace leaves the page as it is: the same page in its
    // place and on screen, the same client still running.
    Sender sender("r1");
    w->Sleep(&sender, {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(page);
    EXPECT_EQ(pageOf(w, "r1"), page.data());
    EXPECT_EQ(w->AppListHeader().value(0), page.data());
    EXPECT_EQ(w->CurrentApp(), page.data());
    EXPECT_FALSE(page->isHidden());
    EXPECT_EQ(rovozi->Runtime(), runtime);
    EXPECT_TRUE(Quelvan::Core::QuelvanApp::IsFolderActive(folder));

    // The browser page beside it is offered sleep and is put to sleep.
    w->setCurrentAppType(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    Controls::AccountEntry *browserEntry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (browserEntry = entryOf(QStringLiteral("w1"))) != nullptr; }, 10000));
    EXPECT_EQ(menuShown(browserEntry), (QStringList{"上移", "下移", "休眠"}));
    QPointer<BaseApp> browserPage = pageOf(w, "w1");
    Sender other("w1");
    w->Sleep(&other, {});
    EXPECT_NE(pageOf(w, "w1"), browserPage.data());
}

TEST_F(RovoziSleepTest, AnAccountWhoseClientCannotBeMadeKeepsItsEntryAndItsPageSaysWhy)
{
    // The second account's instance is already open in this process (held here), so its page's
    // client cannot be made.
    std::unique_ptr<Quelvan::Core::QuelvanApp> held = Quelvan::Core::QuelvanApp::CreateIsolated(QStringLiteral("r2"));
    ASSERT_TRUE(held);
    saveAccounts({{"r1", "Rovozi", 0, nullptr}, {"r2", "Rovozi", 1, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("Rovozi", enumAppType::Rovozi, &entries), rovoziPages());
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto *working = qobject_cast<View::App::Rovozi *>(pageOf(w, "r1"));
    auto *failed = qobject_cast<View::App::Rovozi *>(pageOf(w, "r2"));
    ASSERT_TRUE(working && working->Runtime());
    ASSERT_TRUE(failed) << "the account without a client has no page";
    EXPECT_EQ(failed->Runtime(), nullptr);

    // Both entries stay listed; the failed one's second line is the reason.
    Controls::AccountEntry *entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = entryOf(QStringLiteral("r2"))) != nullptr; }, 10000));
    ASSERT_TRUE(entryOf(QStringLiteral("r1")));
    QStringList lines;
    for (QLabel *label : entry->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            lines << label->text();
    const QString why = failed->CurrentUser();
    EXPECT_TRUE(why.startsWith(QStringLiteral("Rovozi 客户端无法启动："))) << why.toStdString();
    EXPECT_GT(why.size(), QStringLiteral("Rovozi 客户端无法启动：").size()) << "the reason itself follows";
    bool told = false;
    for (QLabel *label : entry->findChildren<QLabel *>())
        told = told || (label->isVisible() && (label->text() == why || label->toolTip() == why));
    EXPECT_TRUE(told) << lines.join(u'|').toStdString();

    // Its page, clicked, says the same.
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(entry->width() / 2, entry->height() * 3 / 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->CurrentApp() == failed; }, 10000));
    auto *shownWhy = failed->findChild<QLabel *>(QStringLiteral("rovoziStartFailure"));
    ASSERT_TRUE(shownWhy);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownWhy->isVisible(); }, 5000));
    EXPECT_EQ(shownWhy->text(), why);
    saveShot(w, QStringLiteral("rovozi-client-cannot-be-made"));

    const auto refresh = [&] {
        QWidget *button = nullptr;
        for (QWidget *b : entry->findChildren<QWidget *>(QStringLiteral("refreshButton")))
            if (b->isVisible())
                button = b;
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // Refreshed while the instance is still held: no client, and the entry and page still say why.
    refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->CurrentUser() == why; }, 10000)) << failed->CurrentUser().toStdString();
    EXPECT_EQ(failed->Runtime(), nullptr);
    EXPECT_TRUE(shownWhy->isVisible());

    // Once the instance is free, a refresh makes the client: the reason goes from both.
    Corvanti::Testing::waitFor(held->DisposeAsync());
    held.reset();
    refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed->Runtime() != nullptr; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownWhy->isVisible(); }, 5000));
    EXPECT_FALSE(failed->CurrentUser().contains(QStringLiteral("无法启动"))) << failed->CurrentUser().toStdString();
}

} // namespace
