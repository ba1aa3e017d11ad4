#include "tests/app/TestApplication.h"

#include "common/Logging.h"
#include "core/browser/BrowserRuntime.h"
#include "tests/support/TempDataDir.h"

#include <QFileInfo>
#include <QMutex>

#include <gtest/gtest.h>

using namespace Corvanti;

TEST(StartupFailure, FailedOnStartupIsWrittenAndTheEngineStillShutsDown)
{
    Testing::TempDataDir data;
    auto *app = static_cast<TestApplication *>(QCoreApplication::instance());
    app->failStartup = true;

    QMutex mutex;
    QStringList lines;
    const int sink = Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level, const QString &line) {
        QMutexLocker lock(&mutex);
        lines.append(line);
    }));
    app->OnInitialize();
    Log::removeSink(sink);
    app->failStartup = false;

    const QStringList expected{QStringLiteral("Current Process: %1").arg(QCoreApplication::applicationPid()),
                               QStringLiteral("OnStartup"), QStringLiteral("start-up failed on purpose"), QString(),
                               QStringLiteral("The program could not start: start-up failed on purpose."),
                               QStringLiteral("Shutdown")};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(Core::BrowserRuntime::IsShutDown());
    EXPECT_TRUE(QFileInfo(data.dataHome() + QStringLiteral("/Brevanto/LocalStorage")).isDir());
}
