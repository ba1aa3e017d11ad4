// Serves the backend stand-in (with one demo account), the AI-gateway stand-in, a route server, the
// local chat service and the Rovozi service stand-in (plain HTTP) on 127.0.0.1 and prints, one per
// line, the environment that points the workstation and its Rovozi accounts at them. Runs until
// killed, and ends with the process that started it. While it runs it prints each verification code
// a number asks for ("# Rovozi code for <number>: <code>") and each new Rovozi account's id, so that
// registration works by hand.
//
//   corvanti-standin [--data FOLDER] [--customer-every SECONDS] [--codes-to-stderr]
//     --data            keep accounts and tables, the Rovozi service's accounts, keys, queues and
//                       attachments, and the port of every service in FOLDER (otherwise in memory);
//                       the Rovozi codes and account lines are added to FOLDER/rovozi-codes.txt.
//                       One stand-in at a time serves a folder: another one started on it says so
//                       and ends with status 3, before it reads or writes anything there
//     --customer-every  the chat pages' customer writes every SECONDS instead of every 20 to 40 s
//                       (for the tests, which need no half-minute wait)
//     --codes-to-stderr the Rovozi lines go to standard error as well: the console of a script that
//                       keeps the standard output in a file
//
// Mail the backend would send (one-time and reset codes) is written to standard error. The backend
// answers its authentication and table calls only with its key (CORVANTI_BACKEND_KEY), as a hosted
// one does.
#include "tests/standin/BackendStandIn.h"
#include "tests/standin/ChatServiceStandIn.h"
#include "tests/standin/RouteServerStandIn.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

using Corvanti::Testing::AiGatewayStandIn;
using Corvanti::Testing::BackendStandIn;
using Corvanti::Testing::ChatServiceStandIn;
using Corvanti::Testing::RouteServerStandIn;

namespace {

// A first start finds two announcements on the home page.
void addAnnouncements(BackendStandIn &backend)
{
    if (!backend.Rows(QStringLiteral("promotion_notice")).isEmpty())
        return;
    backend.InsertRow(QStringLiteral("promotion_notice"),
                      {{"title_zh", "欢迎使用本地后端"},
                       {"content_zh", "这是本地后端的公告。账户、快捷回复和客户资料都保存在本机的数据文件夹中。"},
                       {"title_en", "Welcome to the local backend"},
                       {"content_en", "An announcement of the local backend. Accounts, quick replies and customers "
                                      "are kept in the data folder on this machine."},
                       {"is_published", true},
                       {"author", "Corvanti"}});
    backend.InsertRow(QStringLiteral("promotion_notice"), {{"title_zh", "草稿"},
                                                           {"content_zh", "未发布的公告不会显示。"},
                                                           {"title_en", "Draft"},
                                                           {"content_en", "An unpublished announcement is not shown."},
                                                           {"is_published", false}});
}

// Status of a stand-in that another one's data folder turned away.
constexpr int FolderHeld = 3;

// Takes the data folder for this process: two stand-ins on one folder would write the same
// accounts, keys and queues over each other, and each its own ports into the port files. The lock
// goes with the process however it ends (a kill included), so a lock file left behind holds nothing.
// False, said on standard error, when another process holds it.
bool holdDataFolder(const QString &dataFolder)
{
    QDir().mkpath(dataFolder);
    const QByteArray path = QFile::encodeName(dataFolder + QStringLiteral("/standin.lock"));
    // A link in its place (a folder others may write, below /tmp) is not followed: the file behind
    // it would be emptied and written.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "the data folder %s cannot be locked (%s): the stand-ins do not start on it\n",
                     dataFolder.toUtf8().constData(), std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char holder[32] = {};
        const ssize_t got = ::pread(fd, holder, sizeof holder - 1, 0);
        const QByteArray pid = got > 0 ? QByteArray(holder, int(got)).trimmed() : QByteArray();
        ::close(fd);
        std::fprintf(stderr, "another stand-in%s serves the data folder %s: this one does not start on it\n",
                     pid.isEmpty() ? "" : QByteArray(" (process " + pid + ")").constData(),
                     dataFolder.toUtf8().constData());
        return false;
    }
    // Who holds it, for the sentence of the one turned away. The descriptor stays open (and the
    // lock held) until the process ends.
    const QByteArray self = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, self.constData(), size_t(self.size()), 0) != self.size())
        std::fprintf(stderr, "the lock of %s does not say who holds it\n", dataFolder.toUtf8().constData());
    return true;
}

// The port a service had on the previous start with this data folder (0: none kept).
quint16 keptPort(const QString &dataFolder, const QString &name)
{
    if (dataFolder.isEmpty())
        return 0;
    QFile file(dataFolder + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? quint16(file.readAll().trimmed().toUShort()) : quint16(0);
}

void keepPort(const QString &dataFolder, const QString &name, quint16 port)
{
    if (dataFolder.isEmpty())
        return;
    QSaveFile file(dataFolder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(port)) > 0)
        file.commit();
}

// Starts the server on its kept port, else (none kept yet) on a free one, which is kept from then
// on. A kept port that another process has taken gives a free one for this start only: the kept
// one stays in the file, so that the next start comes back where the chat pages keep their history
// (under the page's origin) and where the Rovozi accounts know their service.
template <typename Server, typename Listening>
void startOnKeptPort(Server &server, Listening &listening, const QString &dataFolder,
                     const QString &portName, const char *whenTaken)
{
    const quint16 lastPort = keptPort(dataFolder, portName);
    try {
        listening.listenOnPort(lastPort);
        server.start();
    } catch (const std::exception &) {
        if (lastPort == 0)
            throw;
        std::fprintf(stderr, whenTaken, unsigned(lastPort));
        listening.listenOnPort(0);
        server.start();
        return;
    }
    if (lastPort == 0)
        keepPort(dataFolder, portName, listening.port());
}

} // namespace

int main(int argc, char **argv)
{
    // Ends with the program (or script) that started it, however that one ends.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype dataAt = args.indexOf(QStringLiteral("--data"));
    const QString dataFolder = dataAt > 0 ? args.value(dataAt + 1) : QString();
    const QString email = QStringLiteral("demo@corvanti.test");
    const QString password = QStringLiteral("demo123456");
    if (dataAt > 0 && dataFolder.isEmpty()) {
        std::fprintf(stderr, "--data needs a folder\n");
        return 2;
    }
    if (!dataFolder.isEmpty() && !holdDataFolder(dataFolder))
        return FolderHeld;

    // With a data folder every service comes back on its kept port: a program still running from
    // an earlier start finds its backend, gateway and route server where they were, and the chat
    // pages (whose history belongs to the page's origin) keep their history.
    BackendStandIn backend(dataFolder);
    backend.SetMailer([](const QString &to, const QString &subject, const QString &code) {
        std::fprintf(stderr, "mail to %s: %s: %s\n", to.toUtf8().constData(), subject.toUtf8().constData(),
                     code.toUtf8().constData());
        std::fflush(stderr);
    });
    backend.SetOverride([](const Corvanti::Testing::HttpRequest &request) -> std::optional<Corvanti::Testing::HttpResponse> {
        if ((request.path.startsWith("/auth/v1/") || request.path.startsWith("/rest/v1/")) &&
            request.header("apikey") != BackendStandIn::PublishableKey)
            return Corvanti::Testing::HttpResponse::json(401, R"({"message":"Invalid API key"})");
        return std::nullopt;
    });
    startOnKeptPort(backend, backend.server(), dataFolder, QStringLiteral("backend.port"),
                    "the backend's port %u is taken: it serves on another one this time\n");
    backend.AddAccount(email, password);
    addAnnouncements(backend);
    AiGatewayStandIn gateway;
    startOnKeptPort(gateway, gateway.server(), dataFolder, QStringLiteral("ai-gateway.port"),
                    "the AI gateway's port %u is taken: it serves on another one this time\n");
    ChatServiceStandIn::Timing timing;
    if (const qsizetype at = args.indexOf(QStringLiteral("--customer-every")); at > 0) {
        bool ok = false;
        const double seconds = args.value(at + 1).toDouble(&ok);
        if (!ok || seconds <= 0) {
            std::fprintf(stderr, "--customer-every needs a number of seconds above 0\n");
            return 2;
        }
        timing.customerMin = timing.customerMax = std::chrono::milliseconds(qint64(seconds * 1000));
    }
    ChatServiceStandIn chat(timing);
    startOnKeptPort(chat, chat.server(), dataFolder, QStringLiteral("chat-service.port"),
                    "the chat service's port %u is taken: its pages start without their history this time\n");
    RouteServerStandIn route(backend, gateway.url());
    startOnKeptPort(route, route.server(), dataFolder, QStringLiteral("route-server.port"),
                    "the route server's port %u is taken: it serves on another one this time\n");

    // Lines come from this thread and from the Rovozi service's.
    static std::mutex printing;
    const auto line = [](const QString &text) {
        std::lock_guard lock(printing);
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };
    // The Rovozi accounts' credentials name the service's address: with a data folder it keeps its
    // accounts, keys, queues and attachments there and comes back on its kept port.
    Corvanti::Testing::RovoziServiceStandIn rovozi(dataFolder.isEmpty() ? QString()
                                                                         : dataFolder + QStringLiteral("/rovozi"));
    // For the test of a kill in the middle of a write: the first kept file written stops halfway,
    // says so and waits for the kill.
    if (qEnvironmentVariableIsSet("CORVANTI_STANDIN_HOLD_HALF_WRITTEN"))
        rovozi.OnHalfWritten([line](const QString &path) {
            line(QStringLiteral("# half written: ") + path);
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        });
    startOnKeptPort(rovozi, rovozi, dataFolder, QStringLiteral("rovozi-service.port"),
                    "the Rovozi service's port %u is taken: it serves on another one this time\n");
    // What a user registering by hand reads: on the console too when asked, and with a data folder
    // also in a file there that later starts add to.
    const bool codesToStderr = args.contains(QStringLiteral("--codes-to-stderr"));
    const QString codesFile = dataFolder.isEmpty() ? QString() : dataFolder + QStringLiteral("/rovozi-codes.txt");
    const auto codeLine = [line, codesToStderr, codesFile](const QString &text) {
        line(text);
        std::lock_guard lock(printing);
        if (codesToStderr) {
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
            std::fflush(stderr);
        }
        QFile kept(codesFile);
        if (!codesFile.isEmpty() && kept.open(QIODevice::WriteOnly | QIODevice::Append))
            kept.write(text.toUtf8() + '\n');
    };
    rovozi.OnCodeSent([codeLine](const QString &number, const QString &code) {
        codeLine(QStringLiteral("# Rovozi code for %1: %2").arg(number, code));
    });
    rovozi.OnAccountRegistered([codeLine](const QString &number, const QString &aci) {
        codeLine(QStringLiteral("# Rovozi account of %1: %2").arg(number, aci));
    });
    line(QStringLiteral("CORVANTI_BACKEND_URL=%1").arg(backend.url().toString()));
    line(QStringLiteral("CORVANTI_BACKEND_KEY=%1").arg(QString::fromLatin1(BackendStandIn::PublishableKey)));
    line(QStringLiteral("CORVANTI_SUBACCOUNT_DOMAIN=%1").arg(QString::fromLatin1(BackendStandIn::SubAccountDomain)));
    line(QStringLiteral("CORVANTI_PUBLIC_IP_URL=%1").arg(backend.url(QStringLiteral("/ip")).toString()));
    line(QStringLiteral("CORVANTI_AI_GATEWAY_URL=%1").arg(gateway.url().toString()));
    line(QStringLiteral("CORVANTI_SERVICE_BASE_URL=%1").arg(chat.baseUrl()));
    line(QStringLiteral("CORVANTI_ROUTE_SERVERS=%1=%2")
             .arg(QString::fromUtf8(RouteServerStandIn::RouteName), route.origin()));
    const QString rovoziBase = rovozi.origin() + QStringLiteral("/");
    line(QStringLiteral("ROVOZI_SERVER_PROFILE=SelfHosted"));
    for (const char *name :
         {"ROVOZI_SERVER_URL", "ROVOZI_CDN_URL", "ROVOZI_CDN2_URL", "ROVOZI_CDN3_URL", "ROVOZI_STORAGE_URL"})
        line(QString::fromLatin1(name) + QLatin1Char('=') + rovoziBase);
    line(QStringLiteral("# demo account: %1 / %2").arg(email, password));
    return app.exec();
}
