// The user centre's operations: the history query, the route server's sub-account requests and
// their checks, the batch and reset dialogs, and saving and listing quick replies.

#include "shell/tools/UserCenterVM.h"
#include "shell/tools/QuickReplyVM.h"
#include "shell/tools/SubAccountDialogsVM.h"

#include "core/backend/Services.h"
#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/tools/Prompts.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using namespace Corvanti;
using namespace Corvanti::Tools;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;
using SupabaseClient::Models::QuickReplyModel;
using SupabaseClient::Models::UserProfilesModel;

const QString kUser = QStringLiteral("7d3c0a51-3c1e-4b8e-8f0e-2a6b9d4c1e20");
const QString kOther = QStringLiteral("11111111-2222-3333-4444-555555555555");

class FakeQuickReplies : public SupabaseClient::Service::IQuickReplyService {
public:
    QList<QuickReplyModel> rows;
    QStringList calls;
    bool answer = true;
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList(QString userId, bool isPublic, QString, QString) override
    {
        calls << QStringLiteral("List(%1,%2)").arg(userId).arg(isPublic);
        const QList<QuickReplyModel> copy = rows; // a member would be moved out
        co_return copy;
    }
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyLable(QString, bool) override { co_return {}; }
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList() override
    {
        const QList<QuickReplyModel> copy = rows; // a member would be moved out
        co_return copy;
    }
    QCoro::Task<std::optional<QuickReplyModel>> Insert(QuickReplyModel m) override
    {
        calls << QStringLiteral("Insert(%1,%2)")
                     .arg(m.type.value_or(QString()), m.user_id.toString(QUuid::WithoutBraces));
        if (!answer)
            co_return std::nullopt;
        co_return m;
    }
    QCoro::Task<bool> UpdateQuickReply(QuickReplyModel m) override
    {
        calls << QStringLiteral("UpdateQuickReply(%1)").arg(m.id);
        co_return answer;
    }
    QCoro::Task<bool> DeleteQuickReply(int id) override
    {
        calls << QStringLiteral("DeleteQuickReply(%1)").arg(id);
        co_return answer;
    }
};

class FakeProfiles : public SupabaseClient::Service::IUserProfilesService {
public:
    QStringList parents;
    QCoro::Task<std::optional<UserProfilesModel>> Insert(UserProfilesModel) override { co_return std::nullopt; }
    QCoro::Task<QList<UserProfilesModel>> UserProfilesByParentId(QString parentId) override
    {
        parents << parentId;
        co_return {};
    }
    QCoro::Task<std::optional<UserProfilesModel>> UserProfilesModelById(QString) override { co_return std::nullopt; }
    QCoro::Task<int> OnlineUser(QString) override { co_return 0; }
    QCoro::Task<void> UpdateClientInfo(QString, QString, QString, QString) override { co_return; }
    void ChangePassword(QString) override {}
    QStringList changed;
    QString refusal; // non-empty: the backend refuses the change with this text
    QCoro::Task<void> ChangePasswordAsync(QString password) override
    {
        changed << password;
        if (!refusal.isEmpty())
            throw SupabaseClient::BackendException(422, refusal);
        co_return;
    }
};

QString started(LocalHttpServer &server)
{
    server.start();
    return server.origin();
}

struct Shown {
    QString text, caption;
};

class UserCenter : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        Corvanti::Testing::TempDataDirTest::SetUp();
        store = std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
        translate = std::make_shared<Core::Service::TranslateService>(store);
        Prompts::SetMessageHandler([this](const QString &t, const QString &c) { shown.append({t, c}); });
    }
    void TearDown() override { Prompts::SetMessageHandler({}); }

    std::unique_ptr<UserCenterVM> make(QString routeUrl = QStringLiteral("http://127.0.0.1:1"))
    {
        UserCenterServices s;
        s.translate = translate;
        s.quickReplies = replies;
        s.profiles = profiles;
        s.routeUrl = [routeUrl] { return routeUrl; };
        s.accessToken = [this] { return token; };
        s.userId = [this] { return userId; };
        s.subAccountDomain = QStringLiteral("team.example");
        auto vm = std::make_unique<UserCenterVM>(std::move(s));
        QCoreApplication::processEvents();
        shown.clear();
        return vm;
    }

    void addHistory(const QString &app, qint64 at, bool ok, const QString &message = QStringLiteral("hi"))
    {
        Core::Models::TranslateHistoryListModel h;
        h.ID = QString::number(++seq);
        h.AppName = app;
        h.Message = message;
        h.CreatedAt = at;
        h.Succeeded = ok;
        translate->AddTranslateHistory(h);
    }

    std::shared_ptr<Core::Store::DocumentStore> store;
    std::shared_ptr<Core::Service::TranslateService> translate;
    std::shared_ptr<FakeQuickReplies> replies = std::make_shared<FakeQuickReplies>();
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>();
    QString token = QStringLiteral("tok-123");
    QString userId = kUser;
    QList<Shown> shown;
    int seq = 0;
};

QStringList ids(const UserCenterVM &vm)
{
    QStringList out;
    for (const auto &r : vm.TranslateHistoryItems())
        out << r.AppName + QLatin1Char('/') + r.Succeeded;
    return out;
}

TEST_F(UserCenter, HistoryFiltersByNameAndOutcomeNewestFirst)
{
    const qint64 t0 = QDateTime(QDate(2024, 5, 1), QTime(9, 0)).toMSecsSinceEpoch();
    addHistory(QStringLiteral("WhatsApp 1"), t0, true);
    addHistory(QStringLiteral("Telegram"), t0 + 60000, false);
    addHistory(QString(), t0 + 120000, true);
    addHistory(QStringLiteral("whatsapp 2"), t0 + 60000, true); // same time as Telegram: stays after it

    auto vm = make();
    EXPECT_EQ(ids(*vm), (QStringList{"/成功", "Telegram/失败", "whatsapp 2/成功", "WhatsApp 1/成功"}));
    EXPECT_EQ(vm->TranslateHistoryItems()[3].createdAt, QStringLiteral("2024-05-01 09:00:00"));

    struct Case {
        QString name;
        bool ok, failed;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("   "), false, false, {"/成功", "Telegram/失败", "whatsapp 2/成功", "WhatsApp 1/成功"}},
        {{}, true, false, {"/成功", "whatsapp 2/成功", "WhatsApp 1/成功"}},
        {{}, false, true, {"Telegram/失败"}},
        {QStringLiteral("App"), true, true, {"WhatsApp 1/成功"}}, // case-sensitive, anywhere
    };
    for (const Case &c : cases) {
        vm->setQueryAppName(c.name);
        vm->setQuerySuccess(c.ok);
        vm->setQueryFailure(c.failed);
        vm->QueryTranslateHistory();
        EXPECT_EQ(ids(*vm), c.expected) << c.name.toStdString() << c.ok << c.failed;
    }
}

TEST_F(UserCenter, CreateSendsTheOrderedBodyWithTheBearerToken)
{
    LocalHttpServer server;
    server.route("POST", "/api/User/CreateSubAccount", HttpResponse::json(200, "{}"));
    auto vm = make(started(server));
    profiles->parents.clear();
    EXPECT_TRUE(Testing::waitFor(vm->CreateSubAccountAsync(QStringLiteral("  abc  "), QStringLiteral("secret1"))));
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/User/CreateSubAccount");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"SubAccountName":"abc@team.example","Password":"secret1"})");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("子账户创建成功。登录账号为：abc（与「名称」组合保证唯一）"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    QCoreApplication::processEvents();
    EXPECT_EQ(profiles->parents, QStringList{kUser}); // the list is reloaded
}

TEST_F(UserCenter, CreateRefusesBadInputAndSendsNothing)
{
    LocalHttpServer server;
    server.route("POST", "/api/User/CreateSubAccount", HttpResponse::json(200, "{}"));
    auto vm = make(started(server));
    const QString pattern = QStringLiteral("子账户名称仅支持字母、数字和下划线，长度 1～64。");
    struct Case {
        QString name, password, error;
    } cases[] = {
        {QStringLiteral("   "), QStringLiteral("secret1"), QStringLiteral("请输入子账户名称。")},
        {QStringLiteral("bad-name"), QStringLiteral("secret1"), pattern},
        {QStringLiteral("a b"), QStringLiteral("secret1"), pattern},
        {QStringLiteral("é1"), QStringLiteral("secret1"), pattern},
        {QString(65, QLatin1Char('a')), QStringLiteral("secret1"), pattern},
        {QStringLiteral("abc"), QStringLiteral("12345"), QStringLiteral("密码应至少包含 6 个字符。")},
    };
    for (const Case &c : cases) {
        shown.clear();
        const CreateResult r = Testing::waitFor(vm->TryCreateSubAccountAsync(c.name, c.password, false, true));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, c.error) << c.name.toStdString();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    }
    EXPECT_EQ(server.requestCount(), 0);

    shown.clear();
    const CreateResult quiet = Testing::waitFor(vm->TryCreateSubAccountAsync(QStringLiteral("a b"), {}, false, false));
    EXPECT_EQ(quiet.Error, pattern);
    EXPECT_TRUE(shown.isEmpty());

    // 64 characters and a password of exactly 6 pass.
    EXPECT_TRUE(Testing::waitFor(
                    vm->TryCreateSubAccountAsync(QString(64, QLatin1Char('_')), QStringLiteral("123456"), false, false))
                    .Ok);
    userId.clear();
    EXPECT_EQ(
        Testing::waitFor(vm->TryCreateSubAccountAsync(QStringLiteral("abc"), QStringLiteral("123456"), false, false))
            .Error,
        QStringLiteral("未获取到当前登录用户，请重新登录。"));
}

TEST_F(UserCenter, DuplicateNameIsReportedInPlainWordsUnderItsCaption)
{
    LocalHttpServer server;
    server.route("POST", "/api/User/CreateSubAccount", HttpResponse::json(400, R"({"msg":"USER ALREADY REGISTERED"})"));
    auto vm = make(started(server));
    const CreateResult r =
        Testing::waitFor(vm->TryCreateSubAccountAsync(QStringLiteral("abc"), QStringLiteral("secret1"), true, true));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, QStringLiteral("该名称已被占用，请更换名称。"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, QStringLiteral("创建失败"));
}

TEST_F(UserCenter, ResetAndDeleteCarryTheirQueryEncoded)
{
    LocalHttpServer server;
    server.route("POST", "/api/User/ResetSubAccountPassword", HttpResponse::text(200, "done"));
    server.route("POST", "/api/User/DeleteSubAccount", HttpResponse::text(500, "no"));
    auto vm = make(started(server));
    EXPECT_EQ(Testing::waitFor(vm->ResetSubAccountPassword(QStringLiteral("id-7"), QStringLiteral("a+b&c#d%"))),
              std::optional<QString>(QStringLiteral("done")));
    EXPECT_EQ(Testing::waitFor(vm->DeleteSubAccount(QStringLiteral("id-7"))), std::nullopt);
    ASSERT_EQ(server.requestCount(), 2);
    const auto reset = server.requests()[0];
    EXPECT_EQ(reset.query, "SubAccountId=id-7&Password=a%2Bb%26c%23d%25");
    EXPECT_EQ(reset.queryItem(QStringLiteral("Password")), QStringLiteral("a+b&c#d%"));
    EXPECT_EQ(reset.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(server.requests()[1].target, "/api/User/DeleteSubAccount?SubAccountId=id-7");
}

TEST_F(UserCenter, TheRouteServerIsTrustedByItsPinnedThumbprintOnly)
{
    LocalHttpServer server;
    server.route("POST", "/api/User/ResetSubAccountPassword", HttpResponse::text(200, "done"));
    server.start(Testing::TestCertificate::shared());
    auto vm = make(server.origin());
    {
        Core::Net::ServerSettings pin;
        pin.PinnedCertificateThumbprint = Testing::spacedLowerThumbprint(Testing::TestCertificate::shared().sha1());
        Testing::ScopedServerSettings scoped(pin);
        EXPECT_EQ(Testing::waitFor(vm->ResetSubAccountPassword(QStringLiteral("id-1"), QStringLiteral("secret1"))),
                  std::optional<QString>(QStringLiteral("done")));
    }
    ASSERT_EQ(server.requestCount(), 1);
    {
        Core::Net::ServerSettings other;
        other.PinnedCertificateThumbprint = QStringLiteral("00112233445566778899AABBCCDDEEFF00112233");
        Testing::ScopedServerSettings scoped(other);
        EXPECT_EQ(Testing::waitFor(vm->ResetSubAccountPassword(QStringLiteral("id-1"), QStringLiteral("secret1"))),
                  std::nullopt); // self-signed and not pinned: refused
    }
    EXPECT_EQ(server.requestCount(), 1) << "a refused certificate sends nothing";
}

TEST_F(UserCenter, ResetDialogChecksThenReportsTheServersAnswer)
{
    LocalHttpServer server;
    server.route("POST", "/api/User/ResetSubAccountPassword", HttpResponse::text(503, "down"));
    auto vm = make(started(server));
    EXPECT_THROW(ResetSubAccountPasswordWindowVM(nullptr, QStringLiteral("x")), ArgumentException);
    EXPECT_THROW(ResetSubAccountPasswordWindowVM(vm.get(), QString()), ArgumentException);
    ResetSubAccountPasswordWindowVM dialog(vm.get(), QStringLiteral("id-1"));
    struct Case {
        QString password, confirmation, message;
    } cases[] = {
        {QStringLiteral("12345"), QStringLiteral("12345"), QStringLiteral("密码应至少包含6个字符！")},
        {QStringLiteral("      "), QStringLiteral("      "), QStringLiteral("请输入新密码！")},
        {QStringLiteral("abcdef"), QStringLiteral("ABCDEF"), QStringLiteral("两次输入的密码不一致！")},
        {QStringLiteral(" abcdef"), QStringLiteral(" abcdef"), QStringLiteral("密码修改失败，请稍后再试。")},
    };
    for (const Case &c : cases) {
        shown.clear();
        dialog.setNewPassword(c.password);
        dialog.setConfirmPassword(c.confirmation);
        EXPECT_FALSE(Testing::waitFor(dialog.TrySubmitAsync()));
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text, c.message);
    }
    ASSERT_EQ(server.requestCount(), 1); // only the valid one was sent, untrimmed
    EXPECT_EQ(server.requests()[0].queryItem(QStringLiteral("Password")), QStringLiteral(" abcdef"));
}

TEST(BatchPassword, LengthAndAlphabet)
{
    const QString alphabet = QString::fromLatin1(BatchCreateSubAccountWindowVM::Alphabet);
    EXPECT_EQ(alphabet.size(), 57);
    EXPECT_EQ(BatchCreateSubAccountWindowVM::GeneratePassword(3).size(), 6);
    QSet<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        const QString p = BatchCreateSubAccountWindowVM::GeneratePassword(10);
        ASSERT_EQ(p.size(), 10);
        for (QChar c : p) {
            ASSERT_TRUE(alphabet.contains(c)) << p.toStdString();
            seen.insert(c);
        }
    }
    EXPECT_GT(seen.size(), 50); // drawn from the whole alphabet, not a few characters
}

TEST_F(UserCenter, BatchNamesCountsAndSummary)
{
    LocalHttpServer server;
    int n = 0;
    server.setHandler([&n](const Corvanti::Testing::HttpRequest &) {
        return ++n == 2 ? HttpResponse::json(500, "{}") : HttpResponse::json(200, "{}");
    });
    auto vm = make(started(server));
    BatchCreateSubAccountWindowVM batch(vm.get());
    EXPECT_EQ(batch.Count(), 10);
    EXPECT_EQ(batch.Prefix(), QStringLiteral("sub"));

    batch.setPrefix(QStringLiteral("a-b"));
    auto refused = Testing::waitFor(batch.TryCreateAsync());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].Error, QStringLiteral("用户名前缀仅支持字母、数字和下划线，长度 1～40。"));
    EXPECT_TRUE(BatchCreateSubAccountWindowVM::Summary(refused).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    batch.setPrefix(QStringLiteral(" team1 "));
    batch.setCount(3);
    auto results = Testing::waitFor(batch.TryCreateAsync());
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].UserName, QStringLiteral("team11001"));
    EXPECT_EQ(results[2].UserName, QStringLiteral("team11003"));
    EXPECT_FALSE(results[1].Ok);
    EXPECT_FALSE(results[1].Error.isEmpty());
    EXPECT_EQ(BatchCreateSubAccountWindowVM::Summary(results), QStringLiteral("创建完成：成功 2，失败 1。"));
    EXPECT_TRUE(shown.isEmpty()); // single attempts are silent
    // The generated password is the one the server got, and the operator gets it back.
    EXPECT_TRUE(QString::fromUtf8(server.requests()[0].body).contains(results[0].Password));
    EXPECT_TRUE(BatchCreateSubAccountWindowVM::CredentialsText(results).contains(QStringLiteral("team11001\t") +
                                                                                 results[0].Password));

    server.clearRequests();
    batch.setPrefix(QStringLiteral("abc"));
    batch.setCount(0);
    EXPECT_EQ(Testing::waitFor(batch.TryCreateAsync()).size(), 1);
    batch.setCount(80);
    auto many = Testing::waitFor(batch.TryCreateAsync());
    ASSERT_EQ(many.size(), 50);
    EXPECT_EQ(many.back().UserName, QStringLiteral("abc1050"));
}

TEST_F(UserCenter, QuickReplySaveChecksNormalisesAndPicksInsertOrUpdate)
{
    auto vm = make();
    QuickReplyModel blank;
    blank.name = QStringLiteral("   ");
    blank.label = QStringLiteral("l");
    blank.content = QStringLiteral("c");
    EXPECT_FALSE(Testing::waitFor(vm->SaveQuickReplyAsync(&blank)));
    EXPECT_EQ(blank.name, std::optional<QString>(QString()));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("请输入快捷回复标题。"));
    EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));

    QuickReplyModel row;
    row.name = QStringLiteral(" Hi ");
    row.label = QStringLiteral("greet");
    row.content = QStringLiteral("Hello");
    row.type = QString();
    shown.clear();
    EXPECT_TRUE(Testing::waitFor(vm->SaveQuickReplyAsync(&row)));
    EXPECT_EQ(row.type, std::optional<QString>(QStringLiteral("text")));
    EXPECT_EQ(row.name, std::optional<QString>(QStringLiteral("Hi")));
    EXPECT_EQ(shown.back().text, QStringLiteral("快捷回复保存成功。"));
    row.id = 5;
    EXPECT_TRUE(Testing::waitFor(vm->SaveQuickReplyAsync(&row)));
    replies->answer = false;
    shown.clear();
    EXPECT_FALSE(Testing::waitFor(vm->SaveQuickReplyAsync(&row)));
    EXPECT_EQ(shown.back().text, QStringLiteral("快捷回复保存失败，请稍后再试。"));
    EXPECT_TRUE(replies->calls.contains(QStringLiteral("Insert(text,%1)").arg(kUser)));
    EXPECT_TRUE(replies->calls.contains(QStringLiteral("UpdateQuickReply(5)")));

    userId = QStringLiteral("x");
    shown.clear();
    EXPECT_FALSE(Testing::waitFor(vm->SaveQuickReplyAsync(&row)));
    EXPECT_EQ(shown.back().text, QStringLiteral("当前登录用户信息异常，请重新登录。"));
}

TEST_F(UserCenter, QuickReplyListKeepsOwnRowsNewestFirst)
{
    auto at = [](int h) { return QDateTime(QDate(2024, 1, 1), QTime(h, 0)); };
    auto row = [&](int id, const QString &owner, int hour) {
        QuickReplyModel m;
        m.id = id;
        m.user_id = QUuid::fromString(owner);
        m.created_at = at(hour);
        m.is_public = true;
        return m;
    };
    replies->rows = {row(1, kUser, 8), row(2, kOther, 12), row(3, kUser.toUpper(), 10), row(4, kUser, 8)};
    auto vm = make();
    Testing::waitFor(vm->QueryQuickReplyList());
    QList<int> got;
    for (const auto &r : vm->QuickReplyItems())
        got << r.id;
    EXPECT_EQ(got, (QList<int>{3, 1, 4}));
}

TEST_F(UserCenter, EditorStartsAsPublicTextAndSavesThroughTheUserCentre)
{
    auto vm = make();
    EXPECT_THROW(QuickReplyEditWindowVM(nullptr, std::nullopt), ArgumentException);
    QuickReplyEditWindowVM fresh(vm.get(), std::nullopt);
    EXPECT_EQ(fresh.ReplyType(), QStringLiteral("text"));
    EXPECT_TRUE(fresh.IsPublic());
    EXPECT_EQ(fresh.Id(), 0);
    fresh.setLabel(QStringLiteral("l"));
    fresh.setContent(QStringLiteral("c"));
    EXPECT_FALSE(Testing::waitFor(fresh.TrySubmitAsync()));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text, QStringLiteral("请输入快捷回复标题。"));

    QuickReplyModel row;
    row.id = 9;
    row.name = QStringLiteral("t");
    row.label = QStringLiteral("l");
    row.content = QStringLiteral("c");
    row.type = QStringLiteral("  ");
    QuickReplyEditWindowVM existing(vm.get(), row);
    EXPECT_EQ(existing.ReplyType(), QStringLiteral("text"));
    EXPECT_FALSE(existing.IsPublic());
    EXPECT_TRUE(Testing::waitFor(existing.TrySubmitAsync()));
    EXPECT_TRUE(replies->calls.contains(QStringLiteral("UpdateQuickReply(9)")));
}

TEST_F(UserCenter, ChangePasswordChecksThenAwaitsTheBackendsAnswer)
{
    EXPECT_THROW(ChangePasswordWindowVM(nullptr), ArgumentNullException);
    auto chats = std::make_shared<Core::Service::ChatListService>(store);
    ViewModel::MainWindowVM main(chats, nullptr, profiles, store);
    ChangePasswordWindowVM dialog(&main);
    struct Case {
        QString password, confirmation, refusal;
        bool ok;
        QString message;
    } cases[] = {
        {QStringLiteral("12345"), QStringLiteral("12345"), {}, false, QStringLiteral("密码应至少包含6个字符！")},
        {QStringLiteral("      "), QStringLiteral("      "), {}, false, QStringLiteral("请输入新密码！")},
        {QStringLiteral("abcdef"), QStringLiteral("ABCDEF"), {}, false, QStringLiteral("两次输入的密码不一致！")},
        {QStringLiteral("abcdef"), QStringLiteral("abcdef"), QStringLiteral("Password is too weak"), false,
         QStringLiteral("密码修改失败，请稍后再试。\nHTTP 422: Password is too weak")},
        {QStringLiteral(" abcdef"), QStringLiteral(" abcdef"), {}, true, QStringLiteral("密码修改成功。")},
    };
    for (const Case &c : cases) {
        shown.clear();
        profiles->refusal = c.refusal;
        dialog.setNewPassword(c.password);
        dialog.setConfirmPassword(c.confirmation);
        EXPECT_EQ(Testing::waitFor(dialog.TrySubmit()), c.ok) << c.message.toStdString();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].caption, QStringLiteral("提示"));
    }
    EXPECT_EQ(profiles->changed, (QStringList{QStringLiteral("abcdef"), QStringLiteral(" abcdef")}));

    // Without the profile service the change cannot happen, and says so.
    ViewModel::MainWindowVM bare(chats, store);
    ChangePasswordWindowVM alone(&bare);
    alone.setNewPassword(QStringLiteral("abcdef"));
    alone.setConfirmPassword(QStringLiteral("abcdef"));
    shown.clear();
    EXPECT_FALSE(Testing::waitFor(alone.TrySubmit()));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("密码修改失败"))) << shown[0].text.toStdString();
}

} // namespace
