#include "shell/tools/UserCenterVM.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "common/http/Client.h"
#include "common/http/Url.h"
#include "core/backend/BackendClient.h"
#include "core/backend/Services.h"
#include "core/net/CertUtil.h"
#include "core/service/LocalServices.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "shell/tools/Prompts.h"
#include "shell/tools/QuickReplyVM.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace Corvanti::Tools {

using SupabaseClient::Models::QuickReplyModel;

namespace {
const QString Hint = QStringLiteral("提示");

QString text(const std::optional<QString> &t)
{
    return t.value_or(QString());
}

QByteArray jsonString(const QString &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

std::optional<QString> trimmed(const std::optional<QString> &t)
{
    if (!t)
        return std::nullopt;
    return t->trimmed();
}
} // namespace

UserCenterServices UserCenterServices::FromContainer()
{
    auto &ioc = Core::Utils::IocUtil::Instance();
    UserCenterServices s;
    s.translate = std::make_shared<Core::Service::TranslateService>();
    s.quickReplies = ioc.Resolve<SupabaseClient::Service::IQuickReplyService>();
    s.profiles = ioc.Resolve<SupabaseClient::Service::IUserProfilesService>();
    auto backend = ioc.Resolve<SupabaseClient::BackendClient>();
    s.subAccountDomain = backend->Settings().SubAccountDomain;
    s.routeUrl = [] { return Core::Utils::Globals::RouteUrl(); };
    std::weak_ptr<SupabaseClient::BackendClient> weak = backend;
    s.accessToken = [weak] {
        auto client = weak.lock();
        if (!client)
            return QString();
        const auto session = client->CurrentSession();
        return session ? session->AccessToken : QString();
    };
    s.userId = [] { return Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId; };
    return s;
}

UserCenterVM::UserCenterVM() : UserCenterVM(UserCenterServices::FromContainer()) {}

UserCenterVM::UserCenterVM(UserCenterServices services, QObject *parent)
    : ObservableObject(parent), m_services(std::move(services))
{
    m_QuerySuccess = true;
    m_QueryFailure = true;
    m_QueryQuickReplyIsPublic = true;
    QueryTranslateHistory();
    fireAndForget(QueryQuickReplyList(), QStringLiteral("loading the quick replies"));
    UserProfilesByParentId(m_services.userId ? m_services.userId() : QString());
}

void UserCenterVM::QueryTranslateHistory()
{
    QList<UserCenterTranslateHistoryItemVM> rows;
    if (m_services.translate) {
        for (const auto &h :
             m_services.translate->QueryTranslateHistory(QueryAppName(), QuerySuccess(), QueryFailure())) {
            UserCenterTranslateHistoryItemVM row;
            row.AppType = h.AppType;
            row.AppName = h.AppName;
            row.CustomerName = h.ConversationId;
            row.TranslationRoute = h.TranslationRoute;
            row.SourceLanguage = h.Lang;
            row.TargetLanguage = h.LangTarget;
            row.OriginalText = h.Message;
            row.TranslatedText = h.TranslatedText;
            row.SourceCharCount = int(h.Message.size());
            row.TargetCharCount = int(h.TranslatedText.size());
            row.Tokens = 0;
            row.ElapsedMilliseconds = h.ElapsedMilliseconds;
            row.createdAt = QDateTime::fromMSecsSinceEpoch(h.CreatedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            row.Succeeded = h.Succeeded ? Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("成功"))
                                        : Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("失败"));
            rows.append(row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
    m_history = rows;
    emit TranslateHistoryItemsChanged();
}

void UserCenterVM::UserProfilesByParentId(const QString &parentId)
{
    fireAndForget(UserProfilesByParentIdAsync(parentId), QStringLiteral("loading the sub-accounts"));
}

QCoro::Task<void> UserCenterVM::UserProfilesByParentIdAsync(QString parentId)
{
    if (!m_services.profiles)
        co_return;
    QPointer<UserCenterVM> self(this);
    QList<UserProfilesModel> rows;
    try {
        rows = co_await m_services.profiles->UserProfilesByParentId(parentId);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("Loading the sub-accounts failed: %1").arg(QString::fromUtf8(e.what())));
        co_return; // the previous rows stay
    }
    if (!self)
        co_return;
    m_profiles = rows;
    emit UserProfilesChanged();
}

QCoro::Task<std::optional<QString>> UserCenterVM::postRoute(QString path, QList<QPair<QString, QString>> query,
                                                            QByteArray body, QString *failure)
{
    const QString token = m_services.accessToken ? m_services.accessToken() : QString();
    if (token.isEmpty())
        throw InvalidOperationException(
            Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("未获取到当前登录用户，请重新登录。")));
    Http::Request request;
    request.method = "POST";
    request.url = Http::JoinUrl(m_services.routeUrl ? m_services.routeUrl() : QString(), path,
                                QStringLiteral("the route address"));
    if (!query.isEmpty()) {
        QStringList parts;
        for (const auto &[key, value] : query)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
                         QString::fromLatin1(QUrl::toPercentEncoding(value));
        request.url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    if (!body.isNull())
        request.headers.append(Http::Header("Content-Type", "application/json"));
    else
        request.headers.append(Http::Header("Content-Length", "0"));
    request.body = body;
    request.redirects = Http::Redirects::SameOrigin; // the request carries the session token
    request.configureReply = [](QNetworkReply *reply) {
        Core::Net::CertUtil::Apply(reply, Core::Net::CertUtil::CreateRestClientValidation());
    };
    const Http::Response response = co_await Http::SendAsync(nullptr, std::move(request));
    if (response.IsSuccess())
        co_return QString::fromUtf8(response.body);
    if (failure)
        *failure = response.status == 0 ? response.error : Http::FailureText(response);
    co_return std::nullopt;
}

QCoro::Task<CreateResult> UserCenterVM::TryCreateSubAccountAsync(QString displayName, QString password,
                                                                 bool showSuccessMessage, bool showErrorMessage)
{
    auto fail = [&](const QString &message) {
        if (showErrorMessage)
            Prompts::Message(message, Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
        return CreateResult{false, message};
    };
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        co_return fail(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("请输入子账户名称。")));
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{1,64}$"));
    if (!pattern.match(name).hasMatch())
        co_return fail(Core::Utils::T::L(QStringLiteral("UserCenter"),
                                         QStringLiteral("子账户名称仅支持字母、数字和下划线，长度 1～64。")));
    if (password.size() < 6)
        co_return fail(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("密码应至少包含 6 个字符。")));
    const QString parentId = m_services.userId ? m_services.userId() : QString();
    if (parentId.isEmpty())
        co_return fail(
            Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("未获取到当前登录用户，请重新登录。")));

    QPointer<UserCenterVM> self(this);
    QString error;
    try {
        // Written member by member: the route server gets the two keys in this order.
        const QByteArray body =
            "{\"SubAccountName\":" + jsonString(name + QLatin1Char('@') + m_services.subAccountDomain) +
            ",\"Password\":" + jsonString(password) + "}";
        const QString path = QStringLiteral("/api/User/CreateSubAccount");
        const QList<QPair<QString, QString>> none;
        const std::optional<QString> answer = co_await postRoute(path, none, body, &error);
        if (answer) {
            if (self)
                self->UserProfilesByParentId(parentId);
            if (showSuccessMessage)
                Prompts::Message(
                    Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("子账户创建成功。登录账号为：")) +
                        name +
                        Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("（与「名称」组合保证唯一）")),
                    Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
            co_return CreateResult{true, QString()};
        }
    } catch (const std::exception &e) {
        error = describeException(e);
    }
    if (error.contains(QLatin1String("user_already_exists"), Qt::CaseInsensitive) ||
        error.contains(QLatin1String("User already registered"), Qt::CaseInsensitive))
        error = Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("该名称已被占用，请更换名称。"));
    if (showErrorMessage)
        Prompts::Message(error, Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("创建失败")));
    co_return CreateResult{false, error};
}

QCoro::Task<bool> UserCenterVM::CreateSubAccountAsync(QString displayName, QString password)
{
    const CreateResult result = co_await TryCreateSubAccountAsync(displayName, password, true, true);
    co_return result.Ok;
}

QCoro::Task<std::optional<QString>> UserCenterVM::DeleteSubAccount(QString id)
{
    const QString path = QStringLiteral("/api/User/DeleteSubAccount");
    const QList<QPair<QString, QString>> query{{QStringLiteral("SubAccountId"), id}};
    const std::optional<QString> answer = co_await postRoute(path, query, QByteArray(), nullptr);
    co_return answer;
}

QCoro::Task<std::optional<QString>> UserCenterVM::ResetSubAccountPassword(QString id, QString Password)
{
    const QString path = QStringLiteral("/api/User/ResetSubAccountPassword");
    const QList<QPair<QString, QString>> query{{QStringLiteral("SubAccountId"), id},
                                               {QStringLiteral("Password"), Password}};
    const std::optional<QString> answer = co_await postRoute(path, query, QByteArray(), nullptr);
    co_return answer;
}

QCoro::Task<void> UserCenterVM::QueryQuickReplyList()
{
    const QString userId = m_services.userId ? m_services.userId() : QString();
    if (userId.isEmpty() || !m_services.quickReplies) {
        m_quickReplies.clear();
        emit QuickReplyItemsChanged();
        co_return;
    }
    QPointer<UserCenterVM> self(this);
    const bool isPublic = QueryQuickReplyIsPublic();
    const QString label = QueryQuickReplyLabel();
    const QString name = QueryQuickReplyName();
    QList<QuickReplyModel> rows = co_await m_services.quickReplies->GetQuickReplyList(userId, isPublic, label, name);
    if (!self)
        co_return;
    // Other users' public templates are not this user's to administer.
    rows.removeIf([&](const QuickReplyModel &r) {
        return r.user_id.toString(QUuid::WithoutBraces).compare(userId, Qt::CaseInsensitive) != 0;
    });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const QuickReplyModel &a, const QuickReplyModel &b) { return a.created_at > b.created_at; });
    m_quickReplies = rows;
    emit QuickReplyItemsChanged();
}

QCoro::Task<bool> UserCenterVM::SaveQuickReplyAsync(QuickReplyModel *quickReply)
{
    auto fail = [](const QString &message) {
        Prompts::Message(message, Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
        return false;
    };
    if (!quickReply)
        co_return fail(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("快捷回复内容无效。")));
    quickReply->name = trimmed(quickReply->name);
    quickReply->label = trimmed(quickReply->label);
    quickReply->content = trimmed(quickReply->content);
    const QString type = text(quickReply->type).trimmed();
    quickReply->type = type.isEmpty() ? QStringLiteral("text") : type;
    if (text(quickReply->name).isEmpty())
        co_return fail(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("请输入快捷回复标题。")));
    if (text(quickReply->label).isEmpty())
        co_return fail(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("请输入快捷回复标签。")));
    if (text(quickReply->content).isEmpty())
        co_return fail(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("请输入快捷回复内容。")));
    const QString userId = m_services.userId ? m_services.userId() : QString();
    if (userId.isEmpty())
        co_return fail(
            Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("未获取到当前登录用户，请重新登录。")));
    const QUuid owner = QUuid::fromString(userId);
    if (owner.isNull())
        co_return fail(
            Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("当前登录用户信息异常，请重新登录。")));
    quickReply->user_id = owner;

    QPointer<UserCenterVM> self(this);
    const QuickReplyModel record = *quickReply;
    bool stored = false;
    if (record.id <= 0) {
        const std::optional<QuickReplyModel> row = co_await m_services.quickReplies->Insert(record);
        stored = row.has_value();
    } else {
        stored = co_await m_services.quickReplies->UpdateQuickReply(record);
    }
    if (!stored)
        co_return fail(
            Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("快捷回复保存失败，请稍后再试。")));
    if (self)
        fireAndForget(self->QueryQuickReplyList(), QStringLiteral("reloading the quick replies"));
    emit QuickReplyEvents::Instance().Changed();
    Prompts::Message(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("快捷回复保存成功。")),
                     Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
    co_return true;
}

QCoro::Task<bool> UserCenterVM::DeleteQuickReplyAsync(const QuickReplyModel *quickReply)
{
    if (!quickReply || quickReply->id <= 0) {
        Prompts::Message(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("快捷回复内容无效。")),
                         Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
        co_return false;
    }
    QPointer<UserCenterVM> self(this);
    const int id = quickReply->id;
    const bool deleted = co_await m_services.quickReplies->DeleteQuickReply(id);
    if (!deleted) {
        Prompts::Message(
            Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("快捷回复删除失败，请稍后再试。")),
            Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
        co_return false;
    }
    if (self)
        fireAndForget(self->QueryQuickReplyList(), QStringLiteral("reloading the quick replies"));
    emit QuickReplyEvents::Instance().Changed();
    Prompts::Message(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("快捷回复删除成功。")),
                     Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
    co_return true;
}

} // namespace Corvanti::Tools
