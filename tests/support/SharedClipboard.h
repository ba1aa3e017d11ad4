#pragma once
// Checks that put something on the system clipboard and read it back. Test processes share one X
// display, so another process may take the clipboard between a test's set and its read. The tests
// that use it take turns through one lock file per display (the page tests of the clipboard hold
// the same one), and a run is repeated when something else took it: a body whose checks failed
// while the clipboard was taken from it runs again, a few times at most, and the failures of its
// last run are reported as they came. A body that fails with the clipboard still its own is
// reported at once.

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QObject>
#include <QTest>
#include <QWindow>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

namespace Corvanti::Testing {

// The X server refuses a selection set with a time older than the current owner's, and a process
// learns the server's time only from events: a property change on a window of its own brings it.
inline void refreshServerTime()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow probe;
    probe.create();
    probe.setTitle(QStringLiteral("clipboard-time"));
    QTest::qWait(20);
}

inline void onOwnClipboard(const std::function<void()> &body, int attempts = 5)
{
    QLockFile turn(QDir(QDir::tempPath())
                       .filePath(QStringLiteral("corvanti-clipboard-%1.lock")
                                     .arg(qEnvironmentVariable("DISPLAY").remove(QLatin1Char(':')))));
    turn.setStaleLockTime(0);
    if (!turn.tryLock(120000))
        ADD_FAILURE() << "the clipboard's turn did not come";
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (int attempt = 1;; ++attempt) {
        bool taken = false;
        ::testing::TestPartResultArray failures;
        {
            QObject watch;
            QObject::connect(clipboard, &QClipboard::changed, &watch, [&](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                    taken = true;
            });
            refreshServerTime();
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            body();
            // A selection taken meanwhile is announced through the event queue.
            QCoreApplication::processEvents();
        }
        taken = taken || !clipboard->ownsClipboard();
        bool failed = false;
        for (int i = 0; i < failures.size(); ++i)
            failed = failed || failures.GetTestPartResult(i).failed();
        if (!failed || !taken || attempt >= attempts) {
            for (int i = 0; i < failures.size(); ++i) {
                const ::testing::TestPartResult &failure = failures.GetTestPartResult(i);
                ::testing::internal::AssertHelper(failure.type(), failure.file_name() ? failure.file_name() : "",
                                                  failure.line_number(), failure.message()) = ::testing::Message();
            }
            return;
        }
    }
}

} // namespace Corvanti::Testing
