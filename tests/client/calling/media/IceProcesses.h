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
        // The file's header is written as the capture opens; a moment more for the filter.
        QThread::msleep(500);
        return true;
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
