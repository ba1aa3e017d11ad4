// The logger's console as a user sees it, read from a process of its own: only the sentences told
// to the user, each once; with CORVANTI_DEBUG set every line, the toolkit's own among them.
#include "common/Logging.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

constexpr const char *ChildVariable = "CORVANTI_LOGGING_CHILD";

// As text, so that a failure shows the lines that reached the console.
struct Console {
    std::string out;
    std::string err;
};

Console runChild(bool debug)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    env.remove(QStringLiteral("CORVANTI_DEBUG"));
    if (debug)
        env.insert(QStringLiteral("CORVANTI_DEBUG"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    EXPECT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0);
    return {child.readAllStandardOutput().toStdString(), child.readAllStandardError().toStdString()};
}

TEST(LoggingConsole, WithoutDebuggingOnlyTheSentencesToldToTheUserEachOnce)
{
    const Console said = runChild(false);
    EXPECT_EQ(said.out, "");
    EXPECT_EQ(said.err, "The translation failed: connection refused.\n"
                        "A message was not translated: 连接被拒绝。\n"
                        "A message was not translated: Request failed: 401 Unauthorized {}.\n");
}

TEST(LoggingConsole, WithCorvantiDebugEveryLineTheToolkitsAndTheRepeatsToo)
{
    const Console said = runChild(true);
    EXPECT_EQ(said.out, "a debug line\n"
                        "an info line\n");
    // The toolkit's own on standard error, where it writes them itself.
    EXPECT_EQ(said.err, "jargon: a warning\n"
                        "an error line\n"
                        "The translation failed: connection refused.\n"
                        "The translation failed: connection refused.\n"
                        "A message was not translated: 连接被拒绝。\n"
                        "A message was not translated: Request failed: 401 Unauthorized {}.\n"
                        "A message was not translated: 连接被拒绝。\n"
                        "a toolkit warning\n"
                        "corvanti.test: a toolkit note\n");
}

} // namespace

// The child's run: each kind of line, then the toolkit's own once they are routed to the logger.
extern "C" void CorvantiTestBeforeThreads(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(ChildVariable))
        return;
    QCoreApplication app(argc, argv);
    using namespace Corvanti;
    Log::debug(QStringLiteral("a debug line"));
    Log::info(QStringLiteral("an info line"));
    Log::warning(QStringLiteral("jargon: a warning"));
    Log::error(QStringLiteral("an error line"));
    Log::tellUser(QStringLiteral("The translation failed: connection refused."));
    Log::tellUser(QStringLiteral("The translation failed: connection refused."));
    // The failure's own text ends the sentence.
    Log::tellUser(QStringLiteral("A message was not translated: %1.").arg(QStringLiteral("连接被拒绝。")));
    // A failure text of two lines (a reply's status, then its body): one line.
    Log::tellUser(QStringLiteral("A message was not translated: %1.").arg(QStringLiteral("Request failed: 401 Unauthorized\n{}")));
    // A failure's text ending in a break: the same sentence, told once.
    Log::tellUser(QStringLiteral("A message was not translated: %1.").arg(QStringLiteral("连接被拒绝。\n")));
    Log::RouteToolkitMessages();
    qWarning("a toolkit warning");
    QLoggingCategory category("corvanti.test");
    qCInfo(category, "a toolkit note");
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
