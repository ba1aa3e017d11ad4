/*
 * Filters Qt's message stream: known thread warnings become test failures, and the rest passes
 * down a chain. failOnQtThreadMisuse puts handleMessage at the head of that chain and keeps the
 * former handler in previousHandler.
 */
#include "tests/support/QtThreadMisuse.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Testing {

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt prints these and carries on, though what follows is undefined.
bool isThreadMisuse(const QString &message)
{
    static const char *const warnings[] = {
        "Cannot create children for a parent that is in a different thread",
        "Timers cannot be started from another thread",
        "Socket notifiers cannot be enabled or disabled from another thread",
    };
    for (const char *warning : warnings)
        if (message.contains(QLatin1String(warning)))
            return true;
    return false;
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The match is on Qt's English wording, and a matched warning stops here, so the former
    // handler doesn't see it.
    if (type == QtWarningMsg && isThreadMisuse(message)) {
        if (::testing::UnitTest::GetInstance()->current_test_info()) {
            ADD_FAILURE() << "Qt object used from the wrong thread: " << message.toStdString();
            return;
        }
        std::fprintf(stderr, "Qt object used from the wrong thread outside a test: %s\n", qPrintable(message));
        std::abort();
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

void failOnQtThreadMisuse()
{
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // A second call gets handleMessage itself back; storing that would make it call itself without
    // end.
    if (previous != handleMessage)
        previousHandler = previous;
}

} // namespace Corvanti::Testing
