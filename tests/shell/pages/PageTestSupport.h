#pragma once
// A hosted page in real Chromium against the chat fixture served on 127.0.0.1, with the console lines
// of the host captured and a store in a temporary data folder.

#include "BuildPaths.h"
#include "common/Logging.h"
#include "core/browser/MyWebBrowser.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "tests/core/browser/BrowserTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace Corvanti::Testing {

inline QByteArray fixtureFile(const QString &name)
{
    QFile file(QDir(QStringLiteral(SHELL_TEST_DATA)).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

class HostedPageTest : public ::testing::Test {
protected:
    static constexpr qint64 SignInTime = 1700000000123;

    void SetUp() override
    {
        allowEngineAsRoot();
        const QByteArray chat = fixtureFile(QStringLiteral("chat.html"));
        server.setHandler([chat](const HttpRequest &r) {
            if (r.path == "/favicon.ico")
                return HttpResponse::text(404, "");
            if (r.path.startsWith("/chat") || r.path.startsWith("/direct/inbox/")) {
                auto page = HttpResponse::text(200, chat, "text/html; charset=utf-8");
                if (r.query.contains("slow"))
                    page.delay = std::chrono::milliseconds(1500);
                return page;
            }
            return HttpResponse::text(200, "<!doctype html><html><body>other</body></html>", "text/html");
        });
        server.start();
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.LastUpdateTime = SignInTime;
        sinkId = Log::addSink(std::make_shared<Log::FunctionSink>([this](Log::Level, const QString &line) {
            std::lock_guard lock(linesMutex);
            lines.append(line);
        }));
    }

    void TearDown() override { Log::removeSink(sinkId); }

    QString chatUrl(const QString &path = QStringLiteral("/chat")) const { return server.url(path).toString(); }

    int count(const QString &line)
    {
        std::lock_guard lock(linesMutex);
        return int(lines.count(line));
    }
    QStringList logged()
    {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    // Shows the page and waits for the load of its start address to end and be injected.
    bool showAndInject(View::BaseApp &page)
    {
        page.resize(900, 600);
        page.EnsureInitialized();
        bool loaded = false;
        const auto connection = QObject::connect(page.WebBrowser(), &Core::MyWebBrowser::LoadEnd, [&](const QUrl &url) {
            if (url.toString(QUrl::FullyEncoded) == page.WebUrl())
                loaded = true;
        });
        page.show();
        const bool ok = waitUntil([&] { return loaded; }, std::chrono::seconds(30));
        QObject::disconnect(connection);
        return ok && waitForProduct(page, QStringLiteral("typeof window.Corvanti"), QStringLiteral("object"));
    }

    static QWebEnginePage *webPage(View::BaseApp &page) { return page.WebBrowser()->page(); }
    // Evaluates in the product scripts' world.
    static QVariant product(View::BaseApp &page, const QString &code)
    {
        return evaluate(webPage(page), code, QWebEngineScript::ApplicationWorld);
    }
    static bool waitForProduct(View::BaseApp &page, const QString &code, const QString &expected)
    {
        return waitForScript(webPage(page), code, expected, QWebEngineScript::ApplicationWorld);
    }

    TempDataDir temp;
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("data/Brevanto/store.db")));
    LocalHttpServer server;
    int sinkId = 0;
    std::mutex linesMutex;
    QStringList lines;
};

} // namespace Corvanti::Testing
