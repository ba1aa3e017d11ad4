// The bulk-message panel under Xvfb over a fake page and clock, and the template window.

#include "shell/tools/GroupMessageView.h"

#include "core/backend/Services.h"
#include "core/service/ContractReader.h"
#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "core/utils/IocUtil.h"
#include "shell/tools/GroupMessageVM.h"
#include "tests/support/TempDataDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Corvanti;
using namespace Corvanti::Tools;

struct Sent {
    QString to, text;
};

class BulkPanel : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        // The account list behind the selected-page state reads the supported services.
        store = std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
        auto &ioc = Core::Utils::IocUtil::Instance();
        ioc.Builder().AddSingleton<Core::Store::DocumentStore>(store);
        ioc.Builder().AddSingleton<Core::Service::IAppSuportListService>(
            std::make_shared<Core::Service::AppSuportListService>(store));
        ioc.RegisterServices();
    }
    std::unique_ptr<GroupMessageView> make()
    {
        GroupMessageHooks hooks;
        hooks.currentApp = [this] { return &page; };
        hooks.send = [this](QObject *, QString to, QString text) { sent.append({to, text}); };
        hooks.sleep = [](int) -> QCoro::Task<void> { co_return; };
        hooks.random = [](int lo, int) { return lo; };
        hooks.contacts = [this](QObject *) -> QCoro::Task<QStringList> {
            ++asked;
            const QStringList names{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")};
            co_return names;
        };
        hooks.finishedAppId = [] { return QStringLiteral("app-1"); };
        auto *vm = new GroupMessageVM(nullptr, std::make_shared<Core::Service::ContractReader>(), hooks);
        auto view = std::make_unique<GroupMessageView>(vm);
        view->resize(420, 900);
        view->show();
        QApplication::processEvents();
        return view;
    }
    std::shared_ptr<Core::Store::DocumentStore> store;
    QObject page;
    QList<Sent> sent;
    int asked = 0;
};

TEST_F(BulkPanel, TypedContactsSelectedRecipientsSendAndLog)
{
    auto view = make();
    ASSERT_EQ(view->ExistingList()->count(), 3);
    view->OnFinishLoadedAppIdChanged(); // a second page load while visible: listed once
    QApplication::processEvents();
    EXPECT_EQ(view->ExistingList()->count(), 3);
    EXPECT_EQ(asked, 2);
    view->hide();
    view->OnFinishLoadedAppIdChanged(); // hidden: ignored
    QApplication::processEvents();
    EXPECT_EQ(asked, 2);
    view->show();

    view->findChild<QRadioButton *>(QStringLiteral("manualInput"))->click();
    view->findChild<QLineEdit *>(QStringLiteral("inputContacts"))->setText(QStringLiteral("a，b,c"));
    view->findChild<QPushButton *>(QStringLiteral("importInput"))->click();
    ASSERT_EQ(view->ImportList()->count(), 3);
    EXPECT_EQ(view->ImportList()->item(1)->text(), QStringLiteral("b"));

    view->findChild<QPlainTextEdit *>(QStringLiteral("message"))->setPlainText(QStringLiteral("hi\nthere"));
    view->ExistingList()->item(2)->setSelected(true);
    view->ExistingList()->item(1)->setSelected(true);
    view->StartButton()->click();
    QApplication::processEvents();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].text, QStringLiteral("hi\nthere"));
    QStringList lines;
    for (int i = 0; i < view->LogList()->count(); ++i)
        lines << view->LogList()->item(i)->text();
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.last(), QStringLiteral("发送完毕!"));
    EXPECT_EQ(lines.first(), QStringLiteral("向") + sent[0].to + QStringLiteral("发送:\nhi\nthere"));
    EXPECT_TRUE(view->StartButton()->isEnabled()); // the run is over
}

TEST(ContactTemplateWindow, EachButtonSavesItsTemplateAndACancelWritesNothing)
{
    Corvanti::Testing::TempDataDir temp;
    ImportContactsWindow window;
    QString offered;
    QString answer;
    window.ChooseSavePath = [&](const QString &name) {
        offered = name;
        return answer;
    };
    const QStringList before = QDir(temp.path()).entryList(QDir::Files);
    window.TelegramButton()->click(); // cancelled
    EXPECT_EQ(offered, QStringLiteral("telegramZV.xlsx"));
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), before);

    answer = temp.file(QStringLiteral("out.xlsx"));
    window.WhatsAppButton()->click();
    EXPECT_EQ(offered, QStringLiteral("whatsapp.xlsx"));
    QFile written(answer), shipped(QStringLiteral(":/Corvanti/Resources/Excel/whatsapp.xlsx"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), shipped.readAll());
}

} // namespace
