// Shared main of every test binary: one QApplication for the whole run.
#include "tests/support/BoundWatch.h"
#include "tests/support/PrivateDisplay.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

// A binary that must change the whole process before any thread starts (a thread keeps the network
// namespace it was made in) defines this; the others leave it undefined.
extern "C" void CorvantiTestBeforeThreads(int argc, char **argv) __attribute__((weak));

int main(int argc, char **argv)
{
    // Line by line, so that a test stopped at its time bound still shows what it reported.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
