#include "tests/shell/tools/ToolsTestSupport.h"

#include "shell/controls/Inputs.h"
#include "shell/controls/ListBox.h"
#include "shell/tools/FanRemarkView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

using namespace Corvanti;
using namespace Corvanti::Testing;
using namespace Corvanti::Tools;

namespace {

// What the panel reads of the current account's page view model.
class PageStub : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(Corvanti::ViewModel::enumAppType AppType READ AppType WRITE setAppType)
    Q_PROPERTY(QString CurrentContact READ CurrentContact WRITE setCurrentContact)
    CORVANTI_OBSERVABLE(Corvanti::ViewModel::enumAppType, AppType)
    CORVANTI_OBSERVABLE(QString, CurrentContact)
};

} // namespace

TEST_F(ToolsTest, RemarksPanelFollowsTheContactOnlyWhileVisible)
{
    CustomerModel stored = customer(21, QStringLiteral("Mei"));
    stored.application = QStringLiteral("Telegram");
    stored.gender = 2;
    stored.grade = QStringLiteral("重要");
    stored.remakeDatas =
        QList<SupabaseClient::Models::RemakeItem>{{QStringLiteral("likes tea"), QDateTime::currentDateTime()}};
    service->rows = {stored};
    auto vm = std::make_shared<FanRemarkVM>(service);
    PageStub page;
    page.setAppType(ViewModel::enumAppType::Telegram);
    FanRemarkView view(vm);
    view.SetAppViewModel(&page);
    page.setCurrentContact(QStringLiteral("Mei"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->calls.isEmpty()); // hidden: nothing loads

    view.resize(320, 900);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return vm->Id() == 21; }));
    EXPECT_EQ(service->calls, QStringList{"GetCustomerModelByName(Mei,Telegram)"});
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("contactName"))->text(), QStringLiteral("Mei"));
    QRadioButton *woman = nullptr;
    for (auto *r : view.findChildren<QRadioButton *>())
        if (r->text() == QStringLiteral("女"))
            woman = r;
    ASSERT_TRUE(woman);
    EXPECT_TRUE(woman->isChecked());
    QStringList selected;
    for (auto *c : view.findChildren<QComboBox *>())
        selected << c->currentText();
    EXPECT_EQ(selected, (QStringList{"重要", "", "", ""}));
    ASSERT_TRUE(waitUntil([&] { return view.RemarkList()->Items().size() == 1; }));
    EXPECT_TRUE(service->updates.isEmpty());

    // A typed field is written back; the contact change loads the next record.
    view.findChildren<Controls::ElTextBox *>().value(0)->SetText(QStringLiteral("Mei Lin"));
    ASSERT_TRUE(waitUntil([&] { return !vm->IsWriting() && service->updates.size() == 1; }));
    EXPECT_EQ(service->updates[0].Notes, QStringLiteral("Mei Lin"));
    service->calls.clear();
    page.setCurrentContact(QStringLiteral("Ning"));
    ASSERT_TRUE(waitUntil([&] { return service->calls.size() == 2; }));
    EXPECT_EQ(service->calls, (QStringList{"GetCustomerModelByName(Ning,Telegram)", "Insert(Ning)"}));
    EXPECT_FALSE(woman->isChecked());

    view.hide();
    service->calls.clear();
    page.setCurrentContact(QStringLiteral("Mei"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->calls.isEmpty());
    view.show();
    ASSERT_TRUE(waitUntil([&] { return vm->Id() == 21; }));
}

#include "FanRemarkViewTest.moc"
