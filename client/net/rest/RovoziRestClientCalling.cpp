// Calling: the relays and the create-call-link credential from the chat service, and the SFU's
// participant and call-link addresses, which take the caller's whole Authorization value.

#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "common/Errors.h"

namespace Quelvan::Net::Http {

namespace Http = Corvanti::Http;
using Core::Util::CallingIceServer;
using Core::Util::CallingIceServers;
using Core::Util::CallingSfu;
using Core::Util::CallLinkPeekInfo;
using Core::Util::GroupCallJoinInfo;
using Core::Util::GroupCallPeekInfo;
using namespace Endpoints;

namespace {

// One SFU exchange as the public methods describe it. They fill it by position, so the member
// order matters: method, address, credential, room, body. An absent json gives a request with
// neither body nor Content-Type, which is what the two GETs send.
struct SfuRequest {
    QByteArray method = "GET";
    QString url;
    QString authorization;
    QString roomIdHex;
    std::optional<QString> json;
};

// Takes pointers so that the strings are checked without being copied into the list. It stops at
// the first blank one, and an empty list counts as having none.
bool anyBlank(std::initializer_list<const QString *> texts)
{
    for (const QString *text : texts)
        if (IsBlank(*text))
            return true;
    return false;
}

// One exchange with the SFU on a client of its own; the answer comes back whatever its status.
QCoro::Task<ApiResponse> sendSfu(const RovoziRestClient &client, SfuRequest sfu, std::stop_token ct)
{
    // The HTTP client stays in this coroutine's frame across the await, so it lives until the
    // answer is there. The calling client is held by reference and has to outlive the task, while
    // sfu is the coroutine's own value.
    const auto http = client.CreateSfuClient();
    Http::Request request;
    request.method = sfu.method;
    request.url = http->Resolve(sfu.url);
    request.headers.append(Http::Header("Authorization", sfu.authorization.toUtf8()));
    request.headers.append(Http::Header("X-Room-Id", sfu.roomIdHex.toUtf8()));
    // The test is on presence, not content: a present but empty text would still send the header.
    // The public methods turn blank JSON away before it gets here.
    if (sfu.json) {
        request.headers.append(Http::Header("Content-Type", "application/json; charset=utf-8"));
        request.body = sfu.json->toUtf8();
    }
    auto sending = SendDirectAsync(*http, std::move(request), ct);
    const Http::Response response = co_await std::move(sending);
    // The status is not checked here because the callers read it differently. Raising at this
    // point would take away peek's 404 answer and the number that deleteLink returns.
    ApiResponse answer{response.status, QString::fromUtf8(response.body)};
    co_return answer;
}

// The parser gets the status along with the body, since 404 is an answer too. With 200 or 404 the
// parser runs; with 503 the result is nullopt and the body is not looked at.
QCoro::Task<std::optional<GroupCallPeekInfo>> peek(const RovoziRestClient &client, SfuRequest sfu, std::stop_token ct)
{
    auto sending = sendSfu(client, std::move(sfu), ct);
    const ApiResponse response = co_await std::move(sending);
    // 404 is how the SFU says there is no call; any other failure leaves the call unknown.
    if (response.Status != 404 && !IsSuccess(response.Status))
        co_return std::nullopt;
    std::optional<GroupCallPeekInfo> info = CallingSfu::ParseParticipantsResponse(response.Status, response.Body);
    co_return info;
}

// Unlike peek, this filters no status itself: ParseJoinResponse is given refusals as well, and its
// optional is what the caller sees.
QCoro::Task<std::optional<GroupCallJoinInfo>> join(const RovoziRestClient &client, SfuRequest sfu, std::stop_token ct)
{
    auto sending = sendSfu(client, std::move(sfu), ct);
    const ApiResponse response = co_await std::move(sending);
    std::optional<GroupCallJoinInfo> info = CallingSfu::ParseJoinResponse(response.Status, response.Body);
    co_return info;
}

// Serves both the GET and the PUT on a call link, because the two answers go through the same
// parser. Here too the parser receives the status unfiltered.
QCoro::Task<std::optional<CallLinkPeekInfo>> callLink(const RovoziRestClient &client, SfuRequest sfu,
                                                      std::stop_token ct)
{
    auto sending = sendSfu(client, std::move(sfu), ct);
    const ApiResponse response = co_await std::move(sending);
    std::optional<CallLinkPeekInfo> info = CallingSfu::ParseCallLinkResponse(response.Status, response.Body);
    co_return info;
}

// Drops the answer's body and returns a failure status instead of raising it, so the caller has to
// test the number.
QCoro::Task<qint32> deleteLink(const RovoziRestClient &client, SfuRequest sfu, std::stop_token ct)
{
    auto sending = sendSfu(client, std::move(sfu), ct);
    const ApiResponse response = co_await std::move(sending);
    const qint32 status = response.Status;
    co_return status;
}

// Wraps a value known at once in a finished task. The public SFU methods are plain functions that
// hand on a coroutine's task, and this lets them leave early with the same return type.
template <typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

} // namespace

QCoro::Task<QList<CallingIceServer>> RovoziRestClient::GetCallingRelaysAsync(std::stop_token ct)
{
    auto sending = SendAuthenticatedAsync("GET", QStringLiteral("v2/calling/relays"), ct);
    const ApiResponse response = co_await std::move(sending);
    // A refused request and a blank body both become an empty list, so the caller cannot tell them
    // from an answer that names no relays. An exception from the sending itself still gets
    // through.
    if (!IsSuccess(response.Status) || IsBlank(response.Body))
        co_return QList<CallingIceServer>();
    QList<CallingIceServer> servers = CallingIceServers::Parse(response.Body);
    co_return servers;
}

QCoro::Task<QString> RovoziRestClient::CreateCallLinkAuthAsync(QString createCallLinkCredentialRequestBase64,
                                                               std::stop_token ct)
{
    // This method is a coroutine, so the exception is kept in the task and reaches the caller at
    // the await, not at the call.
    if (IsBlank(createCallLinkCredentialRequestBase64))
        throw Corvanti::ArgumentException(QStringLiteral("Create-call-link request is required."),
                                          QStringLiteral("createCallLinkCredentialRequestBase64"));
    CallLinkCreateAuthRequest body;
    body.CreateCallLinkCredentialRequest = createCallLinkCredentialRequestBase64;
    auto sending = SendAuthenticatedJsonAsync("POST", QStringLiteral("v1/call-link/create-auth"), body, ct);
    const ApiResponse response = co_await std::move(sending);
    EnsureSuccess(response);
    const auto answer = ReadOptional<CallLinkCreateAuthResponse>(response.Body, RovoziRestClient::JsonOpts());
    // A success status alone is not enough. When the credential is absent or blank, the exception
    // carries that success status, so a handler must not take a 200 in it as a good result.
    if (!answer || IsBlank(answer->Credential))
        throw RovoziApiException(response.Status, QStringLiteral("Empty call-link create-auth response"));
    QString credential = answer->Credential.trimmed();
    co_return credential;
}

QCoro::Task<std::optional<GroupCallPeekInfo>> RovoziRestClient::PeekSfuParticipantsAsync(QString sfuUrl,
                                                                                         QString authorizationHeader,
                                                                                         QString roomIdHex,
                                                                                         std::stop_token ct)
{
    // A blank argument ends the call without any request. The nullopt is the same one a failed
    // peek gives, so it means the call is unknown, not that there is none.
    if (anyBlank({&sfuUrl, &authorizationHeader, &roomIdHex}))
        return ready<std::optional<GroupCallPeekInfo>>(std::nullopt);
    SfuRequest sfu{"GET", CallingSfu::ParticipantsUrl(sfuUrl), authorizationHeader, roomIdHex, std::nullopt};
    return peek(*this, std::move(sfu), std::move(ct));
}

QCoro::Task<std::optional<GroupCallJoinInfo>>
RovoziRestClient::JoinSfuParticipantsAsync(QString sfuUrl, QString authorizationHeader, QString roomIdHex,
                                           QString joinRequestJson, std::stop_token ct)
{
    if (anyBlank({&sfuUrl, &authorizationHeader, &roomIdHex, &joinRequestJson}))
        return ready<std::optional<GroupCallJoinInfo>>(std::nullopt);
    // Uses the same participants address as the peek; the PUT and its JSON body make it a join.
    SfuRequest sfu{"PUT", CallingSfu::ParticipantsUrl(sfuUrl), authorizationHeader, roomIdHex, joinRequestJson};
    return join(*this, std::move(sfu), std::move(ct));
}

QCoro::Task<std::optional<CallLinkPeekInfo>> RovoziRestClient::ReadSfuCallLinkAsync(QString sfuUrl,
                                                                                    QString authorizationHeader,
                                                                                    QString roomIdHex,
                                                                                    std::stop_token ct)
{
    if (anyBlank({&sfuUrl, &authorizationHeader, &roomIdHex}))
        return ready<std::optional<CallLinkPeekInfo>>(std::nullopt);
    // Reading and writing a link share one address, and the method together with the body tells
    // them apart.
    SfuRequest sfu{"GET", CallingSfu::CallLinkEndpoint(sfuUrl), authorizationHeader, roomIdHex, std::nullopt};
    return callLink(*this, std::move(sfu), std::move(ct));
}

QCoro::Task<std::optional<CallLinkPeekInfo>>
RovoziRestClient::PutSfuCallLinkAsync(QString sfuUrl, QString authorizationHeader, QString roomIdHex,
                                      QString createRequestJson, std::stop_token ct)
{
    // The JSON is required as well, so a PUT with an empty body is never sent from here.
    if (anyBlank({&sfuUrl, &authorizationHeader, &roomIdHex, &createRequestJson}))
        return ready<std::optional<CallLinkPeekInfo>>(std::nullopt);
    SfuRequest sfu{"PUT", CallingSfu::CallLinkEndpoint(sfuUrl), authorizationHeader, roomIdHex, createRequestJson};
    return callLink(*this, std::move(sfu), std::move(ct));
}

QCoro::Task<qint32> RovoziRestClient::DeleteSfuCallLinkAsync(QString sfuUrl, QString authorizationHeader,
                                                             QString roomIdHex, QString deleteRequestJson,
                                                             std::stop_token ct)
{
    // No HTTP status is 0, so this value marks a request that was not sent. An answer from the SFU
    // brings its own number, such as 204 or 404.
    if (anyBlank({&sfuUrl, &authorizationHeader, &roomIdHex, &deleteRequestJson}))
        return ready<qint32>(0);
    SfuRequest sfu{"DELETE", CallingSfu::CallLinkEndpoint(sfuUrl), authorizationHeader, roomIdHex, deleteRequestJson};
    return deleteLink(*this, std::move(sfu), std::move(ct));
}

} // namespace Quelvan::Net::Http
