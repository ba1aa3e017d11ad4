// The password sign-in, the remembered logins and the user's shell settings.
#include "tests/shell/signin/SignInTestSupport.h"

#include "common/http/Url.h"
#include "core/backend/BackendClient.h"
#include "core/i18n/T.h"
#include "core/startup/LastChoices.h"
#include "shell/controls/ControlBase.h"

#include <QDir>
#include <QFileInfo>

using namespace Corvanti;
using namespace Corvanti::Testing;
using Core::Models::AccessTokenModel;
using Core::Models::SystemSettingModel;
using Core::Utils::CurrentUserUtil;
using Core::Utils::Globals;
using SignIn::WelcomeItemVM;
using SignIn::WelcomeVM;

namespace {

// Returns the display names in list order, so one comparison checks order, count and duplicates
// together. Each row is cast to WelcomeItemVM with no null check, so the list must hold rows of
// that type.
QStringList rowNames(const WelcomeVM &vm)
{
    QStringList names;
    for (QObject *row : vm.UserNameList())
        names << qobject_cast<WelcomeItemVM *>(row)->UserName();
    return names;
}

} // namespace

// Covers a view model made over an empty store, then one made over two saved logins. The second
// part runs twice over the same two names, and the newer login remembers its password only in the
// first pass.
TEST_F(SignInTest, ConstructionListsSavedLoginsNewestFirstAndPrefillsTheNewest)
{
    {
        auto empty = makeVm();
        EXPECT_TRUE(empty->UserNameList().isEmpty());
        EXPECT_TRUE(empty->UserName().isEmpty());
        EXPECT_TRUE(empty->Password().isEmpty());
        // One expectation covers three flags, so a failure here does not tell which of them was
        // off.
        EXPECT_TRUE(empty->emailLoginPanel() && empty->emailPanel() && empty->FoeGetPasswordEmailPanel());
        EXPECT_TRUE(empty->LightOrDark());
        EXPECT_FALSE(empty->IsCheckedAgree() || empty->ResIsCheckedAgree() || empty->AutoLogin());
        // Waits for the task to finish and takes its result: with no login stored the automatic
        // sign-in yields false. The request count on the next line shows that it got there without
        // the network.
        EXPECT_FALSE(Testing::waitFor(empty->AutoLoginAsync()));
        EXPECT_EQ(backend.server().requestCount(), 0); // gave up before any backend call
    }
    // Built from local date and time, so the row text expected further down does not depend on the
    // time zone of the machine.
    const qint64 at = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5)).toMSecsSinceEpoch();
    struct Case {
        bool newerRemembers;
        QString password;
    };
    // Both passes hand over "newer-pw" for the newer login. With RememberPassword off the second
    // pass expects an empty password field all the same, so the flag decides and not the password
    // that was supplied.
    for (const Case &c : {Case{true, QStringLiteral("newer-pw")}, Case{false, QString()}}) {
        SCOPED_TRACE(c.newerRemembers);
        auto older = savedLogin(QStringLiteral("older@host.cn"), {}, {}, true, QStringLiteral("older-pw"));
        older.LastUpdateTime = at;
        auto newer = savedLogin(QStringLiteral("newer"), {}, {}, true, QStringLiteral("newer-pw"));
        newer.RememberPassword = c.newerRemembers;
        // One second after the older login, 09:30:06 against 09:30:05. The expected order rests on
        // this difference, as the records are stored the other way round.
        newer.LastUpdateTime = at + 1000;
        auto saved = logins();
        // The second pass finds the records of the first still in the store and has to start
        // without them. In the first pass there is nothing to delete yet, so these calls also rely
        // on a missing record being accepted.
        saved.DeleteAccessToken(older);
        saved.DeleteAccessToken(newer);
        saved.AddAccessToken(older); // stored first, listed second
        saved.AddAccessToken(newer);

        auto vm = makeVm();
        EXPECT_EQ(rowNames(*vm), (QStringList{QStringLiteral("newer"), QStringLiteral("older@host.cn")}));
        EXPECT_EQ(qobject_cast<WelcomeItemVM *>(vm->UserNameList().last())->LastUpdateTime(),
                  QStringLiteral("2026-03-01 09:30:05"));
        EXPECT_EQ(vm->UserName(), QStringLiteral("newer"));
        EXPECT_EQ(vm->Password(), c.password);
        EXPECT_EQ(vm->RememberPassword(), c.newerRemembers);
        EXPECT_FALSE(vm->AutoLogin()); // never pre-filled
    }
    EXPECT_TRUE(messages.isEmpty());
}

// Signs in three times through one view model: password not remembered, remembered, then not
// remembered again. The stored record is read back after each, because each sign-in must leave the
// record matching the current choice.
TEST_F(SignInTest, SignInStoresTheLoginAppendsItsRowAndMakesItCurrent)
{
    // The account has a parent so that the two copies of the login can be told apart: the current
    // user carries "parent-account", while the stored record has an empty parent.
    const QString userId = backend.AddAccount(kEmail, kPassword, QStringLiteral("parent-account"));
    auto other = savedLogin(QStringLiteral("someone@host.cn"), {}, {}, false);
    // Another login is there first, so that appending can be told from replacing the list and the
    // new row has a position to be checked.
    logins().AddAccessToken(other);
    auto vm = makeVm();
    vm->setUserName(kEmail);
    vm->setPassword(kPassword);
    vm->setIsCheckedAgree(true);
    vm->setRememberPassword(false);
    vm->setAutoLogin(false);

    // Asserted, since the checks below need a completed sign-in; the joined messages give the
    // reason when it fails.
    ASSERT_TRUE(Testing::waitFor(vm->SignIn())) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(rowNames(*vm), (QStringList{QStringLiteral("someone@host.cn"), kEmail})); // appended at the end
    auto stored = logins().accessTokenModel(kEmail);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Password, QString());
    EXPECT_FALSE(stored->RememberPassword);
    EXPECT_EQ(stored->userId, userId);
    EXPECT_TRUE(stored->parent.isEmpty()); // the profile's parent is not stored here
    EXPECT_FALSE(stored->AccessToken.isEmpty());
    const AccessTokenModel &current = CurrentUserUtil::Instance().CurrentUser;
    EXPECT_EQ(current.UserName, kEmail);
    EXPECT_EQ(current.parent, QStringLiteral("parent-account"));
    EXPECT_EQ(current.AccessToken, stored->AccessToken);
    EXPECT_EQ(current.RefreshToken, stored->RefreshToken);

    // The client information reached the profile; a settings record was made for the new user.
    ASSERT_TRUE(waitUntil([&] { return backend.Profile(userId)->contains("app_version"); }));
    // Copied only after the wait above has seen app_version, because the profile may still be
    // without the client information at the moment SignIn returns.
    const Json::Value profile = *backend.Profile(userId);
    EXPECT_EQ(profile["app_version"], "1.2.6");
    EXPECT_EQ(profile["registration_ip"], "127.0.0.1");
    EXPECT_EQ(QString::fromStdString(profile["operating_system"].get<std::string>()),
              WelcomeVM::OperatingSystemDescription());
    EXPECT_TRUE(Core::Service::SystemSettingService(store).GetSystemSetting(userId).has_value());

    // Again under the same name, now remembering: the whole record is replaced (the parent an
    // automatic sign-in stored goes), no second row.
    auto withParent = *stored;
    withParent.parent = QStringLiteral("parent-account");
    logins().UpdateAccessToken(withParent);
    vm->setRememberPassword(true);
    // Kept for the comparison after the second sign-in. That one accepts an equal time, as two
    // quick sign-ins can fall within the same millisecond.
    const qint64 before = stored->LastUpdateTime;
    ASSERT_TRUE(Testing::waitFor(vm->SignIn()));
    EXPECT_EQ(rowNames(*vm).count(kEmail), 1);
    stored = logins().accessTokenModel(kEmail);
    EXPECT_EQ(stored->Password, kPassword);
    EXPECT_TRUE(stored->RememberPassword);
    EXPECT_TRUE(stored->parent.isEmpty());
    EXPECT_GE(stored->LastUpdateTime, before);
    // The other login and this one. A second sign-in that added a record instead of replacing it
    // would make three.
    EXPECT_EQ(logins().GetAccessTokenModelList().size(), 2);

    // Remembering switched off again drops the password the record kept.
    vm->setRememberPassword(false);
    ASSERT_TRUE(Testing::waitFor(vm->SignIn()));
    stored = logins().accessTokenModel(kEmail);
    EXPECT_EQ(stored->Password, QString());
    EXPECT_FALSE(stored->RememberPassword);
}

// Takes one view model through three failures, each getting further than the one before: no
// agreement, wrong password, and a profile that cannot be read. The messages are cleared in
// between, so each step must produce exactly one.
TEST_F(SignInTest, SignInFailuresShowTheirMessageAndReturnFalse)
{
    backend.AddAccount(kEmail, kPassword);
    auto vm = makeVm();
    vm->setUserName(kEmail);
    vm->setPassword(QStringLiteral("wrong"));

    // Without the agreement nothing is sent.
    EXPECT_FALSE(Testing::waitFor(vm->SignIn()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("请先勾选并同意")});
    EXPECT_EQ(backend.server().requestCount(), 0);

    vm->setIsCheckedAgree(true);
    messages.clear();
    EXPECT_FALSE(Testing::waitFor(vm->SignIn()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("用户名或密码错误！")});
    // A refused password leaves no trace: no saved login and, on the next line, no current user.
    EXPECT_TRUE(logins().GetAccessTokenModelList().isEmpty());
    EXPECT_TRUE(CurrentUserUtil::Instance().CurrentUser.UserName.isEmpty());

    // Any other failure is said as a sentence of the interface, never in the backend's own words;
    // what was written before it stays.
    backend.SetOverride([](const HttpRequest &r) -> std::optional<HttpResponse> {
        // Only the profile read is made to fail. Returning nullopt leaves the other requests to
        // the backend's usual answers, so the password is accepted and the sign-in breaks off
        // later.
        if (r.path == "/rest/v1/User_Profiles" && r.method == "GET")
            return HttpResponse::json(500, R"({"message":"profile store is down"})");
        return std::nullopt;
    });
    vm->setPassword(kPassword);
    messages.clear();
    EXPECT_FALSE(Testing::waitFor(vm->SignIn()));
    EXPECT_EQ(messages, QStringList{QStringLiteral("服务器拒绝了登录，请稍后重试。")});
    // The login is already saved when the profile read fails, yet the current user is still empty.
    // A saved record therefore does not prove that its sign-in was completed.
    EXPECT_TRUE(logins().accessTokenModel(kEmail).has_value());
    EXPECT_TRUE(CurrentUserUtil::Instance().CurrentUser.UserName.isEmpty());
}

// Each way a sign-in fails reads as a sentence in the interface language: no address configured
// (a launcher without the program's settings), no answer, a refusal, wrong details, anything else.
TEST(SignInFailureText, EveryFailureIsASentenceInTheInterfaceLanguage)
{
    Core::Utils::T::LoadAllLanguages();
    // The culture is shared by the whole process, so it is put back at the end. The checks in
    // between are EXPECTs, which do not leave the function; an ASSERT that failed would skip the
    // restoring line.
    const QString before = Core::Utils::Globals::Instance().GlobalCultureName();
    struct Case {
        std::function<void()> fail;
        QString chinese;
        QString english;
    };
    // Two cases carry status 0 but expect different sentences: a login domain that is not
    // configured counts as a missing address, while a refused connection counts as an unreachable
    // server. The status alone is therefore not enough to choose the text.
    const QList<Case> cases = {
        {[] { throw Http::AddressException(Http::AddressFault::Missing, QStringLiteral("the backend address is not configured")); },
         QStringLiteral("服务器地址未配置，无法登录。"), QStringLiteral("The server address is not configured, so you cannot sign in.")},
        {[] { throw SupabaseClient::BackendException(0, QStringLiteral("the sub-account login domain is not configured")); },
         QStringLiteral("服务器地址未配置，无法登录。"), QStringLiteral("The server address is not configured, so you cannot sign in.")},
        {[] { throw SupabaseClient::BackendException(0, QStringLiteral("connection refused")); },
         QStringLiteral("无法连接服务器，请检查网络后重试。"), QStringLiteral("The server cannot be reached. Check the network and try again.")},
        {[] { throw SupabaseClient::BackendException(503, QStringLiteral("upstream unavailable")); },
         QStringLiteral("服务器拒绝了登录，请稍后重试。"), QStringLiteral("The server refused the sign-in. Please try again later.")},
        {[] { throw SupabaseClient::BackendException(400, QStringLiteral("Invalid login credentials")); },
         QStringLiteral("用户名或密码错误！"), QStringLiteral("Wrong user name or password!")},
        {[] { throw std::runtime_error("bad_alloc somewhere"); }, QStringLiteral("登录失败，请稍后重试。"),
         QStringLiteral("Sign-in failed. Please try again later.")},
    };
    for (const char *culture : {"zh-CN", "en-US"}) {
        Core::Utils::Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        for (const Case &c : cases) {
            // The exception is really thrown and caught by reference to its base class, so
            // SignInFailureText receives the object with its actual type. Catching by value would
            // cut it down to std::exception.
            try {
                c.fail();
            } catch (const std::exception &e) {
                EXPECT_EQ(WelcomeVM::SignInFailureText(e), qstrcmp(culture, "zh-CN") == 0 ? c.chinese : c.english)
                    << culture << ": " << describeException(e).toStdString();
            }
        }
    }
    Core::Utils::Globals::Instance().setGlobalCultureName(before);
}

// First signs in with the password remembered and searches the raw bytes of the store for the
// secrets. Then it puts in a record with readable secrets and expects both the login service and a
// new view model to understand it.
TEST_F(SignInTest, SecretsAreProtectedInTheStoreAndCleartextOfAnEarlierVersionStillReads)
{
    backend.AddAccount(kEmail, kPassword);
    {
        auto vm = makeVm();
        vm->setUserName(kEmail);
        vm->setPassword(kPassword);
        vm->setIsCheckedAgree(true);
        vm->setRememberPassword(true);
        ASSERT_TRUE(Testing::waitFor(vm->SignIn()));
    }
    const AccessTokenModel stored = *logins().accessTokenModel(kEmail);
    // The password has to be in the record and come back readable; otherwise its absence from the
    // raw bytes would prove nothing.
    ASSERT_EQ(stored.Password, kPassword);
    const QByteArray bytes = storeBytes();
    ASSERT_TRUE(bytes.contains(kEmail.toUtf8())); // the file is the one written
    for (const QString &secret : {kPassword, stored.AccessToken, stored.RefreshToken})
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString();

    // A record an earlier version wrote with its secrets in clear.
    Json::Value clear = {{"ID", "old@host.cn"},        {"UserName", "old@host.cn"},
                         {"Password", "plain-old-pw"}, {"AccessToken", "plain-at"},
                         {"RefreshToken", "plain-rt"}, {"RememberPassword", true},
                         {"AutoLogin", false},         {"LastUpdateTime", QDateTime::currentMSecsSinceEpoch() + 5000}};
    // Inserted straight into the store and not through AddAccessToken, so the secrets stay as
    // written. Its time lies five seconds ahead, which makes it newer than the login saved above
    // and therefore the one the next view model pre-fills.
    store->Insert(QStringLiteral("AccessTokenModel"), {{QStringLiteral("old@host.cn"), clear}});
    const auto old = logins().accessTokenModel(QStringLiteral("old@host.cn"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->Password, QStringLiteral("plain-old-pw"));
    EXPECT_EQ(old->RefreshToken, QStringLiteral("plain-rt"));
    auto vm = makeVm();
    EXPECT_EQ(vm->UserName(), QStringLiteral("old@host.cn"));
    EXPECT_EQ(vm->Password(), QStringLiteral("plain-old-pw"));
}

TEST_F(SignInTest, RemovingARowDeletesItsSavedLogin)
{
    logins().AddAccessToken(savedLogin(QStringLiteral("a@host.cn"), {}, {}, false));
    logins().AddAccessToken(savedLogin(QStringLiteral("b@host.cn"), {}, {}, false));
    auto vm = makeVm();
    ASSERT_EQ(vm->UserNameList().size(), 2);
    // RemoveUserItem finds its row through the data context of the control it is given, so a bare
    // text block with the row attached is enough. The returned pointer owns the block, and as a
    // temporary it lives until the call using it has ended.
    const auto iconOf = [&](int row) {
        auto *icon = new Controls::TextBlock;
        Controls::SetDataContext(icon, qobject_cast<ObservableObject *>(vm->UserNameList().at(row)));
        return std::unique_ptr<Controls::TextBlock>(icon);
    };

    // The data context is a valid row and only the kind of object is wrong. The list must keep
    // both rows, so the check on the type comes before the removal.
    QObject notText;
    Controls::SetDataContext(&notText, qobject_cast<ObservableObject *>(vm->UserNameList().at(0)));
    vm->RemoveUserItem(&notText);
    EXPECT_EQ(vm->UserNameList().size(), 2);

    // Read before the removal, because the row is gone afterwards. Asking for the name also avoids
    // assuming an order for two logins saved one right after the other.
    const QString first = qobject_cast<WelcomeItemVM *>(vm->UserNameList().at(0))->UserName();
    vm->RemoveUserItem(iconOf(0).get());
    EXPECT_EQ(vm->UserNameList().size(), 1);
    EXPECT_FALSE(logins().accessTokenModel(first).has_value());
    EXPECT_EQ(logins().GetAccessTokenModelList().size(), 1);

    // A row whose login is already gone only leaves the list.
    logins().DeleteAccessToken(logins().GetAccessTokenModelList().first());
    // The login was deleted behind the view model's back, so the row is still listed. Removing it
    // must cope with finding no record.
    vm->RemoveUserItem(iconOf(0).get());
    EXPECT_TRUE(vm->UserNameList().isEmpty());
}

TEST_F(SignInTest, TickingAutoLoginTicksRememberPassword)
{
    auto vm = makeVm();
    struct Case {
        bool autoLogin, rememberBefore, rememberAfter;
    };
    for (const Case &c :
         {Case{false, false, true}, Case{false, true, true}, Case{true, false, false}, Case{true, true, true}}) {
        // RememberPassword is set after AutoLogin, so the call under test starts from
        // rememberBefore whatever the AutoLogin setter may do to it.
        vm->setAutoLogin(c.autoLogin);
        vm->setRememberPassword(c.rememberBefore);
        // Can only switch remembering on. With AutoLogin true, false becomes true; with AutoLogin
        // false, the value stays as it was, be it false or true.
        vm->selectEdRememberPassword();
        EXPECT_EQ(vm->RememberPassword(), c.rememberAfter) << c.autoLogin << c.rememberBefore;
    }
}

TEST_F(SignInTest, TheUsersStoredSettingsAreAppliedAtSignIn)
{
    const QString userId = backend.AddAccount(kEmail, kPassword);
    SystemSettingModel setting;
    // The record is filed under the user's id before the sign-in, so the sign-in finds settings to
    // apply instead of having to make a new record.
    setting.ID = setting.UserId = userId;
    setting.LandscapeMode = true;
    // A new view model is already in the light look, so this value alone does not show whether
    // record or window decided. The next test sets the two against each other.
    setting.DayMode = true;
    setting.IsGroupView = true;
    setting.GlobalCultureName = QStringLiteral("ja-JP");
    Core::Service::SystemSettingService(store).AddSystemSetting(setting);
    auto vm = makeVm();
    vm->setUserName(kEmail);
    vm->setPassword(kPassword);
    vm->setIsCheckedAgree(true);
    ASSERT_TRUE(Testing::waitFor(vm->SignIn()));
    const auto &user = CurrentUserUtil::Instance();
    EXPECT_TRUE(user.LandscapeMode());
    EXPECT_TRUE(user.DayMode());
    EXPECT_TRUE(user.IsGroupView());
    EXPECT_EQ(Globals::Instance().GlobalCultureName(), QStringLiteral("ja-JP"));
}

// Each case sets the look in the record against the look of the window. Without LookChosen the
// window wins, so a stored night under a day window gives day; with LookChosen true the record
// wins, and the same pair gives night.
TEST_F(SignInTest, OnlyALookTheUserChoseComesBackFromTheSettingsRecord)
{
    // Earlier versions stored the night look at a user's first sign-in without anyone choosing it
    // (the look in force was not yet set then); such a record has no LookChosen member.
    struct Case {
        const char *name;
        const char *record; // members besides ID and UserId
        bool windowDay;     // the sign-in window's look
        bool day;           // the look after signing in
    } cases[] = {
        {"earlier version's night", R"("LandscapeMode":false,"DayMode":false,"IsGroupView":false)", true, true},
        {"earlier version's day", R"("LandscapeMode":false,"DayMode":true,"IsGroupView":false)", false, false},
        {"chosen night", R"("DayMode":false,"LookChosen":true)", true, false},
        {"chosen day", R"("DayMode":true,"LookChosen":true)", false, true},
    };
    QDir().mkpath(QFileInfo(Core::LastChoices::Path()).path()); // the program makes its data root at start
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one process and one choices file, so both are cleared; a look kept by
        // one case would otherwise be read back in the next.
        resetUser();
        QFile::remove(Core::LastChoices::Path());
        // A new address per case, look1 to look4, gives each its own user id and so its own
        // settings record.
        const QString email = QStringLiteral("look%1@host.cn").arg(++n);
        const QString userId = backend.AddAccount(email, kPassword);
        // Written as raw JSON because two cases depend on LookChosen being absent. The arg call
        // with two values fills both %1 places and %2 in one go, so text put in is not searched
        // for further markers.
        store->Insert(QStringLiteral("SystemSettingModel"),
                      {{userId, Json::parse(QStringLiteral(R"({"ID":"%1","UserId":"%1",%2})")
                                                .arg(userId, QString::fromLatin1(c.record))
                                                .toUtf8())}});
        auto vm = makeVm();
        vm->setLightOrDark(c.windowDay);
        vm->setUserName(email);
        vm->setPassword(kPassword);
        vm->setIsCheckedAgree(true);
        ASSERT_TRUE(Testing::waitFor(vm->SignIn()));
        EXPECT_EQ(vm->LightOrDark(), c.day);
        EXPECT_EQ(CurrentUserUtil::Instance().DayMode(), c.day);
        // The next start's sign-in window is told only of a chosen look.
        const std::optional<bool> kept = Core::LastChoices::Read().DayMode;
        // If the look did not change, a missing entry and a matching one are both accepted, and
        // only a contradicting one fails. If the record changed it, the entry must exist: false
        // for the chosen night, true for the chosen day.
        if (c.day == c.windowDay)
            EXPECT_FALSE(kept.has_value() && *kept != c.day);
        else
            EXPECT_EQ(kept, std::optional<bool>(c.day));
    }
}
