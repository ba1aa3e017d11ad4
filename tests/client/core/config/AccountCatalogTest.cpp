#include "client/core/config/AccountCatalog.h"

#include "common/Errors.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Quelvan::Core;
using Corvanti::Testing::TempDataDir;

namespace {

RovoziServerOptions optionsIn(const QString &dir)
{
    RovoziServerOptions o;
    o.DataDirectory = dir;
    return o;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList names(const AccountCatalogState &s)
{
    QStringList out;
    for (const auto &e : s.Accounts)
        out << e.InstanceName;
    return out;
}

} // namespace

TEST(AccountCatalogTest, EmptyDirectoryGivesTheLegacyAccountAndWritesNothing)
{
    TempDataDir temp;
    const auto o = optionsIn(temp.file("q"));
    const auto state = AccountCatalog::LoadOrCreate(o);
    ASSERT_EQ(state.Accounts.size(), 1);
    EXPECT_EQ(state.Accounts[0].InstanceName, "default");
    EXPECT_TRUE(state.Accounts[0].UseLegacyRoot);
    EXPECT_EQ(state.ActiveInstanceName, "default");
    EXPECT_TRUE(QDir(temp.file("q")).exists());
    EXPECT_FALSE(QFile::exists(AccountCatalog::CatalogPath(o)));
}

TEST(AccountCatalogTest, FoldersAndFileAreMerged)
{
    TempDataDir temp;
    const auto o = optionsIn(temp.file("q"));
    QDir().mkpath(temp.file("q/instances/b"));
    QDir().mkpath(temp.file("q/instances/A"));
    QDir().mkpath(temp.file("q/instances/con"));
    writeFile(temp.file("q/instances/file-not-folder"), "x");
    writeFile(AccountCatalog::CatalogPath(o),
              R"({"activeInstanceName":"gone","accounts":[{"instanceName":"default","useLegacyRoot":true}]})");
    const auto state = AccountCatalog::LoadOrCreate(o);
    EXPECT_EQ(names(state), (QStringList{"default", "A", "b"}));
    EXPECT_EQ(state.ActiveInstanceName, "default");
    EXPECT_FALSE(state.Accounts[1].UseLegacyRoot);
}

TEST(AccountCatalogTest, NormalizeDropsRepeatsAndInvalidNames)
{
    TempDataDir temp;
    const auto o = optionsIn(temp.file("q"));
    writeFile(AccountCatalog::CatalogPath(o), R"({"activeInstanceName":" x ","accounts":[
        {"instanceName":"X","useLegacyRoot":false,"displayName":"first","lastUnread":3},
        {"instanceName":"x","useLegacyRoot":false,"displayName":"second"},
        {"instanceName":"con"},
        {"instanceName":"a/b"},
        {"instanceName":" account-2 ","useLegacyRoot":true}]})");
    const auto state = AccountCatalog::LoadOrCreate(o);
    // No credentials in the root and a non-empty list: no legacy entry is added.
    EXPECT_EQ(names(state), (QStringList{"X", "account-2"}));
    EXPECT_EQ(state.Accounts[0].DisplayName, "first");
    EXPECT_EQ(state.Accounts[0].LastUnread, 3);
    EXPECT_EQ(state.ActiveInstanceName, "x");
    // A hand-edited flag cannot make another account open the first account's folder.
    EXPECT_FALSE(state.Accounts[1].UseLegacyRoot);

    AccountCatalogState forced;
    forced.Accounts = {AccountCatalogEntry{"DEFAULT", false}};
    AccountCatalog::Normalize(forced);
    EXPECT_TRUE(forced.Accounts[0].UseLegacyRoot);
}

TEST(AccountCatalogTest, BrokenFilesLoadTheFoldersAndSaveRepairs)
{
    TempDataDir temp;
    const auto o = optionsIn(temp.file("q"));
    QDir().mkpath(temp.file("q/instances/kept"));
    for (const QByteArray &broken :
         {QByteArray("not json"), QByteArray(R"({"accounts":[{"instanceName":"x",}]})"),
          QByteArray(R"({"accounts":"x"})"), QByteArray(R"({"accounts":[{"lastUnread":"3"}]})")}) {
        writeFile(AccountCatalog::CatalogPath(o), broken);
        auto state = AccountCatalog::LoadOrCreate(o);
        EXPECT_EQ(names(state), (QStringList{"default", "kept"})) << broken.toStdString();
        AccountCatalog::Save(o, state);
        const auto reread = Corvanti::Json::parse(readFile(AccountCatalog::CatalogPath(o)));
        EXPECT_EQ(reread["accounts"].size(), 2u);
    }

    // Wrong letter case of a key leaves the name missing and the entry is dropped.
    writeFile(AccountCatalog::CatalogPath(o), R"({"accounts":[{"InstanceName":"kept2"},{"instanceName":"kept"}]})");
    EXPECT_EQ(names(AccountCatalog::LoadOrCreate(o)), (QStringList{"kept"}));

    writeFile(AccountCatalog::CatalogPath(o), "null");
    EXPECT_EQ(names(AccountCatalog::LoadOrCreate(o)), (QStringList{"default", "kept"}));
}

TEST(AccountCatalogTest, AnUnreadableFileIsNotOverwritten)
{
    TempDataDir temp;
    const auto o = optionsIn(temp.file("q"));
    QDir().mkpath(AccountCatalog::CatalogPath(o)); // a folder where the file should be
    EXPECT_THROW(AccountCatalog::LoadOrCreate(o), Corvanti::StorageException);
    AccountCatalogState state;
    EXPECT_THROW(AccountCatalog::Save(o, state), Corvanti::StorageException);
}

TEST(AccountCatalogTest, SaveWritesTheExactFile)
{
    TempDataDir temp;
    const auto o = optionsIn(temp.file("q"));
    auto state = AccountCatalog::LoadOrCreate(o);
    AccountCatalog::Save(o, state);
    EXPECT_EQ(readFile(AccountCatalog::CatalogPath(o)), QByteArray(R"({
  "activeInstanceName": "default",
  "accounts": [
    {
      "instanceName": "default",
      "useLegacyRoot": true,
      "displayName": null,
      "lastUnread": 0
    }
  ]
})"));
    EXPECT_FALSE(QDir(temp.file("q")).entryList(QDir::Files | QDir::Hidden).join(",").contains(".tmp"));

    state.Accounts.append(AccountCatalogEntry{"account-2", false, QString("李雷"), 4});
    AccountCatalog::Save(o, state);
    const auto reread = AccountCatalog::LoadOrCreate(o);
    EXPECT_EQ(reread, state);
    EXPECT_FALSE(readFile(AccountCatalog::CatalogPath(o)).startsWith("\xEF\xBB\xBF"));
}

TEST(AccountCatalogTest, NextNameAndCredentials)
{
    EXPECT_EQ(AccountCatalog::NextInstanceName({"ACCOUNT-2"}), "account-3");
    EXPECT_EQ(AccountCatalog::NextInstanceName({}), "account-2");
    QStringList all;
    for (int n = 2; n <= 9999; ++n)
        all << QString("account-%1").arg(n);
    EXPECT_TRUE(QRegularExpression("^account-[0-9a-f]{8}$").match(AccountCatalog::NextInstanceName(all)).hasMatch());

    TempDataDir temp;
    const auto o = optionsIn(temp.file("q"));
    const AccountCatalogEntry legacy{"default", true};
    const AccountCatalogEntry other{"b", false};
    EXPECT_FALSE(AccountCatalog::HasCredentials(legacy, o));
    writeFile(temp.file("q/credentials.bin"), "x");
    writeFile(temp.file("q/instances/b/credentials.bin"), "x");
    EXPECT_TRUE(AccountCatalog::HasLegacyCredentials(o));
    EXPECT_TRUE(AccountCatalog::HasCredentials(legacy, o));
    EXPECT_TRUE(AccountCatalog::HasCredentials(other, o));
    EXPECT_FALSE(AccountCatalog::HasCredentials(AccountCatalogEntry{"c", false}, o));

    // Credentials in the root bring the legacy account back in front of a listed one.
    writeFile(AccountCatalog::CatalogPath(o), R"({"activeInstanceName":"b","accounts":[{"instanceName":"b"}]})");
    const auto state = AccountCatalog::LoadOrCreate(o);
    EXPECT_EQ(names(state), (QStringList{"default", "b"}));
    EXPECT_EQ(state.ActiveInstanceName, "b");
    EXPECT_NE(AccountCatalog::Find(state, "B"), nullptr);
    EXPECT_FALSE(AccountCatalog::Contains(state, "c"));
}
