/*
 * Opens an announcement window on a Markdown text, waits for its browser to load, then checks the
 * window title, the page's address, the profile's storage path and the HTML read back from the
 * page.
 */
#include "shell/mainwindow/HomeListWindow.h"
#include "core/browser/MyWebBrowser.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QSignalSpy>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

using namespace Corvanti;
using namespace Corvanti::Testing;

namespace {

TEST(HomeListWindowTest, TheMarkdownBodyRendersAsHtmlInTheSharedProfileWithoutPageScripts)
{
    TempDataDir temp;
    allowEngineAsRoot();
    // The blank lines end the heading and the table, so each parses as its own block; the script
    // would set the title that the last check looks for.
    const QString body = QStringLiteral("# 维护通知 🎉\n\n| 项目 | 时间 |\n|---|---|\n| 升级 | 今晚 |\n\n"
                                        "<script>document.title = 'ran';</script>\n");
    View::HomeListWindow window(body);
    Core::MyWebBrowser *browser = window.webBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("公告"));
    // Attached before the window is shown, so a load finishing during the wait is counted.
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }, std::chrono::seconds(30)));

    EXPECT_TRUE(browser->url().toString().startsWith(QStringLiteral("data:text/html;charset=utf-8;base64,")));
    EXPECT_EQ(QDir(browser->Profile()->persistentStoragePath()).dirName(), QStringLiteral("HomeListWindow"));
    EXPECT_TRUE(browser->Profile()->persistentStoragePath().contains(QStringLiteral("LocalStorage")));

    QString html;
    // The source arrives later through the callback, so html stays empty until the wait below has
    // run the event loop.
    browser->page()->toHtml([&](const QString &h) { html = h; });
    ASSERT_TRUE(waitUntil([&] { return !html.isEmpty(); }));
    EXPECT_TRUE(html.contains(QStringLiteral("<table>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<td>升级</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("维护通知 🎉")));
    // The body's own script stays inert.
    EXPECT_NE(browser->title(), QStringLiteral("ran"));
}

} // namespace
