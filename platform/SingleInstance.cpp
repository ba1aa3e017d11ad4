/*
 * Lets a second copy of the program wake the first over a local socket. SendActivate is the
 * blocking client; SingleInstanceServer is event driven and needs a running event loop for its
 * retries and connections. Both derive the socket path from the same function, so they meet only
 * if they pass the same name and see the same environment. The server keeps trying to take the
 * path until it listens, then reads one line from each connection.
 */
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace Corvanti::Platform {

namespace {
constexpr int LineLimit = 1024; // one line per connection; anything longer is not ours
}

QString SingleInstance::CurrentProcessName()
{
    // Without an application object Qt cannot name the executable, so the link in /proc is read
    // instead.
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // Only a Windows-style ".exe" counts as extension: "Corvanti.Windows" keeps its full name.
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QString SingleInstance::SocketPath(const QString &name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    // The temporary folder is shared between users, so the user id keeps their sockets apart:
    // "app" becomes "app-1000" for user 1000.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(name).arg(::getuid()));
}

// Each of the three waits may take the whole timeout, so 300 ms can add up to about 900 ms. True
// means the line left this socket, not that Activated was raised.
bool SingleInstance::SendActivate(const QString &name, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath(name), QIODevice::WriteOnly);
    if (!socket.waitForConnected(int(timeout.count())))
        return false;
    socket.write(QByteArray(ActivateLine) + "\r\n");
    // waitForBytesWritten also returns false when nothing is left to write, hence the second test.
    bool ok = socket.waitForBytesWritten(int(timeout.count())) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(timeout.count()));
    return ok;
}

SingleInstanceServer::SingleInstanceServer(QString name, QObject *parent)
    : QObject(parent), m_path(SingleInstance::SocketPath(name))
{
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    m_retry->setInterval(SingleInstance::RetryDelay);
    connect(m_retry, &QTimer::timeout, this, &SingleInstanceServer::tryListen);
}

SingleInstanceServer::~SingleInstanceServer()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

void SingleInstanceServer::Listen()
{
    tryListen();
}

bool SingleInstanceServer::IsListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceServer::tryListen()
{
    if (IsListening())
        return;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_server->setMaxPendingConnections(1);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::onConnection);
    }
    // Listening replaces a socket file in one step, so a live owner is asked first; a socket file
    // without a live listener is what a killed instance leaves behind.
    if (QFileInfo::exists(m_path)) {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        const bool alive = probe.waitForConnected(int(SingleInstance::ConnectTimeout.count()));
        probe.abort();
        if (alive) {
            scheduleRetry();
            return;
        }
        QLocalServer::removeServer(m_path);
    }
    if (m_server->listen(m_path))
        return;
    scheduleRetry();
}

void SingleInstanceServer::scheduleRetry()
{
    // A retry already pending keeps its time instead of being pushed back.
    if (!m_retry->isActive())
        m_retry->start();
}

void SingleInstanceServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLine(socket); });
        // A client that never completes its line is dropped.
        QTimer::singleShot(SingleInstance::RetryDelay, socket, [socket] { socket->abort(); });
        // Bytes that came before readyRead was connected might raise no further signal.
        if (socket->bytesAvailable() > 0)
            readLine(socket);
    }
}

void SingleInstanceServer::readLine(QLocalSocket *socket)
{
    if (!socket->canReadLine() && socket->bytesAvailable() < LineLimit)
        return; // wait for the rest of the line (or the disconnect)
    QByteArray line = socket->readLine(LineLimit + 1);
    // Stops further readyRead calls into this object. The link from disconnected to deleteLater
    // has the socket as receiver and stays, so abort() still frees the socket.
    socket->disconnect(this);
    socket->abort();
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // The match is exact after the byte order mark and line ends are gone: "ACTIVATE\r\n" passes,
    // "activate" is ignored.
    if (line == SingleInstance::ActivateLine)
        emit Activated();
}

} // namespace Corvanti::Platform
