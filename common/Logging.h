#pragma once
// One logger for the process: console lines and any number of file sinks.
// Callers never pass secrets (passwords, tokens, keys) to it.

#include <QString>

#include <functional>
#include <memory>

namespace Corvanti::Log {

enum class Level { Debug, Info, Warning, Error };

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(Level level, const QString &line) = 0;
};

// Writes "yyyy-MM-dd HH:mm:ss <text>" lines, appending to the file; creates its folder.
class FileSink : public Sink {
public:
    explicit FileSink(QString path);
    void write(Level level, const QString &line) override;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Hands every line to a function (tests capture lines with it).
class FunctionSink : public Sink {
public:
    explicit FunctionSink(std::function<void(Level, const QString &)> fn) : m_fn(std::move(fn)) {}
    void write(Level level, const QString &line) override { m_fn(level, line); }

private:
    std::function<void(Level, const QString &)> m_fn;
};

// Returns an id for removeSink.
int addSink(std::shared_ptr<Sink> sink);
void removeSink(int id);
void setConsoleEnabled(bool enabled);
void setMinimumLevel(Level level);
// The console shows lines from Info up; with CORVANTI_DEBUG set (or Debug given here) the debug
// lines too. Sinks get every line from the minimum level up.
void setConsoleMinimumLevel(Level level);

void write(Level level, const QString &text);
inline void debug(const QString &text)
{
    write(Level::Debug, text);
}
inline void info(const QString &text)
{
    write(Level::Info, text);
}
inline void warning(const QString &text)
{
    write(Level::Warning, text);
}
inline void error(const QString &text)
{
    write(Level::Error, text);
}

// The prefix used by file sinks.
QString timestamp();

} // namespace Corvanti::Log
