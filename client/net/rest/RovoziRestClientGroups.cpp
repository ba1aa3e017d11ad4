// Groups: the zero-knowledge credentials from the chat service, and the group endpoints of the
// storage host, which take one group's Basic credential and protobuf bodies as bytes.

#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

#include "Groups.pb.h"

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;
using namespace Endpoints;

namespace {

// Serves as the Content-Type of what is sent and the Accept of what is asked for, so the two stay
// the same.
constexpr QByteArrayView Protobuf{"application/x-protobuf"};

// The public methods call this before they start a coroutine. They are plain functions, so the
// exception leaves the call itself and does not wait for the await.
void requireBytes(const QByteArray &bytes, const QString &message, const QString &parameter)
{
    if (bytes.isEmpty())
        throw Corvanti::ArgumentException(message, parameter);
}

// Tests for blankness only; whether the text is valid Base64 is left to the storage host. Like
// requireBytes, it raises at the call.
void requireGroupAuth(const QString &basicAuthBase64)
{
    if (IsBlank(basicAuthBase64))
        throw Corvanti::ArgumentException(QStringLiteral("Group v2 auth is required."),
                                          QStringLiteral("basicAuthBase64"));
}

// URL-safe Base64 without padding, which the data escaping leaves as it is.
QString escapedPassword(const QByteArray &password)
{
    // For example, the bytes FB FF are "+/8=" in standard Base64 and "-_8" in the URL-safe form. A
    // "/" would otherwise split the join path, and a "+" may be read as a space in the query of a
    // PATCH.
    return Escape(RovoziRestClient::ToBase64Url(password));
}

// Filled by position in the methods below, so a new member belongs at the end or every initializer
// has to change. The two flags stand next to each other and are both bool, so the compiler does
// not notice if they are swapped.
struct GroupRequest {
    QByteArray method = "GET";
    QString path;
    QByteArray body; // sent with the protobuf type when not empty
    bool accept = true;
    bool cachedEndorsements = false;
};

// One exchange with the storage host: a client of its own, the group's credential, the protobuf
// type on both sides. A failure status raises with the body as text.
QCoro::Task<Http::Response> sendGroupRequest(const RovoziRestClient &client, QString basicAuthBase64,
                                             GroupRequest group, std::stop_token ct)
{
    const auto http = client.CreateStorageClient();
    Http::Request request;
    request.method = group.method;
    request.url = http->Resolve(group.path);
    // An empty body leaves out the Content-Type too, so the GETs describe no content. For PUT and
    // PATCH, requireBytes has already ruled out an empty body.
    if (!group.body.isEmpty()) {
        request.headers.append(Http::Header("Content-Type", Protobuf.toByteArray()));
        request.body = group.body;
    }
    // The caller supplies the credential already in Base64, so only the scheme is put in front.
    // Encoding it again would spoil it.
    request.headers.append(Http::Header("Authorization", "Basic " + basicAuthBase64.toUtf8()));
    if (group.accept)
        request.headers.append(Http::Header("Accept", Protobuf.toByteArray()));
    if (group.cachedEndorsements)
        request.headers.append(Http::Header("Cached-Send-Endorsements", "0"));
    auto sending = SendDirectAsync(*http, std::move(request), ct);
    Http::Response response = co_await std::move(sending);
    // Raising here means that the coroutines built on this one see success answers only and need
    // no status check of their own.
    if (!IsSuccess(response.status))
        throw RovoziApiException(response.status, QString::fromUtf8(response.body));
    co_return response;
}

// For callers that need just the bytes: status and headers are dropped, and a failure has already
// been raised by sendGroupRequest.
QCoro::Task<QByteArray> groupBody(const RovoziRestClient &client, QString basicAuthBase64, GroupRequest group,
                                  std::stop_token ct)
{
    auto sending = sendGroupRequest(client, basicAuthBase64, std::move(group), ct);
    const Http::Response response = co_await std::move(sending);
    QByteArray body = response.body;
    co_return body;
}

QCoro::Task<void> putGroup(const RovoziRestClient &client, QString basicAuthBase64, QByteArray groupBytes,
                           std::stop_token ct)
{
    // Accept is off because the answer's content is not read. Completing without an exception is
    // the whole result.
    GroupRequest group{"PUT", QStringLiteral("v2/groups"), groupBytes, false, false};
    auto sending = sendGroupRequest(client, basicAuthBase64, std::move(group), ct);
    co_await std::move(sending);
}

QCoro::Task<std::optional<QString>> externalCredential(const RovoziRestClient &client, QString basicAuthBase64,
                                                       std::stop_token ct)
{
    GroupRequest group{"GET", QStringLiteral("v1/groups/token"), {}, true, false};
    auto sending = groupBody(client, basicAuthBase64, std::move(group), ct);
    const QByteArray body = co_await std::move(sending);
    rovoziservice::ExternalGroupCredential credential;
    // ParseFromArray takes the length as an int, hence the cast. Bytes that do not parse raise an
    // exception, while a message that parses but holds a blank token gives nullopt, so the caller
    // can tell a malformed answer from a missing token.
    if (!credential.ParseFromArray(body.constData(), int(body.size())))
        throw Corvanti::FormatException(QStringLiteral("The group token answer is not an ExternalGroupCredential"));
    const QString token = QString::fromUtf8(credential.token());
    if (IsBlank(token))
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<RovoziRestClient::GroupLogsPage> groupLogs(const RovoziRestClient &client, QString basicAuthBase64,
                                                       quint32 fromVersion, std::stop_token ct)
{
    // Asks for at most 64 entries per page, starting at the given version: 12 gives
    // "v2/groups/logs/12?limit=64" and the rest of the query. The last flag adds the
    // Cached-Send-Endorsements header, which the other requests here leave out.
    GroupRequest group{
        "GET",
        QStringLiteral("v2/groups/logs/%1?limit=64&maxSupportedChangeEpoch=7&includeLastState=true").arg(fromVersion),
        {},
        true,
        true};
    auto sending = sendGroupRequest(client, basicAuthBase64, std::move(group), ct);
    const Http::Response response = co_await std::move(sending);
    RovoziRestClient::GroupLogsPage page;
    page.Body = response.body;
    // The status is kept although failures have been raised already, because success has more than
    // one form: in HTTP, 206 marks a partial answer, and Content-Range says which part it is. The
    // caller needs both to see whether more pages follow.
    page.StatusCode = response.status;
    // Qt keeps the body's headers with the others.
    for (const Http::Header &header : response.headers) {
        // HTTP header names ignore case, so an exact comparison could miss "content-range". The
        // first match wins, and without one ContentRange keeps its initial value.
        if (header.first.compare("Content-Range", Qt::CaseInsensitive) == 0) {
            page.ContentRange = QString::fromUtf8(header.second);
            break;
        }
    }
    co_return page;
}

} // namespace

QCoro::Task<GroupAuthCredentialResponse>
RovoziRestClient::GetGroupAuthCredentialBundleAsync(quint64 redemptionStartSeconds, quint64 redemptionEndSeconds,
                                                    std::stop_token ct)
{
    // The first arg fills %1 and the second %2, so the order of the calls decides which is the
    // start. With 86400 and 172800 the query asks for redemptionStartSeconds=86400 and
    // redemptionEndSeconds=172800.
    const QString path =
        QStringLiteral("v1/certificate/auth/group?redemptionStartSeconds=%1&redemptionEndSeconds=%2&zkcCredential=true")
            .arg(redemptionStartSeconds)
            .arg(redemptionEndSeconds);
    auto sending = SendAuthenticatedAsync("GET", path, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    const auto bundle = ReadOptional<GroupAuthCredentialResponse>(response.Body, RovoziRestClient::JsonOpts());
    // An answer without a bundle is raised even with a success status, so the two list methods
    // below can use the result unchecked.
    if (!bundle)
        throw RovoziApiException(response.Status, QStringLiteral("Empty group auth response"));
    GroupAuthCredentialResponse result = *bundle;
    co_return result;
}

QCoro::Task<QList<GroupAuthCredentialItem>>
RovoziRestClient::GetGroupAuthCredentialsAsync(quint64 redemptionStartSeconds, quint64 redemptionEndSeconds,
                                               std::stop_token ct)
{
    // Fetches the whole bundle and keeps one of its lists. A caller that needs the call-link
    // credentials too saves a request by taking the bundle directly.
    auto fetching = GetGroupAuthCredentialBundleAsync(redemptionStartSeconds, redemptionEndSeconds, ct);
    const GroupAuthCredentialResponse bundle = co_await std::move(fetching);
    QList<GroupAuthCredentialItem> credentials = bundle.Credentials;
    co_return credentials;
}

QCoro::Task<QList<GroupAuthCredentialItem>>
RovoziRestClient::GetCallLinkAuthCredentialsAsync(quint64 redemptionStartSeconds, quint64 redemptionEndSeconds,
                                                  std::stop_token ct)
{
    // The same request as for the group credentials; only the list taken from the answer differs.
    // Its failures come through unchanged.
    auto fetching = GetGroupAuthCredentialBundleAsync(redemptionStartSeconds, redemptionEndSeconds, ct);
    const GroupAuthCredentialResponse bundle = co_await std::move(fetching);
    QList<GroupAuthCredentialItem> credentials = bundle.CallLinkAuthCredentials;
    co_return credentials;
}

QCoro::Task<QByteArray> RovoziRestClient::GetGroupV2BytesAsync(QString basicAuthBase64, std::stop_token ct)
{
    requireGroupAuth(basicAuthBase64);
    // The path names no group, so the credential is the only thing in the request that differs
    // from one group to the next.
    GroupRequest group{"GET", QStringLiteral("v2/groups"), {}, true, false};
    return groupBody(*this, std::move(basicAuthBase64), std::move(group), std::move(ct));
}

QCoro::Task<std::optional<QString>> RovoziRestClient::GetGroupExternalCredentialAsync(QString basicAuthBase64,
                                                                                      std::stop_token ct)
{
    requireGroupAuth(basicAuthBase64);
    return externalCredential(*this, std::move(basicAuthBase64), std::move(ct));
}

QCoro::Task<RovoziRestClient::GroupLogsPage>
RovoziRestClient::GetGroupV2LogsAsync(QString basicAuthBase64, quint32 fromVersion, std::stop_token ct)
{
    requireGroupAuth(basicAuthBase64);
    // The check above runs at the call, and failures of the exchange itself appear at the await.
    // The coroutine keeps a reference to this client, which must live until the task is done.
    return groupLogs(*this, std::move(basicAuthBase64), fromVersion, std::move(ct));
}

QCoro::Task<void> RovoziRestClient::PutGroupV2Async(QString basicAuthBase64, QByteArray groupBytes, std::stop_token ct)
{
    requireGroupAuth(basicAuthBase64);
    // Both checks come before the move into the coroutine, so a rejected call sends nothing.
    requireBytes(groupBytes, QStringLiteral("Group snapshot is required."), QStringLiteral("groupBytes"));
    return putGroup(*this, std::move(basicAuthBase64), std::move(groupBytes), std::move(ct));
}

QCoro::Task<QByteArray> RovoziRestClient::PatchGroupV2Async(QString basicAuthBase64, QByteArray actionsBytes,
                                                            std::stop_token ct, QByteArray inviteLinkPassword)
{
    requireGroupAuth(basicAuthBase64);
    requireBytes(actionsBytes, QStringLiteral("Group change actions are required."), QStringLiteral("actionsBytes"));
    QString path = QStringLiteral("v2/groups");
    // The password is optional here, and the query is added only when there is one. Without it the
    // path stays "v2/groups".
    if (!inviteLinkPassword.isEmpty())
        path += QStringLiteral("?inviteLinkPassword=") + escapedPassword(inviteLinkPassword);
    GroupRequest group{"PATCH", path, std::move(actionsBytes), true, false};
    return groupBody(*this, std::move(basicAuthBase64), std::move(group), std::move(ct));
}

QCoro::Task<QByteArray> RovoziRestClient::GetGroupV2JoinInfoAsync(QString basicAuthBase64,
                                                                  QByteArray inviteLinkPassword, std::stop_token ct)
{
    requireGroupAuth(basicAuthBase64);
    requireBytes(inviteLinkPassword, QStringLiteral("Invite link password is required."),
                 QStringLiteral("inviteLinkPassword"));
    // Here the password is a path segment and not a query value. It is required, since an empty
    // one would leave the path ending in "join/".
    GroupRequest group{"GET", QStringLiteral("v2/groups/join/") + escapedPassword(inviteLinkPassword), {}, true, false};
    return groupBody(*this, std::move(basicAuthBase64), std::move(group), std::move(ct));
}

} // namespace Quelvan::Net::Http
