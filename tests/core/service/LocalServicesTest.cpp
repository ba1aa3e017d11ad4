#include "core/service/LocalServices.h"

#include "common/Errors.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace Corvanti;
using namespace Corvanti::Core::Models;
using namespace Corvanti::Core::Service;
using namespace Corvanti::Core::Store;

namespace {

class Secrets : public Testing::StoreTest {};
class Services : public Testing::StoreTest {};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(Secrets, AreReadBackInClearButNeverStoredInClear)
{
    AccessTokenService logins(store);
    AccessTokenModel login;
    login.ID = login.UserName = "bob";
    login.Password = "S3cr3t!";
    login.AccessToken = "AT-eyJhbGciOiJIUzI1NiJ9.payload";
    login.RefreshToken = "RT-7f3c9a1d0b";
    logins.AddAccessToken(login);
    SystemProxyService proxies(store);
    SystemProxyModel proxy;
    proxy.AppID = "1700000000000";
    proxy.UserId = "bob";
    proxy.Password = "Pr0xyPa55";
    proxy = proxies.AddSystemProxy(proxy);

    const auto back = logins.GetAccessTokenModel("bob");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Password, "S3cr3t!");
    EXPECT_EQ(back->AccessToken, login.AccessToken);
    EXPECT_EQ(back->RefreshToken, login.RefreshToken);
    EXPECT_EQ(proxies.GetSystemProxy("bob", "1700000000000")->Password, "Pr0xyPa55");
    // An update protects again.
    login.Password = "N3w-S3cr3t";
    EXPECT_TRUE(logins.UpdateAccessToken(login));
    EXPECT_EQ(logins.accessTokenModel("bob")->Password, "N3w-S3cr3t");

    const auto document = store->FindById("AccessTokenModel", "bob");
    ASSERT_TRUE(document.has_value());
    EXPECT_TRUE(QString::fromStdString((*document)["Password"].get<std::string>()).startsWith("protected:"));
    const QByteArray raw = fileBytes(storePath()) + fileBytes(storePath() + "-wal");
    ASSERT_FALSE(raw.isEmpty());
    EXPECT_TRUE(raw.contains("bob")); // the file is readable as such, so the checks below mean something
    for (const char *secret : {"S3cr3t!", "N3w-S3cr3t", "AT-eyJhbGciOiJIUzI1NiJ9", "RT-7f3c9a1d0b", "Pr0xyPa55"})
        EXPECT_EQ(raw.count(secret), 0) << secret;
}

TEST_F(Services, SavedLoginsLastUsedAndLookups)
{
    AccessTokenService logins(store);
    EXPECT_FALSE(logins.GetUuidByLastUpdateTime().has_value());
    AccessTokenModel a, b;
    a.ID = a.UserName = "alice";
    a.LastUpdateTime = 2000;
    b.ID = b.UserName = "bob";
    b.LastUpdateTime = 1000;
    logins.AddAccessToken(a);
    logins.AddAccessToken(b);
    EXPECT_EQ(logins.GetUuidByLastUpdateTime(), "alice");
    b.LastUpdateTime = 3000;
    logins.UpdateAccessToken(b);
    EXPECT_EQ(logins.GetUuidByLastUpdateTime(), "bob");
    EXPECT_EQ(logins.GetAccessTokenModelList().size(), 2);
    logins.DeleteAccessToken(a);
    logins.DeleteAccessToken(a); // missing: nothing happens
    EXPECT_FALSE(logins.GetAccessTokenModel("alice").has_value());
    EXPECT_THROW(logins.AddAccessToken(b), DuplicateKeyException);
}

TEST_F(Services, AccountListKeepsOwnAndSharedRowsInOrder)
{
    ChatListService chats(store);
    auto row = [](const char *id, const char *user, int order) {
        ChatListModel c;
        c.ID = id;
        c.UserId = user;
        c.AppOrder = order;
        return c;
    };
    for (const auto &c : {row("1", "u1", 2), row("2", "", 1), row("3", "u2", 0), row("4", "u1", 1), row("5", "u1", 0)})
        chats.AddChat(c);
    QStringList ids;
    for (const auto &c : chats.ListChat("u1"))
        ids.append(c.ID);
    EXPECT_EQ(ids, (QStringList{"5", "2", "4", "1"})); // by AppOrder, equal orders in stored order
    EXPECT_TRUE(chats.ExistsChat("3"));
    chats.RemoveChat("3");
    chats.RemoveChat("3");
    EXPECT_FALSE(chats.ExistsChat("3"));
    ChatListModel renamed = *chats.GetChat("1");
    renamed.AppName = QStringLiteral("客服一号");
    chats.UpdateList({renamed});
    EXPECT_EQ(chats.GetChat("1")->AppName, QStringLiteral("客服一号"));
}

TEST_F(Services, ProxyLookupNeedsTheRightUser)
{
    SystemProxyService proxies(store);
    SystemProxyModel p;
    p.AppID = "globel";
    p.UserId = "u1";
    p.Host = "10.0.0.1";
    p.Port = 1080;
    p = proxies.AddSystemProxy(p);
    EXPECT_FALSE(p.ID.IsEmpty());
    EXPECT_FALSE(proxies.GetSystemProxy("u2", "globel").has_value());
    EXPECT_EQ(proxies.GetSystemProxy("u1", "globel")->Port, 1080);
    EXPECT_EQ(proxies.GetSystemProxyByUserId("u1")->Host, "10.0.0.1");
    p.Port = 8080;
    EXPECT_TRUE(proxies.UpdateSystemProxy(p));
    EXPECT_EQ(proxies.GetSystemProxy("u1", "globel")->Port, 8080);
    EXPECT_FALSE(proxies.UpdateSystemProxy(SystemProxyModel{}));
}

TEST_F(Services, AutoReplyIsOneGlobelRecordWithListsPresent)
{
    AutoReplyService replies(store);
    AutoReplyModel first = replies.GetAutoReply();
    AutoReplyModel second = AutoReplyService(store).GetAutoReply();
    EXPECT_EQ(first.ID, "globel");
    EXPECT_EQ(second.ID, "globel");
    EXPECT_EQ(store->Count("AutoReplyModel"), 1);
    const auto document = store->FindById("AutoReplyModel", "globel");
    ASSERT_TRUE(document.has_value());
    EXPECT_TRUE((*document)["Datas"].is_array()); // an empty list, not a missing one

    AutoReplyItemModel rule;
    rule.Index = 1;
    rule.Notes = QStringLiteral("问候");
    rule.Datas.append({10001, QStringLiteral("你好"), true});
    first.Datas.append(rule);
    first.UseAutoReply = true;
    EXPECT_TRUE(replies.Update(first));
    const AutoReplyModel back = replies.GetAutoReply();
    ASSERT_EQ(back.Datas.size(), 1);
    EXPECT_TRUE(back.UseAutoReply);
    ASSERT_EQ(back.Datas[0].Datas.size(), 1);
    EXPECT_EQ(back.Datas[0].Datas[0].KeyWord, QStringLiteral("你好"));
    EXPECT_TRUE(back.Datas[0].Datas[0].AllEquals);
    EXPECT_TRUE(Json::write(AutoReplyItemModel{}, StoreJsonOptions())["Datas"].is_array());
}

TEST_F(Services, ALumeroKeyTwoPairsJoinToBelongsToTheFirst)
{
    LumeroServices lumero(store);
    const LumeroModel bob = lumero.GetLumero("a1", "Bob");
    EXPECT_EQ(bob.ID, "a1Bob");
    EXPECT_EQ(bob.AppId, "a1");
    EXPECT_EQ(bob.UserName, "Bob");
    EXPECT_EQ(lumero.GetLumero("a1", "Bob").UserName, "Bob");
    EXPECT_THROW(lumero.GetLumero("a1B", "ob"), Corvanti::InvalidOperationException);
    EXPECT_EQ(store->Count("LumeroModel"), 1);

    // A record kept before the pair was stored is taken as it is.
    LumeroModel old;
    old.ID = "a2Ann";
    old.ReplyTone = "高情商";
    lumero.AddLumero(old);
    EXPECT_EQ(lumero.GetLumero("a2", "Ann").ReplyTone, "高情商");
}

TEST_F(Services, LumeroConversationsKeepTheNewest100)
{
    LumeroServices lumero(store);
    const LumeroModel model = lumero.GetLumero("acc", "bob");
    EXPECT_EQ(model.ID, "accbob");
    EXPECT_FALSE(model.IsOpenAIReply);
    EXPECT_EQ(LumeroServices(store).GetLumero("acc", "bob").ID, "accbob");
    EXPECT_EQ(store->Count("LumeroModel"), 1);

    auto add = [&](const QString &key, int n) {
        for (int i = 0; i < n; ++i) {
            LumeroItemModel item;
            item.LumeroID = key;
            item.role = "user";
            item.content = QString::number(i);
            lumero.AddLumeroItem(item);
        }
    };
    add("accbob", 250);
    add("accann", 3);
    const auto items = lumero.GetLumeroItems("acc", "bob");
    ASSERT_EQ(items.size(), 100);
    EXPECT_EQ(items.first().content, "150");
    EXPECT_EQ(items.last().content, "249");
    EXPECT_EQ(store->Count("LumeroItemModel"), 253); // reading deletes nothing

    struct Case {
        const char *key;
        int count;
        int left;
        const char *oldestLeft;
    } cases[] = {{"k101", 101, 100, "1"}, {"k100", 100, 100, "0"}};
    for (const auto &c : cases) {
        add(c.key, c.count);
        lumero.KeepLatest100Items(c.key);
        // Count the stored rows: GetLumeroItems alone would show the newest 100 either way.
        const auto stored =
            store->FindByFields("LumeroItemModel", {{QStringLiteral("LumeroID"), QString::fromLatin1(c.key)}});
        EXPECT_EQ(stored.size(), c.left) << c.key;
        const auto kept = lumero.GetLumeroItems(c.key, "");
        ASSERT_EQ(kept.size(), c.left) << c.key;
        EXPECT_EQ(kept.first().content, c.oldestLeft) << c.key;
    }
    EXPECT_EQ(store->Count("LumeroItemModel"), 253 + 100 + 100);
    EXPECT_EQ(lumero.GetLumeroItems("acc", "ann").size(), 3);
}

TEST_F(Services, SystemSettingsAddGetUpdate)
{
    SystemSettingService settings(store);
    SystemSettingModel s;
    s.ID = s.UserId = "u1";
    s.GlobalCultureName = "ja-JP";
    settings.AddSystemSetting(s);
    EXPECT_EQ(settings.GetSystemSetting("u1")->GlobalCultureName, "ja-JP");
    s.DayMode = true;
    EXPECT_TRUE(settings.UpdateSystemSetting(s));
    EXPECT_TRUE(settings.GetSystemSetting("u1")->DayMode);
    EXPECT_FALSE(settings.GetSystemSetting("u2").has_value());
}
