#pragma once
// Driving real Chromium pages in tests: loads, script evaluation in a chosen world, waits.

#include "tests/support/TaskWait.h"

#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <unistd.h>

namespace Corvanti::Testing {

// Chromium cannot sandbox a process running as root.
inline void allowEngineAsRoot()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

inline QVariant evaluate(QWebEnginePage *page, const QString &script, quint32 world = QWebEngineScript::MainWorld)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, world, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(20))) << script.toStdString();
    return result;
}

// Waits until the script's value, as text, is the expected one.
inline bool waitForScript(QWebEnginePage *page, const QString &script, const QString &expected,
                          quint32 world = QWebEngineScript::MainWorld,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return waitUntil([&] { return evaluate(page, script, world).toString() == expected; }, timeout);
}

// Starts loading the address and waits for the main frame's load to end.
template <typename View>
inline bool loadAndWait(View *view, const QUrl &url, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    bool finished = false;
    auto connection = QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
    view->setUrl(url);
    const bool ok = waitUntil([&] { return finished; }, timeout);
    QObject::disconnect(connection);
    return ok;
}

} // namespace Corvanti::Testing
