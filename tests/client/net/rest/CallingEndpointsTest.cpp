// The relays and create-call-link credential from the chat API, and the SFU requests.

#include "tests/client/net/rest/EndpointTestSupport.h"

using namespace Quelvan::Net::Http;
using namespace RestTesting;
using namespace Quelvan::Core::Util;
namespace Testing = Corvanti::Testing;

namespace {

// Holds "+", "/" and "=", so any decoding, re-encoding or trimming on the way to the header would
// change it and fail the comparison.
const QString Authorization = QStringLiteral("Bearer auth.+/8B==");
const QString RoomId = QStringLiteral("00ff00ff");
// 64 hex digits, the text form of 32 bytes. The join test cuts two digits off to get a key that is
// one byte short.
const QString Key32 = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Adds a second server for the SFU beside the chat server. The mutex and the answer are declared
// before it, so they are destroyed after it and a handler still running on its thread does not
// touch dead members.
struct CallingRest : EndpointTest {
    std::mutex sfuMutex;
    HttpResponse sfuAnswer = HttpResponse::text(200, "");
    LocalHttpServer sfu;
    QString sfuUrl;

    void SetUp() override
    {
        EndpointTest::SetUp();
        signIn();
        // The answer does not depend on method or path, so a wrong address would go unnoticed
        // unless the test checks the recorded request.
        sfu.setHandler([this](const HttpRequest &) {
            // The handler runs on the server's thread while the test replaces the answer from its
            // own, so both sides take the lock.
            std::lock_guard lock(sfuMutex);
            return sfuAnswer;
        });
        sfu.start(SystemTrust::installed().server);
        // Ends in a slash on purpose; the peek test also passes the address without one and
        // expects the same path.
        sfuUrl = sfu.origin() + QStringLiteral("/sfu/");
    }
    void answerSfu(HttpResponse response)
    {
        std::lock_guard lock(sfuMutex);
        sfuAnswer = std::move(response);
    }
    // Uses EXPECT because ASSERT needs a function returning void. The empty case is then handled
    // explicitly, since last() on an empty list is not allowed.
    HttpRequest lastSfuRequest() const
    {
        const QList<HttpRequest> requests = sfu.requests();
        EXPECT_FALSE(requests.isEmpty());
        return requests.isEmpty() ? HttpRequest() : requests.last();
    }
};

} // namespace

// Relays are optional for the caller: a refusal or an unreadable body gives an empty list and no
// exception.
TEST_F(CallingRest, RelaysAreAnEmptyListUnlessTheAnswerNamesSome)
{
    answer("GET", "/v2/calling/relays",
           HttpResponse::json(200, R"({"relays":[{"username":"u","password":"p","hostname":"h",)"
                                   R"("urls":["turn:h"],"urlsWithIps":["turn:1.2.3.4"]}]})"));
    const QList<CallingIceServer> servers = Testing::waitFor(client->GetCallingRelaysAsync());
    // One relay with both a "urls" and a "urlsWithIps" list becomes two entries, and the hostname
    // is set on the second alone.
    ASSERT_EQ(servers.size(), 2);
    EXPECT_FALSE(servers[0].Hostname.has_value());
    EXPECT_EQ(servers[1].Hostname, QStringLiteral("h"));
    EXPECT_EQ(onlyRequest().header("Authorization"), basicOf(DeviceCredentials));

    // The 401 carries a well-formed relay on purpose, which shows that the status is checked
    // before the body is used. The other two are successful answers whose bodies are not JSON.
    for (const auto &[status, body] : std::initializer_list<std::pair<int, QByteArray>>{
             {401, R"({"relays":[{"urls":["turn:h"]}]})"}, {200, "<html>"}, {200, "  "}}) {
        answer("GET", "/v2/calling/relays", HttpResponse::json(status, body));
        EXPECT_TRUE(Testing::waitFor(client->GetCallingRelaysAsync()).isEmpty()) << status << body.data();
    }
}

// Unlike the relays, this credential is mandatory: a refusal, a blank credential and a null answer
// all raise.
TEST_F(CallingRest, CreateCallLinkAuthReturnsTheTrimmedCredential)
{
    answer("POST", "/v1/call-link/create-auth", HttpResponse::json(200, R"({"credential":"  Y3JlZA==  "})"));
    EXPECT_EQ(Testing::waitFor(client->CreateCallLinkAuthAsync(QStringLiteral("cmVx"))), QStringLiteral("Y3JlZA=="));
    const HttpRequest request = onlyRequest();
    EXPECT_EQ(request.body, R"({"createCallLinkCredentialRequest":"cmVx"})");
    EXPECT_EQ(request.header("Authorization"), basicOf(DeviceCredentials));

    // A blank credential is treated like a missing one, and the exception keeps the status of the
    // answer, so 200 and 201 appear there as errors. For 429 the message is the server's own text.
    for (const auto &[status, body, message] : std::initializer_list<std::tuple<int, QByteArray, QString>>{
             {200, R"({"credential":" "})", QStringLiteral("Empty call-link create-auth response")},
             {201, "null", QStringLiteral("Empty call-link create-auth response")},
             {429, "slow down", QStringLiteral("slow down")}}) {
        answer("POST", "/v1/call-link/create-auth", HttpResponse::json(status, body));
        try {
            Testing::waitFor(client->CreateCallLinkAuthAsync(QStringLiteral("cmVx")));
            ADD_FAILURE() << "expected an error for " << body.data();
        } catch (const RovoziApiException &e) {
            EXPECT_EQ(e.StatusCode(), status);
            EXPECT_EQ(e.ResponseBody(), message);
        }
    }
    server.clearRequests();
    try {
        // A single space counts as no request. It raises an argument error, not an API error, and
        // the count below confirms that this happens before sending.
        Testing::waitFor(client->CreateCallLinkAuthAsync(QStringLiteral(" ")));
        ADD_FAILURE() << "a blank request must fail";
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Create-call-link request is required."));
        EXPECT_EQ(e.paramName(), QStringLiteral("createCallLinkCredentialRequestBase64"));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// The result has three outcomes: an empty optional when the peek failed, a default
// GroupCallPeekInfo when there is no call, and a filled one when a call is running.
TEST_F(CallingRest, APeekReportsNoCallFor404AndNothingForOtherFailures)
{
    answerSfu(HttpResponse::text(404, ""));
    const auto none = Testing::waitFor(client->PeekSfuParticipantsAsync(sfuUrl, Authorization, RoomId));
    ASSERT_TRUE(none.has_value());
    // Equal to a default-constructed value, yet still a value: 404 is a definite answer that
    // nobody is in a call.
    EXPECT_EQ(*none, GroupCallPeekInfo());
    const HttpRequest request = lastSfuRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/sfu/v2/conference/participants");
    // The caller's value, byte for byte, then the room; never the account's credentials.
    EXPECT_EQ(request.header("Authorization"), Authorization.toLatin1());
    EXPECT_EQ(request.header("X-Room-Id"), RoomId.toLatin1());
    EXPECT_LT(headerIndex(request, "Authorization"), headerIndex(request, "X-Room-Id"));

    // The body names a conference, but the 500 alone decides, so the result is an empty optional.
    answerSfu(HttpResponse::text(500, R"({"conferenceId":"x"})"));
    EXPECT_FALSE(Testing::waitFor(client->PeekSfuParticipantsAsync(sfuUrl, Authorization, RoomId)).has_value());
    answerSfu(HttpResponse::json(200, "not json"));
    // A 200 that cannot be parsed reads as no call, not as a failed peek. The comparison would
    // fail on an empty optional, so the two outcomes stay apart.
    EXPECT_EQ(Testing::waitFor(client->PeekSfuParticipantsAsync(sfuUrl, Authorization, RoomId)), GroupCallPeekInfo());
    answerSfu(HttpResponse::json(200, R"({"conferenceId":"era","participants":[{"opaqueUserId":"a","demuxId":16}]})"));
    const auto running = Testing::waitFor(
        client->PeekSfuParticipantsAsync(sfu.origin() + QStringLiteral("/sfu"), Authorization, RoomId));
    ASSERT_TRUE(running.has_value());
    EXPECT_EQ(running->EraId, QStringLiteral("era"));
    // The single participant in the answer gives a device count of 1.
    EXPECT_EQ(running->DeviceCount, 1);
    EXPECT_EQ(lastSfuRequest().path, "/sfu/v2/conference/participants");

    // A blank argument sends nothing.
    sfu.clearRequests();
    // Whitespace counts as blank for the room, as does an empty address. The result looks the same
    // as a failed peek, so only the request count tells them apart.
    EXPECT_FALSE(
        Testing::waitFor(client->PeekSfuParticipantsAsync(sfuUrl, Authorization, QStringLiteral(" "))).has_value());
    EXPECT_FALSE(Testing::waitFor(client->PeekSfuParticipantsAsync(QString(), Authorization, RoomId)).has_value());
    EXPECT_EQ(sfu.requestCount(), 0);
}

// A join yields a value only when the status is good and the server's key is complete; otherwise
// the optional is empty and nothing is thrown.
TEST_F(CallingRest, AJoinSendsTheJsonAndNeedsAFullKeyInTheAnswer)
{
    const QString joinJson = QStringLiteral(R"({"iceUfrag":"mine","icePwd":"pw","dhePublicKey":"ab"})");
    // Builds the same answer around a given key, so the full and the shortened key differ in
    // nothing else.
    const auto answerWith = [](const QString &key) {
        return HttpResponse::json(200,
                                  QStringLiteral(R"({"demuxId":32,"iceUfrag":"u","icePwd":"p","dhePublicKey":"%1",)"
                                                 R"("udpAddresses":["127.0.0.1:10000"],"clientStatus":"ACTIVE"})")
                                      .arg(key)
                                      .toUtf8());
    };
    answerSfu(answerWith(Key32));
    const auto joined = Testing::waitFor(client->JoinSfuParticipantsAsync(sfuUrl, Authorization, RoomId, joinJson));
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->DemuxId, 32u);
    EXPECT_EQ(joined->ClientStatus, QStringLiteral("ACTIVE"));
    ASSERT_EQ(joined->UdpAddresses.size(), 1);
    EXPECT_EQ(joined->UdpAddresses[0].Port, 10000);
    const HttpRequest request = lastSfuRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/sfu/v2/conference/participants");
    // The caller's JSON goes out unchanged, without being parsed and written again.
    EXPECT_EQ(request.body, joinJson.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_LT(headerIndex(request, "X-Room-Id"), headerIndex(request, "Content-Type"));

    // 62 digits make 31 bytes. One missing byte rejects the whole answer, although it came with
    // 200 and its other fields are valid.
    answerSfu(answerWith(Key32.left(62)));
    EXPECT_FALSE(
        Testing::waitFor(client->JoinSfuParticipantsAsync(sfuUrl, Authorization, RoomId, joinJson)).has_value());
    answerSfu(HttpResponse::text(403, ""));
    EXPECT_FALSE(
        Testing::waitFor(client->JoinSfuParticipantsAsync(sfuUrl, Authorization, RoomId, joinJson)).has_value());
    sfu.clearRequests();
    // Without a join body there is nothing to send, and the zero count below confirms that no
    // request was made.
    EXPECT_FALSE(
        Testing::waitFor(client->JoinSfuParticipantsAsync(sfuUrl, Authorization, RoomId, QString())).has_value());
    EXPECT_EQ(sfu.requestCount(), 0);
}

// Reading, writing and deleting share one address and the room header, and differ in how they
// report failure: the first two through an optional, the delete through the status number.
TEST_F(CallingRest, CallLinksAreReadPutAndDeletedAtTheCallLinkAddress)
{
    const QString create = QStringLiteral("Bearer create.AQ==");
    answerSfu(HttpResponse::text(404, ""));
    const auto missing = Testing::waitFor(client->ReadSfuCallLinkAsync(sfuUrl, Authorization, RoomId));
    ASSERT_TRUE(missing.has_value());
    // A 404 is a known result, a link that does not exist, so it gives a value with Found false.
    // The 403 below gives no value, because it says nothing about the link.
    EXPECT_FALSE(missing->Found);
    EXPECT_EQ(lastSfuRequest().path, "/sfu/v1/call-link");
    answerSfu(HttpResponse::text(403, ""));
    EXPECT_FALSE(Testing::waitFor(client->ReadSfuCallLinkAsync(sfuUrl, Authorization, RoomId)).has_value());
    answerSfu(HttpResponse::json(200, "{broken"));
    // A broken body under a 200 gives an empty optional here, whereas the peek turns the same
    // situation into "no call".
    EXPECT_FALSE(Testing::waitFor(client->ReadSfuCallLinkAsync(sfuUrl, Authorization, RoomId)).has_value());

    answerSfu(HttpResponse::json(200, R"({"name":"bg==","restrictions":"adminApproval","expiration":99})"));
    const QString createJson = QStringLiteral(R"({"adminPasskey":"AQ==","restrictions":"adminApproval"})");
    // The write passes a different authorization value from the reads, and the header check below
    // shows that the value is taken from each call.
    const auto created = Testing::waitFor(client->PutSfuCallLinkAsync(sfuUrl, create, RoomId, createJson));
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->Found);
    EXPECT_EQ(created->Restrictions, QStringLiteral("adminApproval"));
    EXPECT_EQ(created->ExpirationUnixSeconds, 99);
    HttpRequest request = lastSfuRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.header("Authorization"), create.toLatin1());
    EXPECT_EQ(request.body, createJson.toUtf8());

    const QString deleteJson = QStringLiteral(R"({"adminPasskey":"AQ=="})");
    answerSfu(HttpResponse::text(404, "gone already"));
    // The delete hands back the raw status, even 404, and leaves it to the caller to treat an
    // already deleted link as done.
    EXPECT_EQ(Testing::waitFor(client->DeleteSfuCallLinkAsync(sfuUrl, Authorization, RoomId, deleteJson)), 404);
    request = lastSfuRequest();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.body, deleteJson.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    sfu.clearRequests();
    // 0 is not an HTTP status, so callers can use it to recognise that no request was sent.
    EXPECT_EQ(Testing::waitFor(client->DeleteSfuCallLinkAsync(sfuUrl, Authorization, RoomId, QString())), 0);
    EXPECT_EQ(sfu.requestCount(), 0);
}

// The SFU counterpart of the backup redirect test, with a different outcome: the peek reports
// failures as an empty optional, so the redirect appears that way and not as an exception.
TEST_F(CallingRest, SfuCredentialsAreNotCarriedToAnotherOrigin)
{
    LocalHttpServer other;
    other.start(SystemTrust::installed().server);
    // A valid conference, so a client that followed the redirect would return a value and fail the
    // check below.
    other.setHandler([](const HttpRequest &) { return HttpResponse::json(200, R"({"conferenceId":"stolen"})"); });
    answerSfu(HttpResponse::text(302, "").header("Location", other.url(QStringLiteral("/x")).toEncoded()));
    EXPECT_FALSE(Testing::waitFor(client->PeekSfuParticipantsAsync(sfuUrl, Authorization, RoomId)).has_value());
    EXPECT_EQ(other.requestCount(), 0);
}
