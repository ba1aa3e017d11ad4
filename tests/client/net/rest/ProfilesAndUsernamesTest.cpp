// Versioned profiles, the avatar upload to the CDN and the username endpoints.

#include "tests/client/net/rest/EndpointTestSupport.h"

#include <QRegularExpression>
#include <QUuid>

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;

namespace {

using ProfilesAndUsernames = EndpointTest;

ProfileAvatarUploadAttributes completeForm()
{
    ProfileAvatarUploadAttributes form;
    form.Acl = QStringLiteral("private");
    form.Algorithm = QStringLiteral("AWS4-HMAC-SHA256");
    form.Credential = QStringLiteral("cred/2024");
    form.Date = QStringLiteral("20240101T000000Z");
    form.Key = QStringLiteral("profiles/abc");
    form.Policy = QStringLiteral("cG9saWN5");
    form.Signature = QStringLiteral("5167");
    return form;
}

// The fields of a multipart body in their order: name and value.
QList<std::pair<QString, QByteArray>> formFields(const HttpRequest &request)
{
    const QByteArray type = request.header("Content-Type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9).replace("\"", "");
    static const QRegularExpression name(QStringLiteral("name=\"([^\"]+)\""));
    QList<std::pair<QString, QByteArray>> fields;
    qsizetype at = request.body.indexOf(boundary);
    for (qsizetype next; at >= 0 && (next = request.body.indexOf(boundary, at + boundary.size())) >= 0; at = next) {
        const QByteArray part = request.body.mid(at + boundary.size(), next - at - boundary.size());
        const qsizetype split = part.indexOf("\r\n\r\n");
        QByteArray value = part.mid(split + 4);
        value.chop(2); // the line break before the next boundary
        fields.append({name.match(QString::fromUtf8(part.left(split))).captured(1), value});
    }
    return fields;
}

} // namespace

TEST_F(ProfilesAndUsernames, ProfilesAreFetchedWithOrWithoutAVersion)
{
    signIn();
    answerAll(HttpResponse::json(200, R"({"name":"bmFtZQ==","credential":null})"));
    const auto profile = Testing::waitFor(client->GetProfileAsync(QStringLiteral("a:b"), QStringLiteral(" ")));
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->Name, QStringLiteral("bmFtZQ=="));
    EXPECT_FALSE(profile->Credential.has_value());
    Testing::waitFor(client->GetProfileAsync(QStringLiteral("id"), QStringLiteral("v/1")));
    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].target, "/v1/profile/a%3Ab");
    EXPECT_EQ(requests[1].target, "/v1/profile/id/v%2F1");

    answerAll(HttpResponse::text(404, ""));
    EXPECT_FALSE(Testing::waitFor(client->GetProfileAsync(QStringLiteral("id"), {})).has_value());
    answerAll(HttpResponse::text(401, "who"));
    EXPECT_EQ(apiFailure(client->GetProfileAsync(QStringLiteral("id"), {})).StatusCode(), 401);
}

TEST_F(ProfilesAndUsernames, PublishingRetriesTheVersionedPathOnceAndReadsTheAvatarForm)
{
    signIn();
    SetProfileRequest request;
    request.Version = QStringLiteral("ver");
    request.Avatar = true;
    answer("PUT", "/v1/profile", HttpResponse::text(404, ""));
    answer("PUT", "/v1/profile/ver", HttpResponse::json(200, R"({"key":"k","acl":"a"})"));
    const auto form = Testing::waitFor(client->PutVersionedProfileAsync(request));
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->Key, QStringLiteral("k"));
    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(requests[0].body, R"({"version":"ver","avatar":true,"sameAvatar":false})");

    // Without a version there is nothing to retry.
    server.clearRequests();
    request.Version.reset();
    EXPECT_EQ(apiFailure(client->PutVersionedProfileAsync(request)).StatusCode(), 404);
    EXPECT_EQ(server.requestCount(), 1);

    for (const QByteArray &body : {QByteArray(""), QByteArray(" {} "), QByteArray("null"), QByteArray(R"({"key":" "})"),
                                   QByteArray("<html>"), QByteArray(R"({"key":5})")}) {
        answer("PUT", "/v1/profile", HttpResponse::json(200, body));
        EXPECT_FALSE(Testing::waitFor(client->PutVersionedProfileAsync(request)).has_value()) << body.constData();
    }
}

TEST_F(ProfilesAndUsernames, TheAvatarFormPostsItsFieldsInOrderToTheCdnRootWithoutCredentials)
{
    signIn();
    ProfileAvatarUploadAttributes incomplete = completeForm();
    incomplete.Date = QStringLiteral(" ");
    const RovoziApiException refused = apiFailure(client->UploadProfileAvatarAsync(incomplete, QByteArray("img")));
    EXPECT_EQ(refused.StatusCode(), 400);
    EXPECT_EQ(refused.ResponseBody(), QStringLiteral("Incomplete profile avatar upload form"));
    EXPECT_EQ(server.requestCount(), 0);

    LocalHttpServer cdn;
    cdn.start(SystemTrust::installed().server);
    cdn.setHandler([](const HttpRequest &) { return HttpResponse::text(204, ""); });
    options->CdnUrl = cdn.origin() + QStringLiteral("///");
    const QByteArray avatar("\x00\x01encrypted", 11);
    Testing::waitFor(client->UploadProfileAvatarAsync(completeForm(), avatar));
    ASSERT_EQ(cdn.requestCount(), 1);
    const HttpRequest post = cdn.requests()[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/");
    EXPECT_TRUE(post.header("Authorization").isEmpty());
    EXPECT_TRUE(post.header("Content-Type").startsWith("multipart/form-data"));
    const auto fields = formFields(post);
    QList<QString> names;
    for (const auto &[name, value] : fields)
        names.append(name);
    EXPECT_EQ(names, (QList<QString>{"acl", "key", "policy", "x-amz-algorithm", "x-amz-credential", "x-amz-date",
                                     "x-amz-signature", "file"}));
    EXPECT_EQ(fields.value(1).second, "profiles/abc");
    EXPECT_EQ(fields.value(7).second, avatar);
    EXPECT_TRUE(post.body.contains("filename=\"file\""));
    EXPECT_EQ(server.requestCount(), 0);

    cdn.setHandler([](const HttpRequest &) { return HttpResponse::text(403, "denied"); });
    const RovoziApiException failed = apiFailure(client->UploadProfileAvatarAsync(completeForm(), avatar));
    EXPECT_EQ(failed.StatusCode(), 403);
    EXPECT_EQ(failed.ResponseBody(), QStringLiteral("Profile avatar CDN upload failed: denied"));
}

TEST_F(ProfilesAndUsernames, TheExpiringCredentialNeedsA329ByteRequestAndGives497Bytes)
{
    signIn();
    for (const int size : {328, 330}) {
        try {
            Testing::waitFor(client->GetExpiringProfileKeyCredentialAsync(QStringLiteral("id"), QStringLiteral("v"),
                                                                          QByteArray(size, 'r')));
            ADD_FAILURE() << size;
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Profile-key credential request must be 329 bytes."));
            EXPECT_EQ(e.paramName(), QStringLiteral("request329"));
        }
    }
    EXPECT_EQ(server.requestCount(), 0);

    const QByteArray request(329, '\xab');
    const QByteArray credential(497, '\x05');
    answerAll(HttpResponse::json(200, R"({"credential":")" + credential.toBase64() + "\"}"));
    EXPECT_EQ(Testing::waitFor(
                  client->GetExpiringProfileKeyCredentialAsync(QStringLiteral("id"), QStringLiteral("v1"), request)),
              credential);
    EXPECT_EQ(server.requests()[0].target,
              "/v1/profile/id/v1/" + QByteArray(329, '\xab').toHex() + "?credentialType=expiringProfileKey");

    for (const QByteArray &body :
         {R"({"credential":")" + QByteArray(496, '\x05').toBase64() + "\"}",
          QByteArray(R"({"credential":"not base64!"})"), QByteArray(R"({"name":"x"})"), QByteArray("null")}) {
        answerAll(HttpResponse::json(200, body));
        EXPECT_FALSE(Testing::waitFor(client->GetExpiringProfileKeyCredentialAsync(QStringLiteral("id"),
                                                                                   QStringLiteral("v1"), request))
                         .has_value());
    }
    answerAll(HttpResponse::text(404, ""));
    EXPECT_FALSE(Testing::waitFor(
                     client->GetExpiringProfileKeyCredentialAsync(QStringLiteral("id"), QStringLiteral("v1"), request))
                     .has_value());
}

TEST_F(ProfilesAndUsernames, ReservingConfirmingAndDeletingAUsername)
{
    signIn();
    const QByteArray hash(32, '\x11');
    answer("PUT", "/v1/accounts/username_hash/reserve",
           HttpResponse::json(200, R"({"usernameHash":")" + hash.toBase64() + "\"}"));
    EXPECT_EQ(Testing::waitFor(client->ReserveUsernameHashAsync({QByteArray(32, '\x22'), hash})), hash);
    EXPECT_EQ(server.requests()[0].body,
              R"({"usernameHashes":[")" + QByteArray(32, '\x22').toBase64() + R"(",")" + hash.toBase64() + "\"]}");
    for (const QByteArray &body :
         {R"({"usernameHash":")" + QByteArray(31, '\x11').toBase64() + "\"}", QByteArray("{}"), QByteArray("null")}) {
        answer("PUT", "/v1/accounts/username_hash/reserve", HttpResponse::json(200, body));
        const RovoziApiException e = apiFailure(client->ReserveUsernameHashAsync({hash}));
        EXPECT_EQ(e.StatusCode(), 200);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("reserve username: missing usernameHash"));
    }

    answer("PUT", "/v1/accounts/username_hash/confirm", HttpResponse::json(200, R"({"usernameLinkHandle":" h-1 "})"));
    EXPECT_EQ(Testing::waitFor(client->ConfirmUsernameHashAsync(hash, QByteArray("zk"), QByteArray("enc"))),
              QStringLiteral("h-1"));
    answer("PUT", "/v1/accounts/username_hash/confirm", HttpResponse::json(200, "not json"));
    EXPECT_FALSE(
        Testing::waitFor(client->ConfirmUsernameHashAsync(hash, QByteArray("zk"), QByteArray("enc"))).has_value());
    answer("PUT", "/v1/accounts/username_hash/confirm", HttpResponse::json(409, "taken"));
    EXPECT_EQ(apiFailure(client->ConfirmUsernameHashAsync(hash, {}, {})).StatusCode(), 409);

    answer("DELETE", "/v1/accounts/username_hash", HttpResponse::text(404, ""));
    Testing::waitFor(client->DeleteUsernameHashAsync());
    answer("DELETE", "/v1/accounts/username_hash", HttpResponse::text(500, "x"));
    EXPECT_EQ(apiFailure(client->DeleteUsernameHashAsync()).StatusCode(), 500);

    answer("PUT", "/v1/accounts/username_link", HttpResponse::json(200, R"({"usernameLinkHandle":"link"})"));
    EXPECT_EQ(Testing::waitFor(client->PutUsernameLinkAsync(QByteArray("enc"))), QStringLiteral("link"));
    EXPECT_TRUE(server.requests().last().body.contains(R"("usernameLinkEncryptedValue":"ZW5j")"));
}

TEST_F(ProfilesAndUsernames, LookupsGoWithoutCredentialsAndReadTheirAnswersLeniently)
{
    signIn();
    EXPECT_EQ(failureOf<Corvanti::ArgumentException>(client->LookupUsernameHashAsync(QByteArray(31, 'h'))),
              QStringLiteral("Username hash must be 32 bytes."));
    EXPECT_EQ(server.requestCount(), 0);

    // Bytes whose Base64 holds "+" and "/" and ends in "=".
    const QByteArray hash = QByteArray::fromHex("fbff" + QByteArray(60, 'f'));
    ASSERT_TRUE(hash.toBase64().contains('+') || hash.toBase64().contains('/'));
    answerAll(HttpResponse::json(200, R"({"uuid":"0f0e0d0c-0b0a-0908-0706-050403020100"})"));
    const auto account = Testing::waitFor(client->LookupUsernameHashAsync(hash));
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->Uuid, QStringLiteral("0f0e0d0c-0b0a-0908-0706-050403020100"));
    const HttpRequest lookup = onlyRequest();
    EXPECT_EQ(lookup.target, "/v1/accounts/username_hash/" +
                                 hash.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_FALSE(lookup.target.contains('+') || lookup.target.contains('='));
    EXPECT_TRUE(lookup.header("Authorization").isEmpty());
    answerAll(HttpResponse::text(404, ""));
    EXPECT_FALSE(Testing::waitFor(client->LookupUsernameHashAsync(hash)).has_value());

    const QUuid handle(QStringLiteral("{0F0E0D0C-0B0A-0908-0706-050403020100}"));
    const QByteArray encrypted("\xfa\xfb\xfc", 3);
    answerAll(HttpResponse::json(
        200, R"({"usernameLinkEncryptedValue":" )" +
                 encrypted.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + " \"}"));
    server.clearRequests();
    EXPECT_EQ(Testing::waitFor(client->LookupUsernameLinkAsync(handle)), encrypted);
    EXPECT_EQ(onlyRequest().target, "/v1/accounts/username_link/0f0e0d0c-0b0a-0908-0706-050403020100");
    EXPECT_TRUE(onlyRequest().header("Authorization").isEmpty());

    for (const QByteArray &body : {QByteArray(R"({"usernameLinkEncryptedValue":"@@@@"})"),
                                   QByteArray(R"({"usernameLinkEncryptedValue":"  "})"), QByteArray("null")}) {
        answerAll(HttpResponse::json(200, body));
        EXPECT_FALSE(Testing::waitFor(client->LookupUsernameLinkAsync(handle)).has_value()) << body.constData();
    }
    answerAll(HttpResponse::text(200, "<html>"));
    const RovoziApiException invalid = apiFailure(client->LookupUsernameLinkAsync(handle));
    EXPECT_EQ(invalid.StatusCode(), 200);
    EXPECT_TRUE(invalid.ResponseBody().startsWith(QStringLiteral("username link: invalid JSON: ")));
    EXPECT_FALSE(invalid.ResponseBody().contains(QStringLiteral("invalid JSON: invalid JSON")));
    answerAll(HttpResponse::text(404, ""));
    EXPECT_FALSE(Testing::waitFor(client->LookupUsernameLinkAsync(handle)).has_value());

    // Over the chat connection the lookups take the anonymous one.
    Testing::waitFor(official->LookupUsernameHashAsync(hash));
    EXPECT_EQ(sent().value(0).via, QStringLiteral("unauth"));
    EXPECT_FALSE(sent().value(0).authorization.has_value());
}
