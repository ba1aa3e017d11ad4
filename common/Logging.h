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
// The console is the user's: it shows only what tellUser says, each sentence once however often it
// comes. With CORVANTI_DEBUG set (or a level given here) it shows every line from the debug level
// (or the one given) up, repeats too. Sinks get every line from the minimum level up.
void setConsoleMinimumLevel(Level level);
// Hands the toolkit's own messages (Qt's and its browser engine's, qDebug to qCritical) to this
// logger as debug lines; a fatal one ends the process as the toolkit does.
void RouteToolkitMessages();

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
// A failure the user should know of and nothing on screen tells, as a sentence for the user (never
// a secret): the console shows it once; sinks get it as a warning.
void tellUser(const QString &sentence);

// The prefix used by file sinks.
QString timestamp();

} // namespace Corvanti::Log
