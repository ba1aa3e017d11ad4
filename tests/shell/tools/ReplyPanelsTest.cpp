// The automatic-reply and quick-reply panels under Xvfb.

#include "shell/tools/ReplyPanels.h"

#include "core/backend/Services.h"
#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "shell/tools/AutoReplyVM.h"
#include "shell/tools/QuickReplyVM.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Corvanti;
using namespace Corvanti::Tools;
using SupabaseClient::Models::QuickReplyModel;

class Templates : public SupabaseClient::Service::IQuickReplyService {
public:
    QList<QuickReplyModel> rows;
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList(QString, bool, QString, QString) override
    {
        const QList<QuickReplyModel> copy = rows;
        co_return copy;
    }
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyLable(QString, bool) override
    {
        const QList<QuickReplyModel> copy = rows;
        co_return copy;
    }
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList() override { co_return {}; }
    QCoro::Task<std::optional<QuickReplyModel>> Insert(QuickReplyModel) override { co_return std::nullopt; }
    QCoro::Task<bool> UpdateQuickReply(QuickReplyModel) override { co_return false; }
    QCoro::Task<bool> DeleteQuickReply(int) override { co_return false; }
};

TEST(ReplyPanels, ANewTriggerShowsLooseMatchingAndTheSwitchShowsItsState)
{
    Corvanti::Testing::TempDataDir temp;
    auto store = std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    auto *vm = new AutoReplyVM(std::make_shared<Core::Service::AutoReplyService>(store));
    AutoReplyView view(vm);
    auto *status = view.findChild<QLabel *>(QStringLiteral("autoReplyStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("未开启"));
    vm->setUseAutoReply(true);
    EXPECT_EQ(status->text(), QStringLiteral("已开启"));
    vm->OnItemClick(vm->OnClick());
    QCoreApplication::processEvents();
    QRadioButton *loose = nullptr;
    for (auto *r : view.findChildren<QRadioButton *>())
        if (r->text() == QStringLiteral("模糊匹配"))
            loose = r;
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(loose->isChecked());
}

TEST(ReplyPanels, TheRowButtonSendsTheTemplatesContent)
{
    auto service = std::make_shared<Templates>();
    QuickReplyModel row;
    row.name = QStringLiteral("Greeting");
    row.label = QStringLiteral("l");
    row.content = QStringLiteral("Hello, how can I help?");
    service->rows = {row};
    QStringList sent;
    auto *vm = new QuickReplyVM(service);
    QuickReplyView view(vm, [&](const QString &c) { sent << c; });
    view.resize(220, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    Testing::waitFor(vm->GetQuickReplyList());
    QCoreApplication::processEvents();
    auto *send = view.findChild<QPushButton *>(QStringLiteral("sendButton"));
    ASSERT_NE(send, nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(sent, QStringList{QStringLiteral("Hello, how can I help?")});
    EXPECT_TRUE(vm->IsPublic()); // the first load switches to public templates
    EXPECT_EQ(vm->Lables(), QStringList{QStringLiteral("l")});
}

} // namespace
