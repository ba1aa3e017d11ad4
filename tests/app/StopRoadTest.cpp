// The program stopped by a signal at random moments: the real start-up chain with a driver inside
// that opens a WhatsApp account on the local chat page (whose customer writes every few hundred
// milliseconds) and reports what the page holds. After every stop the next start shows every message
// the page held before it and the cookie the page set, the program ended with code 0 within 3 s,
// and no process of it is left.
#include "BuildPaths.h"
#include "core/models/LocalModels.h"
#include "core/service/LocalServices.h"
#include "core/store/DocumentStore.h"
#include "tests/app/SavedSignIn.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/standin/ChatServiceStandIn.h"
#include "tests/support/ProcessAlive.h"
#include "tests/support/TaskWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>

#include <unistd.h>

using Corvanti::Testing::BackendStandIn;
using Corvanti::Testing::ChatServiceStandIn;
using Corvanti::Testing::waitUntil;
using Corvanti::Testing::alive;
using namespace std::chrono_literals;

namespace {

// Every process below pid, at this moment.
QList<qint64> descendants(qint64 pid)
{
    QList<qint64> out{pid};
    for (qsizetype i = 0; i < out.size(); ++i) {
        QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(out[i]));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &id : file.readAll().split(' '))
                if (!id.trimmed().isEmpty())
                    out.append(id.trimmed().toLongLong());
    }
    out.removeFirst();
    return out;
}

struct ProgramRun {
    explicit ProgramRun(const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
        clock.start();
        process.start(QStringLiteral(CORVANTI_STOP_DRIVER_BINARY), {});
    }
    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QStringList lines(const QString &start) const
    {
        QStringList found;
        for (const QString &l : QString::fromUtf8(out).split(QLatin1Char('\n')))
            if (l.startsWith(start))
                found << l.mid(start.size());
        return found;
    }
    QString tail() const { return QString::fromUtf8(out.right(3000) + "\n--- stderr ---\n" + err.right(3000)); }
    QProcess process;
    QByteArray out;
    QByteArray err;
    QElapsedTimer clock;
};

QString keptCookie(const QString &cookies)
{
    for (const QString &part : cookies.split(QLatin1Char(';')))
        if (part.trimmed().startsWith(QLatin1String("corvanti-kept=")))
            return part.trimmed();
    return {};
}

QSet<QString> idsOf(const QString &pageLine)
{
    const QStringList ids = pageLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(ids.begin(), ids.end());
}

} // namespace

TEST(StopRoad, StoppedBySignalsAtRandomMomentsTheProgramKeepsWhatThePageHeldAndLeavesNothingRunning)
{
    BackendStandIn backend;
    backend.start();
    ChatServiceStandIn::Timing timing;
    timing.customerMin = 300ms;
    timing.customerMax = 700ms;
    ChatServiceStandIn chat(timing);
    chat.start();
    const QString email = QStringLiteral("stop@host.cn");
    const QString userId = backend.AddAccount(email, QStringLiteral("pw-123456"));
    const auto session = backend.IssueSession(email);

    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString dataRoot = home + QStringLiteral("/.local/share/Brevanto");
    QDir().mkpath(dataRoot);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        // Signed in with automatic sign-in, one WhatsApp account added.
        auto store = std::make_shared<Corvanti::Core::Store::DocumentStore>(dataRoot + QStringLiteral("/store.db"));
        Corvanti::Testing::SaveAutomaticSignIn(store, email, userId, session);
        Corvanti::Core::Models::ChatListModel account;
        account.ID = QStringLiteral("1700000000001");
        account.UserId = userId;
        account.AppType = QStringLiteral("WhatsApp");
        account.AppName = QStringLiteral("WhatsApp");
        Corvanti::Core::Service::ChatListService(store).AddChat(account);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("CORVANTI_")) || name.startsWith(QLatin1String("XDG_")) ||
            name == QLatin1String("ROVOZI_DATA_DIR"))
            env.remove(name);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("CORVANTI_BACKEND_URL"), backend.url().toString());
    env.insert(QStringLiteral("CORVANTI_BACKEND_KEY"), QString::fromLatin1(BackendStandIn::PublishableKey));
    env.insert(QStringLiteral("CORVANTI_SUBACCOUNT_DOMAIN"), QString::fromLatin1(BackendStandIn::SubAccountDomain));
    env.insert(QStringLiteral("CORVANTI_PUBLIC_IP_URL"), backend.url(QStringLiteral("/ip")).toString());
    env.insert(QStringLiteral("CORVANTI_SERVICE_BASE_URL"), chat.baseUrl());
    env.insert(QStringLiteral("CORVANTI_STOP_DRIVER"), QStringLiteral("page"));
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    QSet<QString> held;   // every message the page held before the last stop
    QString cookie;       // the cookie the page set, once it has
    int pageStops = 0;    // stops after the page had shown its messages
    int arrivalStops = 0; // stops right as a message arrived
    qint64 slowest = 0;   // the longest stop, ms
    const QList<int> stopSignals = QList<int>(20, SIGTERM) << SIGINT << SIGHUP;
    for (int run = 0; run < stopSignals.size(); ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run << ", signal " << stopSignals[run]);
        ProgramRun program(env);
        ASSERT_TRUE(program.process.waitForStarted(10000));
        const int kind = run % 4;
        if (kind == 0) {
            // During start-up: before the main window, during the sign-in, while the page loads. From
            // the program's first line on: before its main has run (while the loader maps its
            // libraries) a signal ends it the default way, with nothing open yet.
            ASSERT_TRUE(waitUntil([&] { return !program.out.isEmpty(); }, 30s)) << program.tail().toStdString();
            waitUntil([&] { return program.process.state() == QProcess::NotRunning; },
                      std::chrono::milliseconds(between(0, 2500)));
        } else {
            ASSERT_TRUE(waitUntil([&] { return !program.lines(QStringLiteral("page: ")).isEmpty(); }, 60s))
                << program.tail().toStdString();
            // After a restart the page shows at once what it held before the stop, and the cookie.
            const QSet<QString> first = idsOf(program.lines(QStringLiteral("page: ")).first());
            EXPECT_TRUE(first.contains(held)) << (held - first).size() << " messages lost";
            ASSERT_TRUE(waitUntil([&] { return !program.lines(QStringLiteral("cookie: ")).isEmpty(); }, 10s));
            if (!cookie.isEmpty())
                EXPECT_EQ(keptCookie(program.lines(QStringLiteral("cookie: ")).first()), cookie);
            if (kind == 1) {
                // As the next message arrives.
                const qsizetype seen = program.lines(QStringLiteral("page: ")).size();
                ASSERT_TRUE(waitUntil([&] { return program.lines(QStringLiteral("page: ")).size() > seen; }, 20s));
                ++arrivalStops;
            } else {
                waitUntil([&] { return program.process.state() == QProcess::NotRunning; },
                          std::chrono::milliseconds(between(0, 2000)));
            }
            ++pageStops;
        }
        ASSERT_EQ(program.process.state(), QProcess::Running) << program.tail().toStdString();
        const QStringList pages = program.lines(QStringLiteral("page: "));
        if (!pages.isEmpty())
            held = idsOf(pages.last());
        if (const QStringList cookies = program.lines(QStringLiteral("cookie: ")); !cookies.isEmpty())
            if (const QString kept = keptCookie(cookies.last()); !kept.isEmpty())
                cookie = kept;
        const QList<qint64> below = descendants(program.process.processId());

        QElapsedTimer stop;
        stop.start();
        ::kill(pid_t(program.process.processId()), stopSignals[run]);
        ASSERT_TRUE(waitUntil([&] { return program.process.state() == QProcess::NotRunning; }, 15s));
        EXPECT_LT(stop.elapsed(), 3000) << program.tail().toStdString();
        slowest = std::max(slowest, stop.elapsed());
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.tail().toStdString();
        EXPECT_EQ(program.process.exitCode(), 0) << program.tail().toStdString();
        for (qint64 pid : below)
            EXPECT_TRUE(waitUntil([&] { return !alive(pid); }, 2s)) << "process " << pid << " left";
    }
    RecordProperty("slowest_stop_ms", int(slowest));
    RecordProperty("messages_held", int(held.size()));
    EXPECT_GE(pageStops, 15);
    EXPECT_GE(arrivalStops, 5);
    EXPECT_FALSE(cookie.isEmpty());
    EXPECT_GE(held.size(), 10);
}
