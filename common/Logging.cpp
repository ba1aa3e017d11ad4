#include "common/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // Every line from this level up reaches the console (CORVANTI_DEBUG), or only the user's.
    bool consoleAll = !qEnvironmentVariableIsEmpty("CORVANTI_DEBUG");
    Level consoleMinimum = Level::Debug;
    // What the user's console has been told already.
    QSet<QString> told;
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
    s.consoleAll = true;
}

namespace {

// forUser: a sentence told to the user; toolkit: the toolkit's own, on standard error as it wrote it.
void writeLine(Level level, const QString &text, bool forUser, bool toolkit = false)
{
    auto &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (level < s.minimum)
        return;
    const bool onConsole =
        s.console && (s.consoleAll ? level >= s.consoleMinimum : forUser && !s.told.contains(text));
    if (onConsole && forUser)
        s.told.insert(text);
    if (onConsole) {
        const QByteArray bytes = text.toUtf8();
        std::FILE *stream = level >= Level::Warning || toolkit ? stderr : stdout;
        std::fprintf(stream, "%s\n", bytes.constData());
        std::fflush(stream);
    }
    for (auto &[id, sink] : s.sinks)
        sink->write(level, text);
}

} // namespace

void write(Level level, const QString &text)
{
    writeLine(level, text, false);
}

void tellUser(const QString &sentence)
{
    // One line, however the failure's own text breaks: each break and the spaces around it become one
    // space, and none stays before the sentence's last mark.
    QString said = sentence;
    said.replace(QRegularExpression(QStringLiteral("[ \\t]*[\\r\\n]+[ \\t]*")), QStringLiteral(" "));
    said = said.trimmed();
    while (said.size() > 1 && said.endsWith(QLatin1Char('.')) && said.at(said.size() - 2).isSpace())
        said.remove(said.size() - 2, 1);
    // A failure's own text that ends its sentence already ends the user's.
    if (said.size() > 1 && said.endsWith(QLatin1Char('.')) &&
        QStringLiteral(".!?。！？").contains(said.at(said.size() - 2)))
        said.chop(1);
    writeLine(Level::Warning, said, true);
}

namespace {

QtMessageHandler s_toolkitHandler = nullptr;

void toolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        if (s_toolkitHandler) {
            s_toolkitHandler(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            std::abort();
        }
        return;
    }
    const bool named = context.category && std::strcmp(context.category, "default") != 0;
    writeLine(Level::Debug, named ? QString::fromLatin1(context.category) + QStringLiteral(": ") + message : message,
              false, true);
}

} // namespace

void RouteToolkitMessages()
{
    const QtMessageHandler previous = qInstallMessageHandler(toolkitMessage);
    if (previous != toolkitMessage)
        s_toolkitHandler = previous;
}

} // namespace Corvanti::Log
