// The stand-in program and ./scripts/run as a user starts them, and what the built program holds.
#include "BuildPaths.h"
#include "tests/standin/test/ConsoleCheck.h"
#include "tests/standin/test/StandInSupport.h"
#include "tests/support/ProcessAlive.h"

#include "core/store/DocumentStore.h"
#include "tests/client/endtoend/client/TestClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Corvanti;
using namespace Corvanti::Testing;
using SupabaseClient::Models::QuickReplyModel;

namespace {

const QString DemoEmail = QStringLiteral("demo@corvanti.test");

// The name comes from the link to the executable and not from the kernel's short process name,
// which is cut at 15 characters: both names the tests look for, such as corvanti-standin, have 16.
// A process that has gone, or whose link cannot be read, gives an empty string, which matches
// neither.
QString exeName(qint64 pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

// The kernel lists here the children that the process's main thread started, as numbers with a
// space after each: "812 815 " splits into 812, 815 and an empty piece, which the check drops.
// When the process has ended the file does not open and the list is empty.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &id : file.readAll().split(' '))
            if (!id.trimmed().isEmpty())
                out.append(id.trimmed().toLongLong());
    return out;
}

qint64 childNamed(qint64 parent, const QString &name)
{
    for (qint64 child : childrenOf(parent))
        if (exeName(child) == name)
            return child;
    return 0;
}

// The running stand-in programs whose command line names this data folder.
QList<qint64> standinsServing(const QString &folder)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Names in /proc that are no number, such as self, fail the conversion. The executable is
        // compared because a shell or a script may carry the same folder in its arguments.
        if (!number || !alive(pid) || exeName(pid) != QLatin1String("corvanti-standin"))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(folder.toUtf8()))
            found << pid;
    }
    return found;
}

// Reads NAME=value lines and keeps those that start with the prefix; a line such as "# demo
// account" falls out that way. The cut is at the first equals sign, so a value may hold more of
// them: "CORVANTI_X=a=b" gives the value "a=b". A name that comes twice keeps its last value, and
// a file that does not open gives an empty map.
QMap<QString, QString> environmentFile(const QString &path, const QString &prefix = QStringLiteral("CORVANTI_"))
{
    QMap<QString, QString> env;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (line.startsWith(prefix) && eq > 0)
                env.insert(line.left(eq), line.mid(eq + 1));
        }
    return env;
}

// A clean environment: nothing of ours, the given home.
QProcessEnvironment cleanEnvironment(const QString &home)
{
    // Starts from the test's own environment, so PATH and DISPLAY stay. keys() returns a list of
    // its own, so entries can be removed inside the loop. Without the XDG_ variables the data and
    // configuration paths fall back to the given home; otherwise a program under test could reach
    // the folders of whoever runs the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("CORVANTI_")) || name.startsWith(QLatin1String("XDG_")) ||
            name == QLatin1String("ROVOZI_DATA_DIR") || name == QLatin1String("BUILD_DIR"))
            env.remove(name);
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

// Collects both streams of a process as they arrive and keeps everything, so a line can be looked
// up again after later output. The handlers hold this object's address, so it must stay in one
// place, and the process has to be declared before it.
struct Output {
    explicit Output(QProcess &p) : process(p)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
    }
    // The text grows only in the two handlers above, so this works only while waitUntil lets
    // events be delivered.
    bool waitForLine(const QString &start, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return waitUntil([&] { return !line(start).isNull(); }, timeout);
    }
    // Decodes all bytes anew each time, so a character split over two reads comes out whole once
    // its rest has arrived. The first matching line wins. No match gives a null string, which
    // waitForLine tells apart from a line that was found.
    QString line(const QString &start) const
    {
        for (const QString &l : QString::fromUtf8(out).split(QLatin1Char('\n')))
            if (l.trimmed().startsWith(start))
                return l.trimmed();
        return {};
    }
    QProcess &process;
    QByteArray out;
    QByteArray err;
};

// Also true for a process that failed to start, as that is not running either; a test that needs a
// successful start has to wait for one of its lines first.
bool finished(QProcess &p, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    return waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeout);
}

QuickReplyModel aReply(const QString &name)
{
    QuickReplyModel reply;
    reply.name = name;
    reply.label = QStringLiteral("常用");
    reply.type = QStringLiteral("text");
    reply.content = QStringLiteral("您好！");
    return reply;
}

// Hidden is needed for files under folders such as .local, which the iterator would otherwise not
// enter, and System brings in sockets, pipes and broken links. Folders themselves are not listed,
// so an empty one goes unnoticed.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The processes whose parent is this test process and that still run (not zombies).
QList<qint64> runningChildren()
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The line reads "812 (name) S 700 ...". The name may itself hold spaces and brackets, so
        // the split starts two characters behind the last closing bracket: the state is then at
        // index 0 and the parent's number at index 1. A line with fewer parts gives empty values
        // and does not match.
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.value(1).toLongLong() == ::getpid() && after.value(0) != "Z")
            found << pid;
    }
    return found;
}

QString describeProcesses(const QList<qint64> &pids)
{
    QStringList out;
    for (qint64 pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        out << QStringLiteral("%1 %2").arg(pid).arg(
                   cmdline.open(QIODevice::ReadOnly) ? QString::fromUtf8(cmdline.readAll().replace('\0', ' ')) : QString());
    }
    return out.join(QStringLiteral("; "));
}

// Asks the Rovozi service for a verification code for the number (its answer is not read).
void askForCode(const QString &base, const QString &number)
{
    // Two requests build on each other: the first opens a verification session for the number, and
    // the id in its answer goes into the path of the second, which asks for the code by sms. The
    // base address has to end in a slash, as paths are appended to it directly.
    QNetworkAccessManager network;
    const auto post = [&](const QString &path, const QByteArray &body) {
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        // A fatal assertion cannot be used in a function that returns a value, so a timeout is
        // recorded and the code goes on; an answer that is no JSON object then gives an empty
        // session id, which the assertion below stops at.
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20)));
        return QJsonDocument::fromJson(reply->readAll()).object();
    };
    const QString session =
        post(QStringLiteral("v1/verification/session"),
             QJsonDocument(QJsonObject{{"number", number}, {"pushToken", "x"}}).toJson()).value(QStringLiteral("id")).toString();
    ASSERT_FALSE(session.isEmpty());
    post(QStringLiteral("v1/verification/session/%1/code").arg(session),
         QJsonDocument(QJsonObject{{"transport", "sms"}}).toJson());
}

} // namespace

// Runs the program twice on one data folder and carries the refresh token and the printed
// addresses from the first start to the second, where the session, the saved reply, the user id
// and the ports must still hold. A last part starts it below a shell and kills the shell.
TEST(StandInProgram, KeepsItsDataAndItsPortsInItsFolderMailsToTheConsoleAndEndsWithItsParent)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("data"));
    const QString cwd = root.filePath(QStringLiteral("cwd"));
    // Home, working directory and temporary folder all lie below the test's root, so a file the
    // program leaves in one of them shows up in the scan after the loop. The data folder is not
    // created here: the program has to make it.
    for (const QString &dir : {home, cwd, root.filePath(QStringLiteral("tmp"))})
        QDir().mkpath(dir);
    QString refresh;
    QStringList firstAddresses;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QProcess process;
        QProcessEnvironment env = cleanEnvironment(home);
        env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(cwd);
        Output output(process);
        process.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), data});
        ASSERT_TRUE(output.waitForLine(QStringLiteral("# demo account"))) << output.err.constData();
        EXPECT_EQ(output.line(QStringLiteral("# demo account")),
                  QStringLiteral("# demo account: demo@corvanti.test / demo123456"));
        // The 21 characters cut off are "CORVANTI_BACKEND_URL=". A missing line gives an empty
        // string, which the assertion below stops at.
        const QString url = output.line(QStringLiteral("CORVANTI_BACKEND_URL=")).mid(21);
        ASSERT_TRUE(url.startsWith(QLatin1String("http://127.0.0.1:"))) << url.toStdString();
        EXPECT_TRUE(
            output.line(QStringLiteral("CORVANTI_ROUTE_SERVERS=")).contains(QLatin1String("=http://127.0.0.1:")));

        // Every service comes back where it was: a program still running finds them again.
        QStringList addresses;
        for (const QString &l : QString::fromUtf8(output.out).split(QLatin1Char('\n')))
            if (l.contains(QLatin1String("=http")))
                addresses << l.trimmed();
        EXPECT_GE(addresses.size(), 7) << output.out.constData();
        if (start == 1)
            firstAddresses = addresses;
        else
            EXPECT_EQ(addresses, firstAddresses);

        Workstation ws{QUrl(url)};
        if (start == 1) {
            const auto session = Testing::waitFor(ws.auth.SignIn(DemoEmail, QStringLiteral("demo123456")));
            // The id is worked out from the e-mail address alone, so the test can know it without
            // asking the server, and the second start can be held to the same value.
            EXPECT_EQ(session.user.Id, BackendStandIn::IdForEmail(DemoEmail));
            ASSERT_TRUE(Testing::waitFor(ws.replies.Insert(aReply(QStringLiteral("问候")))));
            refresh = session.RefreshToken;
            // The mail goes to the console.
            Testing::waitFor(ws.auth.ResetPasswordForEmail(DemoEmail));
            EXPECT_TRUE(waitUntil([&] { return output.err.contains("mail to demo@corvanti.test"); }))
                << output.err.constData();
        } else {
            // The session of the first start still renews, the reply is there, the id is the same.
            const auto session = Testing::waitFor(ws.auth.RefreshSession(QString(), refresh));
            EXPECT_EQ(session.user.Id, BackendStandIn::IdForEmail(DemoEmail));
            const auto replies =
                Testing::waitFor(ws.replies.GetQuickReplyList(session.user.Id, false, QString(), QString()));
            ASSERT_EQ(replies.size(), 1);
            EXPECT_EQ(replies.first().name, QStringLiteral("问候"));
            EXPECT_EQ(Testing::waitFor(ws.notices.PromotionNoticeList()).size(), 1);
        }
        process.terminate();
        ASSERT_TRUE(finished(process));
    }
    // Everything it wrote lies in its data folder.
    const QStringList files = filesBelow(root.path());
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files)
        EXPECT_TRUE(file.startsWith(data + QLatin1Char('/'))) << file.toStdString();
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/backend.json")));

    // A parent that is killed outright takes the stand-in with it.
    QProcess parent;
    Output output(parent);
    parent.setProcessEnvironment(cleanEnvironment(home));
    // The shell receives the binary as $0, starts it in the background and prints its process
    // number with $!. The wait keeps the shell alive as the parent; without it the shell would end
    // at once and leave nothing to kill.
    parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" & echo $!; wait"),
                                             QStringLiteral(CORVANTI_STANDIN_BINARY)});
    ASSERT_TRUE(waitUntil([&] { return output.out.contains("# demo account"); }, std::chrono::seconds(60)));
    const qint64 standin = output.out.left(output.out.indexOf('\n')).trimmed().toLongLong();
    ASSERT_TRUE(alive(standin));
    ::kill(pid_t(parent.processId()), SIGKILL);
    ASSERT_TRUE(finished(parent));
    EXPECT_TRUE(waitUntil([&] { return !alive(standin); }, std::chrono::seconds(30)));
}

// Two runs of the script over one home. In the first the test signs in, saves a reply and stops
// the program; then it writes a login into the program's store. In the second the program has to
// sign in from that login, the reply has to be there, and the script is what gets stopped. After
// each run nothing may be left running and the console may hold only sentences for the user.
TEST(ScriptRun, OnACleanDataRootRunsOnTheLocalBackendKeepsItsDataShowsAndKeepsTheCodesAndStopsCleanlyWithTheProgram)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    // Only the owner may have access to a runtime folder; Qt prints a warning about other
    // permissions, which would then count as a console fault.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dataRoot = home + QStringLiteral("/.local/share/Brevanto");
    const QString localData = dataRoot + QStringLiteral("/local-backend");
    // The binary's folder is one level below the build folder, so build/app/program gives build;
    // the script is told that path in BUILD_DIR.
    QDir buildDir = QFileInfo(QStringLiteral(CORVANTI_APP_BINARY)).dir();
    buildDir.cdUp();

    const QString userId = BackendStandIn::IdForEmail(DemoEmail);
    SupabaseClient::Session firstSession;
    // What the script leaves running once it has ended comes to this process.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QStringList codeLines; // of every start so far
    // As subreaper this process becomes the parent of orphans from below the script, where
    // otherwise they would go to init. Children that exist already, before any script runs, are
    // noted here so that the check for leftovers can leave them out.
    const QList<qint64> ownChildren = runningChildren(); // the test's own display
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QProcess script;
        QProcessEnvironment env = cleanEnvironment(home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("CORVANTI_NO_BUILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("BUILD_DIR"), buildDir.path());
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        script.setProcessEnvironment(env);
        Output output(script);
        script.start(QStringLiteral("/bin/bash"), {QStringLiteral(CORVANTI_SOURCE_DIR "/scripts/run")});
        ASSERT_TRUE(output.waitForLine(QStringLiteral("mail:"))) << output.out.constData() << output.err.constData();
        // One short block: the local backend, where its data is, how to sign in.
        EXPECT_TRUE(output.line(QStringLiteral("Corvanti runs on the local backend")).size() > 0);
        EXPECT_EQ(output.line(QStringLiteral("data:")), QStringLiteral("data:    ") + localData);
        EXPECT_EQ(output.line(QStringLiteral("sign in:")), QStringLiteral("sign in: demo@corvanti.test / demo123456"));
        const QMap<QString, QString> standinEnv = environmentFile(localData + QStringLiteral("/standin.env"));
        const QUrl backendUrl(standinEnv.value(QStringLiteral("CORVANTI_BACKEND_URL")));
        ASSERT_EQ(backendUrl.host(), QStringLiteral("127.0.0.1"));

        qint64 program = 0;
        qint64 standin = 0;
        // Both are direct children of the script here. Their numbers are needed after the script
        // has ended, when they can no longer be looked up through it.
        ASSERT_TRUE(waitUntil(
            [&] {
                program = childNamed(script.processId(), QStringLiteral("Corvanti.Windows"));
                standin = childNamed(script.processId(), QStringLiteral("corvanti-standin"));
                return program && standin;
            },
            std::chrono::seconds(30)));

        // A Rovozi code a number asks for shows on the script's console, and stays in the data folder
        // with those of the earlier starts.
        const QString number = QStringLiteral("+1555000011%1").arg(start);
        askForCode(environmentFile(localData + QStringLiteral("/standin.env"), QStringLiteral("ROVOZI_"))
                       .value(QStringLiteral("ROVOZI_SERVER_URL")),
                   number);
        const QString codePrefix = QStringLiteral("# Rovozi code for ") + number + QStringLiteral(": ");
        EXPECT_TRUE(waitUntil([&] { return output.err.contains(codePrefix.toUtf8()); }))
            << output.out.constData() << output.err.constData();
        const QByteArray console = output.err.mid(output.err.indexOf(codePrefix.toUtf8()));
        codeLines << QString::fromUtf8(console.left(console.indexOf('\n')));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^# Rovozi code for \\+\\d+: \\d{6}$")).match(codeLines.last()).hasMatch())
            << codeLines.last().toStdString();
        QFile kept(localData + QStringLiteral("/rovozi-codes.txt"));
        // The file is closed and opened again on each try, because a file that is already open
        // cannot be opened a second time and the new content has to be read from the start. It
        // must equal the codes of all runs so far, in order: one line in the first run, two in the
        // second.
        EXPECT_TRUE(waitUntil([&] {
            kept.close();
            return kept.open(QIODevice::ReadOnly) &&
                   QString::fromUtf8(kept.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) == codeLines;
        })) << codeLines.join(QLatin1Char('|')).toStdString();

        Workstation ws(backendUrl);
        if (start == 1) {
            // The printed sign-in works; a quick reply is saved.
            firstSession = Testing::waitFor(ws.auth.SignIn(DemoEmail, QStringLiteral("demo123456")));
            EXPECT_EQ(firstSession.user.Id, userId);
            ASSERT_TRUE(Testing::waitFor(ws.replies.Insert(aReply(QStringLiteral("开场白")))));
            // The test writes the login into this store after the run, so the program gets time to
            // create it before it is stopped.
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(dataRoot + QStringLiteral("/store.db")); },
                                  std::chrono::seconds(60)));
            // Stopping the program stops the stand-ins.
            ::kill(pid_t(program), SIGTERM);
        } else {
            // The program signs itself in at start from the login the first start left.
            EXPECT_TRUE(waitUntil(
                [&] {
                    // The backend is asked anew on each try. The version in the profile is taken
                    // as the sign that the program itself has signed in, as the test's own client
                    // does nothing here but read; a user without a profile counts as not yet
                    // signed in.
                    const auto profile = Testing::waitFor(ws.profiles.UserProfilesModelById(userId));
                    return profile && profile->app_version == QStringLiteral("1.2.6");
                },
                std::chrono::seconds(90)))
                << output.out.constData() << output.err.constData();
            Testing::waitFor(ws.auth.SignIn(DemoEmail, QStringLiteral("demo123456")));
            const auto replies = Testing::waitFor(ws.replies.GetQuickReplyList(userId, false, QString(), QString()));
            ASSERT_EQ(replies.size(), 1);
            EXPECT_EQ(replies.first().name, QStringLiteral("开场白"));
            // Stopping the script stops both.
            ::kill(pid_t(script.processId()), SIGTERM);
        }
        ASSERT_TRUE(finished(script)) << output.err.constData();
        EXPECT_TRUE(waitUntil([&] { return !alive(program) && !alive(standin); }, std::chrono::seconds(30)));
        // No stand-in of this data folder is left anywhere, orphaned or not.
        EXPECT_TRUE(waitUntil([&] { return standinsServing(localData).isEmpty(); }, std::chrono::seconds(30)))
            << standinsServing(localData).size();
        // A clean end: nothing the script started is left behind, and it says nothing a user would
        // take for a crash.
        const auto leftBehind = [&] {
            // Orphans now have this process as their parent, so a list of its running children
            // shows what the script failed to stop. Ended processes not yet collected are left out
            // by runningChildren.
            QList<qint64> left = runningChildren();
            left.removeIf([&](qint64 pid) { return ownChildren.contains(pid); });
            return left;
        };
        EXPECT_TRUE(waitUntil([&] { return leftBehind().isEmpty(); }, std::chrono::seconds(5)))
            << describeProcesses(leftBehind()).toStdString();
        for (const char *fault : {"unbound variable", "No record of process", "standins.sh:", "scripts/run:"})
            EXPECT_FALSE(output.err.contains(fault)) << fault << "\n" << output.err.right(3000).constData();
        // Beside the script's own block (indented) and the stand-ins' notes ("# ..."), the program
        // said only sentences meant for the user, each once: its start, its sign-in and its stop
        // are quiet.
        QStringList said;
        // Both streams go into one list, so a sentence that appears once on each counts as said
        // twice.
        for (const QByteArray *part : {&output.out, &output.err})
            for (const QString &line : QString::fromUtf8(*part).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("# ")) &&
                    !line.startsWith(QLatin1String("Corvanti runs on the local backend")))
                    said << line;
        // Joining the faults and comparing with an empty text makes a failure show every fault at
        // once instead of only a count.
        EXPECT_EQ(ConsoleFaults(said).join(QLatin1Char('\n')).toStdString(), "");
        // Collects the ended orphans this process took over, which would otherwise stay as
        // zombies. The call returns 0 when the remaining children still run and -1 when there are
        // none, and either ends the loop. It must come after the script has finished: waiting for
        // any child could otherwise take the exit status that QProcess is waiting for.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }

        if (start == 1) {
            // The login as the sign-in window saves it with automatic sign-in on.
            auto store = std::make_shared<Core::Store::DocumentStore>(dataRoot + QStringLiteral("/store.db"));
            // The tokens come from the session the test opened by hand, and the user id is the one
            // the second run's checks look up. With AutoLogin set the program is expected to use
            // the record at start without any input.
            const Json::Value login = {{"ID", DemoEmail.toStdString()},
                                       {"userId", userId.toStdString()},
                                       {"UserName", DemoEmail.toStdString()},
                                       {"Password", ""},
                                       {"AccessToken", firstSession.AccessToken.toStdString()},
                                       {"RefreshToken", firstSession.RefreshToken.toStdString()},
                                       {"AutoLogin", true},
                                       {"RememberPassword", false},
                                       {"LastUpdateTime", QDateTime::currentMSecsSinceEpoch()}};
            store->Insert(QStringLiteral("AccessTokenModel"), {{DemoEmail, login}});
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Here the environment names a backend, and the script must take that path instead of setting up a
// local one. The test serves the backend itself and puts a login into the program's store
// beforehand, so that a sign-in arriving there shows which backend was used.
TEST(ScriptRun, WithABackendConfiguredStartsNoStandInAndUsesThatBackend)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dataRoot = home + QStringLiteral("/.local/share/Brevanto");
    QDir().mkpath(dataRoot);
    QDir buildDir = QFileInfo(QStringLiteral(CORVANTI_APP_BINARY)).dir();
    buildDir.cdUp();

    // The configured backend (here a stand-in of this test) with a login the program signs in with
    // on its own at start.
    BackendStandIn backend(root.filePath(QStringLiteral("configured-backend")));
    backend.start();
    const QString email = QStringLiteral("ops@host.cn");
    const QString userId = backend.AddAccount(email, QStringLiteral("pw-123456"));
    const auto tokens = backend.IssueSession(email);
    {
        // The braces release the store again before the script starts the program that opens the
        // same file.
        auto store = std::make_shared<Core::Store::DocumentStore>(dataRoot + QStringLiteral("/store.db"));
        const Json::Value login = {{"ID", email.toStdString()},
                                   {"userId", userId.toStdString()},
                                   {"UserName", email.toStdString()},
                                   {"Password", ""},
                                   {"AccessToken", tokens.AccessToken.toStdString()},
                                   {"RefreshToken", tokens.RefreshToken.toStdString()},
                                   {"AutoLogin", true},
                                   {"RememberPassword", false},
                                   {"LastUpdateTime", QDateTime::currentMSecsSinceEpoch()}};
        store->Insert(QStringLiteral("AccessTokenModel"), {{email, login}});
    }

    QProcess script;
    QProcessEnvironment env = cleanEnvironment(home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("CORVANTI_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("BUILD_DIR"), buildDir.path());
    env.insert(QStringLiteral("CORVANTI_BACKEND_URL"), backend.url().toString());
    env.insert(QStringLiteral("CORVANTI_BACKEND_KEY"), QString::fromLatin1(BackendStandIn::PublishableKey));
    env.insert(QStringLiteral("CORVANTI_SUBACCOUNT_DOMAIN"), QString::fromLatin1(BackendStandIn::SubAccountDomain));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    script.setProcessEnvironment(env);
    Output output(script);
    script.start(QStringLiteral("/bin/bash"), {QStringLiteral(CORVANTI_SOURCE_DIR "/scripts/run")});

    // The program signs in at the configured backend.
    Workstation ws(backend.url());
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto profile = Testing::waitFor(ws.profiles.UserProfilesModelById(userId));
            return profile && profile->app_version == QStringLiteral("1.2.6");
        },
        std::chrono::seconds(90)))
        << output.out.constData() << output.err.constData();
    // The script became the program; nothing else runs below it, and no local backend was set up.
    EXPECT_EQ(exeName(script.processId()), QStringLiteral("Corvanti.Windows"));
    QList<qint64> below = childrenOf(script.processId());
    // Walks the whole tree below the program: the children of each entry are appended to the list
    // being read, and the size is checked again on every round. An index is used because appending
    // can move the list's storage, which would invalidate iterators.
    for (qsizetype i = 0; i < below.size(); ++i) {
        EXPECT_NE(exeName(below[i]), QStringLiteral("corvanti-standin")) << below[i];
        below << childrenOf(below[i]);
    }
    EXPECT_FALSE(QFileInfo::exists(dataRoot + QStringLiteral("/local-backend")));
    EXPECT_FALSE(output.out.contains("local backend")) << output.out.constData();

    ::kill(pid_t(script.processId()), SIGTERM);
    EXPECT_TRUE(finished(script));
}

namespace {

// The host names and host addresses in a text: those behind a scheme, bare names under a public or
// reserved top-level domain, and dotted IPv4 host addresses (a last part of 0 is a network or a
// version, as in "Chrome/144.0.0.0", not a host).
QSet<QString> addressesIn(const QString &text)
{
    QSet<QString> hosts;
    static const QRegularExpression withScheme(QStringLiteral(R"((?:https?|wss?|ftp)://([A-Za-z0-9.\-]+))"));
    for (auto it = withScheme.globalMatch(text); it.hasNext();)
        hosts.insert(it.next().captured(1).toLower());
    static const QRegularExpression bareName(QStringLiteral(
        R"((?<![A-Za-z0-9.\-_])(?:[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?\.)+)"
        R"((?:com|net|org|io|cn|me|dev|co|info|biz|us|uk|de|ru|jp|sg|hk|tw|ai|cloud|xyz|site|online|tech|gg|tv|ly|)"
        R"(test|local|localhost|example|invalid|internal|lan)(?![A-Za-z0-9\-_]))"));
    for (auto it = bareName.globalMatch(text); it.hasNext();)
        hosts.insert(it.next().captured(0));
    static const QRegularExpression localName(QStringLiteral(R"((?<![A-Za-z0-9.\-_])localhost(?![A-Za-z0-9\-_]))"));
    if (localName.match(text).hasMatch())
        hosts.insert(QStringLiteral("localhost"));
    // No digit or dot may come before the four numbers, and neither a digit nor a dot with a digit
    // after them. So "1.2.3.4.5" is no address, but one at the end of a sentence still is.
    static const QRegularExpression dottedQuad(
        QStringLiteral(R"((?<![0-9.])(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?![0-9]|\.[0-9]))"));
    for (auto it = dottedQuad.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool host = m.captured(4).toInt() != 0;
        for (int part = 1; part <= 4; ++part)
            host = host && m.captured(part).toInt() <= 255;
        if (host)
            hosts.insert(m.captured(0));
    }
    return hosts;
}

} // namespace

TEST(BuiltProgram, TheAddressScanFindsNamesAndAddressesButNotTheProgramsOwnTexts)
{
    const QString text = QStringLiteral("connect to api.corvanti-cloud.com now\n"
                                        "relay 10.0.0.7:8080 and 192.168.1.20\n"
                                        "wss://route.example/link mail ops@support.brevanto.cn\n"
                                        "file QObject::connect main.cpp libQt6Core.so.6 org.freedesktop.DBus\n"
                                        "Chrome/144.0.0.0 Safari/537.36 version 1.2.6 window.top 0.0.0.0\n"
                                        "shell.settings.proxy 127.0.0.1 http://localhost:8080/");
    EXPECT_EQ(addressesIn(text),
              (QSet<QString>{QStringLiteral("api.corvanti-cloud.com"), QStringLiteral("10.0.0.7"),
                             QStringLiteral("192.168.1.20"), QStringLiteral("route.example"),
                             QStringLiteral("support.brevanto.cn"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("localhost")}));
}

// Pulls the readable texts out of the built program with the strings tool, runs the scan over them
// and requires every host longer than four characters to be this machine or an entry of the two
// lists. An address added to the program therefore fails here until it is listed.
TEST(BuiltProgram, HoldsNoServerAddressButThisMachines)
{
    // Both encodings: 8-bit texts, and the UTF-16 of the QStringLiteral texts.
    QByteArray text;
    for (const char *encoding : {"s", "l"}) {
        QProcess strings;
        strings.start(QStringLiteral("strings"), {QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-e"),
                                                  QString::fromLatin1(encoding), QStringLiteral(CORVANTI_APP_BINARY)});
        ASSERT_TRUE(strings.waitForStarted(10000));
        // Output can still wait in the buffer when the process has ended, so the loop goes on
        // until both are done. Each wait returns as soon as something arrives, or after a second.
        while (strings.state() != QProcess::NotRunning || strings.bytesAvailable()) {
            strings.waitForReadyRead(1000);
            text += strings.readAll();
        }
        EXPECT_EQ(strings.exitCode(), 0) << encoding;
    }
    // A tool that printed next to nothing would let the check below pass without having looked at
    // the program.
    ASSERT_GT(text.size(), 100000);
    const QSet<QString> hosts = addressesIn(QString::fromLatin1(text));
    // Not servers of ours: the web clients of the chat services the program hosts (their start
    // addresses) and the suffix of WhatsApp's group-chat ids, the XML namespace and the notices of
    // the bundled icon fonts; the name, one that never resolves, under which the browser's close
    // writes and removes its marker cookie; and the logging category of the engine's start-up dump,
    // which the console leaves out.
    const QSet<QString> notServers = {QStringLiteral("web.whatsapp.com"),  QStringLiteral("web.telegram.org"),
                                      QStringLiteral("www.facebook.com"),  QStringLiteral("www.messenger.com"),
                                      QStringLiteral("www.instagram.com"), QStringLiteral("www.tiktok.com"),
                                      QStringLiteral("discord.com"),       QStringLiteral("web.skype.com"),
                                      QStringLiteral("web.wechat.com"),    QStringLiteral("chat.zalo.me"),
                                      QStringLiteral("voice.google.com"),  QStringLiteral("www.w3.org"),
                                      QStringLiteral("scripts.sil.org"),   QStringLiteral("forkawesome.github.iofont"),
                                      QStringLiteral("g.us"),              QStringLiteral("corvanti-close-mark.invalid"),
                                      QStringLiteral("qt.webenginecontext.info")};
    // Nor the Rovozi service's own addresses that the client joined to the window names: its Official
    // and Staging profiles, its link and captcha schemes, and the GIF search it asks (with a key from
    // the environment); the client's fail-closed proxy ("proxy.invalid", a name that never resolves);
    // and "1.ru" and "z.us", four bytes of machine code each that read as text.
    const QSet<QString> rovoziService = {
        QStringLiteral("rovozi.org"),         QStringLiteral("chat.rovozi.org"),
        QStringLiteral("chat.staging.rovozi.org"), QStringLiteral("cdn.rovozi.org"),
        QStringLiteral("cdn2.rovozi.org"),    QStringLiteral("cdn3.rovozi.org"),
        QStringLiteral("cdn-staging.rovozi.org"), QStringLiteral("cdn2-staging.rovozi.org"),
        QStringLiteral("cdn3-staging.rovozi.org"), QStringLiteral("storage.rovozi.org"),
        QStringLiteral("storage-staging.rovozi.org"), QStringLiteral("captcha.rovozi.org"),
        QStringLiteral("contentproxy.rovozi.org"), QStringLiteral("updates.rovozi.org"),
        QStringLiteral("sfu.voip.rovozi.org"), QStringLiteral("sfu.staging.voip.rovozi.org"),
        QStringLiteral("rvzi.me"),            QStringLiteral("rovozicaptcha"),
        QStringLiteral("rovozicaptcha.org"),  QStringLiteral("api.giphy.com"),
        QStringLiteral("media.giphy.com"),    QStringLiteral("proxy.invalid")};
    EXPECT_FALSE(hosts.isEmpty());
    for (const QString &host : hosts) {
        // Four bytes, the shortest text `strings` prints, such as "1.ru" or "z.us": machine code
        // reads as these at random (each build has others), and no server of ours is so short.
        if (host.size() <= 4 && !notServers.contains(host))
            continue;
        // The comparison is with the whole host name: a new subdomain of a listed name needs an
        // entry of its own.
        EXPECT_TRUE(host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
                    notServers.contains(host) || rovoziService.contains(host))
            << host.toStdString();
    }
}

// Started without --data here. The test registers a client by reading the code from the program's
// console, as a person would, and then checks that the account is announced there with a valid
// UUID.
TEST(StandInProgram, ServesARovoziServiceWhereAClientRegistersWithThePrintedCode)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QProcess process;
    process.setProcessEnvironment(cleanEnvironment(home));
    Output output(process);
    process.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {});
    ASSERT_TRUE(output.waitForLine(QStringLiteral("# demo account"))) << output.err.constData();
    EXPECT_EQ(output.line(QStringLiteral("ROVOZI_SERVER_PROFILE=")), QStringLiteral("ROVOZI_SERVER_PROFILE=SelfHosted"));
    const QString base = output.line(QStringLiteral("ROVOZI_SERVER_URL=")).mid(18);
    ASSERT_TRUE(base.startsWith(QLatin1String("http://127.0.0.1:"))) << base.toStdString();
    for (const char *name : {"ROVOZI_CDN_URL=", "ROVOZI_CDN2_URL=", "ROVOZI_CDN3_URL=", "ROVOZI_STORAGE_URL="})
        EXPECT_EQ(output.line(QString::fromLatin1(name)), QString::fromLatin1(name) + base);

    const QString number = QStringLiteral("+15550000071");
    const QString codeLine = QStringLiteral("# Rovozi code for ") + number + QStringLiteral(": ");
    ::EndToEnd::TestClient client(root.filePath(QStringLiteral("client")), base);
    // The client calls back for the code during registration. The callback waits for the console
    // line and returns what follows the prefix: "# Rovozi code for +15550000071: 123456" gives
    // "123456".
    Testing::waitFor(client.RegisterAsync(number,
                                          [&] {
                                              EXPECT_TRUE(output.waitForLine(codeLine));
                                              return output.line(codeLine).mid(codeLine.size());
                                          }),
                     std::chrono::seconds(60));
    const QString accountLine = QStringLiteral("# Rovozi account of ") + number + QStringLiteral(": ");
    ASSERT_TRUE(output.waitForLine(accountLine));
    EXPECT_FALSE(QUuid::fromString(output.line(accountLine).mid(accountLine.size())).isNull());
    Testing::waitFor(client.CloseAsync(), std::chrono::seconds(60));
    process.terminate();
    ASSERT_TRUE(finished(process));
}

namespace {

// A running stand-in program with a data folder, and its Rovozi service's address.
struct RovoziStandIn {
    QProcess process;
    // Built from the process above, so it has to stay declared after it: members are initialised
    // in the order of their declaration.
    Output output{process};
    QString base;
    // A constructor cannot use a fatal assertion, so a start that fails leaves base empty, and the
    // tests assert on it before they go on.
    RovoziStandIn(const QString &home, const QString &data, bool holdHalfWritten = false)
    {
        QProcessEnvironment env = cleanEnvironment(home);
        // With this variable the program stops halfway through its next write of the service's
        // state and says so on its console, which gives a test a fixed moment to kill it.
        if (holdHalfWritten)
            env.insert(QStringLiteral("CORVANTI_STANDIN_HOLD_HALF_WRITTEN"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), data});
        if (output.waitForLine(QStringLiteral("# demo account")))
            base = output.line(QStringLiteral("ROVOZI_SERVER_URL=")).mid(18);
    }
    // For a number that asked twice on one start this gives the first code again, as line() takes
    // the first match.
    QString code(const QString &number)
    {
        const QString prefix = QStringLiteral("# Rovozi code for ") + number + QStringLiteral(": ");
        EXPECT_TRUE(output.waitForLine(prefix));
        return output.line(prefix).mid(prefix.size());
    }
    void stop()
    {
        process.terminate();
        EXPECT_TRUE(finished(process));
    }
};

QStringList bodies(const QList<Quelvan::Core::Models::ChatMessage> &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << m.Body;
    return out;
}

// One HTTP exchange with the service; the status and the body of its answer.
QPair<int, QByteArray> exchange(const QString &method, const QUrl &url, const QByteArray &body = {},
                                const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method.toLatin1(), body);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20)));
    // Status and body are copied before the reply is deleted. An error status such as 401 is
    // returned in the same way, and no answer at all gives status 0.
    const QPair<int, QByteArray> answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                        reply->readAll()};
    delete reply;
    return answer;
}

} // namespace

// The first block registers two clients, leaves a message waiting and uploads an attachment, then
// stops the service. The rest starts it again on the same folder and opens the clients from their
// own folders, without a new registration, so whatever works then has been kept on disk by one
// side or the other.
TEST(StandInProgram, WithADataFolderTheRovoziServiceKeepsAccountsKeysQueuesAttachmentsAndPortOverARestart)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("data"));
    QDir().mkpath(home);
    const QString numberA = QStringLiteral("+15550000081");
    const QString numberB = QStringLiteral("+15550000082");
    const QString numberC = QStringLiteral("+15550000083");
    // 3003 bytes whose end differs from the rest, so that a cut-off copy is noticed in the
    // comparison.
    const QByteArray attachment = QByteArray(3000, 'x') + "end";
    QString base;
    QString aciA;
    {
        RovoziStandIn service(home, data);
        ASSERT_FALSE(service.base.isEmpty()) << service.output.err.constData();
        base = service.base;
        ::EndToEnd::TestClient a(root.filePath(QStringLiteral("a")), base);
        ::EndToEnd::TestClient b(root.filePath(QStringLiteral("b")), base);
        Testing::waitFor(a.RegisterAsync(numberA, [&] { return service.code(numberA); }), std::chrono::seconds(60));
        // Senders need A's keys to begin a session, B now and C after the restart, so they are
        // uploaded before the first message.
        Testing::waitFor(a.UploadKeysAsync());
        Testing::waitFor(b.RegisterAsync(numberB, [&] { return service.code(numberB); }), std::chrono::seconds(60));
        aciA = a.Credentials().Aci;
        // Queued for A, who is not connected.
        Testing::waitFor(b.SendTextAsync(aciA, QStringLiteral("before the restart")));
        // The upload goes to tus/attachments/kept-1 with its full length in a header; after the
        // restart the same key is fetched from attachments/kept-1.
        const auto uploaded = exchange(QStringLiteral("POST"), QUrl(base + QStringLiteral("tus/attachments/kept-1")),
                                       attachment, {{"Upload-Length", QByteArray::number(attachment.size())}});
        EXPECT_EQ(uploaded.first, 201);
        Testing::waitFor(a.CloseAsync(), std::chrono::seconds(60));
        Testing::waitFor(b.CloseAsync(), std::chrono::seconds(60));
        service.stop();
    }

    RovoziStandIn service(home, data);
    ASSERT_EQ(service.base, base) << "the service came back on another port";
    ::EndToEnd::TestClient a(root.filePath(QStringLiteral("a")), base);
    Testing::waitFor(a.OpenAsync());
    // The account's credentials are still the service's: the socket opens.
    Testing::waitFor(a.ConnectAsync(), std::chrono::seconds(30));
    Testing::waitFor(a.ReceiveAsync(1), std::chrono::seconds(30));
    EXPECT_EQ(bodies(a.Received()), QStringList{QStringLiteral("before the restart")});

    // B's session goes on; C, new, starts one from A's keys kept over the restart.
    ::EndToEnd::TestClient b(root.filePath(QStringLiteral("b")), base);
    Testing::waitFor(b.OpenAsync());
    Testing::waitFor(b.SendTextAsync(aciA, QStringLiteral("after the restart")));
    ::EndToEnd::TestClient c(root.filePath(QStringLiteral("c")), base);
    Testing::waitFor(c.RegisterAsync(numberC, [&] { return service.code(numberC); }), std::chrono::seconds(60));
    Testing::waitFor(c.SendTextAsync(aciA, QStringLiteral("from a new account")));
    // Two more messages are awaited, and Received holds all so far, so the comparison below
    // expects three.
    Testing::waitFor(a.ReceiveAsync(2), std::chrono::seconds(30));
    EXPECT_EQ(bodies(a.Received()), (QStringList{QStringLiteral("before the restart"), QStringLiteral("after the restart"),
                                                 QStringLiteral("from a new account")}));
    const auto downloaded = exchange(QStringLiteral("GET"), QUrl(base + QStringLiteral("attachments/kept-1")));
    EXPECT_EQ(downloaded.first, 200);
    EXPECT_EQ(downloaded.second, attachment);
    for (auto *client : {&a, &b, &c})
        Testing::waitFor(client->CloseAsync(), std::chrono::seconds(60));
    service.stop();
}

// Three starts on one folder. The first fills the state and ends normally, the second is killed
// with half of a state file written, and the third has to show the first one's state. A service
// that overwrote its good file in place would fail here.
TEST(StandInProgram, AKillInTheMiddleOfTheRovoziServicesWriteLeavesItsPreviousStateReadable)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("data"));
    QDir().mkpath(home);
    const QString numberA = QStringLiteral("+15550000091");
    const QString numberB = QStringLiteral("+15550000092");
    QString aciA;
    {
        RovoziStandIn service(home, data);
        ASSERT_FALSE(service.base.isEmpty()) << service.output.err.constData();
        ::EndToEnd::TestClient a(root.filePath(QStringLiteral("a")), service.base);
        ::EndToEnd::TestClient b(root.filePath(QStringLiteral("b")), service.base);
        Testing::waitFor(a.RegisterAsync(numberA, [&] { return service.code(numberA); }), std::chrono::seconds(60));
        Testing::waitFor(a.UploadKeysAsync());
        aciA = a.Credentials().Aci;
        Testing::waitFor(b.RegisterAsync(numberB, [&] { return service.code(numberB); }), std::chrono::seconds(60));
        Testing::waitFor(b.SendTextAsync(aciA, QStringLiteral("kept")));
        Testing::waitFor(a.CloseAsync(), std::chrono::seconds(60));
        Testing::waitFor(b.CloseAsync(), std::chrono::seconds(60));
        service.stop();
    }
    {
        // The next change (a new verification session) stops its state file halfway: killed there.
        RovoziStandIn service(home, data, true);
        ASSERT_FALSE(service.base.isEmpty()) << service.output.err.constData();
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(service.base + QStringLiteral("v1/verification/session")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The answer is not waited for: the service stops in the middle of the write this request
        // causes, so the test waits for the note on the console instead.
        std::unique_ptr<QNetworkReply> reply(
            network.post(request, QByteArrayLiteral("{\"number\":\"+15550000093\",\"pushToken\":\"x\"}")));
        // The kill may come only after this line. Any earlier and no write might be under way, and
        // the test would prove nothing.
        ASSERT_TRUE(service.output.waitForLine(QStringLiteral("# half written: ")))
            << service.output.out.constData() << service.output.err.constData();
        EXPECT_TRUE(service.output.line(QStringLiteral("# half written: ")).endsWith(QLatin1String("rovozi-service.json")));
        ::kill(pid_t(service.process.processId()), SIGKILL);
        EXPECT_TRUE(finished(service.process));
    }

    // The state before the killed write: both accounts, and the message queued for A.
    RovoziStandIn service(home, data);
    ASSERT_FALSE(service.base.isEmpty()) << service.output.err.constData();
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/rovozi/rovozi-service.json.damaged")));
    ::EndToEnd::TestClient a(root.filePath(QStringLiteral("a")), service.base);
    Testing::waitFor(a.OpenAsync());
    Testing::waitFor(a.ConnectAsync(), std::chrono::seconds(30));
    Testing::waitFor(a.ReceiveAsync(1), std::chrono::seconds(30));
    EXPECT_EQ(bodies(a.Received()), QStringList{QStringLiteral("kept")});
    Testing::waitFor(a.CloseAsync(), std::chrono::seconds(60));
    service.stop();
}

namespace {

// Every file below the folder as it is: its content, inode and change time.
QMap<QString, QString> folderState(const QString &folder)
{
    QMap<QString, QString> state;
    for (const QString &path : filesBelow(folder)) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        QFile file(path);
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // The inode shows a file replaced by a new one with the same content, and the time, which
        // is that of the last write, shows one written again in place. The key is the path below
        // the folder: the folder's length plus one skips the slash.
        state.insert(path.mid(folder.size() + 1),
                     QStringLiteral("%1 bytes, hash %2, inode %3, changed %4.%5")
                         .arg(content.size())
                         .arg(qHash(content))
                         .arg(qulonglong(info.st_ino))
                         .arg(qlonglong(info.st_mtim.tv_sec))
                         .arg(qlonglong(info.st_mtim.tv_nsec)));
    }
    return state;
}

QString portOf(const QString &address)
{
    return QString::number(QUrl(address).port());
}

QString keptPortFile(const QString &data, const char *name)
{
    QFile file(data + QLatin1Char('/') + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

// One stand-in at a time serves a data folder: a second one says so and ends before it reads or
// writes anything there, and once the first has gone, however it went, the folder is free again. A
// kept port that another program holds gives that start another port and leaves the port file as it
// was, so that the start after it is back on the kept one (where the chat pages keep their history).
// The backend answers its calls only with its key.
TEST(StandInProgram, ServesItsDataFolderAloneAndKeepsItsPortsWhenOneIsTakenForAStart)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("data"));
    QDir().mkpath(home);
    const auto start = [&](QProcess &process) {
        process.setProcessEnvironment(cleanEnvironment(home));
        process.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), data});
    };

    QProcess first;
    Output firstOutput(first);
    start(first);
    ASSERT_TRUE(firstOutput.waitForLine(QStringLiteral("# demo account"))) << firstOutput.err.constData();
    const QString backend = firstOutput.line(QStringLiteral("CORVANTI_BACKEND_URL=")).mid(21);
    const QString chatBase = firstOutput.line(QStringLiteral("CORVANTI_SERVICE_BASE_URL=")).mid(26);
    ASSERT_EQ(keptPortFile(data, "chat-service.port"), portOf(chatBase));
    const QMap<QString, QString> held = folderState(data);

    QProcess second;
    Output secondOutput(second);
    start(second);
    ASSERT_TRUE(finished(second, std::chrono::seconds(30)));
    EXPECT_EQ(second.exitCode(), 3);
    EXPECT_EQ(QString::fromUtf8(secondOutput.err).trimmed(),
              QStringLiteral("another stand-in (process %1) serves the data folder %2: this one does not start on it")
                  .arg(first.processId())
                  .arg(data));
    EXPECT_TRUE(secondOutput.out.isEmpty()) << secondOutput.out.constData();
    EXPECT_EQ(folderState(data), held);

    // Its calls carry the key, as the program's do; without it the backend refuses them.
    const QByteArray signIn = R"({"email":"demo@corvanti.test","password":"demo123456"})";
    const QUrl token(backend + QStringLiteral("auth/v1/token?grant_type=password"));
    const QList<QPair<QByteArray, QByteArray>> json = {{"Content-Type", "application/json"}};
    // The same correct e-mail and password are sent three times: without a key and with a wrong
    // one the answer is 401, with the right one 200. So the refusal comes from the key and not
    // from the login.
    EXPECT_EQ(exchange(QStringLiteral("POST"), token, signIn, json).first, 401);
    EXPECT_EQ(exchange(QStringLiteral("POST"), token, signIn, json + QList<QPair<QByteArray, QByteArray>>{{"apikey", "another key"}}).first, 401);
    EXPECT_EQ(exchange(QStringLiteral("POST"), token, signIn,
                       json + QList<QPair<QByteArray, QByteArray>>{{"apikey", BackendStandIn::PublishableKey}})
                  .first,
              200);

    // Killed outright, it leaves the folder free.
    ::kill(pid_t(first.processId()), SIGKILL);
    // The killed program had no chance to tidy up, so the starts below succeed only if its hold on
    // the folder ended with its process. Waiting for the end also frees the port that is taken
    // next.
    ASSERT_TRUE(finished(first));

    // Another program on the chat service's kept port: this start serves the pages elsewhere, says
    // so, and leaves the kept port in its file.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, quint16(portOf(chatBase).toUInt())));
    {
        QProcess third;
        Output output(third);
        start(third);
        ASSERT_TRUE(output.waitForLine(QStringLiteral("# demo account"))) << output.err.constData();
        EXPECT_TRUE(output.err.contains(QStringLiteral("the chat service's port %1 is taken: its pages start without "
                                                       "their history this time\n")
                                            .arg(portOf(chatBase))
                                            .toUtf8()))
            << output.err.constData();
        // The chat service has moved to another port for this start alone: the backend keeps its
        // address, and the file still names the old port, which the fourth start relies on.
        EXPECT_NE(portOf(output.line(QStringLiteral("CORVANTI_SERVICE_BASE_URL=")).mid(26)), portOf(chatBase));
        EXPECT_EQ(output.line(QStringLiteral("CORVANTI_BACKEND_URL=")).mid(21), backend);
        EXPECT_EQ(keptPortFile(data, "chat-service.port"), portOf(chatBase));
        third.terminate();
        ASSERT_TRUE(finished(third));
    }
    // Has to be released before the fourth start, or that one would find the port taken as well.
    squatter.close();
    QProcess fourth;
    Output output(fourth);
    start(fourth);
    ASSERT_TRUE(output.waitForLine(QStringLiteral("# demo account"))) << output.err.constData();
    EXPECT_EQ(output.line(QStringLiteral("CORVANTI_SERVICE_BASE_URL=")).mid(26), chatBase);
    EXPECT_FALSE(output.err.contains("is taken")) << output.err.constData();
    fourth.terminate();
    ASSERT_TRUE(finished(fourth));
}

// A data folder given by hand may be one that others can write (below /tmp, say): a lock file there
// that is a link to a file of the user's is not followed, so that file keeps what it held; the
// stand-in says it cannot lock the folder and ends as when another one holds it.
TEST(StandInProgram, FollowsNoLinkInPlaceOfItsLockFile)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("shared"));
    QDir().mkpath(home);
    QDir().mkpath(data);
    const QString precious = home + QStringLiteral("/notes.txt");
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("what the user wrote\n");
    }
    // The first argument is the target and the second the link: opening standin.lock in the
    // ordinary way would open the user's notes.
    ASSERT_TRUE(QFile::link(precious, data + QStringLiteral("/standin.lock")));

    QProcess standIn;
    Output output(standIn);
    standIn.setProcessEnvironment(cleanEnvironment(home));
    standIn.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), data});
    if (!finished(standIn, std::chrono::seconds(30))) {
        standIn.kill();
        finished(standIn);
        ADD_FAILURE() << "it started on the folder through the link";
    }
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("what the user wrote\n")) << "the file behind the link was written";
    EXPECT_EQ(standIn.exitCode(), 3);
    EXPECT_TRUE(output.err.startsWith(QStringLiteral("the data folder %1 cannot be locked (").arg(data).toUtf8()))
        << output.err.constData();
    EXPECT_TRUE(output.out.isEmpty()) << output.out.constData();
}

// A ./scripts/run started while stand-ins hold its data folder and no program answers on its
// single-instance socket (the first run still starting, say) starts nothing: the stand-ins' sentence
// shows, and the running ones' standin.env and port files stay as they were.
TEST(ScriptRun, WhileStandInsHoldItsDataFolderStartsNothingAndLeavesTheirFilesAlone)
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // This is the folder the script chooses by itself below HOME, which is why holder and script
    // are given the same home.
    const QString localData = home + QStringLiteral("/.local/share/Brevanto/local-backend");
    QDir buildDir = QFileInfo(QStringLiteral(CORVANTI_APP_BINARY)).dir();
    buildDir.cdUp();

    // The stand-ins of a run, their printed environment in standin.env as that run keeps it.
    QProcess holder;
    Output holderOutput(holder);
    holder.setProcessEnvironment(cleanEnvironment(home));
    // Output goes into the file, so holderOutput.out stays empty and the wait below reads the file
    // instead. QProcess opens it only at start, so the folder may be created on the next line, but
    // not later.
    holder.setStandardOutputFile(localData + QStringLiteral("/standin.env"));
    QDir().mkpath(localData);
    holder.start(QStringLiteral(CORVANTI_STANDIN_BINARY), {QStringLiteral("--data"), localData});
    ASSERT_TRUE(waitUntil([&] {
        QFile env(localData + QStringLiteral("/standin.env"));
        return env.open(QIODevice::ReadOnly) && env.readAll().contains("# demo account");
    })) << holderOutput.err.constData();
    // Taken after the holder has printed its demo account line, so that a difference later points
    // to the script's run; standin.env, which the holder's output fills, is part of it.
    const QMap<QString, QString> held = folderState(localData);

    QProcess script;
    QProcessEnvironment env = cleanEnvironment(home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("CORVANTI_NO_BUILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("BUILD_DIR"), buildDir.path());
    script.setProcessEnvironment(env);
    Output output(script);
    script.start(QStringLiteral("/bin/bash"), {QStringLiteral(CORVANTI_SOURCE_DIR "/scripts/run")});
    ASSERT_TRUE(finished(script)) << output.err.constData();
    EXPECT_EQ(script.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(output.err),
              QStringLiteral("another stand-in (process %1) serves the data folder %2: this one does not start on it\n"
                             "the local stand-ins did not start\n")
                  .arg(holder.processId())
                  .arg(localData));
    EXPECT_FALSE(output.out.contains("Corvanti runs on the local backend")) << output.out.constData();
    EXPECT_EQ(folderState(localData), held);
    EXPECT_EQ(holder.state(), QProcess::Running);
    holder.terminate();
    EXPECT_TRUE(finished(holder));
}
