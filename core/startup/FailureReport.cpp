#include "core/startup/FailureReport.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/backend/BackendClient.h"
#include "core/backend/BackendQuery.h"
#include "core/backend/Models.h"
#include "core/utils/IocUtil.h"

#include <QDateTime>

namespace Corvanti::Core {

using SupabaseClient::BackendClient;
using SupabaseClient::Models::UserExceptionModel;

namespace {

void logFailure(const QString &what)
{
    // C++ exceptions carry no stack trace; the third line stays empty.
    Log::error(QStringLiteral("WriteToDB"));
    Log::error(what);
    Log::error(QString());
}

QCoro::Task<void> insertReport(std::shared_ptr<BackendClient> client, UserExceptionModel report)
{
    try {
        co_await client->From<UserExceptionModel>().Insert(report, false);
    } catch (const std::exception &e) {
        logFailure(describeException(e));
    }
}

} // namespace

void FailureReport::WriteToDB(const std::exception &ex)
{
    try {
        WriteToDB(Utils::IocUtil::Instance().Resolve<BackendClient>(), ex);
    } catch (const std::exception &e) {
        logFailure(describeException(e));
    }
}

void FailureReport::WriteToDB(std::shared_ptr<BackendClient> client, const std::exception &ex)
{
    try {
        if (!client)
            throw std::runtime_error("the backend client is not registered");
        UserExceptionModel report;
        report.message = describeException(ex);
        report.stack_trace = QString();
        report.created_at = QDateTime::currentDateTimeUtc();
        report.app_version = QString::fromLatin1(AppVersion);
        if (const auto user = client->CurrentUser()) {
            report.user_id = user->Id;
            report.user_name = user->Email;
        }
        fireAndForget(insertReport(std::move(client), std::move(report)), QStringLiteral("WriteToDB"));
    } catch (const std::exception &e) {
        logFailure(describeException(e));
    }
}

} // namespace Corvanti::Core
