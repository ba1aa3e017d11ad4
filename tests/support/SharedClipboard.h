#pragma once
// Checks that put something on the system clipboard and read it back. Test processes share one X
// display, so another process may take the clipboard between a test's set and its read. The tests
// that use it take turns through one lock file per display (the page tests of the clipboard hold
// the same one), and a run is repeated when something else took it: a body whose checks failed
// while the clipboard was taken from it runs again, a few times at most, and the failures of its
// last run are reported as they came. A body that fails with the clipboard still its own is
// reported at once. A set the X server refused counts as taken: the toolkit then still says it
// owns the clipboard while reads return the real owner's data.

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QMimeData>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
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

namespace Detail {
inline std::atomic<bool> clipboardRefused{false};
inline QtMessageHandler previousHandler = nullptr;
inline void watchRefusals(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Cannot set X11 selection owner")))
        clipboardRefused = true;
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace Detail

// True when the toolkit believes this process owns the clipboard but the X server names
// another owner: reads then return the other's data, wrapped in the toolkit's own class.
inline bool takenFromUs()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard())
        return false;
    const QMimeData *data = clipboard->mimeData();
    return data && data->inherits("QInternalMimeData");
}

inline void onOwnClipboard(const std::function<void()> &body, int attempts = 8)
{
    QLockFile turn(QDir(QDir::tempPath())
                       .filePath(QStringLiteral("corvanti-clipboard-%1.lock")
                                     .arg(qEnvironmentVariable("DISPLAY").remove(QLatin1Char(':')))));
    turn.setStaleLockTime(0);
    if (!turn.tryLock(120000))
        ADD_FAILURE() << "the clipboard's turn did not come";
    QClipboard *clipboard = QGuiApplication::clipboard();
    Detail::previousHandler = qInstallMessageHandler(Detail::watchRefusals);
    struct Restore {
        ~Restore() { qInstallMessageHandler(Detail::previousHandler); }
    } restore;
    for (int attempt = 1;; ++attempt) {
        bool taken = false;
        Detail::clipboardRefused = false;
        ::testing::TestPartResultArray failures;
        {
            // Losses still queued from before this run are read here, before the watch starts.
            refreshServerTime();
            QObject watch;
            QObject::connect(clipboard, &QClipboard::changed, &watch, [&](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                    taken = true;
            });
            // The loss is announced only once its event is read; until then the toolkit still
            // says it owns the clipboard while reads already return the new owner's data.
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, &watch, [&] { taken = taken || takenFromUs(); });
            look.start(10);
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            body();
            // A selection taken meanwhile is announced through the event queue.
            QCoreApplication::processEvents();
        }
        taken = taken || Detail::clipboardRefused || !clipboard->ownsClipboard() || takenFromUs();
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
        // Give the other process's turn time to end before the next try.
        QTest::qWait(50 * attempt);
    }
}

} // namespace Corvanti::Testing
