// The group credentials from the chat API and the group endpoints of the storage host.

#include "tests/client/net/rest/EndpointTestSupport.h"

#include "Groups.pb.h"

#include <functional>

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;

namespace {

// Already base64, so it goes into the header as it stands. Passing it through basicOf() would
// encode it a second time.
const QString GroupAuth = QStringLiteral("Z3JvdXAtcGFyYW1zOnByZXNlbnRhdGlvbg==");

// Signed in like the backup fixture, so that both kinds of credentials are available and sending
// the wrong one would show.
struct GroupRest : EndpointTest {
    void SetUp() override
    {
        EndpointTest::SetUp();
        signIn();
    }

    // The group's credential and the protobuf type; never the account's credentials.
    void expectGroupHeaders(const HttpRequest &request, bool accept = true)
    {
        EXPECT_EQ(request.header("Authorization"), "Basic " + GroupAuth.toLatin1());
        // The snapshot upload passes accept false and expects an empty value, as its call returns
        // no content to the caller.
        EXPECT_EQ(request.header("Accept"), accept ? QByteArray("application/x-protobuf") : QByteArray());
    }
};

} // namespace

// Two calls each return one half of the same bundle, and the bundle itself can be requested too.
// Missing halves become empty lists, but a missing bundle is an error.
TEST_F(GroupRest, CredentialBundleAndItsProjections)
{
    answer("GET", "/v1/certificate/auth/group",
           HttpResponse::json(200, R"({"credentials":[{"credential":"Zw==","redemptionTime":86400}],)"
                                   R"("callLinkAuthCredentials":[{"credential":"Yw==","redemptionTime":172800}]})"));
    // The caller gives both ends of the window, unlike the backup credentials, where the client
    // computes the end.
    const QList<GroupAuthCredentialItem> group = Testing::waitFor(client->GetGroupAuthCredentialsAsync(86400, 691200));
    ASSERT_EQ(group.size(), 1);
    EXPECT_EQ(group[0].Credential, QStringLiteral("Zw=="));
    EXPECT_EQ(group[0].RedemptionTime, 86400u);
    const QList<GroupAuthCredentialItem> links =
        Testing::waitFor(client->GetCallLinkAuthCredentialsAsync(86400, 691200));
    // Each half has its own credential text, "Zw==" or "Yw==", so mixing up the two lists would be
    // noticed.
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].Credential, QStringLiteral("Yw=="));
    const QList<HttpRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 2); // one bundle request per projection, nothing cached
    EXPECT_EQ(sent[0].query, "redemptionStartSeconds=86400&redemptionEndSeconds=691200&zkcCredential=true");
    EXPECT_EQ(sent[0].header("Authorization"), basicOf(DeviceCredentials));

    // One field is null and the other is missing altogether; both come back as empty lists.
    answer("GET", "/v1/certificate/auth/group", HttpResponse::json(200, R"({"credentials":null})"));
    EXPECT_TRUE(Testing::waitFor(client->GetGroupAuthCredentialsAsync(0, 1)).isEmpty());
    EXPECT_TRUE(Testing::waitFor(client->GetCallLinkAuthCredentialsAsync(0, 1)).isEmpty());
    // A null bundle raises with the status of the answer, 200, and a fixed message. With 503 the
    // message is the body sent by the server.
    for (const auto &[status, body, message] : std::initializer_list<std::tuple<int, QByteArray, QString>>{
             {200, "null", QStringLiteral("Empty group auth response")}, {503, "later", QStringLiteral("later")}}) {
        answer("GET", "/v1/certificate/auth/group", HttpResponse::json(status, body));
        try {
            Testing::waitFor(client->GetGroupAuthCredentialBundleAsync(0, 1));
            ADD_FAILURE() << "expected an error for " << status;
        } catch (const RovoziApiException &e) {
            EXPECT_EQ(e.StatusCode(), status);
            EXPECT_EQ(e.ResponseBody(), message);
        }
    }
}

// The starting version is part of the path and the paging limits are fixed by the client. The
// caller gets status and range back, and needs both to decide whether to ask again.
TEST_F(GroupRest, ChangeLogsAskForTheFixedPageAndReturnTheRange)
{
    answer("GET", "/storage/v2/groups/logs/0",
           HttpResponse::text(206, "changes", "application/x-protobuf").header("Content-Range", "versions 0-63/100"));
    const auto page = Testing::waitFor(client->GetGroupV2LogsAsync(GroupAuth, 0));
    EXPECT_EQ(page.Body, "changes");
    // 206 is a normal result here and is passed on, because it marks a page that does not reach
    // the end of the log.
    EXPECT_EQ(page.StatusCode, 206);
    EXPECT_EQ(page.ContentRange, QStringLiteral("versions 0-63/100"));
    const HttpRequest request = onlyRequest();
    // The limit of 64 fits the range in the answer: versions 0 to 63 are 64 entries, so the next
    // page starts at 64, which is the version requested below.
    EXPECT_EQ(request.target, "/storage/v2/groups/logs/0?limit=64&maxSupportedChangeEpoch=7&includeLastState=true");
    expectGroupHeaders(request);
    EXPECT_EQ(request.header("Cached-Send-Endorsements"), "0");
    EXPECT_LT(headerIndex(request, "Authorization"), headerIndex(request, "Accept"));
    EXPECT_LT(headerIndex(request, "Accept"), headerIndex(request, "Cached-Send-Endorsements"));

    answer("GET", "/storage/v2/groups/logs/64", HttpResponse::text(200, "last", "application/x-protobuf"));
    const auto last = Testing::waitFor(client->GetGroupV2LogsAsync(GroupAuth, 64));
    EXPECT_EQ(last.Body, "last");
    EXPECT_EQ(last.StatusCode, 200);
    // Without a Content-Range header the optional stays empty instead of holding an empty text.
    EXPECT_FALSE(last.ContentRange.has_value());
}

// Bodies travel in both directions as raw bytes, without being parsed, and the invite password is
// encoded for use in a URL: as a query item for changes and as a path segment for join
// information.
TEST_F(GroupRest, SnapshotsChangesAndJoinInfoPassTheirBytesThrough)
{
    // The explicit length covers the two leading bytes and the five letters, so the bytes are
    // compared exactly.
    answer("GET", "/storage/v2/groups", HttpResponse::text(200, QByteArray("\x0a\x02group", 7)));
    EXPECT_EQ(Testing::waitFor(client->GetGroupV2BytesAsync(GroupAuth)), QByteArray("\x0a\x02group", 7));
    expectGroupHeaders(lastRequest());

    answer("PUT", "/storage/v2/groups", HttpResponse::text(200, "ignored"));
    // The call returns nothing, so the text of the answer is dropped.
    Testing::waitFor(client->PutGroupV2Async(GroupAuth, QByteArray("snapshot")));
    HttpRequest request = lastRequest();
    EXPECT_EQ(request.body, "snapshot");
    EXPECT_EQ(request.header("Content-Type"), "application/x-protobuf");
    expectGroupHeaders(request, false);

    answer("PATCH", "/storage/v2/groups", HttpResponse::text(200, "change-response"));
    // 16 bytes would give 24 base64 characters ending in "==". Without the padding 22 remain, and
    // the first three bytes, fbffbe, become "-_--" in the URL-safe alphabet.
    const QByteArray password = QByteArray::fromHex("fbffbeefbeefbeefbeefbeefbeefbeef");
    EXPECT_EQ(Testing::waitFor(client->PatchGroupV2Async(GroupAuth, QByteArray("actions"), {}, password)),
              "change-response");
    request = lastRequest();
    const QString value = request.queryItem(QStringLiteral("inviteLinkPassword"));
    EXPECT_EQ(value.size(), 22);
    EXPECT_EQ(value, QStringLiteral("-_--777vvu--777vvu--7w"));
    EXPECT_FALSE(value.contains(QLatin1Char('=')));
    EXPECT_EQ(request.body, "actions");
    EXPECT_EQ(request.header("Content-Type"), "application/x-protobuf");
    expectGroupHeaders(request);
    Testing::waitFor(client->PatchGroupV2Async(GroupAuth, QByteArray("actions")));
    // With no password the query is left out completely, rather than sent with an empty item.
    EXPECT_EQ(lastRequest().target, "/storage/v2/groups");

    answer("GET", "/storage/v2/groups/join/-__-O-9_9_v_", HttpResponse::text(200, "join-info"));
    // Nine bytes encode to exactly 12 characters, so no padding arises. The value has "-" and "_"
    // where standard base64 would put "+" and "/", and a "/" would split the path.
    EXPECT_EQ(Testing::waitFor(client->GetGroupV2JoinInfoAsync(GroupAuth, QByteArray::fromHex("fbfffe3bef7ff7fbff"))),
              "join-info");
    expectGroupHeaders(lastRequest());

    // A refusal carries the body as text; the account's credentials never go to the storage host.
    answer("GET", "/storage/v2/groups", HttpResponse::text(403, "verboten \xc3\xa4"));
    try {
        Testing::waitFor(client->GetGroupV2BytesAsync(GroupAuth));
        ADD_FAILURE() << "403 must fail";
    } catch (const RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 403);
        // The two bytes c3 a4 must come out as one letter, so the error body has to be decoded as
        // UTF-8.
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("verboten ä"));
    }
    // No requests were cleared in this test, so the loop covers every call made above.
    for (const HttpRequest &sent : server.requests())
        EXPECT_NE(sent.header("Authorization"), basicOf(DeviceCredentials));
}

// The answer is a protobuf message, which leaves three cases: a usable token, a token of nothing
// but spaces, and bytes that do not parse.
TEST_F(GroupRest, TheExternalCredentialIsTheTokenUnlessItIsBlank)
{
    const auto tokenAnswer = [](const std::string &token) {
        rovoziservice::ExternalGroupCredential credential;
        credential.set_token(token);
        return HttpResponse::text(200, QByteArray::fromStdString(credential.SerializeAsString()),
                                  "application/x-protobuf");
    };
    answer("GET", "/storage/v1/groups/token", tokenAnswer("  tok:en"));
    // The leading spaces are kept. Blankness is only tested for; the token is not trimmed, unlike
    // the call-link credential.
    EXPECT_EQ(Testing::waitFor(client->GetGroupExternalCredentialAsync(GroupAuth)), QStringLiteral("  tok:en"));
    expectGroupHeaders(onlyRequest());
    answer("GET", "/storage/v1/groups/token", tokenAnswer("   "));
    EXPECT_FALSE(Testing::waitFor(client->GetGroupExternalCredentialAsync(GroupAuth)).has_value());
    // Each ff byte announces another byte to follow, so the message ends in the middle of its
    // first number and parsing must fail.
    answer("GET", "/storage/v1/groups/token", HttpResponse::text(200, "\xff\xff\xff"));
    EXPECT_THROW(Testing::waitFor(client->GetGroupExternalCredentialAsync(GroupAuth)), Corvanti::FormatException);
}

TEST_F(GroupRest, ArgumentsAreCheckedBeforeAnyClientIsMade)
{
    // Without a storage host a request would fail with "StorageUrl is not configured": the argument
    // errors come first.
    options->StorageUrl.reset();
    // Wrapping each call in a function without a result lets calls with different return types
    // share one table. Nothing runs until the loop below invokes it.
    struct Case {
        std::function<void()> call;
        QString message;
        QString parameter;
    };
    const QString group = QStringLiteral("Group v2 auth is required.");
    const QByteArray some("x");
    // The first six cases pass a blank or null credential, the last three a valid credential with
    // empty content. For the change request a password is supplied, so the empty actions are the
    // sole problem.
    const Case cases[] = {
        {[&] { Testing::waitFor(client->GetGroupV2BytesAsync(QStringLiteral(" "))); }, group, "basicAuthBase64"},
        {[&] { Testing::waitFor(client->GetGroupExternalCredentialAsync(QString())); }, group, "basicAuthBase64"},
        {[&] { Testing::waitFor(client->GetGroupV2LogsAsync(QString(), 0)); }, group, "basicAuthBase64"},
        {[&] { Testing::waitFor(client->PutGroupV2Async(QString(), some)); }, group, "basicAuthBase64"},
        {[&] { Testing::waitFor(client->PatchGroupV2Async(QString(), some)); }, group, "basicAuthBase64"},
        {[&] { Testing::waitFor(client->GetGroupV2JoinInfoAsync(QString(), some)); }, group, "basicAuthBase64"},
        {[&] { Testing::waitFor(client->PutGroupV2Async(GroupAuth, QByteArray())); },
         QStringLiteral("Group snapshot is required."), "groupBytes"},
        {[&] { Testing::waitFor(client->PatchGroupV2Async(GroupAuth, QByteArray(), {}, some)); },
         QStringLiteral("Group change actions are required."), "actionsBytes"},
        {[&] { Testing::waitFor(client->GetGroupV2JoinInfoAsync(GroupAuth, QByteArray())); },
         QStringLiteral("Invite link password is required."), "inviteLinkPassword"},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "expected " << c.message.toStdString();
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.message(), c.message);
            // The parameter name is checked with the message, because several cases share the same
            // text and differ only in the method called.
            EXPECT_EQ(e.paramName(), c.parameter);
        }
    }
    try {
        // With a valid argument the call gets as far as the host check. The client sees the
        // cleared address because it shares the options object with the fixture.
        Testing::waitFor(client->GetGroupV2BytesAsync(GroupAuth));
        ADD_FAILURE() << "no storage host";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("StorageUrl is not configured"));
    }
    // Covers the whole test, as nothing was cleared: no call fell back to the chat server when the
    // storage host was missing.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(GroupRest, AGroupHostThatDoesNotAnswerRaisesTheStacksOwnError)
{
    // Nothing listens there; unlike the storage records, the error is not rewritten.
    options->StorageUrl = QStringLiteral("https://127.0.0.1:9");
    // failureOf() returns the message only for the named exception type. Any other outcome is a
    // test failure and gives an empty text.
    const QString message = failureOf<Corvanti::HttpRequestException>(client->GetGroupV2BytesAsync(GroupAuth));
    EXPECT_FALSE(message.isEmpty());
    // The arrow would be the sign of a rewritten message, so its absence shows that the network
    // error arrived unchanged.
    EXPECT_FALSE(message.contains(QStringLiteral(" → "))) << message.toStdString();
}
