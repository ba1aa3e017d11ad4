/*
 * Moves the test process into a private network namespace, guards each nftables change with a
 * check that the calling thread is still in it, and runs child processes, such as a TURN server,
 * for the tests. EnterBeforeThreads must come first, while the process has one thread. It records
 * the namespace identities and clears the shared reason text only when every step has worked, and
 * the later checks read both. ApplyNftables and FlushNftables share a flag telling whether rules
 * are in place. TestTurnServer starts its server through TestChildProcess, then sends STUN
 * requests until one is answered, and supplies rules that fit the server's ports.
 */
#include "tests/support/TestNetworkNamespace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace Corvanti::Test {

namespace {

bool userNamespace = false;

// A network namespace as the kernel names it (the device and inode of its /proc entry).
struct NamespaceId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const NamespaceId &) const = default;
};

// stat follows the /proc link to the namespace itself, so two threads in one namespace give equal
// ids. An unreadable entry gives nullopt, which callers must keep apart from a real id.
std::optional<NamespaceId> NamespaceOf(const char *path)
{
    struct stat st {};
    if (::stat(path, &st) != 0)
        return std::nullopt;
    return NamespaceId{st.st_dev, st.st_ino};
}

// The namespace the process started in, and the one EnterBeforeThreads made.
std::optional<NamespaceId> startNamespace;
// Stays empty until EnterBeforeThreads has made and configured the namespace, so NotInside refuses
// after a set-up that stopped halfway.
std::optional<NamespaceId> madeNamespace;
// Rules that ApplyNftables put in place and no flush has taken away yet.
bool rulesApplied = false;

// Starts non-empty, so a process that never called EnterBeforeThreads counts as unavailable. Only
// a complete set-up empties it.
QString &UnavailableReason()
{
    static QString reason = QStringLiteral("the network namespace was not set up");
    return reason;
}

// fork and exec without threads: this runs before the process has any.
bool RunQuiet(const char *const argv[], QString &why)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The child silences both output streams and must leave through exec or _exit: returning would
    // run the rest of the test program a second time.
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execvp(argv[0], const_cast<char *const *>(argv));
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, so EINTR repeats it. Otherwise status would be read before
    // the child had ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The message shows the raw wait status rather than the exit code: a command that exits with 1
    // is reported as status 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QStringList words;
        for (const char *const *a = argv; *a; ++a)
            words << QString::fromLocal8Bit(*a);
        // 127: the program itself is missing, which scripts/deps.sh installs.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
            why = QStringLiteral("\"%1\" is not installed (scripts/deps.sh installs it)").arg(words.value(0));
        else
            why = QStringLiteral("\"%1\" failed (status %2)").arg(words.join(u' ')).arg(status);
        return false;
    }
    return true;
}

// Opens existing files only and hands over the text in one write, because the kernel accepts a
// single write to an id map. A short write counts as failure.
bool WriteFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

} // namespace

void TestNetworkNamespace::EnterBeforeThreads()
{
    QString &reason = UnavailableReason();
    // Read before unshare, since afterwards this path names the new namespace and there would be
    // nothing to compare it with.
    startNamespace = NamespaceOf("/proc/thread-self/ns/net");
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            reason = QStringLiteral("unshare(CLONE_NEWNET): ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
    } else {
        // The ids are taken before unshare: in a new user namespace without maps, geteuid and
        // getegid return the overflow id instead of the user's own.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        userNamespace = true;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            reason = QStringLiteral("not root, and unshare(CLONE_NEWUSER | CLONE_NEWNET): ") +
                     QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // An unprivileged process may write gid_map only after setgroups is denied, so this has to
        // precede the maps.
        WriteFile("/proc/self/setgroups", "deny");
        // Each map has the form "inside outside count". For uid 1000 the text is "0 1000 1": user
        // 1000 appears as root inside, and no other id is mapped.
        if (!WriteFile("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1")) {
            reason = QStringLiteral("the user namespace's id maps could not be written");
            return;
        }
    }
    // A new namespace starts with its loopback down and no other usable link. The order matters
    // from here: the veth pair must exist before its ends can get addresses or be brought up. The
    // first command that fails ends the set-up and leaves its message as the reason.
    const char *const lo[] = {"ip", "link", "set", "lo", "up", nullptr};
    const char *const pair[] = {"ip", "link", "add", "ctest0", "type", "veth", "peer", "name", "ctest1", nullptr};
    const char *const addA[] = {"ip", "addr", "add", "192.0.2.1/24", "dev", "ctest0", nullptr};
    const char *const addB[] = {"ip", "addr", "add", "192.0.2.2/24", "dev", "ctest1", nullptr};
    const char *const upA[] = {"ip", "link", "set", "ctest0", "up", nullptr};
    const char *const upB[] = {"ip", "link", "set", "ctest1", "up", nullptr};
    for (const char *const *command : {lo, pair, addA, addB, upA, upB})
        if (!RunQuiet(command, reason))
            return;
    madeNamespace = NamespaceOf("/proc/thread-self/ns/net");
    // An id that cannot be read, or equals the starting one, would make the later checks
    // meaningless, so the set-up is then reported as unavailable.
    if (!madeNamespace || madeNamespace == startNamespace) {
        madeNamespace.reset();
        reason = QStringLiteral("the new network namespace cannot be told from the one the process started in");
        return;
    }
    reason.clear();
}

bool TestNetworkNamespace::InUserNamespace()
{
    return userNamespace;
}

QString TestNetworkNamespace::Unavailable()
{
    return UnavailableReason();
}

bool TestNetworkNamespace::Required()
{
    return qEnvironmentVariable("CORVANTI_REQUIRE_NETNS") == QLatin1String("1");
}

QString TestNetworkNamespace::NotInside()
{
    if (const QString why = Unavailable(); !why.isEmpty())
        return QStringLiteral("no private network namespace: ") + why;
    // The calling thread's: a child process (nft) starts in the namespace of the thread that forks it.
    const std::optional<NamespaceId> now = NamespaceOf("/proc/thread-self/ns/net");
    if (!now || !madeNamespace)
        return QStringLiteral("the calling thread's network namespace cannot be read");
    // Compared on each call, because namespaces belong to threads: one thread may be inside while
    // another is not.
    if (*now != *madeNamespace || now == startNamespace)
        return QStringLiteral("the calling thread is not in the private network namespace the test process made");
    // Unreadable in a user namespace, where the made namespace is the only one the process may change.
    if (NamespaceOf("/proc/1/ns/net") == now)
        return QStringLiteral("the calling thread is in the machine's own network namespace");
    return {};
}

bool TestNetworkNamespace::ApplyNftables(const QString &rules, QString *error)
{
    // Comes before nft is even looked up. The ruleset flush below would otherwise hit whatever
    // namespace the calling thread is in.
    if (const QString why = NotInside(); !why.isEmpty()) {
        if (error)
            *error = QStringLiteral("nftables refused: ") + why;
        return false;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("nft"));
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("nft is not on PATH (scripts/deps.sh installs nftables)");
        return false;
    }
    QProcess nft;
    nft.start(program, {QStringLiteral("-f"), QStringLiteral("-")});
    if (!nft.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("nft did not start");
        return false;
    }
    // The flush and the new rules go in as one input, which nft applies as a single transaction: a
    // syntax error in the rules leaves the previous ruleset standing. Empty rules make this a
    // plain flush.
    nft.write(QStringLiteral("flush ruleset\n").toUtf8() + rules.toUtf8());
    // nft reads standard input to its end, so it would keep waiting if the channel stayed open.
    nft.closeWriteChannel();
    nft.waitForFinished(30000);
    const bool ok = nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(nft.readAllStandardError());
    // Changes only on success: after a refused ruleset the flag still describes the rules that
    // were there before.
    if (ok)
        rulesApplied = !rules.isEmpty();
    return ok;
}

QString TestNetworkNamespace::NftablesUnavailable()
{
    if (const QString outside = NotInside(); !outside.isEmpty())
        return QStringLiteral("nftables refused: ") + outside;
    // The trial run of nft happens once per process and its answer is kept, while the namespace
    // check above is repeated because it depends on the calling thread.
    static const QString why = [] {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("nft"));
        if (program.isEmpty())
            return QStringLiteral("nft is not on PATH (scripts/deps.sh installs nftables)");
        QProcess nft;
        nft.start(program, {QStringLiteral("list"), QStringLiteral("ruleset")});
        if (!nft.waitForStarted(10000))
            return QStringLiteral("nft did not start (scripts/deps.sh installs nftables)");
        nft.waitForFinished(30000);
        if (nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0)
            return QString();
        return QStringLiteral("nftables cannot run here: ") + QString::fromLocal8Bit(nft.readAllStandardError()).trimmed();
    }();
    return why;
}

bool TestNetworkNamespace::FlushNftables()
{
    if (!NotInside().isEmpty())
        return false;
    // With no rules in place this is true without starting nft. Otherwise the empty text flushes
    // the ruleset and, on success, resets the flag.
    return !rulesApplied || ApplyNftables(QString());
}

TestChildProcess::TestChildProcess() : m_process(std::make_unique<QProcess>()) {}

TestChildProcess::~TestChildProcess()
{
    Stop();
}

bool TestChildProcess::Start(const QString &program, const QStringList &arguments, const QString &logFile)
{
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Standard output empties the log, and standard error appends so that opening the same file
    // does not empty it again. Without a log file both streams stay readable through Process().
    if (!logFile.isEmpty()) {
        m_process->setStandardOutputFile(logFile);
        m_process->setStandardErrorFile(logFile, QIODevice::Append);
    }
    // The child goes when the test process goes, whatever ends it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Linux ties the parent-death signal to the thread that forks, so a child started from a
    // worker thread is also killed when that thread ends.
    m_process->start();
    return m_process->waitForStarted(10000);
}

void TestChildProcess::Stop(int waitMs)
{
    // Makes repeated calls harmless, such as the destructor's after an explicit Stop.
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    // Each of the two waits may last waitMs, so the default of 3000 can block for about six
    // seconds.
    if (!m_process->waitForFinished(waitMs)) {
        m_process->kill();
        m_process->waitForFinished(waitMs);
    }
}

bool TestChildProcess::Running() const
{
    return m_process->state() == QProcess::Running;
}

QProcess &TestChildProcess::Process()
{
    return *m_process;
}

bool AnswersStunBinding(const QString &ip, quint16 port, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.toLatin1().constData(), &to.sin_addr);
    // A Binding request: type 1, length 0, the magic cookie, a fixed transaction id.
    const unsigned char request[20] = {0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QElapsedTimer timer;
    timer.start();
    bool answered = false;
    // UDP may lose a request, and the server may not be listening yet, so the request is sent
    // again in each round. With 200 ms per silent round, a limit of 20000 ms allows about 100
    // requests. A limit of zero sends none and gives false.
    while (!answered && timer.elapsed() < timeoutMs) {
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            unsigned char answer[1500];
            const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
            // A STUN header is 20 bytes, and type 0x0101 is a Binding success. An error response,
            // 0x0111, has 0x11 as its second byte and does not count.
            answered = n >= 20 && answer[0] == 0x01 && answer[1] == 0x01;
        }
    }
    ::close(fd);
    return answered;
}

TestTurnServer::TestTurnServer(Options options) : m_options(std::move(options)) {}

TestTurnServer::~TestTurnServer()
{
    // The server goes first because its log, database and pid file lie in the folder removed next.
    // The member's own destructor would run only after that.
    m_child.Stop();
    // Empty when Start was never called. An empty QDir path means the current directory, which
    // must not be deleted.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool TestTurnServer::Start(QString *error)
{
    const QString tempRoot = QDir::tempPath();
    // Process id and port keep servers apart: process 4321 on port 3478 uses coturn-4321-3478.
    // Anything left under that name is removed first, so no old log is read as this run's.
    m_folder = tempRoot + QStringLiteral("/coturn-%1-%2").arg(::getpid()).arg(m_options.Port);
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
    if (exe.isEmpty()) {
        if (error)
            *error = QStringLiteral("turnserver (coturn) is not installed");
        return false;
    }
    // The server logs to standard output, which TestChildProcess sends to the turnserver.log that
    // LogText reads. The relay range must stay the one RelayOnlyRules uses, or relayed packets
    // would be dropped.
    QStringList args = {QStringLiteral("-n"),
                        QStringLiteral("--lt-cred-mech"),
                        QStringLiteral("--user"),
                        m_options.User + u':' + m_options.Password,
                        QStringLiteral("--realm"),
                        m_options.Realm,
                        QStringLiteral("--listening-ip"),
                        m_options.ListenIp,
                        QStringLiteral("--relay-ip"),
                        m_options.ListenIp,
                        QStringLiteral("--listening-port"),
                        QString::number(m_options.Port),
                        QStringLiteral("--no-tls"),
                        QStringLiteral("--no-dtls"),
                        QStringLiteral("--no-tcp"),
                        QStringLiteral("--no-cli"),
                        QStringLiteral("--min-port"),
                        QString::number(m_options.MinRelayPort),
                        QStringLiteral("--max-port"),
                        QString::number(m_options.MaxRelayPort),
                        QStringLiteral("--relay-threads"),
                        QStringLiteral("1"),
                        QStringLiteral("--userdb"),
                        m_folder + QStringLiteral("/turndb"),
                        QStringLiteral("--pidfile"),
                        m_folder + QStringLiteral("/turnserver.pid"),
                        QStringLiteral("--log-file"),
                        QStringLiteral("stdout"),
                        QStringLiteral("--simple-log")};
    args += m_options.Extra;
    if (!m_child.Start(exe, args, m_folder + QStringLiteral("/turnserver.log"))) {
        if (error)
            *error = QStringLiteral("turnserver did not start");
        return false;
    }
    // A started process is not yet listening, hence the wait for a real answer. On failure the end
    // of the log goes into the message, and the child runs on until the destructor stops it.
    if (!AnswersStunBinding(m_options.ListenIp, m_options.Port, 20000)) {
        if (error)
            *error = QStringLiteral("turnserver did not answer on %1:%2: %3")
                         .arg(m_options.ListenIp)
                         .arg(m_options.Port)
                         .arg(LogText().right(2000));
        return false;
    }
    return true;
}

QString TestTurnServer::RelayOnlyRules() const
{
    // An accept ends the chain, so the final drop sees only UDP that matched nothing. With the
    // default ports, 45000 to 3478 passes, as does 20005 to 20040 between two relay ports, but
    // 45000 to 46000 is dropped. Other protocols fall through to the accept policy.
    return QStringLiteral("table inet relayonly {\n chain in {\n  type filter hook input priority 0; policy accept;\n"
                          "  udp sport %1 accept\n  udp dport %1 accept\n"
                          "  udp sport %2-%3 udp dport %2-%3 accept\n  meta l4proto udp drop\n }\n}\n")
        .arg(m_options.Port)
        .arg(m_options.MinRelayPort)
        .arg(m_options.MaxRelayPort);
}

QString TestTurnServer::LogText() const
{
    // Gives an empty text when the log cannot be opened, so an empty result does not prove that
    // the server wrote nothing.
    QFile log(m_folder + QStringLiteral("/turnserver.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

} // namespace Corvanti::Test
