#include "common/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>
#include <mutex>

namespace Corvanti::Log {

namespace {
struct State {
    std::recursive_mutex mutex;
    std::map<int, std::shared_ptr<Sink>> sinks;
    int nextId = 1;
    bool console = true;
    Level minimum = Level::Debug;
    Level consoleMinimum = qEnvironmentVariableIsEmpty("CORVANTI_DEBUG") ? Level::Info : Level::Debug;
};

State &state()
{
    static State s;
    return s;
}
} // namespace

QString timestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

FileSink::FileSink(QString path) : m_path(std::move(path))
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
}

void FileSink::write(Level, const QString &line)
{
    QFile f(m_path);
    if (!f.open(QIODevice::Append | QIODevice::WriteOnly))
        return;
    f.write((timestamp() + QLatin1Char(' ') + line + QLatin1Char('\n')).toUtf8());
}

int addSink(std::shared_ptr<Sink> sink)
{
    auto &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    const int id = s.nextId++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void removeSink(int id)
{
    auto &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.sinks.erase(id);
}

void setConsoleEnabled(bool enabled)
{
    auto &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.console = enabled;
}

void setMinimumLevel(Level level)
{
    auto &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.minimum = level;
}

void setConsoleMinimumLevel(Level level)
{
    auto &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.consoleMinimum = level;
}

void write(Level level, const QString &text)
{
    auto &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (level < s.minimum)
        return;
    if (s.console && level >= s.consoleMinimum) {
        const QByteArray bytes = text.toUtf8();
        std::fprintf(level >= Level::Warning ? stderr : stdout, "%s\n", bytes.constData());
        std::fflush(level >= Level::Warning ? stderr : stdout);
    }
    for (auto &[id, sink] : s.sinks)
        sink->write(level, text);
}

} // namespace Corvanti::Log
