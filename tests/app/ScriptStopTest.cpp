// ./scripts/run stopping a stand-in that does not stop: the program ends in order, and the stand-in,
// still running after its bound, is killed with a line that says so.
#include "BuildPaths.h"
#include "tests/support/ProcessAlive.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using Corvanti::Testing::waitUntil;
using Corvanti::Testing::alive;
using namespace std::chrono_literals;

namespace {

} // namespace

TEST(ScriptStop, AStandInThatDoesNotStopIsKilledAfterItsBoundAndSaysSo)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString bin = root.filePath(QStringLiteral("build/bin"));
    for (const QString &dir : {home, runtime, bin})
        QDir().mkpath(dir);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The real program beside a stand-in that prints what the real one prints, then ignores TERM.
    ASSERT_TRUE(QFile::link(QStringLiteral(CORVANTI_APP_BINARY), bin + QStringLiteral("/Corvanti.Windows")));
    QFile fake(bin + QStringLiteral("/corvanti-standin"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/usr/bin/env bash\n"
               "trap '' TERM\n"
               "echo \"fake-standin $$\" >&2\n"
               "echo CORVANTI_BACKEND_URL=http://127.0.0.1:9\n"
               "echo '# demo account: demo@corvanti.test / demo123456'\n"
               "while :; do sleep 0.2; done\n");
    fake.close();
    fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("CORVANTI_")) || name.startsWith(QLatin1String("XDG_")) ||
            name == QLatin1String("ROVOZI_DATA_DIR"))
            env.remove(name);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("CORVANTI_NO_BUILD"), QStringLiteral("1"));
    // The start's and the stop's lines read below are debug lines.
    env.insert(QStringLiteral("CORVANTI_DEBUG"), QStringLiteral("1"));
    env.insert(QStringLiteral("BUILD_DIR"), root.filePath(QStringLiteral("build")));
    env.insert(QStringLiteral("CORVANTI_STANDIN_STOP_BOUND"), QStringLiteral("2"));
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    QProcess script;
    QByteArray out;
    QByteArray err;
    script.setProcessEnvironment(env);
    QObject::connect(&script, &QProcess::readyReadStandardOutput, [&] { out += script.readAllStandardOutput(); });
    QObject::connect(&script, &QProcess::readyReadStandardError, [&] { err += script.readAllStandardError(); });
    script.start(QStringLiteral("/bin/bash"), {QStringLiteral(CORVANTI_SOURCE_DIR "/scripts/run")});
    // The program has started once it names its data folder's store.
    ASSERT_TRUE(waitUntil([&] { return out.contains("store.db"); }, 60s)) << out.constData() << err.constData();
    const int at = err.indexOf("fake-standin ");
    ASSERT_GE(at, 0) << err.constData();
    const qint64 standin = err.mid(at + 13, err.indexOf('\n', at) - at - 13).toLongLong();
    ASSERT_TRUE(alive(standin));

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(script.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return script.state() == QProcess::NotRunning; }, 30s)) << err.constData();
    // The program's own stop, then the stand-in's bound of 2 s.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_TRUE(out.contains("stopping (SIGTERM)")) << out.constData();
    EXPECT_TRUE(err.contains("the local stand-ins did not stop within 2 s after TERM: killed")) << err.constData();
    EXPECT_TRUE(waitUntil([&] { return !alive(standin); }, 5s));
}
