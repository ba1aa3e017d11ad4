// The tests' nftables helper changes the packet filter only inside the private network namespace
// the test process made: from the machine's own namespace (this binary never makes one) or from a
// thread that left it, it refuses and runs nothing. nft on PATH is a stand-in that writes down each
// call and what it was given, so a fault here runs the stand-in, never the machine's own nft.
#include "tests/support/TestNetworkNamespace.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using Corvanti::Test::TestNetworkNamespace;

namespace {

// Set (to the stand-in's log) in the child process that makes a namespace of its own.
constexpr const char *ChildVariable = "CORVANTI_NFT_GUARD_CHILD";
constexpr const char *RulesText = "table inet guardtest {\n chain in {\n  type filter hook input priority 0; policy accept;\n }\n}\n";

// A folder with an executable "nft" that appends its arguments and its standard input to a log.
class StandInNft {
public:
    StandInNft()
    {
        const QString script = m_dir.filePath(QStringLiteral("nft"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            // Shell built-ins only: PATH holds nothing else.
            file.write(QStringLiteral("#!/bin/sh\nprintf 'nft %s\\n' \"$*\" >> '%1'\n"
                                      "if [ \"$*\" = '-f -' ]; then\n"
                                      " while IFS= read -r line; do printf '%s\\n' \"$line\" >> '%1'; done\nfi\n")
                           .arg(LogPath())
                           .toUtf8());
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    QString Folder() const { return m_dir.path(); }
    QString LogPath() const { return m_dir.filePath(QStringLiteral("calls.log")); }
    QString Log() const
    {
        QFile log(LogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    bool Ran() const { return QFile::exists(LogPath()); }

private:
    QTemporaryDir m_dir;
};

// PATH is only the stand-in's folder for the life of this object.
class OnlyStandInOnPath {
public:
    explicit OnlyStandInOnPath(const QString &folder) : m_old(qgetenv("PATH")) { qputenv("PATH", folder.toLocal8Bit()); }
    ~OnlyStandInOnPath() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

TEST(NftablesGuard, OutsideAPrivateNamespaceEveryCallRefusesAndRunsNothing)
{
    StandInNft nft;
    // Proof that the stand-in is what PATH finds, so that its silence below means something.
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), nft.Folder());
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("nft list ruleset </dev/null")});
        ASSERT_TRUE(probe.waitForFinished(10000));
        ASSERT_EQ(nft.Log(), QStringLiteral("nft list ruleset\n"));
        QFile::remove(nft.LogPath());
    }
    OnlyStandInOnPath path(nft.Folder());
    ASSERT_FALSE(TestNetworkNamespace::Unavailable().isEmpty()) << "this binary never makes a namespace";
    EXPECT_FALSE(TestNetworkNamespace::NotInside().isEmpty());

    struct Call {
        const char *name;
        std::function<bool(QString *)> refused;
    };
    const Call calls[] = {
        {"apply rules",
         [](QString *why) { return !TestNetworkNamespace::ApplyNftables(QString::fromLatin1(RulesText), why); }},
        {"apply nothing (a flush)", [](QString *why) { return !TestNetworkNamespace::ApplyNftables(QString(), why); }},
        {"flush", [](QString *) { return !TestNetworkNamespace::FlushNftables(); }},
        {"ask whether nftables runs",
         [](QString *why) {
             *why = TestNetworkNamespace::NftablesUnavailable();
             return !why->isEmpty();
         }},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        QString why;
        EXPECT_TRUE(c.refused(&why));
        if (!why.isEmpty()) {
            EXPECT_TRUE(why.contains(QStringLiteral("refused"))) << why.toStdString();
        }
        EXPECT_FALSE(nft.Ran()) << "nft ran outside the namespace: " << nft.Log().toStdString();
    }
}

// In a process of its own that makes its namespace as the network tests' binaries do: there the
// rules reach nft (the stand-in); once the thread has left it (for the machine's namespace as root,
// for a fresh one of a user namespace otherwise), nothing runs.
TEST(NftablesGuard, InsideTheMadeNamespaceRulesReachNftAndAfterLeavingItNothingRuns)
{
    StandInNft nft;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The stand-in first; ip, which makes the namespace's links, after it.
    env.insert(QStringLiteral("PATH"), nft.Folder() + QStringLiteral(":/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QString::fromLatin1(ChildVariable), nft.LogPath());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(child.readAll()).trimmed();
    // 77: no namespace here; 78: the rules reached nft inside it, but leaving it cannot be tried.
    if (child.exitCode() == 77 || child.exitCode() == 78) {
        if (TestNetworkNamespace::Required())
            GTEST_FAIL() << said.toStdString() << " (CORVANTI_REQUIRE_NETNS=1)";
        GTEST_SKIP() << said.toStdString();
    }
    ASSERT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(nft.Log().toStdString(), "nft list ruleset\nnft -f -\nflush ruleset\n" + std::string(RulesText) +
                                           "nft -f -\nflush ruleset\n");
}

} // namespace

// The child's whole run, before any thread: make the namespace, apply and flush there, then leave
// it (back to the machine's namespace, or from a user namespace to a fresh one) and try again. 0
// when each call did what it should; 77 when no namespace can be made here, 78 when it cannot be
// left; 1 otherwise, with what went wrong on the standard output.
extern "C" void CorvantiTestBeforeThreads(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(ChildVariable))
        return;
    const int outside = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    TestNetworkNamespace::EnterBeforeThreads();
    QCoreApplication app(argc, argv);
    const auto fail = [](const QString &what) {
        std::printf("%s\n", qPrintable(what));
        std::fflush(stdout);
        ::_exit(1);
    };
    if (const QString why = TestNetworkNamespace::Unavailable(); !why.isEmpty()) {
        std::printf("no private network namespace: %s\n", qPrintable(why));
        std::fflush(stdout);
        ::_exit(77);
    }
    if (const QString why = TestNetworkNamespace::NotInside(); !why.isEmpty())
        fail(QStringLiteral("inside the made namespace it says: ") + why);
    if (const QString why = TestNetworkNamespace::NftablesUnavailable(); !why.isEmpty())
        fail(QStringLiteral("the stand-in nft was not taken for nftables: ") + why);
    QString error;
    if (!TestNetworkNamespace::ApplyNftables(QString::fromLatin1(RulesText), &error))
        fail(QStringLiteral("the rules were refused inside the namespace: ") + error);
    if (!TestNetworkNamespace::FlushNftables())
        fail(QStringLiteral("the flush was refused inside the namespace"));
    // Nothing applied since that flush: a second one (a tear-down's) runs nothing.
    if (!TestNetworkNamespace::FlushNftables())
        fail(QStringLiteral("a flush with nothing to flush failed"));
    const QByteArray logBefore = [] {
        QFile log(qEnvironmentVariable(ChildVariable));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }();
    // Out of the made namespace: back in the one the process started in (the machine's own here).
    // A user namespace's process may not go back there; its thread leaves for a fresh namespace of
    // its own instead, one more that is not the made one.
    if (TestNetworkNamespace::InUserNamespace()) {
        if (::unshare(CLONE_NEWNET) != 0) {
            std::printf("the thread cannot leave the made namespace here: unshare(CLONE_NEWNET): %s\n",
                        std::strerror(errno));
            std::fflush(stdout);
            ::_exit(78);
        }
    } else if (outside < 0 || ::setns(outside, CLONE_NEWNET) != 0) {
        fail(QStringLiteral("could not go back to the first network namespace"));
    }
    if (TestNetworkNamespace::NotInside().isEmpty())
        fail(QStringLiteral("out of the made namespace it still says the thread is inside"));
    if (TestNetworkNamespace::ApplyNftables(QString::fromLatin1(RulesText), &error) ||
        TestNetworkNamespace::FlushNftables() || TestNetworkNamespace::NftablesUnavailable().isEmpty())
        fail(QStringLiteral("a call outside the made namespace was not refused"));
    QFile log(qEnvironmentVariable(ChildVariable));
    if (!log.open(QIODevice::ReadOnly) || log.readAll() != logBefore)
        fail(QStringLiteral("nft ran after the thread left the made namespace"));
    ::_exit(0);
}
