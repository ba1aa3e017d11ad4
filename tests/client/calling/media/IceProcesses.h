#pragma once
// Outside programs the ICE tests drive inside the private network: a Python peer (aioice) spoken to
// in lines, and a packet capture read back through tshark.

#include "tests/support/TestNetworkNamespace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace IceTest {

inline const QString SystemPython = QStringLiteral("/usr/bin/python3");

// A child whose standard output is read line by line.
class LineProcess {
public:
    ~LineProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool Start(const QString &program, const QStringList &arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        return m_process.waitForStarted(10000);
    }
    std::optional<QString> ReadLine(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (timer.elapsed() >= timeoutMs || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(50);
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Lines until one starting with the word, which is returned.
    std::optional<QString> ReadUntil(const QString &word, int timeoutMs, QStringList *before = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const auto line = ReadLine(int(timeoutMs - timer.elapsed()));
            if (!line)
                break;
            if (line->startsWith(word))
                return line;
            if (before)
                before->append(*line);
        }
        return std::nullopt;
    }
    void WriteLine(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(5000);
    }
    QString Errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

// dumpcap on lo with a capture filter into a file of its own; tshark reads the fields back.
class PacketCapture {
public:
    PacketCapture()
    {
        m_file = QDir::tempPath() + QStringLiteral("/ice-capture-%1-%2.pcapng").arg(::getpid()).arg(++s_count);
        QFile::remove(m_file);
    }
    ~PacketCapture()
    {
        m_dumpcap.Stop();
        QFile::remove(m_file);
    }
    bool Start(const QString &filter)
    {
        if (!m_dumpcap.Start(QStringLiteral("dumpcap"),
                             {QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-f"),
                              filter, QStringLiteral("-w"), m_file},
                             QString()))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (QFileInfo(m_file).size() <= 0) {
            if (timer.elapsed() > 20000 || !m_dumpcap.Running())
                return false;
            QThread::msleep(20);
        }
        // Ready once a marker datagram (to a port nobody serves on 127.0.0.1, inside every filter
        // the tests use) is in the file: dumpcap opens the file before its filter is in place.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in marker{};
        marker.sin_family = AF_INET;
        marker.sin_port = htons(3478);
        marker.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ready = false;
        while (!ready && timer.elapsed() < 30000 && m_dumpcap.Running()) {
            ::sendto(fd, "capture-marker", 14, 0, reinterpret_cast<sockaddr *>(&marker), sizeof marker);
            QThread::msleep(100);
            ready = !Rows(QStringLiteral("ip.dst == 127.0.0.1 && udp.dstport == 3478"), {QStringLiteral("frame.number")})
                         .isEmpty();
        }
        ::close(fd);
        return ready;
    }
    void Stop()
    {
        // A last moment for packets in flight, then dumpcap ends its file cleanly on SIGTERM.
        QThread::msleep(300);
        m_dumpcap.Stop(10000);
    }
    // One row per packet that passes the display filter; a field with several values joins them with
    // ','.
    QList<QStringList> Rows(const QString &displayFilter, const QStringList &fields) const
    {
        QStringList args = {QStringLiteral("-r"), m_file, QStringLiteral("-Y"), displayFilter,
                            QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-E"),
                            QStringLiteral("separator=|"), QStringLiteral("-E"), QStringLiteral("occurrence=a"),
                            QStringLiteral("-E"), QStringLiteral("aggregator=,")};
        for (const QString &field : fields)
            args << QStringLiteral("-e") << field;
        QProcess tshark;
        tshark.start(QStringLiteral("tshark"), args);
        tshark.waitForFinished(60000);
        QList<QStringList> rows;
        for (const QString &line : QString::fromUtf8(tshark.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            rows.append(line.split(u'|'));
        return rows;
    }

private:
    static inline int s_count = 0;
    QString m_file;
    Corvanti::Test::TestChildProcess m_dumpcap;
};

} // namespace IceTest
