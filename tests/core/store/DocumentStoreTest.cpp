#include "core/models/LocalModels.h"
#include "core/store/DocumentStoreModule.h"
#include "core/store/Repository.h"

#include "tests/core/store/StoreTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/stat.h>
#include <thread>

using namespace Corvanti;
using namespace Corvanti::Core::Models;
using namespace Corvanti::Core::Store;

namespace {
class Store : public Testing::StoreTest {};

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

ChatListModel chat(const QString &id, const QString &user = {}, int order = 0)
{
    ChatListModel c;
    c.ID = id;
    c.UserId = user;
    c.AppOrder = order;
    c.AppType = QStringLiteral("WhatsApp");
    return c;
}
} // namespace

TEST_F(Store, DuplicateKeyFailsTheInsertAndReleasesTheLock)
{
    Repository<ChatListModel> chats(store);
    chats.Add(chat("1"));
    EXPECT_THROW(chats.InsertIfAbsent({chat("2"), chat("1"), chat("3")}), DuplicateKeyException);
    // Nothing of the failed batch was kept; the repository still works from another thread.
    EXPECT_EQ(chats.Count(), 1);
    std::thread([&] { chats.Add(chat("2")); }).join();
    EXPECT_EQ(chats.Count(), 2);
    EXPECT_THROW(chats.Add(chat("2")), DuplicateKeyException);
}

TEST_F(Store, DeleteGetIdAndEnumerationOrder)
{
    Repository<ChatListModel> chats(store);
    EXPECT_TRUE(chats.GetList().isEmpty());
    chats.InsertIfAbsent({chat("b"), chat("a"), chat("c")});
    QStringList order;
    for (const auto &c : chats.GetList())
        order.append(c.GetID());
    EXPECT_EQ(order, (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(chats.Delete(QStringLiteral("missing")));
    EXPECT_FALSE(chats.Delete(ChatListModel{}));
    EXPECT_TRUE(chats.Delete(QStringLiteral("b")));
    EXPECT_EQ(chats.Count(), 2);

    Repository<SystemProxyModel> proxies(store);
    SystemProxyModel proxy;
    proxy.AppID = "1";
    const SystemProxyModel stored = proxies.Add(proxy);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{24}$").match(stored.GetID()).hasMatch()) << stored.GetID().toStdString();
    EXPECT_EQ(proxies.FindByID(stored.GetID())->AppID, "1");
    EXPECT_TRUE(proxies.Delete(stored));
    EXPECT_FALSE(proxies.Delete(stored));
    EXPECT_EQ(proxies.Count(), 0);

    // Object identifiers made one after another sort in that order.
    QString previous;
    for (int i = 0; i < 1000; ++i) {
        const QString id = ObjectId::NewObjectId().ToString();
        ASSERT_GT(id, previous);
        previous = id;
    }
}

TEST_F(Store, FieldLookupsMatchBothFieldsAndReturnTheFirstInKeyOrder)
{
    Repository<SystemProxyModel> proxies(store);
    auto row = [](const char *app, const char *user, const char *host) {
        SystemProxyModel p;
        p.AppID = app;
        p.UserId = user;
        p.Host = host;
        return p;
    };
    proxies.InsertIfAbsent(
        {row("1", "u1", "first"), row("1", "u2", "other user"), row("2", "u1", "other app"), row("1", "u1", "second")});
    EXPECT_EQ(proxies.FindByAppAndUserId("u1", "1")->Host, "first");
    EXPECT_EQ(proxies.FindByAppAndUserId("u2", "1")->Host, "other user");
    EXPECT_FALSE(proxies.FindByAppAndUserId("u3", "1").has_value());
    EXPECT_EQ(proxies.FindByUserId("u1")->Host, "first");

    // A field without its own column is compared in the documents; an index added later agrees.
    Repository<ChatListModel> chats(store);
    ChatListModel a = chat("1", "u1");
    a.AppGroup = "team";
    chats.InsertIfAbsent({a, chat("2", "u1"), chat("3", "u2")});
    const QList<FieldCondition> byGroup{{QStringLiteral("AppGroup"), QStringLiteral("team")}};
    EXPECT_EQ(chats.FindAll(byGroup).size(), 1);
    chats.EnsureIndex(QStringLiteral("AppGroup"));
    EXPECT_EQ(chats.FindAll(byGroup).size(), 1);
    ChatListModel moved = chat("3", "u2");
    moved.AppGroup = "team";
    EXPECT_TRUE(chats.Update(moved));
    EXPECT_EQ(chats.FindAll(byGroup).size(), 2);
    EXPECT_EQ(chats.FindAll({FieldCondition{QStringLiteral("UserId"), QStringLiteral("u2"), true}}).size(), 1);
}

TEST_F(Store, SubstringAndDifferenceConditionsAnswerAlikeFromTheDocumentsAndFromTheIndex)
{
    const QString chats = QStringLiteral("ChatListModel");
    store->EnsureIndex(chats, QStringLiteral("UserId"));
    const char *documents[] = {
        R"({"ID":"1","AppGroup":"team a","UserId":"u1"})", R"({"ID":"2","AppGroup":"Team b","UserId":"u1"})",
        R"({"ID":"3","AppGroup":"","UserId":"u1"})",       R"({"ID":"4","UserId":"u1"})",
        R"({"ID":"5","AppGroup":"a team","UserId":"u1"})", R"({"ID":"6","AppGroup":"team a","UserId":"u2"})",
    };
    QList<QPair<QString, Json::Value>> stored;
    for (const char *d : documents) {
        const Json::Value document = Json::parse(QByteArray(d));
        stored.append({QString::fromStdString(document["ID"].get<std::string>()), document});
    }
    store->Insert(chats, stored);

    using Match = FieldCondition::Match;
    const FieldCondition team{QStringLiteral("AppGroup"), QStringLiteral("team"), false, Match::Contains};
    const FieldCondition teamOrNone{QStringLiteral("AppGroup"), QStringLiteral("team"), true, Match::Contains};
    const FieldCondition notTeamA{QStringLiteral("AppGroup"), QStringLiteral("team a"), false, Match::Differs};
    const FieldCondition u2{QStringLiteral("UserId"), QStringLiteral("u2")};
    const struct {
        QList<FieldCondition> conditions;
        QStringList ids;
        bool substringFirst;
    } cases[] = {
        {{team}, {"1", "5", "6"}, true},
        {{FieldCondition{QStringLiteral("AppGroup"), QStringLiteral("Team"), false, Match::Contains}}, {"2"}, true},
        {{teamOrNone}, {"1", "3", "4", "5", "6"}, true},
        {{FieldCondition{QStringLiteral("AppGroup"), QStringLiteral("zzz"), false, Match::Contains}}, {}, true},
        {{team, u2}, {"6"}, true},
        {{notTeamA}, {"2", "3", "4", "5"}, false},
        {{notTeamA, team}, {"5"}, false},
        {{u2, notTeamA}, {}, false},
    };
    auto ids = [&](const QList<FieldCondition> &conditions) {
        QStringList out;
        for (const Json::Value &d : store->FindByFields(chats, conditions))
            out.append(QString::fromStdString(d["ID"].get<std::string>()));
        return out;
    };
    // In the documents (no column yet), through the index walking the few distinct values, and
    // through a scan of the index once the field has too many distinct values to walk.
    for (const char *stage : {"documents", "index", "index scan"}) {
        if (stage == std::string("index")) {
            store->EnsureIndex(chats, QStringLiteral("AppGroup"));
        } else if (stage == std::string("index scan")) {
            QList<QPair<QString, Json::Value>> many;
            for (int i = 0; i < 5000; ++i)
                many.append({QStringLiteral("x%1").arg(i),
                             Json::parse(QStringLiteral(R"({"AppGroup":"n%1","UserId":"u9"})").arg(i).toUtf8())});
            store->Insert(chats, many);
        }
        for (const auto &c : cases) {
            if (stage == std::string("index scan") && !c.substringFirst)
                continue; // the new documents match those conditions too
            EXPECT_EQ(ids(c.conditions), c.ids) << stage << " " << c.conditions.first().Value.toStdString();
        }
    }
}

TEST_F(Store, UpsertInsertsAMissingKeyAndReplacesAStoredOne)
{
    Repository<ChatListModel> chats(store);
    chats.EnsureIndex(QStringLiteral("UserId"));
    chats.Upsert(chat("1", "u1"));
    chats.Upsert(chat("2", "u1"));
    chats.Upsert(chat("1", "u2"));
    EXPECT_EQ(chats.Count(), 2);
    EXPECT_EQ(chats.FindByID(QStringLiteral("1"))->UserId, "u2");
    // The indexed column follows the replaced document.
    EXPECT_EQ(chats.FindAll({{QStringLiteral("UserId"), QStringLiteral("u1")}}).size(), 1);
    EXPECT_EQ(chats.FindAll({{QStringLiteral("UserId"), QStringLiteral("u2")}}).size(), 1);
}

// A document takes a new key in one statement: the old key is gone and the indexed column follows;
// onto a stored key it fails and both documents stay as they were; a missing key changes nothing.
TEST_F(Store, ARekeyMovesTheDocumentInOneStepOrLeavesEverythingAsItWas)
{
    Repository<ChatListModel> chats(store);
    chats.EnsureIndex(QStringLiteral("UserId"));
    chats.Add(chat("1", "u1"));
    chats.Add(chat("2", "u2"));
    EXPECT_TRUE(chats.Rekey(QStringLiteral("1"), chat("9", "u3")));
    EXPECT_FALSE(chats.FindByID(QStringLiteral("1")));
    ASSERT_TRUE(chats.FindByID(QStringLiteral("9")));
    EXPECT_EQ(chats.FindByID(QStringLiteral("9"))->UserId, QStringLiteral("u3"));
    EXPECT_EQ(chats.FindAll({{QStringLiteral("UserId"), QStringLiteral("u3")}}).size(), 1);
    EXPECT_TRUE(chats.FindAll({{QStringLiteral("UserId"), QStringLiteral("u1")}}).isEmpty());

    EXPECT_THROW(chats.Rekey(QStringLiteral("9"), chat("2", "u4")), DuplicateKeyException);
    EXPECT_EQ(chats.FindByID(QStringLiteral("9"))->UserId, QStringLiteral("u3"));
    EXPECT_EQ(chats.FindByID(QStringLiteral("2"))->UserId, QStringLiteral("u2"));
    EXPECT_EQ(chats.Count(), 2);

    EXPECT_FALSE(chats.Rekey(QStringLiteral("7"), chat("8")));
    EXPECT_EQ(chats.Count(), 2);
}

TEST_F(Store, UnreadableFilesFailToOpen)
{
    const QString junk = temp.file("junk.db");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_THROW(DocumentStore{junk}, StoreException);
    EXPECT_THROW(DocumentStore{junk + "/store.db"}, StoreException); // a file where a folder should be
}

TEST_F(Store, RepositoriesTakeTheStoreFromTheContainer)
{
    Core::Utils::IocUtil ioc;
    DocumentStoreModule::AddDocumentStore(ioc.Builder(), temp.file("other.db"));
    EXPECT_EQ(DocumentStoreModule::StorePath(), temp.file("other.db"));
    EXPECT_FALSE(QFile::exists(temp.file("other.db"))); // opened on first resolution only
    ioc.RegisterServices();
    auto first = ioc.Resolve<DocumentStore>();
    EXPECT_EQ(first, ioc.Resolve<DocumentStore>());
    EXPECT_TRUE(QFile::exists(temp.file("other.db")));
}

TEST_F(Store, FilesAreTheOwnersOnlyFromTheStartAndLooserOnesAreTightenedOnOpen)
{
    // Under the usual umask new files would be readable by every user.
    const mode_t umask = ::umask(022);
    const auto restore = qScopeGuard([&] { ::umask(umask); });
    const QString path = temp.file("fresh/Brevanto/store.db");
    auto fresh = std::make_shared<DocumentStore>(path);
    Repository<ChatListModel> chats(fresh);
    chats.Add(chat("1"));
    EXPECT_EQ(modeOf(temp.file("fresh")), 0700u);
    EXPECT_EQ(modeOf(temp.file("fresh/Brevanto")), 0700u);
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(path + suffix), 0600u) << suffix;

    // A store an earlier version left readable, its journal included.
    for (const char *suffix : {"", "-wal", "-shm"})
        ASSERT_EQ(::chmod(QFile::encodeName(path + suffix).constData(), 0644), 0);
    DocumentStore again(path);
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(path + suffix), 0600u) << suffix;
    EXPECT_EQ(again.Count(Repository<ChatListModel>::Name()), 1);
}

TEST_F(Store, AMigrationRewritesTheDocumentsItChangesOnceAndAllOrNothing)
{
    Repository<ChatListModel> chats(store);
    chats.InsertIfAbsent({chat("1", "u1"), chat("2", "u2"), chat("3", "u1")});
    const QString name = Repository<ChatListModel>::Name();
    int seen = 0;
    const auto renameU1 = [&](const Json::Value &document) -> std::optional<Json::Value> {
        ++seen;
        if (DocumentStore::FieldText(document, "UserId") != QStringLiteral("u1"))
            return std::nullopt;
        ChatListModel c = Repository<ChatListModel>::fromDocument(document);
        c.UserId = "moved";
        return Repository<ChatListModel>::toDocument(c);
    };
    // A change that fails halfway leaves every document as it was, and runs again later.
    int calls = 0;
    EXPECT_THROW(store->Migrate("Rename", name,
                                [&](const Json::Value &document) -> std::optional<Json::Value> {
                                    if (calls++ == 1)
                                        throw StoreException("cut off");
                                    return renameU1(document);
                                }),
                 StoreException);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(chats.FindAll({{"UserId", "u1"}}).size(), 2);
    seen = 0;
    EXPECT_TRUE(store->Migrate("Rename", name, renameU1));
    EXPECT_EQ(seen, 3);
    // The indexed column follows the document.
    EXPECT_EQ(chats.FindAll({{"UserId", "moved"}}).size(), 2);
    EXPECT_EQ(chats.FindAll({{"UserId", "u1"}}).size(), 0);
    EXPECT_EQ(chats.FindByID("2")->UserId, "u2");
    // Once per file, also for a later connection.
    chats.Add(chat("4", "u1"));
    EXPECT_FALSE(store->Migrate("Rename", name, renameU1));
    EXPECT_FALSE(DocumentStore(storePath()).Migrate("Rename", name, renameU1));
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(chats.FindByID("4")->UserId, "u1");
}

// Writes records in a child process that is then killed with SIGKILL.
TEST(StoreCrash, CommittedDataSurvivesKill9)
{
    const QByteArray childStore = qgetenv("CORVANTI_STORE_CRASH_CHILD");
    if (!childStore.isEmpty()) {
        DocumentStore childDb(QString::fromUtf8(childStore));
        Repository<ChatListModel> chats(std::shared_ptr<DocumentStore>(&childDb, [](DocumentStore *) {}));
        for (int i = 0; i < 50; ++i)
            chats.Add(chat(QString::number(1000 + i)));
        std::cout << "committed" << std::endl;
        std::string line;
        std::getline(std::cin, line); // wait here until killed
        return;
    }
    Testing::TempDataDir temp;
    const QString path = temp.file("crash/store.db");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANTI_STORE_CRASH_CHILD", path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StoreCrash.CommittedDataSurvivesKill9"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("committed") && child.waitForReadyRead(10000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("committed")) << out.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFile::exists(path + "-wal")); // the data sat in the journal, not yet checkpointed

    DocumentStore reopened(path);
    Repository<ChatListModel> chats(std::shared_ptr<DocumentStore>(&reopened, [](DocumentStore *) {}));
    EXPECT_EQ(chats.Count(), 50);
    EXPECT_TRUE(chats.FindByID("1049").has_value());
}

TEST_F(Store, TrimmingKeepsTheDocumentsOfTheLargestKeys)
{
    Repository<ChatListModel> chats(store);
    for (int i = 0; i < 30; ++i)
        chats.Add(chat(QStringLiteral("17000000000000%1").arg(i, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(chats.TrimToNewest(40), 0);
    EXPECT_EQ(chats.Count(), 30);
    EXPECT_EQ(chats.TrimToNewest(10), 20);
    const QList<ChatListModel> left = chats.GetList();
    ASSERT_EQ(left.size(), 10);
    EXPECT_EQ(left.first().ID, QStringLiteral("1700000000000020"));
    EXPECT_EQ(left.last().ID, QStringLiteral("1700000000000029"));
    EXPECT_EQ(chats.TrimToNewest(0), 10);
    EXPECT_EQ(chats.Count(), 0);

    // An id one digit longer is newer, though it sorts first as text.
    for (const char *id : {"885704286126080", "885704286126081", "1000000000004096", "1000000000008192"})
        chats.Add(chat(QString::fromLatin1(id)));
    EXPECT_EQ(chats.TrimToNewest(2), 2);
    QStringList kept;
    for (const ChatListModel &c : chats.GetList())
        kept << c.ID;
    kept.sort();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("1000000000004096"), QStringLiteral("1000000000008192")}));
}
