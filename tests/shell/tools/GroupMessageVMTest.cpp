// Bulk sending over a fake page and a fake clock, the script that reaches the page, and the
// contact imports.

#include "shell/tools/GroupMessageVM.h"

#include "core/backend/Services.h"
#include "core/service/ContractReader.h"
#include "shell/pages/PageScript.h"
#include "shell/tools/Prompts.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>

#include <gtest/gtest.h>

namespace {

using namespace Corvanti;
using namespace Corvanti::Tools;
using SupabaseClient::Models::QuickReplyModel;

class NoReplies : public SupabaseClient::Service::IQuickReplyService {
public:
    QList<QuickReplyModel> rows;
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList(QString, bool, QString, QString) override { co_return {}; }
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyLable(QString, bool) override { co_return {}; }
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList() override
    {
        const QList<QuickReplyModel> copy = rows; // a member would be moved out
        co_return copy;
    }
    QCoro::Task<std::optional<QuickReplyModel>> Insert(QuickReplyModel) override { co_return std::nullopt; }
    QCoro::Task<bool> UpdateQuickReply(QuickReplyModel) override { co_return false; }
    QCoro::Task<bool> DeleteQuickReply(int) override { co_return false; }
};

struct Sent {
    QObject *app;
    QString to, text;
    int at;
};

class BulkSend : public ::testing::Test {
protected:
    BulkSend()
    {
        hooks.currentApp = [this] { return current.data(); };
        hooks.send = [this](QObject *app, QString to, QString text) { sent.append({app, to, text, clock}); };
        hooks.sleep = [this](int seconds) -> QCoro::Task<void> {
            clock += seconds;
            if (onSleep)
                onSleep();
            co_return;
        };
        hooks.random = [this](int lo, int hi) {
            bounds = {lo, hi};
            return pauses.isEmpty() ? lo : pauses.takeFirst();
        };
        Prompts::SetMessageHandler([this](const QString &t, const QString &) { shown << t; });
    }
    ~BulkSend() override { Prompts::SetMessageHandler({}); }

    std::unique_ptr<GroupMessageVM> make()
    {
        return std::make_unique<GroupMessageVM>(replies, std::make_shared<Core::Service::ContractReader>(), hooks);
    }

    std::shared_ptr<NoReplies> replies = std::make_shared<NoReplies>();
    GroupMessageHooks hooks;
    QObject pageA, pageB;
    QPointer<QObject> current = &pageA;
    QList<Sent> sent;
    QList<int> pauses;
    QPair<int, int> bounds;
    int clock = 0;
    std::function<void()> onSleep;
    QStringList shown;
};

TEST_F(BulkSend, SendsTheTypedTextInPauseOrderThroughThePageOfTheStart)
{
    auto vm = make();
    vm->setMsgContent(QStringLiteral("Sale today"));
    vm->setStartInterval(20);
    vm->setEndInterval(12); // reversed bounds still give a valid range
    vm->HavedContactsSelected = {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")};
    pauses = {25, 12, 12};
    Testing::waitFor(vm->StartGroupSend());
    EXPECT_EQ(bounds, (QPair<int, int>(12, 20)));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].to, QStringLiteral("c2"));
    EXPECT_EQ(sent[1].to, QStringLiteral("c3"));
    EXPECT_EQ(sent[2].to, QStringLiteral("c1"));
    EXPECT_EQ(sent[2].at, 24);
    EXPECT_EQ(sent[0].text, QStringLiteral("Sale today"));
    EXPECT_EQ(clock, 49);
    EXPECT_EQ(vm->Logs(),
              (QStringList{"向c2发送:\nSale today", "向c3发送:\nSale today", "向c1发送:\nSale today", "发送完毕!"}));
    EXPECT_FALSE(vm->IsSending());
}

TEST_F(BulkSend, AnAccountSwitchDoesNotRedirectAndAClosedPageStopsTheRun)
{
    auto vm = make();
    vm->setMsgContent(QStringLiteral("hi"));
    vm->HavedContactsSelected = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    onSleep = [this] { current = &pageB; };
    Testing::waitFor(vm->StartGroupSend());
    ASSERT_EQ(sent.size(), 3);
    for (const Sent &s : sent)
        EXPECT_EQ(s.app, &pageA);

    sent.clear();
    auto *closing = new QObject;
    current = closing;
    onSleep = [&] { delete closing; };
    Testing::waitFor(vm->StartGroupSend());
    EXPECT_EQ(sent.size(), 1);
    EXPECT_NE(vm->Logs().last(), QStringLiteral("发送完毕!"));
    EXPECT_FALSE(vm->IsSending());
}

TEST_F(BulkSend, NothingSelectedOnlyFinishesAndNoTextIsRefused)
{
    auto vm = make();
    Testing::waitFor(vm->StartGroupSend());
    EXPECT_EQ(vm->Logs(), QStringList{"发送完毕!"});
    vm->HavedContactsSelected = {QStringLiteral("a")};
    Testing::waitFor(vm->StartGroupSend());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(BulkSend, ThePresetsContentIsSentAndOtherUsersPersonalTemplatesAreNotOffered)
{
    QuickReplyModel mine, theirs, shared;
    theirs.name = QStringLiteral("secret");
    theirs.user_id = QUuid::createUuid();
    shared.name = QStringLiteral("greet");
    shared.is_public = true;
    shared.content = QStringLiteral("Hello there");
    mine = shared; // a repeated name keeps the first
    mine.content = QStringLiteral("ignored");
    replies->rows = {theirs, shared, mine};
    auto vm = make();
    Testing::waitFor(vm->Init());
    EXPECT_EQ(vm->Names(), QStringList{"greet"});
    vm->setSelectName(QStringLiteral("greet"));
    vm->HavedContactsSelected = {QStringLiteral("x")};
    Testing::waitFor(vm->StartGroupSend());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].text, QStringLiteral("Hello there"));
}

TEST(BulkSendScript, QuotesEveryArgumentIntoValidScript)
{
    const QString contact = QStringLiteral("O'Brien\\");
    const QString tricky = QStringLiteral("a\"b\\'</script>");
    const QString text = QStringLiteral("line one\nline two\u2028end");
    QJSEngine engine;
    engine.evaluate(QStringLiteral("var got = []; var window = {Corvanti: {addAndSendMsgToChat: "
                                   "function(a, b) { got.push(a, b); }}};"));
    for (const QString &to : {contact, tricky}) {
        const QJSValue r =
            engine.evaluate(View::PageScript::Call(QStringLiteral("window.Corvanti.addAndSendMsgToChat"), {to, text}));
        ASSERT_FALSE(r.isError()) << r.toString().toStdString();
    }
    const QJSValue got = engine.evaluate(QStringLiteral("got"));
    EXPECT_EQ(got.property(0).toString(), contact);
    EXPECT_EQ(got.property(1).toString(), text);
    EXPECT_EQ(got.property(2).toString(), tricky);
}

TEST_F(BulkSend, ImportsTypedAndFileContactsAndKeepsTheListsOnAFailedRead)
{
    auto vm = make();
    vm->setInputContacts(QStringLiteral("a，b,c,"));
    vm->ImportInputContacts();
    EXPECT_EQ(vm->ImportContacts, (QStringList{"a", "b", "c", ""}));
    EXPECT_EQ(vm->ImportContactsSelected, vm->ImportContacts);
    vm->setInputContacts(QStringLiteral("a，b,,c"));
    vm->ImportInputContacts();
    EXPECT_EQ(vm->ImportContacts, (QStringList{"a", "b", "", "c"}));

    Corvanti::Testing::TempDataDir temp;
    const QString bad = temp.file(QStringLiteral("bad.xlsx"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a workbook");
    f.close();
    vm->ImportExcelContacts(bad);
    EXPECT_EQ(vm->ImportContacts, (QStringList{"a", "b", "", "c"}));
    EXPECT_EQ(shown.size(), 1);

    const QString shipped = temp.file(QStringLiteral("whatsapp.xlsx"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/Corvanti/Resources/Excel/whatsapp.xlsx"), shipped));
    vm->ImportExcelContacts(shipped);
    ASSERT_EQ(vm->ImportContacts.size(), 1);
    EXPECT_TRUE(vm->ImportContacts[0].contains(QStringLiteral("国家代码")));
}

TEST_F(BulkSend, ACsvFileGivesItsCellsInReadingOrder)
{
    Corvanti::Testing::TempDataDir temp;
    const QString csv = temp.file(QStringLiteral("contacts.CSV"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBFname,phone\r\n\"O'Brien, Pat\",8613800138000\r\n\"say \"\"hi\"\"\",,\"two\nlines\"\n");
    f.close();
    auto vm = make();
    vm->ImportExcelContacts(csv);
    EXPECT_EQ(vm->ImportContacts,
              (QStringList{"name", "phone", "O'Brien, Pat", "8613800138000", "say \"hi\"", "two\nlines"}));
    EXPECT_TRUE(shown.isEmpty());

    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("a,\"never closed\n");
    f.close();
    vm->ImportExcelContacts(csv); // malformed: the lists stay
    EXPECT_EQ(vm->ImportContacts.size(), 6);
    EXPECT_EQ(shown.size(), 1);
}

TEST(ContactTemplates, SavingReplacesTheFileAndACancelWritesNothing)
{
    Corvanti::Testing::TempDataDir temp;
    const QString path = temp.file(QStringLiteral("t.xlsx"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than nothing");
    old.close();
    ASSERT_TRUE(GroupMessageVM::SaveTemplate(QStringLiteral("telegramZV.xlsx"), path));
    QFile resource(QStringLiteral(":/Corvanti/Resources/Excel/telegramZV.xlsx"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), resource.readAll());
    EXPECT_FALSE(GroupMessageVM::SaveTemplate(QStringLiteral("whatsapp.xlsx"), QString()));
    EXPECT_EQ(QDir(temp.file(QString())).entryList(QDir::Files), QStringList{QStringLiteral("t.xlsx")});
}

} // namespace
