// The user centre page under Xvfb: header, badge, tabs, translated texts and the history grid.

#include "shell/tools/UserCenter.h"

#include "core/backend/Services.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/store/DocumentStore.h"
#include "shell/tools/Prompts.h"
#include "shell/tools/SubAccountDialogsVM.h"
#include "tests/shell/controls/LayoutCheck.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDataDir.h"

#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace Corvanti;
using namespace Corvanti::Tools;

class UserCenterPage : public Corvanti::Testing::TempDataDirTest {
protected:
    void SetUp() override
    {
        store = std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
        translate = std::make_shared<Core::Service::TranslateService>(store);
        saved = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
        oldCulture = Core::Utils::Globals::Instance().GlobalCultureName();
    }
    void TearDown() override
    {
        Core::Utils::CurrentUserUtil::Instance().CurrentUser = saved;
        Core::Utils::Globals::Instance().setGlobalCultureName(oldCulture);
    }
    std::unique_ptr<UserCenter> page()
    {
        UserCenterServices s;
        s.translate = translate;
        s.userId = [] { return QString(); };
        return std::make_unique<UserCenter>(std::move(s));
    }
    std::shared_ptr<Core::Store::DocumentStore> store;
    std::shared_ptr<Core::Service::TranslateService> translate;
    Core::Models::AccessTokenModel saved;
    QString oldCulture;
};

TEST_F(UserCenterPage, HeaderBadgeTabsAndHistory)
{
    for (bool ok : {true, false}) {
        Core::Models::TranslateHistoryListModel h;
        h.ID = ok ? QStringLiteral("1") : QStringLiteral("2");
        h.AppName = QStringLiteral("WhatsApp");
        h.CreatedAt = ok ? 1000 : 2000;
        h.Succeeded = ok;
        translate->AddTranslateHistory(h);
    }
    Core::Utils::CurrentUserUtil::Instance().CurrentUser.parent.clear();
    auto main = page();
    main->resize(1200, 800);
    main->show();
    EXPECT_EQ(main->Header()->height(), 230);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    EXPECT_EQ(main->Header()->grab().toImage().pixelColor(3, 3), QColor(QStringLiteral("#11998E")));
    EXPECT_EQ(main->Badge()->text(), QStringLiteral("主账号"));
    ASSERT_EQ(main->Tabs()->count(), 3);
    EXPECT_EQ(main->Tabs()->tabText(0), QStringLiteral("本地历史消息"));
    EXPECT_EQ(main->Tabs()->tabText(1), QStringLiteral("子账户"));
    EXPECT_EQ(main->Tabs()->tabText(2), QStringLiteral("快捷回复"));
    QTableWidget *grid = main->HistoryGrid();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, grid->columnCount() - 1)->text(), QStringLiteral("失败"));

    // Both outcome boxes cleared list everything, as both ticked do.
    main->ViewModel()->setQuerySuccess(false);
    main->ViewModel()->setQueryFailure(false);
    main->ViewModel()->QueryTranslateHistory();
    EXPECT_EQ(grid->rowCount(), 2);

    Core::Utils::CurrentUserUtil::Instance().CurrentUser.parent = QStringLiteral("p");
    EXPECT_EQ(page()->Badge()->text(), QStringLiteral("子账号"));
}

TEST_F(UserCenterPage, EnglishTextsAndMessages)
{
    Core::Utils::T::LoadAllLanguages();
    Core::Utils::Globals::Instance().setGlobalCultureName(QStringLiteral("en-US"));
    EXPECT_EQ(UserCenter::L(QStringLiteral("修改密码")), QStringLiteral("Change password"));
    auto main = page();
    QStringList headers;
    for (int c = 0; c < main->HistoryGrid()->columnCount(); ++c)
        headers << main->HistoryGrid()->horizontalHeaderItem(c)->text();
    EXPECT_TRUE(headers.contains(QStringLiteral("Tokens")));
    bool found = false;
    for (auto *b : main->findChildren<QPushButton *>())
        found |= b->text() == QStringLiteral("Change password");
    EXPECT_TRUE(found);
    // Its messages too.
    QStringList shown;
    Prompts::SetMessageHandler([&](const QString &t, const QString &) { shown << t; });
    ResetSubAccountPasswordWindowVM reset(main->ViewModel(), QStringLiteral("id"));
    reset.setNewPassword(QStringLiteral("12345"));
    reset.setConfirmPassword(QStringLiteral("12345"));
    QCoro::Task<bool> t = reset.TrySubmitAsync();
    Q_UNUSED(t);
    Prompts::SetMessageHandler({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("The password needs at least 6 characters!")});
}

TEST(BatchCredentials, TheTableCanBeSavedAndAFailedWriteIsReported)
{
    Corvanti::Testing::TempDataDir temp;
    QList<BatchCreateSubAccountResult> results{
        {QStringLiteral("abc1001"), QStringLiteral("Pw23456789"), true, {}},
        {QStringLiteral("abc1002"), QStringLiteral("Qw23456789"), false, QStringLiteral("创建失败")}};
    BatchCredentialsDialog dialog(results);
    const QString path = temp.file(QStringLiteral("out.txt"));
    ASSERT_TRUE(dialog.SaveTo(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(saved.contains(QStringLiteral("abc1001\tPw23456789\t成功")));
    EXPECT_TRUE(saved.contains(QStringLiteral("abc1002\tQw23456789\t创建失败")));
    QStringList shown;
    Prompts::SetMessageHandler([&](const QString &t, const QString &) { shown << t; });
    EXPECT_FALSE(dialog.SaveTo(temp.file(QStringLiteral("missing/dir/out.txt"))));
    Prompts::SetMessageHandler({});
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(UserCenterPage, EditProfileShowsTheLoginNameAndKeepsNothing)
{
    Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName = QStringLiteral("alice");
    {
        EditProfileWindow window;
        window.show();
        EXPECT_EQ(window.size(), QSize(400, 350));
        EXPECT_EQ(window.NameBox()->text(), QStringLiteral("alice"));
        window.NameBox()->setText(QStringLiteral("bob"));
        window.SaveButton()->click();
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    EditProfileWindow again;
    EXPECT_EQ(again.NameBox()->text(), QStringLiteral("alice"));
    EXPECT_EQ(Core::Utils::CurrentUserUtil::Instance().CurrentUser.UserName, QStringLiteral("alice"));
}

} // namespace

namespace {

class OneSubAccount : public SupabaseClient::Service::IUserProfilesService {
public:
    QCoro::Task<std::optional<SupabaseClient::Models::UserProfilesModel>> Insert(
        SupabaseClient::Models::UserProfilesModel) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<SupabaseClient::Models::UserProfilesModel>> UserProfilesByParentId(QString) override
    {
        SupabaseClient::Models::UserProfilesModel row;
        row.Id = QStringLiteral("id-7");
        row.userName = QStringLiteral("abc");
        co_return QList<SupabaseClient::Models::UserProfilesModel>{row};
    }
    QCoro::Task<std::optional<SupabaseClient::Models::UserProfilesModel>> UserProfilesModelById(QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<int> OnlineUser(QString) override { co_return 0; }
    QCoro::Task<void> UpdateClientInfo(QString, QString, QString, QString) override { co_return; }
    void ChangePassword(QString) override {}
};

} // namespace

TEST_F(UserCenterPage, DeletingASubAccountReportsSuccessOnlyWhenTheServerAgreed)
{
    for (const int status : {500, 200}) {
        SCOPED_TRACE(status);
        Testing::LocalHttpServer server;
        server.route("POST", "/api/User/DeleteSubAccount", Testing::HttpResponse::text(status, "answer"));
        server.start();
        UserCenterServices s;
        s.translate = translate;
        s.profiles = std::make_shared<OneSubAccount>();
        s.routeUrl = [origin = server.origin()] { return origin; };
        s.accessToken = [] { return QStringLiteral("tok"); };
        s.userId = [] { return QStringLiteral("parent"); };
        UserCenter center(std::move(s));
        QStringList said;
        Prompts::SetHandlers([](const QString &, const QString &) { return true; },
                             [&](const QString &t) { said << t; });
        Prompts::SetMessageHandler([&](const QString &t, const QString &) { said << t; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return center.SubAccountGrid()->rowCount() == 1; }, 5000));
        QWidget *cell = center.SubAccountGrid()->cellWidget(0, 3);
        ASSERT_TRUE(cell);
        QPushButton *remove = nullptr;
        for (auto *b : cell->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("删除"))
                remove = b;
        ASSERT_TRUE(remove);
        remove->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 5000));
        Prompts::SetHandlers({}, {});
        Prompts::SetMessageHandler({});
        EXPECT_EQ(server.requestCount(), 1);
        if (status == 200)
            EXPECT_EQ(said, QStringList{QStringLiteral("删除成功")});
        else
            EXPECT_FALSE(said.contains(QStringLiteral("删除成功"))) << said.join('|').toStdString();
    }
}

// The local history as a user reads it after some translations, in every interface language and in
// the Latin and the CJK face, as wide as the user centre opens over a 1280 x 800 window: each
// column's heading whole ("Nombre de la cuenta" was cut at both ends) and each cell on its one line,
// ending in "…" where it is longer (a cell that wrapped showed its first line and lost the rest),
// read from what the table draws; the sub-accounts' and quick replies' tables alike.
TEST_F(UserCenterPage, TheHistoryAndTheOtherTablesReadWholeInEveryLanguage)
{
    const QStringList originals = {
        QStringLiteral("Hello, I found your shop online and have a question."),
        QStringLiteral("こんにちは、この商品はまだ在庫がありますか？"),
        QStringLiteral("¿Cuánto tarda el envío a Madrid? Necesito el pedido antes del viernes por la tarde."),
        QStringLiteral("你好，这件外套还有货，明天就可以发出。")};
    for (int i = 0; i < originals.size(); ++i) {
        Core::Models::TranslateHistoryListModel h;
        h.ID = QString::number(i + 1);
        h.AppType = QStringLiteral("WhatsApp");
        h.AppName = QStringLiteral("WhatsApp Tienda Centro");
        h.ConversationId = QStringLiteral("Maximilian Alexander Rodríguez");
        h.Message = originals[i];
        h.TranslationRoute = QStringLiteral("自动");
        h.TranslatedText = QStringLiteral("[简体中文] ") + originals[i];
        h.CreatedAt = 1767139200000 + i;
        h.Succeeded = i % 2 == 0;
        translate->AddTranslateHistory(h);
    }
    Core::Utils::T::LoadAllLanguages();
    const QFont desktop = QApplication::font();
    QFont cjk = desktop;
    cjk.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QStringList faults;
    for (const char *language : {"zh-CN", "en-US", "es-ES", "ja-JP"})
        for (const QFont &face : {desktop, cjk}) {
            Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(language));
            QApplication::setFont(face);
            auto main = page();
            main->resize(1180, 700);
            main->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
            main->ViewModel()->QueryTranslateHistory();
            ASSERT_EQ(main->HistoryGrid()->rowCount(), originals.size());
            for (int tab = 0; tab < main->Tabs()->count(); ++tab) {
                main->Tabs()->setCurrentIndex(tab);
                QApplication::processEvents();
                for (const QString &fault : Corvanti::Testing::LayoutFaults(main.get()))
                    faults << QStringLiteral("%1 %2 tab %3: ").arg(QString::fromLatin1(language), QFontInfo(face).family()).arg(tab) + fault;
            }
            main->Tabs()->setCurrentIndex(0);
            Corvanti::Testing::saveShot(main.get(), QStringLiteral("local-history-%1-%2")
                                                        .arg(QString::fromLatin1(language), face == cjk ? "cjk" : "latin"));
        }
    QApplication::setFont(desktop);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
}
