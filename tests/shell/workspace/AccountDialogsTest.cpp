// The add-account and edit-account dialogs over a real store.

#include "tests/shell/workspace/WorkspaceTestSupport.h"

#include "shell/controls/Buttons.h"
#include "shell/controls/Inputs.h"
#include "shell/workspace/AccountDialogs.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>

using namespace Corvanti;
using namespace Corvanti::Testing;
using ViewModel::enumAppType;

namespace {

class Dialogs : public WorkspaceTest {
protected:
    std::shared_ptr<Core::Service::SystemProxyService> proxies =
        std::make_shared<Core::Service::SystemProxyService>(store);

    Core::Models::SystemProxyModel proxyRow(const char *appId, bool on, const char *host = "10.0.0.1")
    {
        Core::Models::SystemProxyModel row;
        row.AppID = QString::fromLatin1(appId);
        row.UserId = QString::fromLatin1(UserId);
        row.UseProxy = on;
        row.ProxyProtocol = QStringLiteral("socks5");
        row.Host = QString::fromLatin1(host);
        row.Port = 1080;
        row.UserName = QStringLiteral("pu");
        row.Password = QStringLiteral("pp");
        row.version = QStringLiteral("120");
        row.UserOperatingSystem = QStringLiteral("Windows");
        row.userAgent = QStringLiteral("UA");
        return proxies->AddSystemProxy(row);
    }

    QList<Core::Models::ChatListModel> accounts() { return chats->ListChat(QString::fromLatin1(UserId)); }
};

// The dialog's add button, as the window makes it.
struct AddButton {
    explicit AddButton(const char *kind)
    {
        button.setObjectName(QStringLiteral("addButton"));
        button.setProperty("Tag", QString::fromLatin1(kind));
        button.setText(QStringLiteral("添加 ") + QString::fromLatin1(kind) + QStringLiteral(" 账户"));
    }
    Controls::ElButton button;
};

} // namespace

TEST_F(Dialogs, AddingFromAKindEntryStoresTwoAccountsWithTheirOwnIdsAndConfirmsEach)
{
    QObject entries;
    AppCenterView *w = open(kindEntry("Telegram", enumAppType::Telegram, &entries));
    QStringList shown;
    bool disabled = false;
    QString remark;
    // Answers the dialog: looks at it, adds twice (each confirmation answered), closes it.
    auto poll = std::make_shared<std::function<void()>>();
    int clicks = 0;
    *poll = [&, poll] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            shown << box->text();
            box->accept();
        } else if (modal && modal->objectName() == QLatin1String("AddChatWindow")) {
            if (clicks == 0) {
                disabled = !modal->findChild<Controls::ElSelect *>(QStringLiteral("kinds"))->isEnabled();
                remark = modal->findChild<Controls::ElTextBox *>(QStringLiteral("remark"))->Text();
            }
            if (clicks < 2) {
                ++clicks;
                auto *add = modal->findChild<QPushButton *>(QStringLiteral("addButton"));
                QTimer::singleShot(0, add, &QPushButton::click);
            } else {
                modal->close();
                return;
            }
        }
        QTimer::singleShot(20, *poll);
    };
    QTimer::singleShot(0, *poll);
    w->AddChat();

    EXPECT_TRUE(disabled);
    EXPECT_EQ(remark, QStringLiteral("Telegram"));
    const auto rows = accounts();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NE(rows[0].ID, rows[1].ID);
    for (const auto &row : rows) {
        EXPECT_EQ(row.AppType, QStringLiteral("Telegram"));
        EXPECT_EQ(row.AppName, QStringLiteral("Telegram"));
        EXPECT_TRUE(row.AppGroup.isEmpty());
    }
    EXPECT_EQ(shown, QStringList(2, QStringLiteral("添加 Telegram 账户,添加成功。")));
    EXPECT_EQ(w->AppList().size(), 2); // the event added both pages
    EXPECT_EQ(w->AppListHeader().size(), 2);
}

TEST_F(Dialogs, AProxyRowIsCopiedOnlyFromAFirstProxyRowThatIsOn)
{
    struct Case {
        const char *name;
        std::optional<bool> firstRowOn;
    };
    for (const Case c : {Case{"none", std::nullopt}, Case{"off", false}, Case{"on", true}}) {
        SCOPED_TRACE(c.name);
        TempDataDir dir;
        auto s = std::make_shared<Core::Store::DocumentStore>(dir.file(QStringLiteral("store.db")));
        auto localChats = std::make_shared<Core::Service::ChatListService>(s);
        auto localProxies = std::make_shared<Core::Service::SystemProxyService>(s);
        if (c.firstRowOn) {
            Core::Models::SystemProxyModel row;
            row.AppID = QStringLiteral("globel");
            row.UserId = QString::fromLatin1(UserId);
            row.UseProxy = *c.firstRowOn;
            row.ProxyProtocol = QStringLiteral("http");
            row.Host = QStringLiteral("proxy.local");
            row.Port = 8080;
            row.UserName = QStringLiteral("u");
            row.Password = QStringLiteral("p");
            row.version = QStringLiteral("v");
            row.UserOperatingSystem = QStringLiteral("os");
            row.userAgent = QStringLiteral("ua");
            localProxies->AddSystemProxy(row);
        }
        ViewModel::AddChatWindowVM vm(localChats, localProxies);
        vm.ShowMessage = [](const QString &) {};
        AddButton add("WhatsApp");
        vm.AddChat(&add.button);
        const auto rows = localChats->ListChat(QString::fromLatin1(UserId));
        ASSERT_EQ(rows.size(), 1);
        const auto copied = localProxies->GetSystemProxy(QString::fromLatin1(UserId), rows[0].ID);
        ASSERT_EQ(copied.has_value(), c.firstRowOn.value_or(false));
        if (copied) {
            EXPECT_TRUE(copied->UseProxy);
            EXPECT_EQ(copied->ProxyProtocol, QStringLiteral("http"));
            EXPECT_EQ(copied->Host, QStringLiteral("proxy.local"));
            EXPECT_EQ(copied->Port, 8080);
            EXPECT_EQ(copied->UserName, QStringLiteral("u"));
            EXPECT_EQ(copied->Password, QStringLiteral("p"));
            EXPECT_EQ(copied->version, QString());
            EXPECT_EQ(copied->UserOperatingSystem, QString());
            EXPECT_EQ(copied->userAgent, QString());
        }
    }
}

TEST_F(Dialogs, AnAccountAddedUnderTheSystemEntryHasNoGroupAndOtherSendersDoNothing)
{
    ViewModel::AddChatWindowVM vm(chats, proxies);
    QStringList shown;
    vm.ShowMessage = [&](const QString &text) { shown << text; };
    vm.setIsGroup(true);
    vm.setAppGroup(QString::fromUtf8(Core::Utils::CurrentAppUtil::SystemGroupName));
    vm.setAppName(QString());

    QObject stranger;
    stranger.setProperty("Tag", QStringLiteral("WhatsApp"));
    vm.AddChat(&stranger);
    AddButton misspelled("whatsapp");
    vm.AddChat(&misspelled.button);
    EXPECT_TRUE(accounts().isEmpty());

    AddButton add("Line");
    vm.AddChat(&add.button);
    const auto rows = accounts();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].AppGroup.isEmpty());
    EXPECT_EQ(rows[0].AppName, QString()); // an empty remark stays empty
    vm.setAppGroup(QStringLiteral("Team"));
    vm.AddChat(&add.button);
    EXPECT_EQ(accounts().size(), 2);
    bool grouped = false;
    for (const auto &row : accounts())
        grouped = grouped || row.AppGroup == QLatin1String("Team");
    EXPECT_TRUE(grouped);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(Dialogs, EditWithoutAProxyRowStoresAndShowsNothing)
{
    ViewModel::EditChatVM vm(QStringLiteral("a1"), proxies);
    QStringList shown;
    vm.ShowMessage = [&](const QString &text) { shown << text; };
    EXPECT_FALSE(vm.UseProxy());
    EXPECT_EQ(vm.Host(), QString());
    EXPECT_EQ(vm.Port(), 0);
    vm.Save();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(proxies->GetSystemProxy(QString::fromLatin1(UserId), QStringLiteral("a1")).has_value());
}

TEST_F(Dialogs, EditWithTheProxyOnNeedsAHost)
{
    proxyRow("a1", true, "");
    ViewModel::EditChatVM vm(QStringLiteral("a1"), proxies);
    QStringList shown;
    vm.ShowMessage = [&](const QString &text) { shown << text; };
    ASSERT_TRUE(vm.UseProxy());
    vm.setPort(9999);
    vm.Save();
    EXPECT_EQ(shown, QStringList{QStringLiteral("主机不能为空。")});
    EXPECT_EQ(proxies->GetSystemProxy(QString::fromLatin1(UserId), QStringLiteral("a1"))->Port, 1080);
}

TEST_F(Dialogs, SavingWithTheProxyOffKeepsTheStoredHost)
{
    proxyRow("a1", true, "10.1.2.3");
    ViewModel::EditChatVM vm(QStringLiteral("a1"), proxies);
    QStringList shown;
    vm.ShowMessage = [&](const QString &text) { shown << text; };
    EXPECT_EQ(vm.userAgent(), QStringLiteral("UA"));
    vm.setUseProxy(false);
    vm.Save();
    EXPECT_EQ(shown, QStringList{QStringLiteral("修改成功。")});
    const auto stored = proxies->GetSystemProxy(QString::fromLatin1(UserId), QStringLiteral("a1"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->UseProxy);
    EXPECT_EQ(stored->Host, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(stored->Password, QStringLiteral("pp"));
}

TEST_F(Dialogs, AdditionsInTheSameMillisecondGetTheirOwnIds)
{
    ViewModel::AddChatWindowVM vm(chats, proxies);
    QStringList shown;
    vm.ShowMessage = [&](const QString &text) { shown << text; };
    AddButton add("Zalo");
    for (int i = 0; i < 5; ++i)
        vm.AddChat(&add.button);
    QSet<QString> ids;
    for (const auto &row : accounts())
        ids.insert(row.ID);
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(shown, QStringList(5, QStringLiteral("添加 Zalo 账户,添加成功。")));
}

TEST_F(Dialogs, TheWindowsFollowTheirViewModels)
{
    ViewModel::AddChatWindowVM add(chats, proxies);
    add.setAppType(enumAppType::Line);
    add.setAppName(QStringLiteral("Line"));
    View::AddChatWindow addWindow(&add);
    addWindow.setAppRadioGroup(QStringLiteral("Line"));
    addWindow.show();
    EXPECT_EQ(addWindow.windowTitle(), QStringLiteral("添加账户"));
    EXPECT_EQ(addWindow.size(), QSize(600, 160));
    auto *kinds = addWindow.findChild<Controls::ElSelect *>(QStringLiteral("kinds"));
    EXPECT_FALSE(kinds->isEnabled());
    EXPECT_EQ(kinds->currentText(), QStringLiteral("Line"));
    auto *button = addWindow.findChild<QPushButton *>(QStringLiteral("addButton"));
    EXPECT_EQ(button->text(), QStringLiteral("添加 Line 账户"));
    // Choosing another kind replaces the remark (from a group entry, where the drop-down is on).
    add.setIsGroup(true);
    EXPECT_TRUE(kinds->isEnabled());
    kinds->setCurrentIndex(kinds->findData(QStringLiteral("Zalo")));
    EXPECT_EQ(add.AppType(), enumAppType::Zalo);
    EXPECT_EQ(addWindow.findChild<Controls::ElTextBox *>(QStringLiteral("remark"))->Text(), QStringLiteral("Zalo"));
    EXPECT_EQ(button->text(), QStringLiteral("添加 Zalo 账户"));

    ViewModel::EditChatVM edit(QStringLiteral("a1"), proxies);
    edit.setAppName(QStringLiteral("old"));
    View::EditChatWindow editWindow(&edit);
    editWindow.show();
    EXPECT_EQ(editWindow.windowTitle(), QStringLiteral("编辑应用"));
    editWindow.findChild<Controls::ElTextBox *>(QStringLiteral("remark"))->SetText(QStringLiteral("new name"));
    EXPECT_EQ(edit.AppName(), QStringLiteral("new name"));

    if (const QByteArray dir = qgetenv("CORVANTI_SCREENSHOTS"); !dir.isEmpty()) {
        addWindow.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/AddChatWindow.png"));
        editWindow.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/EditChatWindow.png"));
    }
}

TEST_F(Dialogs, AnEditedNameAppliesWhenTheEditWindowClosesWithoutSaving)
{
    saveAccounts({{"w1", "WhatsApp", 0, nullptr}});
    QObject entries;
    AppCenterView *w = open(kindEntry("WhatsApp", enumAppType::WhatsApp, &entries));
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("EditChatWindow")) {
            QTimer::singleShot(20, *poll);
            return;
        }
        modal->findChild<Controls::ElTextBox *>(QStringLiteral("remark"))->SetText(QStringLiteral("Shop A"));
        modal->close();
    };
    QTimer::singleShot(0, *poll);
    QObject sender;
    sender.setProperty("Tag", QStringLiteral("w1"));
    w->EditChat(&sender, {});
    EXPECT_EQ(w->CurrentApp()->AppName(), QStringLiteral("Shop A"));
    EXPECT_EQ(w->CurrentAppVM()->AppName(), QStringLiteral("Shop A"));
    EXPECT_EQ(chats->GetChat(QStringLiteral("w1"))->AppName, QStringLiteral("Shop A"));
}
