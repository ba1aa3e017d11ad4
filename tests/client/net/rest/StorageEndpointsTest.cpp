// The storage-service credentials and the manifest, read and write requests of the storage host.

#include "tests/client/net/rest/EndpointTestSupport.h"

#include "RovoziStorage.pb.h"

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;

namespace {

// The base set-up has to run before signIn(), because the tests below use the client, options and
// server that the base fixture provides. The sign-in supplies the device credentials that the
// first test expects on its request.
struct StorageRest : EndpointTest {
    void SetUp() override
    {
        EndpointTest::SetUp();
        signIn();
    }

    // The password holds colons of its own. Basic credentials are divided at the first colon only,
    // so the pair must go out as user, colon, password with nothing escaped or cut.
    const StorageAuthCredentials auth{QStringLiteral("storage-user"), QStringLiteral("pass:with:colons")};

    void expectStorageHeaders(const HttpRequest &request)
    {
        EXPECT_EQ(request.header("Authorization"), basicOf("storage-user:pass:with:colons"));
        // An index of -1 means that the header was not sent at all, which is stricter than sent
        // with an empty value.
        EXPECT_EQ(headerIndex(request, "Accept"), -1);
    }
};

} // namespace

TEST_F(StorageRest, CredentialsMustNameAUserAndAPassword)
{
    answer("GET", "/v1/storage/auth", HttpResponse::json(200, R"({"username":"u","password":"p"})"));
    const StorageAuthCredentials credentials = Testing::waitFor(client->GetStorageAuthAsync());
    EXPECT_EQ(credentials.Username, QStringLiteral("u"));
    EXPECT_EQ(credentials.Password, QStringLiteral("p"));
    // Asking for the storage credentials is itself done with the device's credentials. The pair
    // that comes back is used only by the storage requests in the tests below.
    EXPECT_EQ(onlyRequest().header("Authorization"), basicOf(DeviceCredentials));

    // The error keeps the reply's own status, even a successful one: the blank password in the
    // first row fails with 201. For an unusable success the message is a fixed text, and for a
    // refusal such as 401 it is what the server wrote.
    for (const auto &[status, body, message] : std::initializer_list<std::tuple<int, QByteArray, QString>>{
             {201, R"({"username":"u","password":" "})", QStringLiteral("Invalid storage auth response")},
             {200, R"({"password":"p"})", QStringLiteral("Invalid storage auth response")},
             {200, "null", QStringLiteral("Empty storage auth response")},
             {401, "unauthorised", QStringLiteral("unauthorised")}}) {
        answer("GET", "/v1/storage/auth", HttpResponse::json(status, body));
        try {
            Testing::waitFor(client->GetStorageAuthAsync());
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "expected an error for " << body.data();
        } catch (const RovoziApiException &e) {
            EXPECT_EQ(e.StatusCode(), status);
            EXPECT_EQ(e.ResponseBody(), message);
        }
    }
}

TEST_F(StorageRest, TheManifestIsAskedByVersionAndNoneWhenNothingIsNewer)
{
    // Version 0 means that no manifest is held yet, so the path has no version part. Any other
    // version here is appended, as in version/41.
    answer("GET", "/storage/v1/storage/manifest", HttpResponse::text(200, "manifest-0", "application/x-protobuf"));
    EXPECT_EQ(Testing::waitFor(client->GetStorageManifestBytesAsync(auth, 0)), QByteArray("manifest-0"));
    expectStorageHeaders(onlyRequest());

    // The status decides, not the body: a 204 gives no value even though text is attached to the
    // reply.
    answer("GET", "/storage/v1/storage/manifest/version/41", HttpResponse::text(204, "stray body"));
    EXPECT_EQ(Testing::waitFor(client->GetStorageManifestBytesAsync(auth, 41)), std::nullopt);
    EXPECT_EQ(lastRequest().target, "/storage/v1/storage/manifest/version/41");

    // A 200 with nothing in it is a manifest of zero bytes, which callers must be able to tell
    // from the missing value of a 204.
    answer("GET", "/storage/v1/storage/manifest/version/41", HttpResponse::text(200, ""));
    EXPECT_EQ(Testing::waitFor(client->GetStorageManifestBytesAsync(auth, 41)), QByteArray(""));
    answer("GET", "/storage/v1/storage/manifest/version/41", HttpResponse::text(404, "no manifest"));
    try {
        Testing::waitFor(client->GetStorageManifestBytesAsync(auth, 41));
        ADD_FAILURE() << "404 must fail";
    } catch (const RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 404);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("no manifest"));
    }
}

TEST_F(StorageRest, AReadSendsTheKeysInOrder)
{
    answer("PUT", "/storage/v1/storage/read", HttpResponse::text(200, "items", "application/x-protobuf"));
    // The keys are out of sorted order, so sorting them would show. The second one starts with a
    // zero byte and needs its explicit length of 3, since a plain C string would end there and
    // give an empty key.
    const QList<QByteArray> keys{QByteArray("k3"), QByteArray("\x00k1", 3), QByteArray("k2")};
    EXPECT_EQ(Testing::waitFor(client->ReadStorageItemsAsync(auth, keys)), QByteArray("items"));
    const HttpRequest request = onlyRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/x-protobuf");
    expectStorageHeaders(request);
    rovoziservice::ReadOperation operation;
    ASSERT_TRUE(operation.ParseFromArray(request.body.constData(), int(request.body.size())));
    // This has to be fatal, because readkey(i) in the loop may only be called with an index below
    // the size.
    ASSERT_EQ(operation.readkey_size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QByteArray::fromStdString(operation.readkey(i)), keys[i]) << i;

    // No keys: an empty read is sent all the same.
    answer("PUT", "/storage/v1/storage/read", HttpResponse::text(200, ""));
    EXPECT_EQ(Testing::waitFor(client->ReadStorageItemsAsync(auth, {})), QByteArray());
    // A protobuf message without fields serialises to zero bytes, so only the request count below
    // proves that the read was really sent.
    EXPECT_TRUE(lastRequest().body.isEmpty());
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(StorageRest, AWriteNeedsAnOperationAndRaisesForAConflict)
{
    try {
        // The argument is checked before anything goes out, which the request count of 0 confirms.
        Testing::waitFor(client->WriteStorageAsync(auth, QByteArray()));
        ADD_FAILURE() << "an empty write must fail";
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("WriteOperation is required."));
        EXPECT_EQ(e.paramName(), QStringLiteral("writeOperationBytes"));
    }
    EXPECT_EQ(server.requestCount(), 0);

    answer("PUT", "/storage/v1/storage", HttpResponse::text(200, "dropped"));
    Testing::waitFor(client->WriteStorageAsync(auth, QByteArray("write-op")));
    const HttpRequest request = onlyRequest();
    EXPECT_EQ(request.body, "write-op");
    EXPECT_EQ(request.header("Content-Type"), "application/x-protobuf");
    expectStorageHeaders(request);

    // A conflict has no type of its own: callers recognise it by status 409 and find the server's
    // text in the response body.
    answer("PUT", "/storage/v1/storage", HttpResponse::text(409, "newer manifest"));
    try {
        Testing::waitFor(client->WriteStorageAsync(auth, QByteArray("write-op")));
        ADD_FAILURE() << "a conflict must fail";
    } catch (const RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 409);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("newer manifest"));
    }
}

TEST_F(StorageRest, AStorageHostThatDoesNotAnswerIsNamedInTheError)
{
    // Nothing listens there.
    options->StorageUrl = QStringLiteral("https://127.0.0.1:9");
    // The message ends with the root of the storage host and a closing bracket, not with the path
    // of the request, so one suffix fits all three calls.
    const QString named = QStringLiteral(" → https://127.0.0.1:9/)");
    // The list is built in full before the loop starts, so all three calls have already failed by
    // the time the first message is checked.
    for (const QString &message :
         {failureOf<Corvanti::HttpRequestException>(client->GetStorageManifestBytesAsync(auth, 0)),
          failureOf<Corvanti::HttpRequestException>(client->ReadStorageItemsAsync(auth, {QByteArray("k")})),
          failureOf<Corvanti::HttpRequestException>(client->WriteStorageAsync(auth, QByteArray("w")))})
        EXPECT_TRUE(message.endsWith(named)) << message.toStdString();
}
