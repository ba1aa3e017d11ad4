// The client's data root is the user's alone: what an earlier version left readable is tightened
// when the first runtime of the process is made, off the thread that makes it, and what the client writes later (the database with its
// journals, the logs, the preferences, a copy of a sent file) is made so, under the usual umask.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/lifecycle/UiPrefsFile.h"
#include "client/client/receiving/ReceiveLog.h"
#include "client/core/config/QuelvanApp.h"
#include "client/storage/SqliteMessageStore.h"
#include "tests/client/client/ClientTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

namespace Testing = Corvanti::Testing;

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

class PrivateDataRoot : public Testing::TempDataDirTest {
protected:
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }
    mode_t m_umask = 0;
};

} // namespace

TEST_F(PrivateDataRoot, WhatAnEarlierVersionLeftIsTightenedWhenTheRuntimeIsMade)
{
    const QString root = temp.file(QStringLiteral("Quelvan"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/instances/b/logs")));
    for (const QString &folder : {root, root + "/instances", root + "/instances/b", root + "/instances/b/logs"})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QStringList files{"messages.db", "ui-prefs.json", "instances/b/logs/receive.log"};
    for (const QString &name : files) {
        QFile f(QDir(root).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(f.fileName()).constData(), 0644), 0);
    }
    const auto walk = Quelvan::Core::QuelvanApp::PreparePrivateRoot(root);
    // The folder itself at once: what lies below it is closed to others before the walk reaches it.
    EXPECT_EQ(modeOf(root), 0700u);
    ASSERT_EQ(walk.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(walk.get().Thread, std::this_thread::get_id()) << "the tree was walked on the caller's thread";
    EXPECT_EQ(walk.get().Changed, 6);
    for (const QString &folder : {QString(), QStringLiteral("/instances"), QStringLiteral("/instances/b/logs")})
        EXPECT_EQ(modeOf(root + folder), 0700u) << folder.toStdString();
    for (const QString &name : files)
        EXPECT_EQ(modeOf(QDir(root).filePath(name)), 0600u) << name.toStdString();
}

// Every account's runtime prepares the root: only the first walks the tree (every account's
// attachments lie in it), the others are handed its walk; another root has a walk of its own.
TEST_F(PrivateDataRoot, TheTreeIsWalkedOncePerProcess)
{
    const QString root = temp.file(QStringLiteral("Quelvan"));
    const QString other = temp.file(QStringLiteral("Other"));
    for (const QString &folder : {root, other})
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/instances/a/attachments")));
    const QString copy = root + QStringLiteral("/instances/a/attachments/photo.jpg");
    const QString otherCopy = other + QStringLiteral("/instances/a/attachments/photo.jpg");
    for (const QString &path : {copy, otherCopy}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    const auto first = Quelvan::Core::QuelvanApp::PreparePrivateRoot(root);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(modeOf(copy), 0600u);
    // Left readable again after the walk: a second account's runtime does not walk the tree again.
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0644), 0);
    const auto second = Quelvan::Core::QuelvanApp::PreparePrivateRoot(root + QStringLiteral("/"));
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(second.get().Thread, first.get().Thread);
    EXPECT_EQ(modeOf(copy), 0644u);
    const auto another = Quelvan::Core::QuelvanApp::PreparePrivateRoot(other);
    ASSERT_EQ(another.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(modeOf(otherCopy), 0600u);
}

TEST_F(PrivateDataRoot, EveryFileTheClientWritesIsTheUsersAlone)
{
    const QString root = temp.file(QStringLiteral("Quelvan"));
    {
        Quelvan::Storage::SqliteMessageStore store(root);
        Testing::waitFor(store.InitializeAsync());
        Quelvan::Core::Models::Conversation chat;
        chat.Id = QStringLiteral("c1");
        chat.Title = QStringLiteral("c1");
        Testing::waitFor(store.UpsertConversationAsync(chat));
    }
    Quelvan::Client::Handlers::ClientState state;
    Quelvan::Client::UiPrefsFile::Write(Quelvan::Client::UiPrefsFile::PathIn(root), state);
    Quelvan::Client::Handlers::AppendReceiveLog(root, QStringLiteral("one line"));

    int seen = 0;
    for (const QFileInfo &entry : QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        ++seen;
        const QString path = entry.absoluteFilePath();
        EXPECT_EQ(modeOf(path), entry.isDir() ? 0700u : 0600u) << path.toStdString();
        if (entry.isDir())
            for (const QFileInfo &inner : QDir(path).entryInfoList(QDir::Files | QDir::Hidden)) {
                ++seen;
                EXPECT_EQ(modeOf(inner.absoluteFilePath()), 0600u) << inner.absoluteFilePath().toStdString();
            }
    }
    EXPECT_EQ(modeOf(root), 0700u);
    // The database with its key, the preferences and the log at least.
    EXPECT_GE(seen, 4);
    EXPECT_TRUE(QFileInfo::exists(Quelvan::Client::UiPrefsFile::PathIn(root)));
}
