#include "core/startup/FailureReport.h"

#include "tests/core/backend/BackendTestSupport.h"

#include "common/Logging.h"

#include <QMutex>

using namespace Corvanti;
using namespace Corvanti::Core;
using namespace Corvanti::Testing;

namespace {
class FailureReportTest : public BackendTest {};
} // namespace

TEST_F(FailureReportTest, PostsTheFailureWithTheProgramVersionAndTheSignedInUser)
{
    signIn();
    server.route("POST", "/rest/v1/User_Exception", HttpResponse::json(201, "[]"));
    FailureReport::WriteToDB(client, std::runtime_error("boom in a click handler"));
    ASSERT_TRUE(server.waitForRequests(1));
    const HttpRequest request = onlyRequest();
    EXPECT_EQ(request.path, QByteArray("/rest/v1/User_Exception"));
    const auto row = jsonOf(request.body);
    const auto &first = row.is_array() ? row.at(0) : row;
    EXPECT_EQ(first.at("message").get<std::string>(), "boom in a click handler");
    EXPECT_EQ(first.at("app_version").get<std::string>(), "1.2.6");
    EXPECT_EQ(first.at("user_id").get<std::string>(), kUserId.toStdString());
    EXPECT_EQ(first.at("user_name").get<std::string>(), "me@host.cn");
    EXPECT_TRUE(first.contains("created_at"));
}

TEST_F(FailureReportTest, FailedReportIsLoggedAndGoesNoFurther)
{
    QMutex mutex;
    QStringList lines;
    const int sink = Log::addSink(std::make_shared<Log::FunctionSink>([&](Log::Level, const QString &line) {
        QMutexLocker lock(&mutex);
        lines.append(line);
    }));
    server.route("POST", "/rest/v1/User_Exception", HttpResponse::json(500, "{\"message\":\"down\"}"));
    FailureReport::WriteToDB(client, std::runtime_error("first"));
    FailureReport::WriteToDB(nullptr, std::runtime_error("second")); // no client: logged, no raise
    EXPECT_TRUE(waitUntil([&] {
        QMutexLocker lock(&mutex);
        return lines.count(QStringLiteral("WriteToDB")) == 2;
    }));
    Log::removeSink(sink);
    EXPECT_EQ(server.requestCount(), 1);
}
