#include "core/browser/ScriptBridge.h"

#include "tests/support/TaskWait.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Corvanti::Core;
using Corvanti::Testing::waitUntil;

namespace {

class Host : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE QString Echo(const QString &text)
    {
        ++calls;
        return QStringLiteral("host:") + text;
    }
};

QVariant evaluate(QWebEnginePage &page, const QString &script, quint32 world)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, world, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return result;
}

} // namespace

TEST(ScriptBridge, HostFunctionsAnswerTheProductWorldOnlyNeverThePageItself)
{
    if (::geteuid() == 0) // Chromium cannot sandbox a root process
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QWebEngineProfile profile; // off the record: nothing written
    QWebEnginePage page(&profile);
    Host host;
    ScriptBridge::Attach(&page, &host);

    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    // The page's own script tries to reach the host the way a product script would.
    page.setHtml(QStringLiteral("<html><body><script>"
                                "window.pageSaw = typeof qt + '/' + typeof corvantiHost;"
                                "</script></body></html>"),
                 QUrl(QStringLiteral("https://web.example/")));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, std::chrono::seconds(20)));

    EXPECT_EQ(evaluate(page, QStringLiteral("window.pageSaw"), QWebEngineScript::MainWorld).toString(),
              QStringLiteral("undefined/undefined"));
    EXPECT_EQ(evaluate(page, QStringLiteral("typeof qt"), QWebEngineScript::MainWorld).toString(),
              QStringLiteral("undefined"));

    // The product world has the host object and gets answers from it.
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("typeof corvantiHost"), ScriptBridge::World()).toString() ==
               QLatin1String("object");
    }));
    evaluate(page, QStringLiteral("corvantiHost.Echo('hi', function (r) { window.answer = r; }); 0"),
             ScriptBridge::World());
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(page, QStringLiteral("window.answer || ''"), ScriptBridge::World()).toString() ==
               QLatin1String("host:hi");
    }));
    EXPECT_EQ(host.calls, 1);
    // And the answer never reached the page's world.
    EXPECT_EQ(evaluate(page, QStringLiteral("typeof window.answer"), QWebEngineScript::MainWorld).toString(),
              QStringLiteral("undefined"));
}

#include "ScriptBridgeTest.moc"
