// Every call family of the workstation's backend services against the backend stand-in.
#include "tests/standin/test/StandInSupport.h"

using namespace Corvanti;
using namespace Corvanti::Testing;
using SupabaseClient::BackendException;
using SupabaseClient::Models::ChatHistoryModel;
using SupabaseClient::Models::CustomerModel;
using SupabaseClient::Models::QuickReplyModel;
using SupabaseClient::Models::RemakeItem;
using SupabaseClient::Models::UserProfilesModel;

TEST_F(StandInTest, SignInByAddressAndBySubAccountLoginNameAndAWrongPasswordIsRefused)
{
    const auto session = Testing::waitFor(ws->auth.SignIn(QString::fromLatin1(Email), QString::fromLatin1(Password)));
    EXPECT_EQ(session.user.Id, userId);
    EXPECT_EQ(userId, BackendStandIn::IdForEmail(QString::fromLatin1(Email)));
    EXPECT_FALSE(session.AccessToken.isEmpty());
    EXPECT_EQ(ws->client->CurrentUser()->Id, userId);

    const QString subId = backend->AddAccount(QStringLiteral("agent7@") + BackendStandIn::SubAccountDomain,
                                              QStringLiteral("sub-pass"), userId);
    Workstation sub(backend->url());
    EXPECT_EQ(Testing::waitFor(sub.auth.SignIn(QStringLiteral("agent7"), QStringLiteral("sub-pass"))).user.Id, subId);

    Workstation wrong(backend->url());
    try {
        Testing::waitFor(wrong.auth.SignIn(QString::fromLatin1(Email), QStringLiteral("nope")));
        ADD_FAILURE() << "signed in with a wrong password";
    } catch (const BackendException &e) {
        EXPECT_EQ(e.Status(), 400);
        EXPECT_TRUE(e.ErrorText().contains(QStringLiteral("Invalid login credentials"))) << e.ErrorText().toStdString();
    }
}

TEST_F(StandInTest, TokensAreRenewedOnceEachAndAnExpiredAccessTokenIsRefused)
{
    const auto earlier = backend->IssueSession(QString::fromLatin1(Email));
    const auto renewed = Testing::waitFor(
        ws->auth.RefreshSession(backend->ExpiredAccessToken(QString::fromLatin1(Email)), earlier.RefreshToken));
    EXPECT_EQ(renewed.user.Id, userId);
    EXPECT_NE(renewed.RefreshToken, earlier.RefreshToken);
    EXPECT_EQ(Testing::waitFor(ws->auth.GetUser(renewed.AccessToken)).Id, userId);
    // The used refresh token is gone.
    Workstation other(backend->url());
    EXPECT_THROW(Testing::waitFor(other.auth.RefreshSession(QString(), earlier.RefreshToken)), BackendException);
    EXPECT_THROW(Testing::waitFor(ws->auth.GetUser(backend->ExpiredAccessToken(QString::fromLatin1(Email)))),
                 BackendException);
}

TEST_F(StandInTest, SignUpFinishesWithTheMailedCode)
{
    const QString email = QStringLiteral("new.user@host.cn");
    EXPECT_TRUE(Testing::waitFor(ws->auth.EmailSignUp(email, QStringLiteral("new-pass-1"))));
    EXPECT_THROW(Testing::waitFor(ws->auth.SignIn(email, QStringLiteral("new-pass-1"))), BackendException);
    EXPECT_TRUE(Testing::waitFor(ws->auth.SignInWithOtp(email)));
    const QList<Mail> mails = sent();
    ASSERT_FALSE(mails.isEmpty());
    EXPECT_EQ(mails.last().to, email);
    EXPECT_EQ(mails.last().code.size(), 6);
    EXPECT_THROW(Testing::waitFor(ws->auth.EmailVerifyOTP(email, QStringLiteral("000000x"))), BackendException);
    const auto session = Testing::waitFor(ws->auth.EmailVerifyOTP(email, mails.last().code));
    EXPECT_EQ(session.user.Id, BackendStandIn::IdForEmail(email));
    // The code is used up; the password now signs in.
    EXPECT_THROW(Testing::waitFor(ws->auth.EmailVerifyOTP(email, mails.last().code)), BackendException);
    Workstation again(backend->url());
    EXPECT_EQ(Testing::waitFor(again.auth.SignIn(email, QStringLiteral("new-pass-1"))).user.Id, session.user.Id);
    EXPECT_THROW(Testing::waitFor(ws->auth.EmailSignUp(email, QStringLiteral("other-pass"))), BackendException);
}

TEST_F(StandInTest, ResetMailsACodeThatSignsInAndThePasswordCanThenBeChanged)
{
    EXPECT_TRUE(Testing::waitFor(ws->auth.ResetPasswordForEmail(QString::fromLatin1(Email))));
    EXPECT_TRUE(Testing::waitFor(ws->auth.ResetPasswordForEmail(QStringLiteral("nobody@host.cn"))));
    const QList<Mail> mails = sent();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.first().to, QString::fromLatin1(Email));
    EXPECT_EQ(Testing::waitFor(ws->auth.EmailVerifyOTP(QString::fromLatin1(Email), mails.first().code)).user.Id,
              userId);
    Testing::waitFor(ws->profiles.ChangePasswordAsync(QStringLiteral("changed-1")));
    Workstation again(backend->url());
    EXPECT_EQ(Testing::waitFor(again.auth.SignIn(QString::fromLatin1(Email), QStringLiteral("changed-1"))).user.Id,
              userId);
    EXPECT_THROW(Testing::waitFor(again.auth.SignIn(QString::fromLatin1(Email), QString::fromLatin1(Password))),
                 BackendException);
}

TEST_F(StandInTest, QuickRepliesAreSavedListedByOwnerLabelAndNameChangedAndDeleted)
{
    signIn();
    QuickReplyModel reply;
    reply.name = QStringLiteral("问候");
    reply.label = QStringLiteral("常用");
    reply.type = QStringLiteral("text");
    reply.content = QStringLiteral("您好，有什么可以帮您？");
    const auto saved = Testing::waitFor(ws->replies.Insert(reply));
    ASSERT_TRUE(saved);
    EXPECT_GT(saved->id, 0);
    EXPECT_EQ(saved->user_id, QUuid::fromString(userId));
    EXPECT_TRUE(saved->created_at.isValid());
    QuickReplyModel other = reply;
    other.name = QStringLiteral("告别");
    other.label = QStringLiteral("结束");
    other.is_public = true;
    ASSERT_TRUE(Testing::waitFor(ws->replies.Insert(other)));

    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList(userId, false, QString(), QString())).size(), 1);
    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList(userId, true, QString(), QString())).size(), 1);
    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList(userId, false, QStringLiteral("常用"), QString())).size(),
              1);
    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList(userId, false, QStringLiteral("结束"), QString())).size(),
              0);
    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList(userId, false, QString(), QStringLiteral("问"))).size(),
              1);
    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList(userId, false, QString(), QStringLiteral("%"))).size(), 0);
    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList()).size(), 2);

    QuickReplyModel changed = *saved;
    changed.content = QStringLiteral("改过的内容");
    EXPECT_TRUE(Testing::waitFor(ws->replies.UpdateQuickReply(changed)));
    const auto listed = Testing::waitFor(ws->replies.GetQuickReplyLable(userId, false));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().content, QStringLiteral("改过的内容"));
    EXPECT_TRUE(Testing::waitFor(ws->replies.DeleteQuickReply(saved->id)));
    EXPECT_TRUE(Testing::waitFor(ws->replies.GetQuickReplyList(userId, false, QString(), QString())).isEmpty());
}

TEST_F(StandInTest, CustomersArePagedCountedSearchedUpdatedAndDeleted)
{
    signIn();
    for (int i = 1; i <= 5; ++i) {
        CustomerModel c;
        c.Name = QStringLiteral("客户%1").arg(i);
        c.country = i % 2 ? QStringLiteral("España") : QStringLiteral("日本");
        c.application = i < 4 ? QStringLiteral("WhatsApp") : QStringLiteral("Telegram");
        const auto stored = Testing::waitFor(ws->customers.Insert(c));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->UserId, userId);
        EXPECT_EQ(stored->Id, i);
    }
    const auto page = Testing::waitFor(ws->customers.GetCustomerList({}, 0, userId, 0, 1));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 2);
    EXPECT_EQ(page->at(0).Id, 5); // newest first
    EXPECT_EQ(page->at(1).Id, 4);
    EXPECT_EQ(Testing::waitFor(ws->customers.GetCustomerCount({}, 0, userId)), 5);
    CustomerModel filter;
    filter.country = QStringLiteral("Esp");
    EXPECT_EQ(Testing::waitFor(ws->customers.GetCustomerCount(filter, 0, userId)), 3);
    EXPECT_EQ(Testing::waitFor(ws->customers.serachCusTomerList(filter, 0, userId))->size(), 3);
    EXPECT_EQ(Testing::waitFor(ws->customers.GetCustomerCount({}, 2, userId)), 0); // none shared
    const auto byName =
        Testing::waitFor(ws->customers.GetCustomerModelByName(QStringLiteral("客户2"), QStringLiteral("WhatsApp")));
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->Id, 2);
    EXPECT_FALSE(
        Testing::waitFor(ws->customers.GetCustomerModelByName(QStringLiteral("客户2"), QStringLiteral("Telegram"))));

    CustomerModel shared = *byName;
    shared.isShare = 1;
    EXPECT_TRUE(Testing::waitFor(ws->customers.UpdateCus(shared)));
    EXPECT_EQ(Testing::waitFor(ws->customers.GetCustomerCount({}, 2, userId)), 1);

    const auto perApp = Testing::waitFor(ws->customers.selectgroup(QStringLiteral("day"), userId));
    ASSERT_EQ(perApp.size(), 2);
    EXPECT_EQ(perApp[0].application, QStringLiteral("WhatsApp"));
    EXPECT_EQ(perApp[0].customer_count, 3);
    EXPECT_EQ(perApp[1].customer_count, 2);
    const auto perDay = Testing::waitFor(ws->customers.selectUser(QStringLiteral("day"), userId));
    ASSERT_EQ(perDay.size(), 1);
    EXPECT_EQ(perDay[0].customer_count, 5);

    EXPECT_TRUE(Testing::waitFor(ws->customers.DeleteCus(1)));
    EXPECT_EQ(Testing::waitFor(ws->customers.GetCustomerCount({}, 0, userId)), 4);
}

TEST_F(StandInTest, RemarksAreWrittenWithTheCustomerAndKeptWhenAnUpdateLeavesThemOut)
{
    signIn();
    CustomerModel c;
    c.Name = QStringLiteral("Ana");
    const auto stored = Testing::waitFor(ws->customers.Insert(c));
    ASSERT_TRUE(stored);
    CustomerModel withRemarks = *stored;
    RemakeItem first;
    first.Remake = QStringLiteral("想要报价");
    first.createdAt = QDateTime::currentDateTimeUtc();
    withRemarks.remakeDatas = QList<RemakeItem>{first};
    withRemarks.remake = QStringLiteral("VIP");
    EXPECT_TRUE(Testing::waitFor(ws->customers.UpdateCus(withRemarks)));

    CustomerModel withoutRemarks = withRemarks;
    withoutRemarks.remakeDatas.reset();
    withoutRemarks.company = QStringLiteral("Ana S.L.");
    EXPECT_TRUE(Testing::waitFor(ws->customers.UpdateCus(withoutRemarks)));
    const auto read = Testing::waitFor(ws->customers.GetCustomerModelByName(QStringLiteral("Ana")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->company, QStringLiteral("Ana S.L."));
    EXPECT_EQ(read->remake, QStringLiteral("VIP"));
    ASSERT_TRUE(read->remakeDatas);
    ASSERT_EQ(read->remakeDatas->size(), 1);
    EXPECT_EQ(read->remakeDatas->first().Remake, QStringLiteral("想要报价"));
}

TEST_F(StandInTest, AnnouncementsAreThePublishedOnesNewestFirst)
{
    backend->InsertRow(QStringLiteral("promotion_notice"), {{"title_zh", "旧"},
                                                            {"content_zh", "旧公告"},
                                                            {"is_published", true},
                                                            {"created_at", "2026-01-01T00:00:00.000Z"}});
    backend->InsertRow(QStringLiteral("promotion_notice"), {{"title_zh", "草稿"}, {"is_published", false}});
    backend->InsertRow(QStringLiteral("promotion_notice"), {{"title_zh", "新"},
                                                            {"content_zh", "新公告"},
                                                            {"is_published", true},
                                                            {"created_at", "2026-06-01T00:00:00.000Z"}});
    const auto notices = Testing::waitFor(ws->notices.PromotionNoticeList());
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].content_zh, QStringLiteral("新公告"));
    EXPECT_EQ(notices[1].content_zh, QStringLiteral("旧公告"));
    EXPECT_FALSE(notices[0].Id.value_or(QString()).isEmpty());
}

TEST_F(StandInTest, ProfilesSubAccountsAndClientInfo)
{
    signIn();
    UserProfilesModel mine;
    mine.Id = userId;
    mine.email = QString::fromLatin1(Email);
    mine.userName = QStringLiteral("owner");
    ASSERT_TRUE(Testing::waitFor(ws->profiles.Insert(mine)));
    Testing::waitFor(ws->profiles.UpdateClientInfo(userId, QStringLiteral("1.2.6"), QStringLiteral("Linux"),
                                                   QStringLiteral("127.0.0.1")));
    const auto read = Testing::waitFor(ws->profiles.UserProfilesModelById(userId));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->userName, QStringLiteral("owner"));
    EXPECT_EQ(read->app_version, QStringLiteral("1.2.6"));
    EXPECT_FALSE(
        Testing::waitFor(ws->profiles.UserProfilesModelById(QUuid::createUuid().toString(QUuid::WithoutBraces))));

    const QString sub = backend->AddAccount(QStringLiteral("a1@") + BackendStandIn::SubAccountDomain,
                                            QStringLiteral("sub-pass"), userId);
    const auto subs = Testing::waitFor(ws->profiles.UserProfilesByParentId(userId));
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(subs.first().Id, sub);
    EXPECT_EQ(Testing::waitFor(ws->profiles.OnlineUser(userId)), 0);
}

TEST_F(StandInTest, TranslationHistoryIsUploaded)
{
    signIn();
    ChatHistoryModel row;
    row.OriginalText = QStringLiteral("hola");
    row.TranslatedText = QStringLiteral("你好");
    row.user_id = userId;
    ws->history.AddChatHistory(row);
    EXPECT_TRUE(waitUntil([&] { return backend->Rows(QStringLiteral("Chat_History")).size() == 1; }));
    EXPECT_EQ(backend->Rows(QStringLiteral("Chat_History")).first().value("translated_text", std::string()), "你好");
}

TEST_F(StandInTest, EverythingIsFoundAgainAfterARestartWithTheSameIds)
{
    signIn();
    const QString refresh = ws->client->CurrentSession()->RefreshToken;
    QuickReplyModel reply;
    reply.name = QStringLiteral("t");
    reply.label = QStringLiteral("l");
    reply.content = QStringLiteral("c");
    ASSERT_TRUE(Testing::waitFor(ws->replies.Insert(reply)));
    CustomerModel c;
    c.Name = QStringLiteral("Ana");
    ASSERT_TRUE(Testing::waitFor(ws->customers.Insert(c)));

    restart();
    EXPECT_EQ(backend->UserId(QString::fromLatin1(Email)), userId);
    // The session the workstation saved still renews.
    EXPECT_EQ(Testing::waitFor(ws->auth.RefreshSession(QString(), refresh)).user.Id, userId);
    EXPECT_EQ(Testing::waitFor(ws->replies.GetQuickReplyList(userId, false, QString(), QString())).size(), 1);
    EXPECT_TRUE(Testing::waitFor(ws->customers.GetCustomerModelByName(QStringLiteral("Ana"))));
    // Keys go on from where they were.
    CustomerModel next;
    next.Name = QStringLiteral("Bo");
    EXPECT_EQ(Testing::waitFor(ws->customers.Insert(next))->Id, 2);
}
