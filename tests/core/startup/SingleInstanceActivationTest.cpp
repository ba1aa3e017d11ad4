#include "core/startup/App.h"

#include "platform/SingleInstance.h"
#include "tests/support/TaskWait.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::Core;
using Corvanti::Testing::waitUntil;

namespace {

// Stands for the workstation's main window: the listener finds it by its class name.
class MainWindow : public QWidget {
    Q_OBJECT
};

class SingleInstanceActivation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_old); }
    QTemporaryDir m_runtime;
    QByteArray m_old;
};

} // namespace

TEST_F(SingleInstanceActivation, ActivateRestoresTheMinimisedMainWindowAndIgnoresOtherText)
{
    QObject owner;
    auto *server = App::Listen(&owner);
    ASSERT_TRUE(server->IsListening());
    const QString name = Platform::SingleInstance::CurrentProcessName();

    // Only the login window open: nothing happens, nothing fails.
    QWidget login;
    login.show();
    QSignalSpy activated(server, &Platform::SingleInstanceServer::Activated);
    EXPECT_TRUE(Platform::SingleInstance::SendActivate(name));
    ASSERT_TRUE(waitUntil([&] { return activated.count() == 1; }));
    EXPECT_EQ(App::FindMainWindow(), nullptr);

    // Minimised to the taskbar. (Without a window manager, as under Xvfb, a shown window cannot stay
    // minimised, so the state is set on the window before it is mapped.)
    MainWindow window;
    window.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window.isMinimized());

    // Lower case is not the line.
    QLocalSocket socket;
    socket.connectToServer(Platform::SingleInstance::SocketPath(name));
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("activate\r\n");
    socket.waitForBytesWritten(1000);
    // The listener drops the connection once it has read the line.
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(window.isVisible());

    EXPECT_TRUE(Platform::SingleInstance::SendActivate(name));
    EXPECT_TRUE(waitUntil([&] { return !window.isMinimized(); }));
    EXPECT_TRUE(window.isVisible());

    // A hidden main window (its close button only hides it) is shown again.
    window.hide();
    EXPECT_TRUE(Platform::SingleInstance::SendActivate(name));
    EXPECT_TRUE(waitUntil([&] { return window.isVisible(); }));
}

#include "SingleInstanceActivationTest.moc"
