/*
 * Checks that a client can wake a listener through a local socket named after the process.
 * SingleInstanceServer listens on SocketPath(name) and emits Activated for a complete ACTIVATE
 * line; SendActivate is the client side and returns false when nobody listens. The fixture gives
 * each test its own runtime folder, so sockets of other tests or of a running program don't
 * interfere. The signals need the event loop, hence waitUntil around the counts.
 */
#include "platform/SingleInstance.h"

#include "tests/support/TaskWait.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Corvanti;
using namespace Corvanti::Platform;
using Corvanti::Testing::waitUntil;

namespace {

// Points the runtime folder at a fresh temporary folder for one test.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_old); }

    // Sends raw bytes as a client would and closes.
    void sendRaw(const QString &name, const QByteArray &bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::SocketPath(name));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(bytes);
        // No event loop runs here, so this wait is what pushes the bytes out before the socket is
        // closed.
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }

    QTemporaryDir m_runtime;
    QByteArray m_old;
};

// A socket file with nobody behind it: what a process killed with SIGKILL leaves.
void leaveStaleSocket(const QString &path)
{
    // bind makes the socket file and close doesn't remove it. As listen is never called, a later
    // connect to the path is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    // addr starts zeroed, so a path shorter than sun_path ends in a null byte.
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

} // namespace

TEST_F(SingleInstanceTest, SocketLivesInTheUsersRuntimeFolderUnderTheProcessName)
{
    EXPECT_EQ(SingleInstance::SocketPath(QStringLiteral("Corvanti.Windows")),
              QDir(m_runtime.path()).filePath(QStringLiteral("Corvanti.Windows")));
    qunsetenv("XDG_RUNTIME_DIR");
    // The temporary folder may be shared between users; the user ID in the name keeps their
    // sockets apart.
    EXPECT_EQ(SingleInstance::SocketPath(QStringLiteral("Corvanti.Windows")),
              QDir(QDir::tempPath()).filePath(QStringLiteral("Corvanti.Windows-%1").arg(::getuid())));
}

TEST_F(SingleInstanceTest, ActivateLineWakesTheListenerAndOtherLinesDoNot)
{
    SingleInstanceServer server(QStringLiteral("wake"));
    server.Listen();
    ASSERT_TRUE(server.IsListening());
    QSignalSpy activated(&server, &SingleInstanceServer::Activated);

    struct Case {
        QByteArray bytes;
        bool wakes;
    };
    const Case cases[] = {
        {"activate\r\n", false},
        {"ACTIVATE now\r\n", false},
        {"\r\n", false},
        {"", false},
        {"ACTIVATE", false}, // closed before the line was complete
        {"\xEF\xBB\xBF"
         "ACTIVATE\r\n",
         true},
        {"ACTIVATE\n", true},
    };
    int expected = 0;
    for (const Case &c : cases) {
        sendRaw(QStringLiteral("wake"), c.bytes);
        // Each case is followed by a real activation, so the count shows whether the case itself woke.
        ASSERT_TRUE(SingleInstance::SendActivate(QStringLiteral("wake")));
        // One for the real activation and one more if the case itself wakes: 5 after the first
        // five cases, then 7 and 9.
        expected += (c.wakes ? 1 : 0) + 1;
        ASSERT_TRUE(waitUntil([&] { return activated.count() >= expected; })) << c.bytes.constData();
        // Gives a surplus signal the chance to arrive before the exact comparison, since waitUntil
        // stops at the first count that is high enough.
        QCoreApplication::processEvents();
        EXPECT_EQ(activated.count(), expected) << c.bytes.constData();
    }
}

TEST_F(SingleInstanceTest, ClientFailsQuicklyWithoutAListener)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(SingleInstance::SendActivate(QStringLiteral("nobody")));
    leaveStaleSocket(SingleInstance::SocketPath(QStringLiteral("nobody")));
    EXPECT_FALSE(SingleInstance::SendActivate(QStringLiteral("nobody")));
    // The limit covers both attempts together: no socket file at all, then a file with nobody
    // listening.
    EXPECT_LT(timer.elapsed(), 700);
}

TEST_F(SingleInstanceTest, StaleSocketOfAKilledInstanceIsReplaced)
{
    // The file must be there before Listen: bind fails on a path that exists, so the server has to
    // clear the dead socket first.
    leaveStaleSocket(SingleInstance::SocketPath(QStringLiteral("stale")));
    SingleInstanceServer server(QStringLiteral("stale"));
    server.Listen();
    ASSERT_TRUE(server.IsListening());
    QSignalSpy activated(&server, &SingleInstanceServer::Activated);
    EXPECT_TRUE(SingleInstance::SendActivate(QStringLiteral("stale")));
    EXPECT_TRUE(waitUntil([&] { return activated.count() == 1; }));
}

TEST_F(SingleInstanceTest, SecondListenerWaitsWhileTheFirstLivesAndTakesOverAfter)
{
    // Held by pointer so that the first server can be destroyed in mid-test while the second
    // stays.
    auto first = std::make_unique<SingleInstanceServer>(QStringLiteral("taken"));
    first->Listen();
    ASSERT_TRUE(first->IsListening());

    SingleInstanceServer second(QStringLiteral("taken"));
    second.Listen();
    EXPECT_FALSE(second.IsListening()); // a live owner keeps the name

    first.reset();
    // The retry comes after two seconds.
    EXPECT_TRUE(waitUntil([&] { return second.IsListening(); }, std::chrono::seconds(4)));
    QSignalSpy activated(&second, &SingleInstanceServer::Activated);
    EXPECT_TRUE(SingleInstance::SendActivate(QStringLiteral("taken")));
    EXPECT_TRUE(waitUntil([&] { return activated.count() == 1; }));
}
