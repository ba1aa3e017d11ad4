/*
 * Runs a listener object on a dedicated thread and carries calls over to it. The thread starts
 * with the server object, while the listener exists only between start() and stop(). Calls into
 * the listener block until the server thread has finished them, so they must come from another
 * thread or they would deadlock.
 */
#include "tests/support/LocalServer.h"

#include <QNetworkInterface>

#include <stdexcept>

namespace Corvanti::Testing {

LocalServer::LocalServer(const QString &name, QString plainScheme, QString tlsScheme)
    : m_name(name), m_plainScheme(std::move(plainScheme)), m_tlsScheme(std::move(tlsScheme))
{
    m_thread.setObjectName(name);
    m_thread.start();
}

LocalServer::~LocalServer()
{
    stop();
    // Only after stop(), which needs the thread's event loop still running to delete the listener.
    m_thread.quit();
    m_thread.wait();
}

void LocalServer::start(std::optional<TestCertificate> tls)
{
    if (m_listener)
        throw std::logic_error("server already started");
    m_listener = createListener();
    // Address and port are set before the move, while no other thread can see the listener.
    m_listener->address = m_address;
    m_listener->port = m_wantedPort;
    m_listener->moveToThread(&m_thread);
    quint16 port = 0;
    // Capturing locals by reference works because the call returns only after listen() has
    // finished.
    runOnServerThread([this, &port, &tls] { port = m_listener->listen(tls); });
    if (port == 0) {
        // Removes the failed listener, so start() can be tried again, for example with another
        // port.
        stop();
        throw std::runtime_error(m_name.toStdString() + " could not listen");
    }
    m_port = port;
    m_tls = tls.has_value();
}

void LocalServer::stop()
{
    // Makes repeated calls harmless, such as the base destructor's after a derived one has already
    // stopped the server.
    if (!m_listener)
        return;
    Listener *listener = std::exchange(m_listener, nullptr);
    // The listener is deleted on the thread its sockets belong to.
    QMetaObject::invokeMethod(
        listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
}

QUrl LocalServer::url(const QString &pathAndQuery) const
{
    return QUrl(origin() + pathAndQuery);
}

QString LocalServer::origin() const
{
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + m_address.toString() + QLatin1Char(']')
                             : m_address.toString();
    return QStringLiteral("%1://%2:%3").arg(m_tls ? m_tlsScheme : m_plainScheme, host).arg(m_port);
}

void LocalServer::runOnServerThread(const std::function<void()> &work) const
{
    QMetaObject::invokeMethod(m_listener, work, Qt::BlockingQueuedConnection);
}

std::optional<QHostAddress> machineAddress()
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() && !ip.isNull())
                return ip;
        }
    }
    return std::nullopt;
}

} // namespace Corvanti::Testing
