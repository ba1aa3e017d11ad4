#include "core/service/LocalServices.h"

#include "core/store/ProtectedText.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Corvanti;
using namespace Corvanti::Core::Models;
using namespace Corvanti::Core::Service;
using namespace Corvanti::Core::Store;

namespace {

class Translate : public Testing::StoreTest {
protected:
    TranslateService service{store};
    qint64 rows() { return store->Count("TranslateSettingModel"); }
};

TranslateHistoryListModel history(const QString &id, const QString &app, const QString &hash, const QString &name,
                                  bool ok = true)
{
    TranslateHistoryListModel h;
    h.ID = id;
    h.AppId = app;
    h.MessageHash = hash;
    h.AppName = name;
    h.Succeeded = ok;
    return h;
}

// The store's file and its WAL as bytes: what another user would read.
QByteArray rawStore(const QString &path)
{
    QByteArray out;
    for (const char *suffix : {"", "-wal"}) {
        QFile f(path + suffix);
        if (f.open(QIODevice::ReadOnly))
            out += f.readAll();
    }
    return out;
}

TranslateHistoryListModel spoken(const QString &id, const QString &message, const QString &translated,
                                 const QString &back)
{
    TranslateHistoryListModel h = history(id, "a1", "hash-" + id, "WhatsApp 1");
    h.Message = message;
    h.TranslatedText = translated;
    h.TranslateTextBack = back;
    return h;
}

} // namespace

TEST_F(Translate, FreshRecordsCarryTheirDefaults)
{
    const TranslateSettingModel s;
    EXPECT_EQ(s.Lang, QStringLiteral("自动识别"));
    EXPECT_EQ(s.LangTarget, QStringLiteral("简体中文"));
    EXPECT_EQ(s.SendLangTarget, QStringLiteral("英语"));
    EXPECT_TRUE(s.TranslateSend && s.AutoTranslateReceive && s.TranslateBack && s.AutoTranslateGroupReceive);
    EXPECT_FALSE(s.TranslateHistory);
    EXPECT_TRUE(s.SendInterceptChinese && s.SendAfterConfirmation && s.GroupMultiFunctional);
    EXPECT_EQ(s.FontColor, "#67C23A");
    EXPECT_EQ(s.FontSize, 14);
    EXPECT_EQ(s.SendTranslationSettings, QStringLiteral("自动"));
    EXPECT_EQ(s.AssistantTranslationSettings, QStringLiteral("自动"));
    EXPECT_TRUE(s.UserName.isEmpty());
    EXPECT_TRUE(TranslateHistoryListModel{}.Succeeded);
}

TEST_F(Translate, AccountDefaultIsCreatedOnceWithItsOwnValues)
{
    const TranslateSettingModel g = service.GetGlobelTranslateSetting("");
    EXPECT_EQ(g.ID, "globel");
    EXPECT_EQ(g.AppId, "globel");
    EXPECT_FALSE(g.AutoTranslateGroupReceive);
    EXPECT_FALSE(g.SendInterceptChinese);
    EXPECT_FALSE(g.SendAfterConfirmation);
    EXPECT_FALSE(g.GroupMultiFunctional);
    EXPECT_TRUE(g.TranslateSend && g.AutoTranslateReceive && g.TranslateBack);
    EXPECT_EQ(g.FontColor, "#67C23A");
    EXPECT_EQ(g.FontSize, 14);
    EXPECT_EQ(g.SendLangTarget, QStringLiteral("英语"));
    EXPECT_TRUE(g.UserName.isEmpty());
    EXPECT_EQ(rows(), 1);

    TranslateSettingModel changed = g;
    changed.FontSize = 20;
    EXPECT_TRUE(service.UpdateTranslateSetting(changed));
    EXPECT_EQ(TranslateService(store).GetGlobelTranslateSetting("").FontSize, 20); // the stored one, unchanged
    EXPECT_EQ(rows(), 1);
}

TEST_F(Translate, ConcurrentFirstUseStoresExactlyOneDefault)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            try {
                TranslateService own(store);
                if (own.GetGlobelTranslateSetting("1700000000000").ID != "1700000000000")
                    ++failures;
            } catch (...) {
                ++failures;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(rows(), 1);
}

TEST_F(Translate, ContactSettingsInheritUntilAddedAndAreSnapshots)
{
    const QString acc = "1700000000000";
    TranslateSettingModel accountDefault = service.GetGlobelTranslateSetting(acc);
    accountDefault.LangTarget = QStringLiteral("日语");
    service.UpdateTranslateSetting(accountDefault);

    const TranslateSettingModel bob = service.GetTranslateSetting(acc, "bob");
    EXPECT_EQ(bob.ID, acc + "bob");
    EXPECT_EQ(bob.AppId, acc);
    EXPECT_EQ(bob.UserName, "bob");
    EXPECT_EQ(bob.LangTarget, QStringLiteral("日语"));
    EXPECT_FALSE(bob.SendAfterConfirmation); // the account default's value, not the record default
    EXPECT_EQ(rows(), 1);                    // nothing stored for bob
    EXPECT_FALSE(service.ExistingUserSetting(acc, "bob"));

    TranslateSettingModel added = service.AddTranslateSetting(acc, "bob");
    EXPECT_EQ(rows(), 2);
    added.FontColor = "#000000";
    service.UpdateTranslateSetting(added);
    EXPECT_EQ(service.AddTranslateSetting(acc, "bob").FontColor, "#000000"); // the stored one
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(service.ExistingUserSetting(acc, "bob"));

    accountDefault.LangTarget = QStringLiteral("韩语");
    service.UpdateTranslateSetting(accountDefault);
    EXPECT_EQ(service.GetTranslateSetting(acc, "bob").LangTarget, QStringLiteral("日语")); // snapshot

    EXPECT_EQ(service.GetUserTranslateSetting(acc).size(), 2); // the account default included
    service.DeleteTranslateSetting(acc, "nobody");
    EXPECT_EQ(rows(), 2);
    service.DeleteTranslateSetting(acc, "bob");
    EXPECT_EQ(rows(), 1);
}

TEST_F(Translate, BlankContactsAndEmptyAccountIdsNeverReachTheDefaultsKeys)
{
    const QString acc = "1700000000000";
    const TranslateSettingModel accountDefault = service.GetGlobelTranslateSetting(acc);
    service.GetGlobelTranslateSetting("");
    // A blank contact is the account itself: no second record under the same key, and deleting
    // "its override" must not delete the account default.
    EXPECT_EQ(service.AddTranslateSetting(acc, "").ID, acc);
    EXPECT_EQ(service.GetTranslateSetting(acc, "  ").ID, acc);
    service.DeleteTranslateSetting(acc, "");
    EXPECT_TRUE(store->ExistsId("TranslateSettingModel", acc));
    EXPECT_FALSE(service.ExistingUserSetting(acc, ""));
    // The contact "globel" without an account id does not collide with the all-accounts default.
    const TranslateSettingModel odd = service.AddTranslateSetting("", "globel");
    EXPECT_EQ(odd.ID, "globelglobel");
    EXPECT_EQ(odd.UserName, "globel");
    service.DeleteTranslateSetting("", "globel");
    EXPECT_TRUE(store->ExistsId("TranslateSettingModel", "globel"));
    EXPECT_FALSE(store->ExistsId("TranslateSettingModel", "globelglobel"));
}

TEST_F(Translate, HistoryIsTheCacheAndTheQueryFiltersAsDocumented)
{
    service.AddTranslateHistory(history("1", "a1", "H", "WhatsApp 1"));
    service.AddTranslateHistory(history("2", "a2", "H", "Telegram", false));
    service.AddTranslateHistory(history("3", "a1", "K", ""));
    service.AddTranslateHistory(history("4", "a1", "L", "whatsapp 2", false));
    EXPECT_THROW(service.AddTranslateHistory(history("1", "a9", "Z", "dup")), DuplicateKeyException);

    EXPECT_EQ(service.GetTranslateHistory("a1", "H")->ID, "1");
    EXPECT_EQ(service.GetTranslateHistory("a2", "H")->ID, "2");
    EXPECT_FALSE(service.GetTranslateHistory("a3", "H").has_value());
    EXPECT_FALSE(service.GetTranslateHistory("a1", "M").has_value());

    TranslateHistoryListModel updated = *service.GetTranslateHistory("a1", "K");
    updated.TranslatedText = "hello";
    EXPECT_TRUE(service.UpdateTranslateHistory(updated));
    EXPECT_EQ(service.GetTranslateHistory("a1", "K")->TranslatedText, "hello");

    auto ids = [](const QList<TranslateHistoryListModel> &list) {
        QStringList out;
        for (const auto &h : list)
            out.append(h.ID);
        return out;
    };
    EXPECT_EQ(ids(service.QueryTranslateHistory("", false, false)), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(ids(service.QueryTranslateHistory("", true, true)), ids(service.QueryTranslateHistory("", false, false)));
    EXPECT_EQ(ids(service.QueryTranslateHistory("  ", true, false)), (QStringList{"1", "3"}));
    EXPECT_EQ(ids(service.QueryTranslateHistory(QString(), false, true)), (QStringList{"2", "4"}));
    EXPECT_EQ(ids(service.QueryTranslateHistory("WhatsApp", false, false)), (QStringList{"1"}));    // case-sensitive
    EXPECT_EQ(ids(service.QueryTranslateHistory("a", false, false)), (QStringList{"1", "2", "4"})); // "" skipped
}

TEST_F(Translate, HistoryQueriesAnswerAsTheRuleDoesForWhateverTheStoredDocumentsHold)
{
    // Documents as other writers (or older versions) may have left them: flags as text, numbers or
    // missing, names empty or not text, besides the ones this service writes.
    const char *documents[] = {
        R"({"ID":"01","AppName":"WhatsApp 1","Succeeded":true})",
        R"({"ID":"02","AppName":"WhatsApp 2","Succeeded":false})",
        R"({"ID":"03","AppName":"Telegram","Succeeded":"1"})",
        R"({"ID":"04","AppName":"Telegram","Succeeded":" TRUE "})",
        R"({"ID":"05","AppName":"Telegram","Succeeded":"no"})",
        R"({"ID":"06","AppName":"Telegram","Succeeded":""})",
        R"({"ID":"07","AppName":"Telegram","Succeeded":0})",
        R"({"ID":"08","AppName":"Telegram","Succeeded":2.5})",
        R"({"ID":"09","AppName":"Telegram"})",
        R"({"ID":"10","AppName":"Telegram","Succeeded":null})",
        R"({"ID":"11","AppName":"","Succeeded":false})",
        R"({"ID":"12","Succeeded":false})",
        R"({"ID":"13","appname":"whatsapp 3","succeeded":"false"})",
        R"({"ID":"14","AppName":"客服 WhatsApp","Succeeded":false})",
        R"({"ID":"15","AppName":"What","Succeeded":true})",
    };
    QList<QPair<QString, Json::Value>> stored;
    for (const char *d : documents) {
        const Json::Value document = Json::parse(QByteArray(d));
        stored.append({QString::fromStdString(document["ID"].get<std::string>()), document});
    }
    store->Insert(QStringLiteral("TranslateHistoryListModel"), stored);

    // The rule over every record, as the query applied it to the whole collection.
    auto reference = [&](const QString &appName, bool succeeded, bool failed) {
        QStringList out;
        for (const TranslateHistoryListModel &h : Repository<TranslateHistoryListModel>(store).GetList()) {
            if (!appName.trimmed().isEmpty() && (h.AppName.isEmpty() || !h.AppName.contains(appName)))
                continue;
            if (succeeded != failed && h.Succeeded != succeeded)
                continue;
            out.append(h.ID);
        }
        return out;
    };
    for (const QString name : {"", " ", "What", "WhatsApp", "Tele", "客服", "missing", "a"}) {
        for (const auto &[succeeded, failed] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
            QStringList got;
            for (const auto &h : service.QueryTranslateHistory(name, succeeded, failed))
                got.append(h.ID);
            EXPECT_EQ(got, reference(name, succeeded, failed)) << name.toStdString() << succeeded << failed;
        }
    }
    auto ids = [&](const QString &name, bool succeeded, bool failed) {
        QStringList out;
        for (const auto &h : service.QueryTranslateHistory(name, succeeded, failed))
            out.append(h.ID);
        return out;
    };
    EXPECT_EQ(ids("", false, true), (QStringList{"02", "05", "06", "07", "11", "12", "13", "14"}));
    EXPECT_EQ(ids("WhatsApp", false, false), (QStringList{"01", "02", "14"}));
}

TEST_F(Translate, HistoryTextsAreNeverStoredInClearAndReadBack)
{
    service.AddTranslateHistory(
        spoken("1", "Meet me at the harbour gate", "在港口大门见我", "Meet me at the port gate"));
    TranslateHistoryListModel second = spoken("2", "The invoice number is 88317", "", "");
    service.AddTranslateHistory(second);
    second.TranslatedText = QStringLiteral("发票号码是88317");
    ASSERT_TRUE(service.UpdateTranslateHistory(second));

    const auto first = service.GetTranslateHistory("a1", "hash-1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Message, "Meet me at the harbour gate");
    EXPECT_EQ(first->TranslatedText, QStringLiteral("在港口大门见我"));
    EXPECT_EQ(first->TranslateTextBack, "Meet me at the port gate");
    EXPECT_EQ(service.GetTranslateHistory("a1", "hash-2")->TranslatedText, QStringLiteral("发票号码是88317"));
    EXPECT_TRUE(service.GetTranslateHistory("a1", "hash-2")->TranslateTextBack.isEmpty());

    const QByteArray raw = rawStore(storePath());
    EXPECT_TRUE(raw.contains("hash-1")); // the file reads as such, so the checks below mean something
    EXPECT_TRUE(raw.contains("protected:"));
    for (const QString &clear :
         {QStringLiteral("harbour"), QStringLiteral("port gate"), QStringLiteral("港口"), QStringLiteral("88317")})
        EXPECT_EQ(raw.count(clear.toUtf8()), 0) << clear.toStdString();
}

TEST_F(Translate, ClearHistoryRowsOfAnEarlierVersionAreProtectedOnceAndStillRead)
{
    // Rows as an earlier version wrote them, texts in clear, and one already protected.
    const QString collection = QStringLiteral("TranslateHistoryListModel");
    const auto stored = [](const QString &id, const char *message, const char *translated) {
        Json::Value d = Json::Value::object();
        d["ID"] = id.toStdString();
        d["AppId"] = "old";
        d["MessageHash"] = ("h" + id).toStdString();
        d["Message"] = message;
        d["TranslatedText"] = translated;
        d["Succeeded"] = true;
        return QPair<QString, Json::Value>(id, d);
    };
    const std::string guarded = Core::Store::ProtectText("Already guarded").toStdString();
    auto done = stored("3", "", "");
    done.second["Message"] = guarded;
    auto other = std::make_shared<DocumentStore>(temp.file("old/store.db"));
    other->Insert(collection, {stored("1", "Old secret sentence", "旧的秘密句子"),
                               stored("2", "", "Only a translation"), done, stored("4", "", "")});
    ASSERT_TRUE(rawStore(temp.file("old/store.db")).contains("Old secret sentence"));

    TranslateService upgraded(other);
    EXPECT_EQ(upgraded.GetTranslateHistory("old", "h1")->Message, "Old secret sentence");
    EXPECT_EQ(upgraded.GetTranslateHistory("old", "h1")->TranslatedText, QStringLiteral("旧的秘密句子"));
    EXPECT_EQ(upgraded.GetTranslateHistory("old", "h2")->TranslatedText, "Only a translation");
    EXPECT_EQ(upgraded.GetTranslateHistory("old", "h3")->Message, "Already guarded");
    EXPECT_TRUE(upgraded.GetTranslateHistory("old", "h4")->Message.isEmpty());
    for (const char *id : {"1", "2"})
        for (const char *field : {"Message", "TranslatedText"}) {
            const auto text = DocumentStore::FieldText(*other->FindById(collection, id), field);
            if (text)
                EXPECT_TRUE(Core::Store::IsProtectedText(*text)) << id << field;
        }
    // The row that was protected already is left as it was.
    EXPECT_EQ((*other->FindById(collection, "3"))["Message"].get<std::string>(), guarded);
    // Once: a later clear row (as a copy of the file from elsewhere would bring) is not looked for again.
    EXPECT_FALSE(other->Migrate("ProtectedHistoryTexts", collection, [](const Json::Value &) {
        ADD_FAILURE() << "ran twice";
        return std::optional<Json::Value>();
    }));

    // Neither the rows nor what they replaced, in free space or in the WAL, hold the clear texts.
    const QByteArray raw = rawStore(temp.file("old/store.db"));
    EXPECT_TRUE(raw.contains("\"AppId\":\"old\"")); // the rows read as such
    for (const char *clear : {"Old secret sentence", "旧的秘密句子", "Only a translation"})
        EXPECT_EQ(raw.count(clear), 0) << clear;
}
