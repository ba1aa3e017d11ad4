// The roads through the program's own start-up chain and windows, against the stand-ins as
// ./scripts/run starts them. The restart road: from a clean data root, sign in with the printed
// details, add a WhatsApp account whose page is the local chat, save a quick reply; stop everything,
// start again on the same data root, and find the account, its chats and the reply. The translation
// road: sign in, add the account, see received messages translated, send Chinese as its translation
// with its back-translation, turn incoming translation off, night mode, sign out. The windows are
// worked by the driver built into corvanti-road (the program's main with it); a screenshot per step
// lands in the test's output folder. The Rovozi road: two Rovozi accounts of one workstation
// register, write, react, edit, delete, send a picture, call and post a story; the program is stopped
// with SIGTERM and started again, finds all of it, and ends through sign-out and its closed sign-in
// window with exit code 0. Under the usual umask, nothing of the client's data root is then
// readable by anyone but the user.
#include "BuildPaths.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/ProcessAlive.h"
#include "tests/standin/BackendStandIn.h"
#include "tests/support/TaskWait.h"
#include "tests/standin/test/ConsoleCheck.h"
#include "tests/standin/test/DesktopTray.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ftw.h>
#include <sys/stat.h>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace Corvanti::Testing;
using namespace std::chrono_literals;

namespace {

QProcessEnvironment cleanEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("CORVANTI_")) || name.startsWith(QLatin1String("XDG_")) ||
            name == QLatin1String("ROVOZI_DATA_DIR"))
            env.remove(name);
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

// A process whose output is collected as it comes.
struct Child {
    Child()
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            const QByteArray more = process.readAllStandardOutput();
            out += more;
            if (!mirror.isEmpty()) {
                QFile file(mirror);
                if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                    file.write(more);
            }
        });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
    }
    ~Child() { stop(); }
    QStringList lines() const { return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString line(const QString &start) const
    {
        for (const QString &l : lines())
            if (l.startsWith(start))
                return l;
        return {};
    }
    bool stop()
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        process.terminate();
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    }
    QProcess process;
    QByteArray out;
    QByteArray err;
    QString mirror; // a file that receives the output as it comes
};

// A fresh folder for a road's screenshots.
QString shotsFolder(const QString &road)
{
    // The sanitized run of a road (CORVANTI_ROAD_SANITIZED) keeps its own, as both may run at once.
    const QString shots = QStringLiteral(CORVANTI_ROAD_SHOTS_DIR "/") +
                          (qEnvironmentVariableIsEmpty("CORVANTI_ROAD_SANITIZED") ? QString() : QStringLiteral("sanitized/")) +
                          road;
    QDir(shots).removeRecursively();
    QDir().mkpath(shots);
    return shots;
}

// One start of the stand-ins and of the program, whose driver walks the road `road` names (its
// environment); it passes when the driver says "road done", and both are then stopped as a user stops
// them.
enum class Ending {
    Stopped,    // stopped by the test, as a user stops it
    Terminated, // SIGTERM once the road is walked: the program stops in order and exits with 0
    ByItself,   // the road's last click ends the program: it exits with 0
};

// The sanitized corvanti-road of scripts/sanitize programs (build-asan/ by default).
QString sanitizedRoadBinary()
{
    const QString dir = qEnvironmentVariableIsEmpty("CORVANTI_ASAN_BUILD_DIR")
                            ? QStringLiteral(CORVANTI_ASAN_BUILD_DIR)
                            : qEnvironmentVariable("CORVANTI_ASAN_BUILD_DIR");
    return dir + QStringLiteral("/bin/corvanti-road");
}

// With CORVANTI_ROAD_SANITIZED set (ctest's Sanitized.Road.* runs of every road), each road runs on
// the sanitized program; without that program they are skipped, or fail where CI asks for them.
bool sanitizedRoads()
{
    return !qEnvironmentVariableIsEmpty("CORVANTI_ROAD_SANITIZED");
}

class SanitizedRoadProgram : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!sanitizedRoads() || QFileInfo(sanitizedRoadBinary()).isExecutable())
            return;
        if (!qEnvironmentVariableIsEmpty("CORVANTI_REQUIRE_ASAN"))
            FAIL() << "no AddressSanitizer build of corvanti-road: " << sanitizedRoadBinary().toStdString();
        GTEST_SKIP() << "no AddressSanitizer build of corvanti-road (scripts/sanitize programs builds one)";
    }
};
[[maybe_unused]] ::testing::Environment *const t_sanitizedRoadProgram =
    ::testing::AddGlobalTestEnvironment(new SanitizedRoadProgram);

// The program a road runs in: the ordinary build's, or the AddressSanitizer build's (any finding of
// the sanitizers fails the road; it runs some two to three times slower).
struct RoadProgram {
    QString binary = sanitizedRoads() ? sanitizedRoadBinary() : QStringLiteral(CORVANTI_ROAD_BINARY);
    bool sanitized = sanitizedRoads();
    std::chrono::minutes bound = std::chrono::minutes(sanitizedRoads() ? 14 : 8);
    // Instead of the binary, a whole command (a desktop launcher's): it runs without the stand-ins'
    // settings in its environment, which the command must bring itself.
    QStringList command;
    // Where what the program wrote to its console goes once it has ended (standard output, then
    // standard error), the driver's own lines ("road ...") left out.
    QStringList *console = nullptr;
};

// As scripts/sanitize runs the page tests: Chromium's own sized deletes of another size inside
// libQt6WebEngineCore are not ours. Options the caller gives come last and win, as with
// scripts/sanitize.
void addSanitizerOptions(QProcessEnvironment &env)
{
    const auto options = [](const char *name, const QString &ours) {
        const QString given = qEnvironmentVariable(name);
        return given.isEmpty() ? ours : ours + QLatin1Char(':') + given;
    };
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               options("ASAN_OPTIONS", QStringLiteral("detect_leaks=0:halt_on_error=1:new_delete_type_mismatch=0")));
    env.insert(QStringLiteral("UBSAN_OPTIONS"), options("UBSAN_OPTIONS", QStringLiteral("print_stacktrace=1:halt_on_error=1")));
}

void walkRoad(const QTemporaryDir &root, const QStringList &standinOptions, const QProcessEnvironment &road,
              Ending ending = Ending::Stopped, const RoadProgram &runs = {})
{
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dataRoot = home + QStringLiteral("/.local/share/Brevanto");

    // The stand-ins as ./scripts/run starts them, their data below the data root.
    Child standin;
    // What the stand-in prints (the Rovozi codes it "sends" among it), where the road reads it.
    if (road.contains(QStringLiteral("CORVANTI_ROAD_SMS"))) {
        standin.mirror = road.value(QStringLiteral("CORVANTI_ROAD_SMS"));
        QFile::remove(standin.mirror);
    }
    standin.process.setProcessEnvironment(cleanEnvironment(home));
    standin.process.start(QStringLiteral(CORVANTI_STANDIN_BINARY),
                          QStringList{QStringLiteral("--data"), dataRoot + QStringLiteral("/local-backend")} +
                              standinOptions);
    ASSERT_TRUE(waitUntil([&] { return !standin.line(QStringLiteral("# demo account: ")).isEmpty(); }, 60s))
        << standin.err.constData();

    QProcessEnvironment env = cleanEnvironment(home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    for (const QString &l : standin.lines())
        if ((l.startsWith(QLatin1String("CORVANTI_")) || l.startsWith(QLatin1String("ROVOZI_"))) &&
            l.contains(QLatin1Char('=')) && runs.command.isEmpty())
            env.insert(l.section(QLatin1Char('='), 0, 0), l.section(QLatin1Char('='), 1));
    ASSERT_TRUE(!runs.command.isEmpty() || env.contains(QStringLiteral("CORVANTI_SERVICE_BASE_URL")));
    for (const QString &name : road.keys())
        env.insert(name, road.value(name));
    env.insert(QStringLiteral("CORVANTI_ROAD_LOGIN"), standin.line(QStringLiteral("# demo account: ")).mid(16));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A user in mainland China: the interface in its own texts, whatever this machine's locale
    // (unless the road gives the system's language).
    env.insert(QStringLiteral("LANG"), road.value(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8")));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LANGUAGE"));
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    if (runs.sanitized)
        addSanitizerOptions(env);

    Child program;
    program.process.setProcessEnvironment(env);
    if (runs.command.isEmpty())
        program.process.start(runs.binary, QStringList());
    else
        program.process.start(runs.command.first(), runs.command.mid(1));
    const bool ended = waitUntil(
        [&] {
            return !program.line(QStringLiteral("road done")).isEmpty() ||
                   !program.line(QStringLiteral("road failed")).isEmpty() ||
                   program.process.state() == QProcess::NotRunning;
        },
        runs.bound);
    ASSERT_TRUE(ended) << program.out.constData();
    // A sanitizer's finding is shown from its first line.
    qsizetype finding = program.err.indexOf("runtime error:");
    if (finding < 0)
        finding = program.err.indexOf("ERROR: AddressSanitizer");
    const QByteArray sanitizer = finding < 0 ? QByteArray() : program.err.mid(std::max<qsizetype>(0, finding - 300), 3000);
    ASSERT_FALSE(program.line(QStringLiteral("road done")).isEmpty())
        << program.out.constData() << "\n--- stderr (last part) ---\n"
        << program.err.right(4000).constData() << "\n--- the sanitizer's finding ---\n" << sanitizer.constData();
    switch (ending) {
    case Ending::Stopped:
        // Stopped as a user stops it.
        EXPECT_TRUE(program.stop());
        break;
    case Ending::Terminated:
        program.process.terminate();
        [[fallthrough]];
    case Ending::ByItself:
        EXPECT_TRUE(waitUntil([&] { return program.process.state() == QProcess::NotRunning; }, 60s))
            << "the program did not end";
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit)
            << "the program crashed\n--- stderr (last part) ---\n" << program.err.right(4000).constData();
        // An orderly stop ends with 0 as the sign-out and close path does.
        EXPECT_EQ(program.process.exitCode(), 0) << program.err.right(4000).constData();
        break;
    }
    EXPECT_FALSE(program.err.contains("AddressSanitizer")) << program.err.right(6000).constData();
    EXPECT_FALSE(program.err.contains("runtime error:")) << program.err.right(6000).constData();
    EXPECT_TRUE(standin.stop());
    if (runs.console) {
        EXPECT_TRUE(waitUntil([&] { return program.process.state() == QProcess::NotRunning; }, 60s));
        program.out += program.process.readAllStandardOutput();
        program.err += program.process.readAllStandardError();
        for (const QByteArray *part : {&program.out, &program.err})
            for (const QString &line : QString::fromUtf8(*part).split(QLatin1Char('\n')))
                if (!line.startsWith(QLatin1String("road ")) && !line.isEmpty())
                    *runs.console << line;
    }
}

void expectShots(const QString &shots, std::initializer_list<const char *> steps)
{
    const QStringList taken = QDir(shots).entryList({QStringLiteral("*.png")});
    for (const char *step : steps)
        EXPECT_TRUE(taken.contains(QString::fromLatin1(step) + QStringLiteral(".png")))
            << step << ": " << taken.join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST(Road, SignInAddAWhatsAppAccountAndAQuickReplyThenFindThemAfterARestart)
{
    QTemporaryDir root;
    ASSERT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("home/.local/share/Brevanto"))));
    const QString shots = shotsFolder(QStringLiteral("restart"));
    for (int phase = 1; phase <= 2; ++phase) {
        SCOPED_TRACE(phase);
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        road.insert(QStringLiteral("CORVANTI_ROAD_STATE"), root.filePath(QStringLiteral("page-messages")));
        walkRoad(root, {}, road);
        if (HasFatalFailure())
            return;
    }
    // One screenshot per step of each start.
    expectShots(shots, {"phase1-01-sign-in-window", "phase1-03-signed-in", "phase1-06-account-added",
                        "phase1-09-local-chat-page", "phase1-14-quick-reply-saved", "phase2-06-local-chat-page",
                        "phase2-09-quick-reply-listed"});
}

TEST(Road, ReceivedAndSentTranslationsTranslationTurnedOffNightModeAndSignOut)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("translation"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("translation"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    // The customer writes every few seconds instead of every half minute.
    walkRoad(root, {QStringLiteral("--customer-every"), QStringLiteral("6")}, road);
    expectShots(shots, {"translation-01-sign-in-window", "translation-04-home", "translation-10-local-chat-page",
                        "translation-11-received-translated", "translation-13-translation-shown",
                        "translation-14-sent-with-back-translation", "translation-16-incoming-translation-off",
                        "translation-17-received-manual-translation", "translation-18-night-mode",
                        "translation-20-signed-out"});
}

namespace {

QStringList t_readableByOthers;

int noteReadableByOthers(const char *path, const struct stat *info, int kind, struct FTW *)
{
    if (kind != FTW_SL && kind != FTW_SLN && kind != FTW_NS && (info->st_mode & (S_IRWXG | S_IRWXO)) != 0)
        t_readableByOthers << QStringLiteral("%1 %2").arg(info->st_mode & 07777, 4, 8, QLatin1Char('0')).arg(QFile::decodeName(path));
    return 0;
}

// Everything below the folder whose mode gives the group or others any right, with its mode.
QStringList readableByOthers(const QString &folder)
{
    t_readableByOthers.clear();
    ::nftw(QFile::encodeName(folder).constData(), noteReadableByOthers, 16, FTW_PHYS);
    return t_readableByOthers;
}

// The usual umask of a desktop session while the test runs, whatever the runner's is.
struct UsualUmask {
    UsualUmask() : previous(::umask(022)) {}
    ~UsualUmask() { ::umask(previous); }
    mode_t previous;
};

} // namespace

TEST(Road, TwoRovoziAccountsChatCallAndPostAStoryAndFindItAllAfterARestart)
{
    const UsualUmask umask;
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("rovozi"));
    // The picture the user sends, on the user's disk.
    const QString picture = root.filePath(QStringLiteral("home/sunrise.png"));
    QDir().mkpath(root.filePath(QStringLiteral("home")));
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(QColor(0xE0, 0x80, 0x20));
    ASSERT_TRUE(image.save(picture, "PNG"));
    // A text file the user sends; the road's desktop has no program that opens it.
    const QString notes = root.filePath(QStringLiteral("home/notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Lunch at noon, the usual place.\n") > 0);
    }
    for (int phase = 1; phase <= 2; ++phase) {
        SCOPED_TRACE(phase);
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovozi"));
        road.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        road.insert(QStringLiteral("CORVANTI_ROAD_STATE"), root.filePath(QStringLiteral("rovozi-road")));
        road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
        road.insert(QStringLiteral("CORVANTI_ROAD_IMAGE"), picture);
        road.insert(QStringLiteral("CORVANTI_ROAD_NOTES"), notes);
        walkRoad(root, {}, road, phase == 1 ? Ending::Terminated : Ending::ByItself);
        if (HasFatalFailure())
            return;
    }
    // The client's database, logs, preferences and copies of sent files are the user's alone.
    const QString clientRoot = root.filePath(QStringLiteral("home/.local/share/Quelvan"));
    int entries = 0;
    for (QDirIterator it(clientRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++entries;
    ASSERT_GT(entries, 10) << clientRoot.toStdString();
    EXPECT_EQ(readableByOthers(clientRoot), QStringList()) << clientRoot.toStdString();
}

// Two Rovozi accounts: an address in a text is a link whose failure to open is told; the scroll
// bars of a settings page and of a thread show their thumb where the page is, read from the pixels;
// B's dark theme is A's too, its box and its preferences included, and the chat list's menu reads
// in it; A's light theme is B's again (RovoziLookRoad.cpp).
TEST(Road, RovoziLinksInTextScrollBarsOneThemeForEveryAccountAndItsMenusReadable)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("rovozilook"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovozilook"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    walkRoad(root, {}, road);
}

// Two Rovozi accounts: a tall video and a tall GIF that A sends play inside the client's player,
// below its header, whole and letterboxed, at two window sizes and two zooms; the video call card is
// whole in a 1280 x 800 window and its ringing card tells that the machine has no camera; A's card
// tells that B hung up (RovoziPlayerRoad.cpp).
TEST(Road, RovoziMediaPlaysInsideThePlayerWholeAndTheVideoCallCardFitsA1280x800Window)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("rovoziplayer"));
    // The media on the user's disk: 1080 x 1920 and 270 x 480, each in three bands.
    QDir().mkpath(root.filePath(QStringLiteral("home")));
    const QString video = root.filePath(QStringLiteral("home/tall.mp4"));
    const QString gif = root.filePath(QStringLiteral("home/tall.gif"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTI_SOURCE_DIR "/tests/client/ui/desktop/data/tall.mp4"), video));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTI_SOURCE_DIR "/tests/client/ui/desktop/data/tall.gif"), gif));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovoziplayer"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    road.insert(QStringLiteral("CORVANTI_ROAD_VIDEO"), video);
    road.insert(QStringLiteral("CORVANTI_ROAD_GIF"), gif);
    walkRoad(root, {}, road);
}

TEST(Road, AQuickReplyGoesIntoTheOpenChatAndTheAccountsProxyTestSaysWhyItFailed)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("tools"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("tools"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    walkRoad(root, {}, road);
    expectShots(shots, {"tools-14-quick-reply-saved-first", "tools-16-quick-reply-panel", "tools-21-quick-reply-saved",
                        "tools-23-quick-reply-shows-at-once", "tools-24-quick-reply-sent", "tools-26-proxy-typed",
                        "tools-27-proxy-test-failed"});
}

namespace {

// The stand-in programs that are children of this test process.
QList<qint64> standinChildren()
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, the parent follows its ")".
        const QByteArray line = stat.readAll();
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.value(1).toLongLong() == ::getpid() &&
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() ==
                QLatin1String("corvanti-standin"))
            found << pid;
    }
    return found;
}

} // namespace

TEST(Road, WithTheLocalBackendStoppedASendIsRefusedWithANoticeAndGoesThroughOnceItIsBackOnTheSameData)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("outage"));
    const QString outage = root.filePath(QStringLiteral("outage"));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = home + QStringLiteral("/.local/share/Brevanto/local-backend");
    // The test's half of the outage: what the driver asks in the file, the stand-ins do, and the
    // answer goes back into the file. The stand-ins come back as a user starts them again: the same
    // program on the same data folder.
    std::unique_ptr<Child> again;
    qint64 stopping = 0;
    QTimer outageWatch;
    outageWatch.setInterval(200);
    QObject::connect(&outageWatch, &QTimer::timeout, [&] {
        QFile file(outage);
        const QString asked = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        file.close();
        const auto answer = [&](const char *text) {
            QFile out(outage);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(text);
        };
        if (asked == QLatin1String("stop")) {
            if (!stopping) {
                const QList<qint64> running = standinChildren();
                ASSERT_EQ(running.size(), 1);
                stopping = running.first();
                ::kill(pid_t(stopping), SIGTERM);
            } else if (!alive(stopping)) {
                answer("stopped");
            }
        } else if (asked == QLatin1String("start")) {
            if (!again) {
                again = std::make_unique<Child>();
                again->process.setProcessEnvironment(cleanEnvironment(home));
                again->process.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), data});
            } else if (!again->line(QStringLiteral("# demo account: ")).isEmpty()) {
                answer("started");
            }
        }
    });
    outageWatch.start();
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("outage"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_OUTAGE"), outage);
    walkRoad(root, {}, road);
    outageWatch.stop();
    ASSERT_TRUE(again) << "the stand-ins were not started again";
    EXPECT_TRUE(again->stop());
    expectShots(shots, {"outage-10-link-up", "outage-11-backend-stopped", "outage-12-typed-in-page",
                        "outage-13-page-send-refused", "outage-14-notice-closed-by-composer-click",
                        "outage-15-composer-typed", "outage-16-composer-refused", "outage-18-backend-started",
                        "outage-20-composer-sent-page-text-kept", "outage-22-page-sent-after-restart"});
}

// Two Rovozi accounts over two starts (RovoziKeptRoad.cpp): B's first story is answered slowly and
// the reply arrives; a disappearing message whose countdowns run through the restart goes at each
// end within a second; with the service down (the stand-ins stopped as in the outage road, then
// started again on the same data) B's entry shows B's client and B's story reply is told unsent.
TEST(Road, RovoziAFirstStoryRepliedSlowlyATimerAcrossARestartAndTheAccountShownWhileTheServiceIsDown)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("rovozikept"));
    const QString outage = root.filePath(QStringLiteral("outage"));
    const QString data = root.filePath(QStringLiteral("home")) + QStringLiteral("/.local/share/Brevanto/local-backend");
    std::unique_ptr<Child> again;
    qint64 stopping = 0;
    QTimer outageWatch;
    outageWatch.setInterval(200);
    QObject::connect(&outageWatch, &QTimer::timeout, [&] {
        QFile file(outage);
        const QString asked = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        file.close();
        const auto answer = [&](const char *text) {
            QFile out(outage);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(text);
        };
        if (asked == QLatin1String("stop")) {
            if (!stopping) {
                const QList<qint64> running = standinChildren();
                ASSERT_EQ(running.size(), 1);
                stopping = running.first();
                ::kill(pid_t(stopping), SIGTERM);
            } else if (!alive(stopping)) {
                answer("stopped");
            }
        } else if (asked == QLatin1String("start")) {
            if (!again) {
                again = std::make_unique<Child>();
                again->process.setProcessEnvironment(cleanEnvironment(root.filePath(QStringLiteral("home"))));
                again->process.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), data});
            } else if (!again->line(QStringLiteral("# demo account: ")).isEmpty()) {
                answer("started");
            }
        }
    });
    for (int phase = 1; phase <= 2; ++phase) {
        SCOPED_TRACE(phase);
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovozikept"));
        road.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        road.insert(QStringLiteral("CORVANTI_ROAD_STATE"), root.filePath(QStringLiteral("rovozi-kept")));
        road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
        road.insert(QStringLiteral("CORVANTI_ROAD_OUTAGE"), outage);
        if (phase == 2)
            outageWatch.start();
        walkRoad(root, {}, road, phase == 1 ? Ending::Terminated : Ending::Stopped);
        outageWatch.stop();
        if (HasFatalFailure())
            return;
    }
    ASSERT_TRUE(again) << "the stand-ins were not started again";
    EXPECT_TRUE(again->stop());
}

// B's first story view ever, ten times, each on a fresh data root of a fresh start with two new
// Rovozi accounts (RovoziStoriesRoad.cpp): A's text story, answered as a user answers it through the
// X server (the row, 0.8 s later the reply box, 0.2 s later one key a second for ten keys); the story
// stays, the keys land in the box, and the reply reaches A's chat with B as the answer to it. The
// box is clicked where a user who saw a picture story in the player has seen it: a start before the
// ten learns that spot from the player as the screen shows it. Each view's log (the "road log:"
// lines) is in the output.
TEST(Road, RovoziBsFirstStoryViewAnsweredAtTheUsersPaceTenTimesEachOnAFreshDataRoot)
{
    QTemporaryDir learned;
    const QString spot = learned.filePath(QStringLiteral("reply-box-spot"));
    {
        QTemporaryDir root;
        const QString shots = shotsFolder(QStringLiteral("rovozistories/learn"));
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovozistories"));
        road.insert(QStringLiteral("CORVANTI_ROAD_STORIES"), QStringLiteral("learn-the-box"));
        road.insert(QStringLiteral("CORVANTI_ROAD_STATE"), spot);
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
        walkRoad(root, {}, road);
        if (HasFatalFailure())
            return;
        QFile file(spot);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the spot of the player's reply box was not kept";
        std::printf("the spot of the player's reply box: %s", file.readAll().constData());
        expectShots(shots, {"rovozistories-45-b-picture-in-the-player", "rovozistories-46-b-players-reply-box-learned"});
    }
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE(start);
        QTemporaryDir root;
        const QString shots = shotsFolder(QStringLiteral("rovozistories/start%1").arg(start, 2, 10, QLatin1Char('0')));
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovozistories"));
        road.insert(QStringLiteral("CORVANTI_ROAD_STATE"), spot);
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
        walkRoad(root, {}, road);
        if (HasFatalFailure())
            return;
        expectShots(shots, {"rovozistories-40-b-story-row-clicked-first", "rovozistories-41-b-story-reply-box-clicked-first",
                            "rovozistories-42-b-story-reply-typed-first", "rovozistories-46-a-reply-arrived-first"});
    }
}

// B closes a picture story's player with "关闭" and clicks a text story's row as the picture's time
// runs out (RovoziStoriesRoad.cpp): the text story shows, no player comes back over it, and the
// reply typed in its box reaches A's chat as the answer to that text story.
TEST(Road, RovoziARowClickedAsTheClosedPicturesTimeRunsOutShowsItsStoryAndTheReplyAnswersIt)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("rovozionscreen"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovozistories"));
    road.insert(QStringLiteral("CORVANTI_ROAD_STORIES"), QStringLiteral("on-screen"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    walkRoad(root, {}, road);
    expectShots(shots, {"rovozistories-66-b-picture-closed", "rovozistories-70-b-story-row-clicked-after-the-picture",
                        "rovozistories-72-b-story-reply-typed-after-the-picture",
                        "rovozistories-76-a-reply-arrived-after-the-picture"});
}

// Two Rovozi accounts (RovoziDetailRoad.cpp): the emoji picker takes keys typed as it opens; a 90 s
// timer's header and menu; the own number whole with the rail hidden; the left column, the entry
// and the chats icon count the same two messages; another settings page opens at its top and the
// notification content is one choice of three; after the service was down (the stand-ins stopped
// and started again on the same data) the accounts' entries read as before.
TEST(Road, RovoziPickerKeysTimerHeaderNumberCountsSettingsPagesAndEntriesAfterAnOutage)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("rovozidetail"));
    const QString outage = root.filePath(QStringLiteral("outage"));
    const QString data = root.filePath(QStringLiteral("home")) + QStringLiteral("/.local/share/Brevanto/local-backend");
    std::unique_ptr<Child> again;
    qint64 stopping = 0;
    QTimer outageWatch;
    outageWatch.setInterval(200);
    QObject::connect(&outageWatch, &QTimer::timeout, [&] {
        QFile file(outage);
        const QString asked = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        file.close();
        const auto answer = [&](const char *text) {
            QFile out(outage);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(text);
        };
        if (asked == QLatin1String("stop")) {
            if (!stopping) {
                const QList<qint64> running = standinChildren();
                ASSERT_EQ(running.size(), 1);
                stopping = running.first();
                ::kill(pid_t(stopping), SIGTERM);
            } else if (!alive(stopping)) {
                answer("stopped");
            }
        } else if (asked == QLatin1String("start")) {
            if (!again) {
                again = std::make_unique<Child>();
                again->process.setProcessEnvironment(cleanEnvironment(root.filePath(QStringLiteral("home"))));
                again->process.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), data});
            } else if (!again->line(QStringLiteral("# demo account: ")).isEmpty()) {
                answer("started");
            }
        }
    });
    outageWatch.start();
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("rovozidetail"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    road.insert(QStringLiteral("CORVANTI_ROAD_OUTAGE"), outage);
    walkRoad(root, {}, road);
    outageWatch.stop();
    ASSERT_TRUE(again) << "the stand-ins were not started again";
    EXPECT_TRUE(again->stop());
}

// The AI panel: the question typed into the side panel "AI翻译" is answered by the built-in agent
// through the route server, and the panel shows the gateway's translation exactly, nothing of the
// fences or the original around it; the page's input holds it.
TEST(Road, TheAiPanelsReplyReadsExactlyWhatTheGatewayAnswered)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("ai"));
    const QString typed = QStringLiteral("早上好，朋友，新款明天到货。");
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("ai"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_AI_TYPED"), typed);
    // The built-in agent "中文-英语（美）" turns Chinese into English.
    road.insert(QStringLiteral("CORVANTI_ROAD_AI_REPLY"),
                Corvanti::Testing::AiGatewayStandIn::Translation(typed, QStringLiteral("英语")));
    walkRoad(root, {}, road);
    expectShots(shots, {"ai-09-local-chat-page", "ai-10-ai-panel", "ai-11-ai-question-typed",
                        "ai-12-ai-reply-shown", "ai-13-ai-reply-in-page-input"});
}

TEST(Road, AccountGroupsSwitchedOnAGroupMadeOpenedAndRenamedThenSwitchedOffWithEveryKindBack)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("groups"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("groups"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    walkRoad(root, {}, road);
    expectShots(shots, {"groups-09-groups-on", "groups-11-group-made", "groups-13-account-moved",
                        "groups-15-group-entry", "groups-17-local-chat-page", "groups-19-group-renamed",
                        "groups-21-renamed-group-header", "groups-23-renamed-group-entry",
                        "groups-24-account-opened-from-renamed-group", "groups-26-groups-off",
                        "groups-28-whatsapp-entry-again", "groups-32-telegram-add-window-closed"});
}

// Ten times: the announcement opened and confirmed, the workspace, home again (the list reloads
// with the old entry selected); then three rounds of every window of the main window opened, used
// and closed (see WindowsRoad.cpp).
TEST(Road, TheAnnouncementConfirmedThenWorkspaceAndHomeTenTimesAndEveryWindowOpenedAndClosedThreeRounds)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("windows"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("windows"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    walkRoad(root, {}, road);
    expectShots(shots, {"windows-04-home", "windows-08-home-again-r1", "windows-44-home-again-r10"});
    // The later steps' numbers follow the account's steps: found by their names.
    const QStringList taken = QDir(shots).entryList({QStringLiteral("*.png")});
    for (const char *step : {"-UserCenter-tab2.png", "-CustomerCenter-tab4.png", "-settings-section5.png",
                             "-update-checked-w3.png", "-panel-proxysettingsview-closed-w3.png",
                             "-rovozi-settings-page5-w3.png", "-home-again-end.png"})
        EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [&](const QString &t) { return t.endsWith(QLatin1String(step)); }))
            << step << ": " << taken.join(QLatin1Char(' ')).toStdString();
}

TEST(Road, TheLanguageChosenInTheSettingsReachesTheSignInWindowAfterSignOutAndStaysAfterARestart)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("language"));
    for (int phase = 1; phase <= 2; ++phase) {
        SCOPED_TRACE(phase);
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("language"));
        road.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        walkRoad(root, {}, road);
        if (HasFatalFailure())
            return;
    }
    expectShots(shots, {"language1-01-sign-in-window", "language1-03-signed-in", "language1-05-language-list",
                        "language1-06-english-chosen", "language1-09-signed-out-in-english", "language2-03-signed-in",
                        "language2-04-main-window-in-english", "language2-05-settings-centre-in-english"});
}

// Four starts, in Chinese, Japanese, English and Spanish, each chosen in the settings centre at the
// end of the start before: each start finds the account's card and the left column with their
// unread badges, the AI panel with an answer, the translation settings' offer, the local history,
// the list on the left and the group tiles whole as drawn, by day and at night, and reads as the
// switch to its language read; the last start switches on through Chinese, English, Japanese and
// Spanish, each switch reading as the start in that language.
TEST(Road, EveryLanguageStartedAndSwitchedToReadsWholeAndAsAStartInIt)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("everylanguage"));
    const QString texts = root.filePath(QStringLiteral("texts"));
    QDir().mkpath(texts);
    for (int phase = 1; phase <= 4; ++phase) {
        SCOPED_TRACE(phase);
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("everylanguage"));
        road.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        road.insert(QStringLiteral("CORVANTI_ROAD_TEXTS"), texts);
        walkRoad(root, {}, road);
        if (HasFatalFailure())
            return;
    }
    for (const char *language : {"zh-CN", "ja-JP", "en-US", "es-ES"}) {
        EXPECT_TRUE(QFile::exists(texts + QStringLiteral("/started-%1.json").arg(QString::fromLatin1(language)))) << language;
        if (qstrcmp(language, "zh-CN") != 0)
            EXPECT_TRUE(QFile::exists(texts + QStringLiteral("/switched-%1.json").arg(QString::fromLatin1(language))))
                << language;
    }
}

// On a machine whose system speaks English: the first start's sign-in window is in English; 简体中文
// and "夜间模式" chosen in the settings centre; the main account's WhatsApp entry shows its badge and
// the user centre is left by that entry; a sub-account made by Enter in "新建子账户" and signed in after
// the main account shows no badge of it. The next start's sign-in window is in Chinese and at night,
// and so are the main window and the settings centre once signed in.
TEST(Road, TheLookAndTheLanguageChosenComeBackAtTheNextStartAndASubAccountSeesNoBadgeOfItsMainAccount)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("comeback"));
    for (int phase = 1; phase <= 2; ++phase) {
        SCOPED_TRACE(phase);
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("comeback"));
        road.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        road.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        walkRoad(root, {}, road);
        if (HasFatalFailure())
            return;
    }
    expectShots(shots, {"comeback1-01-sign-in-window-in-english", "comeback1-08-night-chosen",
                        "comeback1-16-whatsapp-badge", "comeback1-18-user-centre-left-by-entry",
                        "comeback1-23-sub-account-created-by-enter", "comeback1-29-sub-account-shows-no-badge",
                        "comeback2-01-sign-in-window-chinese-at-night", "comeback2-05-main-window-at-night",
                        "comeback2-07-settings-show-night-and-chinese"});
}

// An account set to confirm its sends, with automatic translation off: a send from its page opens
// "翻译确认" with the text and no result, "翻译" fills the results and a result's "发送" reaches the
// chat once: the input is left empty, and Enter again sends nothing. On a Rovozi account both
// switches on translate the send without the window; confirmation alone holds the send and opens the
// window, whose result goes into the chat.
TEST(Road, AConfirmedSendIsTranslatedInTheConfirmationWindowOnAPageAndOnRovozi)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("confirm"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("confirm"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    road.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    walkRoad(root, {}, road);
    expectShots(shots, {"confirm-12-confirmation-on", "confirm-14-page-confirmation-window",
                        "confirm-15-page-confirmation-typed-at-once", "confirm-16-page-confirmation-translated",
                        "confirm-17-page-result-sent", "confirm-18-page-input-empty-after-send",
                        "confirm-19-page-enter-again-sends-nothing", "confirm-21-page-next-text-confirmation-window",
                        "confirm-50-rovozi-confirmation-on", "confirm-52-rovozi-translated-without-window",
                        "confirm-55-rovozi-confirmation-window", "confirm-56-rovozi-confirmation-translated",
                        "confirm-57-rovozi-result-sent"});
}

namespace {

// The command of a desktop entry's Exec key, as a launcher runs it: the value's string escapes
// first, then the words, each plain or quoted ("..." where \", \`, \$ and \\ stand for the
// character), "%%" a "%".
QStringList launcherCommand(const QString &desktopFile)
{
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString value;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            value = line.mid(5);
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == QLatin1Char('n')   ? QChar(u'\n')
                         : next == QLatin1Char('t') ? QChar(u'\t')
                         : next == QLatin1Char('r') ? QChar(u'\r')
                         : next == QLatin1Char('s') ? QChar(u' ')
                                                    : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                word += unescaped[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                word += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = true;
        } else if (c == QLatin1Char(' ')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    for (QString &w : words)
        w.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return words;
}

} // namespace

// The launcher made by "创建桌面快捷方式" starts the program on the local backend: started as a
// desktop starts it (none of the stand-ins' settings in its environment, the stand-ins running on
// the same data again), it signs in with the demo account and registers a Rovozi account. It holds
// no key: those are in a file of the data root that only the user may read.
TEST(Road, TheSignInLinksCacheCleaningAndDesktopShortcutSayWhatTheyDidAndTheSignInWindowComesBackCentred)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("housekeeping"));
    QProcessEnvironment road;
    road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("housekeeping"));
    road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    // Keys of the user's own, which the launcher must not carry.
    road.insert(QStringLiteral("CORVANTI_AGENT_FILE_KEY"), QStringLiteral("agent-files-key-of-the-user"));
    road.insert(QStringLiteral("CORVANTI_PRESET_LOCK_KEY"), QStringLiteral("preset-lock-key-of-the-user"));
    walkRoad(root, {}, road);
    expectShots(shots,
                {"housekeeping-02-legal-link-userAgreementLink", "housekeeping-05-signed-in-by-enter",
                 "housekeeping-15-cache-cleaned", "housekeeping-17-desktop-shortcut", "housekeeping-21-signed-out",
                 "housekeeping-24-cache-cleaned-again"});
    // The launcher the road had written lies on the user's desktop.
    const QString launcher = root.filePath(QStringLiteral("home/Desktop/Corvanti.desktop"));
    ASSERT_TRUE(QFileInfo::exists(launcher));
    QFile launcherFile(launcher);
    ASSERT_TRUE(launcherFile.open(QIODevice::ReadOnly));
    const QByteArray launcherText = launcherFile.readAll();
    for (const char *key : {"sb_publishable_standin", "agent-files-key-of-the-user", "preset-lock-key-of-the-user",
                            "ROVOZI_", "SelfHosted", "_KEY"})
        EXPECT_FALSE(launcherText.contains(key)) << key << "\n" << launcherText.constData();
    const QString settings = root.filePath(QStringLiteral("home/.local/share/Brevanto/desktop-launcher.env"));
    EXPECT_EQ(QFileInfo(settings).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QStringList command = launcherCommand(launcher);
    ASSERT_FALSE(command.isEmpty());
    // Started as a desktop starts it: the keys and the Rovozi service's address come from the
    // settings file alone (the stand-in refuses calls without its key).
    QProcessEnvironment signIn;
    signIn.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("launcher"));
    signIn.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    signIn.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    RoadProgram started;
    started.command = command;
    walkRoad(root, {}, signIn, Ending::Stopped, started);
    expectShots(shots, {"launcher-01-sign-in-window", "launcher-03-signed-in", "launcher-12-a-code-sent",
                        "launcher-14-a-registered"});
}

// The program's console, started as ./scripts/run starts it and used a little with the AI gateway
// down (a sign-in, an account's page whose translations fail, a send from the page and from the
// composer refused, the settings centre's update check): only sentences meant for the user, each
// once; with CORVANTI_DEBUG=1 the debug lines too (ConsoleRoad.cpp).
TEST(Road, TheConsoleSaysOnlySentencesForTheUserEachFailureOnceAndTheDebugLinesWithCorvantiDebug)
{
    QStringList said[2];
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "CORVANTI_DEBUG=1" : "without CORVANTI_DEBUG");
        QTemporaryDir root;
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("console"));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shotsFolder(debug ? QStringLiteral("console-debug")
                                                                             : QStringLiteral("console")));
        // Where the gateway was: nothing listens there now, and nothing else takes the port meanwhile.
        const Corvanti::Testing::ClosedPort gone;
        ASSERT_NE(gone.port(), 0);
        const quint16 closed = gone.port();
        road.insert(QStringLiteral("CORVANTI_AI_GATEWAY_URL"), QStringLiteral("http://127.0.0.1:%1").arg(closed));
        if (debug)
            road.insert(QStringLiteral("CORVANTI_DEBUG"), QStringLiteral("1"));
        RoadProgram program;
        program.console = &said[debug];
        walkRoad(root, {QStringLiteral("--customer-every"), QStringLiteral("6")}, road, Ending::Terminated, program);
        if (HasFatalFailure())
            return;
    }
    const QString all = said[0].join(QLatin1Char('\n'));
    const QString allDebug = said[1].join(QLatin1Char('\n'));
    EXPECT_EQ(ConsoleFaults(said[0]).join(QLatin1Char('\n')).toStdString(), "") << all.toStdString();
    // The failure nothing on screen tells, once, as a sentence.
    EXPECT_EQ(said[0].filter(QStringLiteral("A message on an account's page was not translated: ")).size(), 1)
        << all.toStdString();
    // With CORVANTI_DEBUG=1 the debug lines are there: the start's and the stop's, the failures' of
    // this road, and the sentence too.
    QList<QRegularExpression> expected = DebugLines().mid(0, EveryStartDebugLines);
    for (const char *more : {"^GetMessageFromDB: ", "^TranslateHackMessage: ", "^page bridge: ", "^TransMsg: ",
                             "^stopping \\(SIGTERM\\)$"})
        expected << QRegularExpression(QString::fromLatin1(more));
    for (const QRegularExpression &debugLine : expected)
        EXPECT_FALSE(said[1].filter(debugLine).isEmpty()) << debugLine.pattern().toStdString() << "\n"
                                                          << allDebug.toStdString();
    EXPECT_TRUE(allDebug.contains(QStringLiteral("A message on an account's page was not translated: ")))
        << allDebug.toStdString();
}

// What the user set stays set across a restart on the same data, and the window's chrome takes no
// keyboard focus: the first start signs in with "自动登录", checks that a space typed after the
// account tab's pencil opens no "编辑应用" and that no chrome button is in the Tab chain, switches a
// proxy on and off, signs out and closes the sign-in window (the program ends with 0); the second
// start shows the sign-in window instead of signing in by itself, and the proxy is still off.
TEST(Road, AProxySwitchedOffAndASignOutStayAfterARestartAndTheTabButtonsTakeNoFocus)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("kept"));
    for (int phase = 1; phase <= 2; ++phase) {
        SCOPED_TRACE(phase);
        QProcessEnvironment road;
        road.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("kept"));
        road.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        road.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        walkRoad(root, {}, road, phase == 1 ? Ending::ByItself : Ending::Stopped);
        if (HasFatalFailure())
            return;
    }
    expectShots(shots, {"kept1-04-signed-in", "kept1-11-edit-window", "kept1-13-space-typed", "kept1-14-tab-chain",
                        "kept1-18-proxy-off", "kept1-23-proxy-off-again", "kept1-25-signed-out",
                        "kept2-01-sign-in-window-stays", "kept2-08-proxy-still-off"});
}

namespace {

// Eleven accounts (two of them Rovozi accounts registered on the stand-in), four pages open, a
// message arriving and keys typed into the page on screen; signed out and in again, ten rounds; then
// the sign-in window's close ends the program with code 0.
void signOutRounds(const QString &road, const RoadProgram &runs)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(road);
    QProcessEnvironment env;
    env.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("signout"));
    env.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
    env.insert(QStringLiteral("CORVANTI_ROAD_SMS"), root.filePath(QStringLiteral("phone-messages")));
    // The customer writes every few seconds: each round sees a message arrive.
    walkRoad(root, {QStringLiteral("--customer-every"), QStringLiteral("3")}, env, Ending::ByItself, runs);
    expectShots(shots, {"signout-03-signed-in", "signout-73-signed-out-r1", "signout-86-typed-into-page-r2",
                        "signout-208-signed-out-r10"});
}

} // namespace

TEST(Road, ElevenAccountsSignedOutAndInTenRoundsThenClosedEndWithCodeZero)
{
    signOutRounds(QStringLiteral("signout"), {});
}

TEST(Road, ElevenAccountsSignedOutAndInTenRoundsUnderAddressSanitizer)
{
    const QString dir = qEnvironmentVariableIsEmpty("CORVANTI_ASAN_BUILD_DIR")
                            ? QStringLiteral(CORVANTI_ASAN_BUILD_DIR)
                            : qEnvironmentVariable("CORVANTI_ASAN_BUILD_DIR");
    const QString binary = dir + QStringLiteral("/bin/corvanti-road");
    if (!QFileInfo(binary).isExecutable()) {
        // CI builds the sanitized programs (scripts/sanitize programs) and asks for this run.
        if (!qEnvironmentVariableIsEmpty("CORVANTI_REQUIRE_ASAN"))
            FAIL() << "no AddressSanitizer build of corvanti-road in " << dir.toStdString();
        GTEST_SKIP() << "no AddressSanitizer build of corvanti-road (scripts/sanitize programs builds one)";
    }
    signOutRounds(QStringLiteral("signout-asan"), {binary, true, std::chrono::minutes(9)});
}

namespace {

// The build folder ./scripts/run is pointed at: its Corvanti.Windows is the road's program under the
// program's own name (which names its single-instance socket), and its corvanti-standin notes each
// start in `starts` before it becomes the stand-in program.
struct RunBuild {
    QString dir;
    QString starts;
};

RunBuild makeRunBuild(const QString &dir, const QString &program)
{
    RunBuild build{dir, dir + QStringLiteral("/standin-starts")};
    const QString bin = dir + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString named = bin + QStringLiteral("/Corvanti.Windows");
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(named).constData()) != 0)
        EXPECT_TRUE(QFile::copy(program, named)) << named.toStdString();
    QFile::link(QFileInfo(program).absolutePath() + QStringLiteral("/Assets"), bin + QStringLiteral("/Assets"));
    QFile wrapper(bin + QStringLiteral("/corvanti-standin"));
    EXPECT_TRUE(wrapper.open(QIODevice::WriteOnly));
    wrapper.write("#!/bin/sh\necho \"$$ $*\" >> '" + QFile::encodeName(build.starts) + "'\nexec '" +
                  QByteArray(CORVANTI_STANDIN_BINARY) + "' \"$@\"\n");
    wrapper.close();
    wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return build;
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                          : QStringList();
}

// The stand-ins' files of a data folder as they are: each one's content, inode and change time.
QMap<QString, QString> standinFiles(const QString &folder)
{
    QMap<QString, QString> files;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.port"), QStringLiteral("standin.env*")}, QDir::Files)) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        QFile file(path);
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        files.insert(name, QStringLiteral("%1 inode %2 changed %3.%4")
                               .arg(QString::fromUtf8(content))
                               .arg(qulonglong(info.st_ino))
                               .arg(qlonglong(info.st_mtim.tv_sec))
                               .arg(qlonglong(info.st_mtim.tv_nsec)));
    }
    return files;
}

} // namespace

// The README's way back to a window hidden by ×: a second ./scripts/run. On a desktop with a tray,
// the first ./scripts/run's program signs in and opens a WhatsApp page, and × hides its window; a
// stand-in started by hand on its data folder refuses with a sentence; the second ./scripts/run
// brings the window back, starts no stand-in and leaves the port files and standin.env as they
// were. At the next start the chat service is on its port again and the page shows the history of
// the first start (SecondRunRoad.cpp).
TEST(Road, ASecondRunWhileTheProgramRunsOnlyBringsItsWindowBackAndThePageKeepsItsHistory)
{
    QTemporaryDir root;
    const QString shots = shotsFolder(QStringLiteral("secondrun"));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString localData = home + QStringLiteral("/.local/share/Brevanto/local-backend");
    const RoadProgram runs;
    DesktopTray tray;
    ASSERT_TRUE(tray.HoldsTheTray()) << "no X display to put a tray on";
    const RunBuild build = makeRunBuild(root.filePath(QStringLiteral("build")), runs.binary);

    // As a user types ./scripts/run in a terminal of that desktop.
    const auto userEnvironment = [&] {
        QProcessEnvironment env = cleanEnvironment(home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("CORVANTI_NO_BUILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("BUILD_DIR"), build.dir);
        env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LANGUAGE"));
        return env;
    };
    const auto roadEnvironment = [&](int phase) {
        QProcessEnvironment env = userEnvironment();
        env.insert(QStringLiteral("CORVANTI_ROAD"), QStringLiteral("secondrun"));
        env.insert(QStringLiteral("CORVANTI_ROAD_PHASE"), QString::number(phase));
        env.insert(QStringLiteral("CORVANTI_ROAD_SHOTS"), shots);
        env.insert(QStringLiteral("CORVANTI_ROAD_STATE"), root.filePath(QStringLiteral("page-messages")));
        env.insert(QStringLiteral("CORVANTI_ROAD_LOGIN"), QStringLiteral("demo@corvanti.test / demo123456"));
        if (runs.sanitized)
            addSanitizerOptions(env);
        return env;
    };
    const auto walked = [&](Child &run, const QString &line) {
        const bool ended = waitUntil(
            [&] {
                return !run.line(line).isEmpty() || !run.line(QStringLiteral("road failed")).isEmpty() ||
                       run.process.state() == QProcess::NotRunning;
            },
            runs.bound);
        EXPECT_FALSE(run.line(line).isEmpty()) << ended << "\n" << run.out.constData() << "\n--- stderr (last part) ---\n"
                                               << run.err.right(4000).constData();
        return !run.line(line).isEmpty();
    };
    const auto serviceBase = [&] {
        for (const QString &line : linesOf(localData + QStringLiteral("/standin.env")))
            if (line.startsWith(QLatin1String("CORVANTI_SERVICE_BASE_URL=")))
                return line.mid(26);
        return QString();
    };

    Child first;
    first.process.setProcessEnvironment(roadEnvironment(1));
    first.process.start(QStringLiteral("/bin/bash"), {QStringLiteral(CORVANTI_SOURCE_DIR "/scripts/run")});
    ASSERT_TRUE(walked(first, QStringLiteral("road ok: window-hidden")));
    const QString firstBase = serviceBase();
    ASSERT_TRUE(firstBase.startsWith(QLatin1String("http://127.0.0.1:"))) << firstBase.toStdString();
    ASSERT_EQ(linesOf(build.starts).size(), 1);
    const QMap<QString, QString> before = standinFiles(localData);
    ASSERT_TRUE(before.contains(QStringLiteral("chat-service.port"))) << before.keys().join(QLatin1Char(' ')).toStdString();

    // A stand-in started by hand on the folder the running one holds says so and ends.
    {
        QProcess byHand;
        byHand.setProcessEnvironment(cleanEnvironment(home));
        byHand.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), localData});
        ASSERT_TRUE(byHand.waitForFinished(60000));
        const QString said = QString::fromUtf8(byHand.readAllStandardError()).trimmed();
        const QString holder = linesOf(build.starts).value(0).section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(said, QStringLiteral("another stand-in (process %1) serves the data folder %2: this one does not start on it")
                            .arg(holder, localData));
        EXPECT_EQ(byHand.exitCode(), 3);
        EXPECT_TRUE(byHand.readAllStandardOutput().isEmpty());
    }

    // The second ./scripts/run, as the user types it: the window comes back, and that is all.
    Child second;
    second.process.setProcessEnvironment(userEnvironment());
    second.process.start(QStringLiteral("/bin/bash"), {QStringLiteral(CORVANTI_SOURCE_DIR "/scripts/run")});
    ASSERT_TRUE(waitUntil([&] { return second.process.state() == QProcess::NotRunning; }, 60s))
        << second.out.constData() << second.err.constData();
    EXPECT_EQ(second.process.exitCode(), 0) << second.err.constData();
    EXPECT_EQ(QString::fromUtf8(second.out).trimmed(), QStringLiteral("Corvanti runs already: its window is shown again."))
        << second.err.constData();
    EXPECT_TRUE(second.err.isEmpty()) << second.err.constData();
    EXPECT_EQ(linesOf(build.starts).size(), 1) << linesOf(build.starts).join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(walked(first, QStringLiteral("road done")));
    EXPECT_EQ(standinFiles(localData), before);
    EXPECT_EQ(serviceBase(), firstBase);

    // Stopped as a user stops it; the next start finds the page's history where it was.
    EXPECT_TRUE(first.stop());
    EXPECT_EQ(first.process.exitCode(), 0) << first.err.right(4000).constData();
    Child next;
    next.process.setProcessEnvironment(roadEnvironment(2));
    next.process.start(QStringLiteral("/bin/bash"), {QStringLiteral(CORVANTI_SOURCE_DIR "/scripts/run")});
    ASSERT_TRUE(walked(next, QStringLiteral("road done")));
    EXPECT_EQ(serviceBase(), firstBase);
    EXPECT_EQ(linesOf(build.starts).size(), 2);
    EXPECT_TRUE(next.stop());
    EXPECT_EQ(next.process.exitCode(), 0) << next.err.right(4000).constData();
    for (const Child *run : {&first, &next}) {
        EXPECT_FALSE(run->err.contains("AddressSanitizer")) << run->err.right(6000).constData();
        EXPECT_FALSE(run->err.contains("runtime error:")) << run->err.right(6000).constData();
        EXPECT_FALSE(run->err.contains("is taken")) << run->err.constData();
    }
    expectShots(shots, {"secondrun1-03-signed-in", "secondrun1-09-local-chat-page", "secondrun1-12-sent",
                        "secondrun1-14-window-hidden-screen", "secondrun1-15-window-back",
                        "secondrun1-15-window-back-screen", "secondrun2-06-local-chat-page", "secondrun2-07-sent-message-shown"});
}
