#pragma once
// Shared pieces of the route-server, AI and realtime client tests.

#include "common/Logging.h"
#include "core/net/ServerSettings.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace Corvanti::Testing {

// Collects console lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        m_id = Log::addSink(std::make_shared<Log::FunctionSink>([this](Log::Level, const QString &line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        }));
    }
    ~LogCapture() { Log::removeSink(m_id); }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Lines that contain the text.
    QStringList matching(const QString &text) const { return lines().filter(text); }

private:
    int m_id = 0;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Puts server settings in place for one test and restores the earlier ones.
class ScopedServerSettings {
public:
    explicit ScopedServerSettings(const Core::Net::ServerSettings &settings)
        : m_old(Core::Net::ServerSettings::Current())
    {
        Core::Net::ServerSettings::SetCurrent(settings);
    }
    ~ScopedServerSettings() { Core::Net::ServerSettings::SetCurrent(m_old); }

private:
    Core::Net::ServerSettings m_old;
};

// The thumbprint as a person would paste it: lower case, a space between digit pairs.
inline QString spacedLowerThumbprint(const QByteArray &sha1)
{
    QStringList pairs;
    const QString hex = QString::fromLatin1(sha1.toHex()).toLower();
    for (int i = 0; i < hex.size(); i += 2)
        pairs << hex.mid(i, 2);
    return pairs.join(QLatin1Char(' '));
}

} // namespace Corvanti::Testing
