// Two test processes at once, each setting and reading the clipboard and holding its window
// active: neither sees the other's clipboard or loses its activation to the other, because each
// has a display of its own. On one shared display both go wrong within a second.
#include "tests/support/PrivateDisplay.h"
#include <QTemporaryDir>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

// The tag marks a process as a child and names its files and clipboard texts; the other variable
// holds the folder where parent and children meet.
const char *const ChildTag = "CORVANTI_DISPLAY_CHILD";
const char *const ChildMeeting = "CORVANTI_DISPLAY_MEETING";

// Parent and children run the same executable, so only the environment tells them apart.
bool isChild()
{
    return !qEnvironmentVariableIsEmpty(ChildTag);
}

// What a child prints for its parent: its display, then the counts of what went wrong.
struct ChildReport {
    int Display = -1;
    int Rounds = 0;
    int ForeignReads = 0;
    int LostActivations = 0;
};

// Finds the report anywhere in the child's output, among the lines the test framework prints. The
// pattern must stay in step with the printf calls below: "display=3 rounds=120 foreign=0
// inactive=0" becomes {3, 120, 0, 0}. Without such a line the result is nullopt, which the kill
// test uses to keep polling.
std::optional<ChildReport> readReport(const QByteArray &out)
{
    static const QRegularExpression line(
        QStringLiteral("display=(-?\\d+) rounds=(\\d+) foreign=(\\d+) inactive=(\\d+)"));
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(out));
    if (!m.hasMatch())
        return std::nullopt;
    return ChildReport{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
}

// Whether an X server still answers on the display's socket.
bool serverAlive(int display)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Zeroing the structure also supplies the leading NUL that marks an abstract socket name.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QByteArrayLiteral("/tmp/.X11-unix/X") + QByteArray::number(display);
    std::memcpy(address.sun_path + 1, name.constData(), std::size_t(name.size())); // abstract: a leading NUL
    // The length must be exact, because each byte counted belongs to an abstract name and trailing
    // zeros would name another socket. For display 5 the name has 17 bytes, so the length is 2 + 1
    // + 17 = 20.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(name.size()));
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
    ::close(fd);
    return answered;
}

// Runs this executable again, limited to one test, with the child variables added to the inherited
// environment. It owns the process and collects its output.
class Child {
public:
    Child(const QString &tag, const QString &meeting, const QString &test)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildTag), tag);
        env.insert(QString::fromLatin1(ChildMeeting), meeting);
        process.setProcessEnvironment(env);
        // Error output joins the normal output, so the parent's failure messages show all that the
        // child printed.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    }
    // A failed ASSERT leaves the parent test early, and then the child may still be running.
    // Killing does not take effect at once, hence the wait.
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // True only if the child ended within two minutes and did not crash; the exit code is left to
    // the caller. The output is collected even after a timeout, so it can be shown.
    bool finish()
    {
        const bool done = process.waitForFinished(120000);
        out += process.readAll();
        return done && process.exitStatus() == QProcess::NormalExit;
    }
    QProcess process;
    QByteArray out;
};

// Both children say they are ready, then start together when the parent writes the go file.
void meet(const QString &meeting)
{
    QFile ready(QDir(meeting).filePath(qEnvironmentVariable(ChildTag) + QStringLiteral(".ready")));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    // The wait keeps the event loop running, so the child's window goes on answering the display
    // while it polls for the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QDir(meeting).filePath(QStringLiteral("go"))); }, 60000))
        << "the parent never said go";
}

} // namespace

// The half of the check that runs in each child process.
TEST(PrivateDisplayChild, SetsAndReadsTheClipboardAndHoldsItsWindowActive)
{
    // An ordinary run of the whole suite reaches this test too, and there it has no parent to
    // meet.
    if (!isChild())
        GTEST_SKIP() << "runs only as a child of the two-process test";
    const QString tag = qEnvironmentVariable(ChildTag);
    QWidget window;
    window.setWindowTitle(tag);
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // The window must be active before counting starts, or the first rounds would be counted as
    // lost activations.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 10000)) << "the window never became active";
    meet(qEnvironmentVariable(ChildMeeting));

    ChildReport report;
    report.Display = Corvanti::Testing::PrivateDisplayNumber();
    QClipboard *clipboard = QGuiApplication::clipboard();
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 1500) {
        // The tag and the round make each text new, such as "a-1" and then "a-2". Reading back
        // either the other child's text or this child's own previous one therefore counts as a
        // foreign read.
        const QString mine = tag + QStringLiteral("-") + QString::number(++report.Rounds);
        clipboard->setText(mine);
        window.activateWindow();
        // Lets clipboard and activation events arrive, and gives the other process time to
        // interfere. At 5 ms or more a round, 1500 ms allows at most about 300 rounds.
        QTest::qWait(5);
        if (clipboard->text() != mine)
            ++report.ForeignReads;
        if (!window.isActiveWindow())
            ++report.LostActivations;
    }
    // The counts are only reported here; the parent decides whether they are acceptable.
    std::printf("display=%d rounds=%d foreign=%d inactive=%d\n", report.Display, report.Rounds, report.ForeignReads,
                report.LostActivations);
    std::fflush(stdout);
}

// A child that only holds its display until it is killed.
TEST(PrivateDisplayChild, HoldsItsDisplayUntilKilled)
{
    if (!isChild())
        GTEST_SKIP() << "runs only as a child of the kill test";
    std::printf("display=%d rounds=0 foreign=0 inactive=0\n", Corvanti::Testing::PrivateDisplayNumber());
    // Output to a pipe is buffered, so without the flush the parent would not see the line while
    // this process waits.
    std::fflush(stdout);
    // The limit ends the child by itself if the parent never kills it.
    QTest::qWait(120000);
}

TEST(PrivateDisplay, TwoTestProcessesNeitherSeeTheOthersClipboardNorTakeItsActivation)
{
    ASSERT_NE(Corvanti::Testing::PrivateDisplayNumber(), -1) << "this process runs without a display of its own";
    QTemporaryDir meeting;
    const QString test = QStringLiteral("PrivateDisplayChild.SetsAndReadsTheClipboardAndHoldsItsWindowActive");
    Child a(QStringLiteral("a"), meeting.path(), test);
    Child b(QStringLiteral("b"), meeting.path(), test);
    // Both children must be up before either starts counting. Otherwise one could finish before
    // the other appeared, and the absence of interference would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFile::exists(meeting.filePath(QStringLiteral("a.ready"))) &&
                   QFile::exists(meeting.filePath(QStringLiteral("b.ready")));
        },
        60000))
        << "the children did not come up";
    QFile go(meeting.filePath(QStringLiteral("go")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();

    // Waiting for one child after the other does not put them in sequence, since both are already
    // running.
    ASSERT_TRUE(a.finish()) << a.out.constData();
    ASSERT_TRUE(b.finish()) << b.out.constData();
    EXPECT_EQ(a.process.exitCode(), 0) << a.out.constData();
    EXPECT_EQ(b.process.exitCode(), 0) << b.out.constData();
    const std::optional<ChildReport> ra = readReport(a.out), rb = readReport(b.out);
    ASSERT_TRUE(ra && rb) << a.out.constData() << b.out.constData();
    EXPECT_NE(ra->Display, rb->Display);
    EXPECT_NE(ra->Display, Corvanti::Testing::PrivateDisplayNumber());
    // No faults in no rounds would mean nothing, so each child must have completed a fair number
    // of them.
    EXPECT_GT(ra->Rounds, 20);
    EXPECT_GT(rb->Rounds, 20);
    for (const ChildReport &r : {*ra, *rb}) {
        EXPECT_EQ(r.ForeignReads, 0) << "display " << r.Display << ": the clipboard held another process's text";
        EXPECT_EQ(r.LostActivations, 0) << "display " << r.Display << ": another process took the activation";
        // Its server stopped with it.
        EXPECT_FALSE(serverAlive(r.Display)) << "display " << r.Display;
    }
}

TEST(PrivateDisplay, AKilledTestProcessTakesItsServerWithIt)
{
    QTemporaryDir meeting;
    Child child(QStringLiteral("held"), meeting.path(),
                QStringLiteral("PrivateDisplayChild.HoldsItsDisplayUntilKilled"));
    std::optional<ChildReport> report;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The report may arrive in pieces, so the output is accumulated and searched again at
            // each poll.
            child.out += child.process.readAll();
            report = readReport(child.out);
            return report.has_value();
        },
        60000))
        << child.out.constData();
    ASSERT_GE(report->Display, 0);
    // Shows that the probe reaches the live server. Without this, the last check would also pass
    // for a server that could never be reached.
    ASSERT_TRUE(serverAlive(report->Display));
    child.process.kill(); // SIGKILL: no exit code of the child runs
    ASSERT_TRUE(child.process.waitForFinished(10000));
    // The server ends some time after the process that held it, so its disappearance is polled for
    // and not checked just once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !serverAlive(report->Display); }, 10000))
        << "display " << report->Display << " outlived its test process";
}
