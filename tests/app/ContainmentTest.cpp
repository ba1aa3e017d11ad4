#include "core/startup/CoreApplication.h"

#include "common/Logging.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/utils/IocUtil.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <QMutex>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace Corvanti;
using namespace Corvanti::Testing;

namespace {

class ThrowingButton : public QPushButton {
public:
    int clicksHandled = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (clicksHandled++ == 0)
            throw std::runtime_error("handler failed on the first click");
        QPushButton::mousePressEvent(event);
    }
};

} // namespace

TEST(EventDispatchContainment, ThrowingHandlerIsLoggedReportedAndTheProgramGoesOn)
{
    LocalHttpServer backend;
    backend.start();
    backend.route("POST", "/rest/v1/User_Exception", HttpResponse::json(201, "[]"));

    // The process's container, as the program sets it up, pointed at the stand-in backend.
    SupabaseClient::BackendSettings settings;
    settings.BaseAddress = backend.url(QStringLiteral("/"));
    settings.PublishableKey = QStringLiteral("sb_publishable_test");
    auto &ioc = Core::Utils::IocUtil::Instance();
    SupabaseClient::ServiceCollectionExtensions::AddSupabase(ioc.Builder(), settings);
    ioc.RegisterServices();

    QMutex mutex;
    QStringList lines;
    const int sink = Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level, const QString &line) {
        QMutexLocker lock(&mutex);
        lines.append(line);
    }));

    ThrowingButton button;
    int clicked = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicked; });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton); // throws inside the handler
    ASSERT_TRUE(backend.waitForRequests(1));
    QTest::mouseClick(&button, Qt::LeftButton); // the program still runs and handles the next click
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(button.clicksHandled, 2);
    Log::removeSink(sink);

    const auto request = backend.requests().first();
    EXPECT_EQ(request.path, QByteArray("/rest/v1/User_Exception"));
    const auto body = nlohmann::json::parse(request.body.toStdString());
    const auto &row = body.is_array() ? body.at(0) : body;
    EXPECT_EQ(row.at("app_version").get<std::string>(), "1.2.6");
    EXPECT_EQ(row.at("message").get<std::string>(), "handler failed on the first click");
    QMutexLocker lock(&mutex);
    const int at = lines.indexOf(QStringLiteral("WndProc"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("handler failed on the first click"));
}
