/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon on it and reads back the
 * address it prints; connections are opened to that address and closed before the daemon is ended.
 * The constructor reports no error: an early return leaves the address empty, so isRunning() has
 * to be asked before connecting.
 */
#include "PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QFile>

namespace Quelvan::Testing {

PrivateSessionBus::PrivateSessionBus()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // With unix:dir the daemon picks a socket name of its own in the folder, so the address is
    // known only once it has been printed.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen>\n"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(m_dir.path())
                   .toUtf8());
    // The text has to be on disk before the daemon reads it.
    file.close();
    // Without forking the daemon stays this QProcess's own child, so state() and terminate()
    // really act on it.
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(30000))
        return;
    const QDeadlineTimer deadline(30000);
    QByteArray line;
    // The address can arrive in pieces, so reading goes on to the line's end. Waits of one second
    // let the loop notice a daemon that has exited.
    while (!line.contains('\n') && !deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(1000);
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString &name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // The daemon gets ten seconds to end by itself before it is killed; the second wait then
        // collects the killed process.
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &name)
{
    // Names are process-wide: each connection of each bus gets one of its own.
    static int counter = 0;
    // The names "notifications-service" and "notifications-client" become, for instance,
    // "notifications-service-1" and "notifications-client-2". Under a name already in use Qt would
    // hand back the existing connection.
    const QString unique = name + QStringLiteral("-") + QString::number(++counter);
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}

} // namespace Quelvan::Testing
