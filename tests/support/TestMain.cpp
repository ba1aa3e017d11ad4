// Shared main of every test binary: one QApplication for the whole run.
#include "tests/support/BoundWatch.h"
#include "tests/support/PrivateDisplay.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

// A binary that must change the whole process before any thread starts (a thread keeps the network
// namespace it was made in) defines this; the others leave it undefined.
extern "C" void CorvantiTestBeforeThreads(int argc, char **argv) __attribute__((weak));

int main(int argc, char **argv)
{
    // Line by line, so that a test stopped at its time bound still shows what it reported.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A test that did not choose a data folder must not write into the user's real one (nor read
    // what another test process left there): such tests get a folder of their own for the run.
    std::optional<QTemporaryDir> dataHome;
    if (!qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        dataHome.emplace(QDir::tempPath() + QStringLiteral("/corvanti-test-data-XXXXXX"));
        if (dataHome->isValid())
            qputenv("XDG_DATA_HOME", dataHome->path().toUtf8());
    }
    if (CorvantiTestBeforeThreads)
        CorvantiTestBeforeThreads(argc, argv);
    Corvanti::Testing::StartPrivateDisplay(argc, argv);
    Corvanti::Testing::WatchTheBound();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Objects handed to deleteLater() after the last event loop returned (network managers, whose
    // threads would otherwise still run while the process tears down its statics) go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
