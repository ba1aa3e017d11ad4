#include "tests/support/LocalServer.h"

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
    m_thread.quit();
    m_thread.wait();
}

void LocalServer::start(std::optional<TestCertificate> tls)
{
    if (m_listener)
        throw std::logic_error("server already started");
    m_listener = createListener();
    m_listener->moveToThread(&m_thread);
    quint16 port = 0;
    runOnServerThread([this, &port, &tls] { port = m_listener->listen(tls); });
    if (port == 0) {
        stop();
        throw std::runtime_error(m_name.toStdString() + " could not listen");
    }
    m_port = port;
    m_tls = tls.has_value();
}

void LocalServer::stop()
{
    if (!m_listener)
        return;
    Listener *listener = std::exchange(m_listener, nullptr);
    QMetaObject::invokeMethod(
        listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
}

QUrl LocalServer::url(const QString &pathAndQuery) const
{
    return QUrl(origin() + pathAndQuery);
}

QString LocalServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? m_tlsScheme : m_plainScheme).arg(m_port);
}

void LocalServer::runOnServerThread(const std::function<void()> &work) const
{
    QMetaObject::invokeMethod(m_listener, work, Qt::BlockingQueuedConnection);
}

} // namespace Corvanti::Testing
