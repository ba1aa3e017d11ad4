#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "core/browser/MyWebBrowser.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::enumAppType;

namespace {

// Answers the next modal box with the named button once it is up.
void answerBox(const char *button)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, button] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) {
            QTimer::singleShot(20, *poll);
            return;
        }
        box->findChild<QPushButton *>(QString::fromLatin1(button))->click();
    };
    QTimer::singleShot(0, *poll);
}

// The sender of an entry's command: its Tag is the account id.
struct Sender : QObject {
    explicit Sender(const char *id) { setProperty("Tag", QString::fromLatin1(id)); }
};

QString contactLine(QWidget *view)
{
    QString text;
    for (QLabel *label : view->findChild<QWidget *>(QStringLiteral("contactLine"))->findChildren<QLabel *>())
        text += label->text();
    return text;
}

// Whether the object is gone once the deletions it waits for have run.
template <typename T>
bool deleted(const QPointer<T> &object)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

} // namespace

TEST_F(WorkspaceTest, TheSelectedEntryGivesItsTabsInAccountOrderWithOnePageOnScreen)
{
    saveAccounts({{"w1", "WhatsApp", 3, "B"},
                  {"w2", "WhatsApp", 1, "B"},
                  {"t1", "Telegram", 0, "B"},
                  {"a1", "Discord", 2, "A"},
                  {"n1", "Skype", 4, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));

    EXPECT_EQ(ids(w->AppList()), QStringList({"t1", "w2", "a1", "w1", "n1"})); // stored order
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"w2", "w1"}));
    EXPECT_EQ(shownPages(), QStringList({"w2"}));
    EXPECT_EQ(w->CurrentAppVM()->ID(), QStringLiteral("w2"));

    w->setCurrentAppType(groupEntry(QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), &entries));
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"n1"}));
    EXPECT_EQ(shownPages(), QStringList({"n1"}));
    EXPECT_EQ(contactLine(w), QStringLiteral("当前联系人：未选中联系人  设置：全局设置"));

    w->setCurrentAppType(groupEntry(QStringLiteral("A"), &entries));
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"a1"}));

    // An entry without accounts leaves no tab and the previous page collapsed.
    w->setCurrentAppType(kindEntry("Line", enumAppType::Line, &entries));
    EXPECT_TRUE(w->AppListHeader().isEmpty());
    EXPECT_TRUE(shownPages().isEmpty());

    // A deleted group leaves its accounts with an empty group: they are ungrouped, not lost.
    for (ViewModel::BaseAppVM *vm : w->MainVM()->AppList)
        if (vm->ID() == QLatin1String("a1"))
            vm->setAppGroup(QStringLiteral(""));
    w->setCurrentAppType(groupEntry(QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), &entries));
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"a1", "n1"}));

    // An account added later joins the end of the pages; its entry's tabs still follow AppOrder.
    Core::Models::ChatListModel added;
    added.ID = QStringLiteral("w0");
    added.UserId = QString::fromLatin1(UserId);
    added.AppType = QStringLiteral("WhatsApp");
    added.AppOrder = 0;
    w->OnAddChat(added);
    w->setCurrentAppType(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"w0", "w2", "w1"}));
}

TEST_F(WorkspaceTest, TheContactLineFollowsTheCurrentAccountsChat)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    w->CurrentAppVM()->setCurrentContact(QStringLiteral("Alice"));
    EXPECT_EQ(contactLine(w), QStringLiteral("当前联系人：Alice  设置：全局设置"));
    w->CurrentAppVM()->SaveTranslationSettingCurrentUser();
    w->UpdateTranslateSettingSource();
    EXPECT_EQ(contactLine(w), QStringLiteral("当前联系人：Alice  设置：当前联系人设置"));
}

TEST_F(WorkspaceTest, AnAccountAddedUnderTheSystemEntryIsStoredWithoutAGroup)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(groupEntry(QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), &entries));
    Core::Models::ChatListModel row;
    row.ID = QStringLiteral("w9");
    row.UserId = QString::fromLatin1(UserId);
    row.AppType = QStringLiteral("WhatsApp");
    row.AppGroup = QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName);
    row.AppOrder = 1;
    chats->AddChat(row);
    w->OnAddChat(row);
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"w1", "w9"}));
    EXPECT_EQ(w->CurrentApp()->ID(), QStringLiteral("w1")); // the new account does not become current
    EXPECT_TRUE(chats->GetChat(QStringLiteral("w9"))->AppGroup.isEmpty());

    // A kind that names nothing adds nothing.
    row.ID = QStringLiteral("x1");
    row.AppType = QStringLiteral("whatsapp");
    w->OnAddChat(row);
    EXPECT_EQ(w->AppList().size(), 2);
}

TEST_F(WorkspaceTest, MovingSwapsOnlyWithTheNearestAccountOfTheSameKind)
{
    const QList<Account> start = {{"W0", "WhatsApp", 0, nullptr}, {"T1", "Telegram", 1, nullptr},
                                  {"W2", "WhatsApp", 2, nullptr}, {"F3", "Facebook", 3, nullptr},
                                  {"T4", "Telegram", 4, nullptr}, {"W5", "WhatsApp", 5, nullptr}};
    const struct {
        const char *command;
        const char *id;
        QStringList order; // ids by AppOrder afterwards
    } cases[] = {
        {"MoveUp", "W2", {"W2", "T1", "W0", "F3", "T4", "W5"}},
        {"MoveUp", "W5", {"W0", "T1", "W5", "F3", "T4", "W2"}},
        {"MoveDown", "T1", {"W0", "T4", "W2", "F3", "T1", "W5"}},
        {"MoveDown", "W0", {"W2", "T1", "W0", "F3", "T4", "W5"}},
        {"MoveUp", "W0", {"W0", "T1", "W2", "F3", "T4", "W5"}},   // first of its kind
        {"MoveDown", "W5", {"W0", "T1", "W2", "F3", "T4", "W5"}}, // last of its kind
        {"MoveUp", "F3", {"W0", "T1", "W2", "F3", "T4", "W5"}},   // alone of its kind
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.id);
        chats = std::make_shared<Core::Service::ChatListService>(store);
        for (const auto &row : chats->ListChat(QString::fromLatin1(UserId)))
            chats->RemoveChat(row.ID);
        saveAccounts(start);
        QObject entries;
        AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
        Sender sender(c.id);
        QMetaObject::invokeMethod(w, c.command, Q_ARG(QObject *, &sender), Q_ARG(QVariant, QVariant()));

        QList<Core::Models::ChatListModel> rows = chats->ListChat(QString::fromLatin1(UserId));
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.AppOrder < b.AppOrder; });
        QStringList stored;
        for (const auto &row : rows)
            stored << row.ID;
        EXPECT_EQ(stored, c.order);
        EXPECT_EQ(ids(w->AppList()), c.order);
        QStringList tabs;
        for (const QString &id : c.order)
            if (id.startsWith(QLatin1Char('W')))
                tabs << id;
        EXPECT_EQ(ids(w->AppListHeader()), tabs);
    }
}

TEST_F(WorkspaceTest, ADroppedAccountLandsBehindTheTargetFromAboveAndInFrontFromBelow)
{
    saveAccounts({{"W0", "WhatsApp", 0, nullptr},
                  {"T1", "Telegram", 1, "G"},
                  {"W2", "WhatsApp", 2, nullptr},
                  {"F3", "Facebook", 3, nullptr},
                  {"T4", "Telegram", 4, nullptr}});
    QObject entries;
    AppCenterView *w = open(groupEntry(QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName), &entries));
    w->DropExchange(QStringLiteral("W2"), QStringLiteral("W0"));
    EXPECT_EQ(ids(w->AppList()), QStringList({"T1", "W2", "W0", "F3", "T4"}));
    w->DropExchange(QStringLiteral("T1"), QStringLiteral("T4"));
    EXPECT_EQ(ids(w->AppList()), QStringList({"T4", "T1", "W2", "W0", "F3"}));
    // The tabs are still the ungrouped accounts, in the new order.
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"T4", "W2", "W0", "F3"}));
    EXPECT_EQ(chats->GetChat(QStringLiteral("T4"))->AppOrder, 0);
    EXPECT_EQ(chats->GetChat(QStringLiteral("F3"))->AppOrder, 4);
}

TEST_F(WorkspaceTest, DeletingAsksFirstAndOnOkRemovesTheAccountAndClosesItsPage)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}, {"w2", "WhatsApp", 1, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    w->resize(1000, 700);
    w->show();
    QPointer<BaseApp> page = w->CurrentApp();
    ASSERT_TRUE(waitUntil([&] { return page->WebBrowser() && page->WebBrowser()->HasBrowser(); }));
    QPointer<Core::MyWebBrowser> browser = page->WebBrowser();
    Sender sender("w1");

    answerBox("ButtonCancel");
    w->DeleteChat(&sender, {});
    EXPECT_TRUE(chats->GetChat(QStringLiteral("w1")).has_value());
    EXPECT_EQ(ids(w->AppList()), QStringList({"w1", "w2"}));
    EXPECT_EQ(w->MainVM()->AppList.size(), 2);

    answerBox("ButtonOK");
    w->DeleteChat(&sender, {});
    EXPECT_FALSE(chats->GetChat(QStringLiteral("w1")).has_value());
    EXPECT_EQ(ids(w->AppList()), QStringList({"w2"}));
    EXPECT_EQ(ids(w->AppListHeader()), QStringList({"w2"}));
    ASSERT_EQ(w->MainVM()->AppList.size(), 1);
    EXPECT_EQ(w->MainVM()->AppList[0]->ID(), QStringLiteral("w2"));
    // The deleted account's browser and page are gone; the remaining account is on screen.
    EXPECT_FALSE(browser);
    EXPECT_TRUE(deleted(page));
    EXPECT_EQ(w->CurrentApp()->ID(), QStringLiteral("w2"));
    EXPECT_EQ(shownPages(), QStringList({"w2"}));
}

TEST_F(WorkspaceTest, ASleepingPageIsReplacedByAFreshOneInItsPlace)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}, {"w2", "WhatsApp", 1, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    QPointer<BaseApp> old = w->AppList()[0];
    Sender sender("w1");
    w->Sleep(&sender, {});
    BaseApp *fresh = w->AppList()[0];
    EXPECT_NE(fresh, old.data());
    EXPECT_EQ(fresh->ID(), QStringLiteral("w1"));
    EXPECT_EQ(fresh->DataContext(), w->MainVM()->AppList[0]);
    EXPECT_EQ(w->AppListHeader()[0], fresh);
    EXPECT_EQ(w->CurrentApp(), fresh);
    EXPECT_EQ(shownPages(), QStringList({"w1"}));
    EXPECT_TRUE(deleted(old));
}

TEST_F(WorkspaceTest, ClickingATabMakesItsPageTheCurrentOne)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}, {"w2", "WhatsApp", 1, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    QStringList changed;
    QObject::connect(w, &AppCenterView::AppChanged, w, [&](const View::AppChangedEventArgs &e) { changed << e.id; });
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto *list = w->findChild<Controls::ListBox *>(QStringLiteral("tabList"));
    ASSERT_EQ(list->Entries().size(), 2);
    EXPECT_EQ(list->SelectedIndex(), 0);

    QTest::mouseClick(list->Entries()[1], Qt::LeftButton);
    EXPECT_EQ(w->CurrentApp()->ID(), QStringLiteral("w2"));
    EXPECT_EQ(w->CurrentAppVM()->ID(), QStringLiteral("w2"));
    EXPECT_EQ(shownPages(), QStringList({"w2"}));
    EXPECT_EQ(changed, QStringList({"w2"}));
    // Choosing it again keeps it on screen.
    QTest::mouseClick(list->Entries()[1], Qt::LeftButton);
    EXPECT_EQ(shownPages(), QStringList({"w2"}));
    EXPECT_EQ(changed, QStringList({"w2"}));
    w->SelectedItem(w->CurrentApp());
    EXPECT_EQ(shownPages(), QStringList({"w2"}));
    EXPECT_EQ(changed, QStringList({"w2"}));

    // The composer hides behind its toggle and comes back.
    auto *composer = w->findChild<QWidget *>(QStringLiteral("BottomExpandBar"));
    auto *toggle = w->findChild<QWidget *>(QStringLiteral("BottomTogglePanel"));
    w->findChild<QPushButton *>(QStringLiteral("hideComposer"))->click();
    EXPECT_FALSE(composer->isVisible());
    EXPECT_TRUE(toggle->isVisible());
    w->findChild<QPushButton *>(QStringLiteral("showComposer"))->click();
    EXPECT_TRUE(composer->isVisible());
    EXPECT_FALSE(toggle->isVisible());
}

TEST_F(WorkspaceTest, TheSignedInUserAPageReportsIsStoredWithItsAccount)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    // A page whose web client is signed in as "+34 600 000 000".
    class SignedInPage : public BaseApp {
    public:
        using BaseApp::BaseApp;
        QCoro::Task<QString> GetCurrentUserName() override
        {
            setCurrentUser(QStringLiteral("+34 600 000 000"));
            co_return CurrentUser();
        }
    };
    AppCenterView *w = open(nullptr, [](enumAppType type, const QString &id) -> std::unique_ptr<BaseApp> {
        auto page = std::make_unique<SignedInPage>(id);
        page->setAppType(type);
        return page;
    });
    ViewModel::BaseAppVM *vm = w->MainVM()->AppList[0];
    emit vm->CurrentUserChange();
    ASSERT_TRUE(waitUntil([&] { return !vm->CurrentUser().isEmpty(); }));
    EXPECT_EQ(vm->CurrentUser(), QStringLiteral("+34 600 000 000"));
    EXPECT_EQ(chats->GetChat(QStringLiteral("w1"))->CurrentUser, QStringLiteral("+34 600 000 000"));
}
