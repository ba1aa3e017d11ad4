// This binary runs under the program's application object, so that event dispatch goes through its
// failure containment as it does in the program. (The linker takes this main over the shared one.)
#include "core/browser/BrowserRuntime.h"
#include "tests/app/TestApplication.h"
#include "tests/support/BoundWatch.h"
#include "tests/support/PrivateDisplay.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    // Line by line, so that a test stopped at its time bound still shows what it reported.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Corvanti::Testing::StartPrivateDisplay(argc, argv);
    Corvanti::Testing::WatchTheBound();
    // The engine gets the program's switches and sandbox choice, as in the program.
    Corvanti::Core::BrowserRuntime::ApplyEngineEnvironment(QDir::currentPath());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
