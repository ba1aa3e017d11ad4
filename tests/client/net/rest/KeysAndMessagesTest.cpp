// Pre-keys, the sender certificate, message sending and the small account settings, on both
// kinds of route.

#include "tests/client/net/rest/EndpointTestSupport.h"

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;

namespace {

using KeysAndMessages = EndpointTest;

const QByteArray certificate("\xfb\x00sender-certificate\xff", 21);

OutgoingMessageRequest oneMessage()
{
    OutgoingMessageRequest body;
    body.Timestamp = 1700000000000;
    OutgoingMessage message;
    message.DestinationDeviceId = 2;
    message.DestinationRegistrationId = 77;
    message.Content = QStringLiteral("Y2lwaGVy");
    body.Messages.append(message);
    return body;
}

} // namespace

TEST_F(KeysAndMessages, PreKeyBundlePathsEscapeTheIdAndAskForAllDevicesWhenNegative)
{
    signIn();
    answerAll(HttpResponse::json(200, R"({"identityKey":"BQ==","devices":[{"deviceId":1,"registrationId":9}]})"));
    const auto bundle = Testing::waitFor(client->GetPreKeyBundleAsync(QStringLiteral("x"), -1));
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->IdentityKey, QStringLiteral("BQ=="));
    ASSERT_TRUE(bundle->Devices.has_value());
    EXPECT_EQ(bundle->Devices->value(0).RegistrationId, 9);
    Testing::waitFor(client->GetPreKeyBundleAsync(QStringLiteral("x"), 0));
    Testing::waitFor(client->GetPreKeyBundleAsync(QStringLiteral("PNI:a/b"), 3));
    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].target, "/v2/keys/x/%2A");
    EXPECT_EQ(requests[1].target, "/v2/keys/x/0");
    EXPECT_EQ(requests[2].target, "/v2/keys/PNI%3Aa%2Fb/3");
    EXPECT_FALSE(requests[0].header("Authorization").isEmpty());

    // The same path over the chat connection.
    Testing::waitFor(official->GetPreKeyBundleAsync(QStringLiteral("x"), -1));
    EXPECT_EQ(sent().value(0).path, QStringLiteral("v2/keys/x/%2A"));
    EXPECT_EQ(sent().value(0).via, QStringLiteral("auth"));

    answerAll(HttpResponse::json(404, R"({"identityKey":"BQ=="})"));
    EXPECT_FALSE(Testing::waitFor(client->GetPreKeyBundleAsync(QStringLiteral("x"), 1)).has_value());
    answerAll(HttpResponse::json(200, "null"));
    EXPECT_FALSE(Testing::waitFor(client->GetPreKeyBundleAsync(QStringLiteral("x"), 1)).has_value());
    answerAll(HttpResponse::json(200, "not json"));
    EXPECT_THROW(Testing::waitFor(client->GetPreKeyBundleAsync(QStringLiteral("x"), 1)), Corvanti::Json::JsonError);
    answerAll(HttpResponse::text(500, "down"));
    const RovoziApiException e = apiFailure(client->GetPreKeyBundleAsync(QStringLiteral("x"), 1));
    EXPECT_EQ(e.StatusCode(), 500);
    EXPECT_EQ(e.ResponseBody(), QStringLiteral("down"));
}

TEST_F(KeysAndMessages, TheSenderCertificateReadsFromEveryBodyFormAndFailuresGiveNone)
{
    signIn();
    const QByteArray b64 = certificate.toBase64();
    const QByteArray urlSafe = certificate.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    for (const QByteArray &body :
         {"{\"certificate\":\"" + b64 + "\"}", b64, "\"" + b64 + "\"", " \n" + urlSafe + " "}) {
        answerAll(HttpResponse::text(200, body));
        EXPECT_EQ(Testing::waitFor(client->GetSenderCertificateAsync()), certificate) << body.constData();
    }
    EXPECT_EQ(server.requests().value(0).target, "/v1/certificate/delivery?includeUuid=true");

    // An object without the member is read as Base64 of the whole text, which it is not.
    for (const auto &[status, body] : {std::pair<int, QByteArray>{401, b64},
                                       {500, b64},
                                       {200, ""},
                                       {200, "  "},
                                       {200, R"({"other":"x"})"},
                                       {200, R"({"certificate":null})"},
                                       {200, "%%%"}}) {
        answerAll(HttpResponse::text(status, body));
        EXPECT_FALSE(Testing::waitFor(client->GetSenderCertificateAsync()).has_value()) << status << body.constData();
    }
    // A certificate member of another JSON type is a broken answer, not a missing one.
    answerAll(HttpResponse::json(200, R"({"certificate":42})"));
    EXPECT_THROW(Testing::waitFor(client->GetSenderCertificateAsync()), Corvanti::InvalidOperationException);
}

TEST_F(KeysAndMessages, OnlyASixteenByteKeySendsSealedAndNeverWithCredentials)
{
    signIn();
    const QByteArray key16(16, '\x07');
    transports->log->answer = {200, QString()};
    Testing::waitFor(official->SendMessagesAsync(QStringLiteral("a/b"), oneMessage(), true, key16));
    Testing::waitFor(official->SendMessagesAsync(QStringLiteral("dest"), oneMessage(), false, QByteArray(15, 'k')));
    Testing::waitFor(
        official->SendMessagesAsync(QStringLiteral("dest"), oneMessage(), std::nullopt, QByteArray(17, 'k')));
    Testing::waitFor(official->SendMessagesAsync(QString(), oneMessage(), true, std::nullopt));

    ASSERT_EQ(sent().size(), 4);
    const SentRequest &sealed = sent()[0];
    EXPECT_EQ(sealed.via, QStringLiteral("unauth"));
    EXPECT_EQ(sealed.verb, QStringLiteral("PUT"));
    EXPECT_EQ(sealed.path, QStringLiteral("v1/messages/a%2Fb?story=true"));
    EXPECT_FALSE(sealed.authorization.has_value());
    EXPECT_EQ(sealed.headers, QList<QString>{QStringLiteral("unidentified-access-key:BwcHBwcHBwcHBwcHBwcHBw==")});
    EXPECT_EQ(sealed.body,
              QByteArray(R"({"messages":[{"type":1,"destinationDeviceId":2,"destinationRegistrationId":77,)"
                         R"("content":"Y2lwaGVy"}],"timestamp":1700000000000,"online":false,"urgent":true})"));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(sent()[i].via, QStringLiteral("auth")) << i;
        EXPECT_EQ(sent()[i].path, QStringLiteral("v1/messages/dest")) << i;
        EXPECT_TRUE(sent()[i].headers.isEmpty()) << i;
    }
    EXPECT_EQ(sent()[3].path, QStringLiteral("v1/messages/?story=true"));

    // A refused send carries the device lists in its body.
    transports->log->answer = {409, QStringLiteral(R"({"missingDevices":[3],"extraDevices":[]})")};
    const RovoziApiException e = apiFailure(official->SendMessagesAsync(QStringLiteral("d"), oneMessage(), {}, {}));
    EXPECT_EQ(e.StatusCode(), 409);
    DeviceMismatch mismatch;
    EXPECT_TRUE(DeviceMismatch::TryParse(e.ResponseBody(), mismatch));
    EXPECT_EQ(mismatch.MissingDevices, QList<qint32>{3});
}

TEST_F(KeysAndMessages, ASelfHostedServerSendsAuthenticatedToItselfAndRefusesSealedSends)
{
    signIn();
    answerAll(HttpResponse::text(200, ""));
    Testing::waitFor(
        client->SendMessagesAsync(QStringLiteral("dest"), oneMessage(), std::nullopt, QByteArray(15, 'k')));
    const HttpRequest request = onlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/v1/messages/dest");
    EXPECT_FALSE(request.header("Authorization").isEmpty());
    EXPECT_TRUE(request.header("unidentified-access-key").isEmpty());

    // The anonymous chat connection reaches the service's own endpoints, not this server: a sealed
    // or multi-recipient send is refused before anything leaves, so the caller can send
    // authenticated instead.
    server.clearRequests();
    const QString refused = ChatConnectionLibraryMissing();
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(
                  client->SendMessagesAsync(QStringLiteral("dest"), oneMessage(), std::nullopt, QByteArray(16, 'k'))),
              refused);
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(
                  client->SendMultiRecipientAsync(QByteArray("mrm"), 5, QByteArray("token"))),
              refused);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(KeysAndMessages, MultiRecipientSendsCarryTheGroupSendTokenAndNeedBothInputs)
{
    EXPECT_EQ(failureOf<Corvanti::ArgumentException>(official->SendMultiRecipientAsync(QByteArray("mrm"), 5, {})),
              QStringLiteral("Group send token is required."));
    EXPECT_EQ(failureOf<Corvanti::ArgumentException>(official->SendMultiRecipientAsync({}, 5, QByteArray("t"))),
              QStringLiteral("Multi-recipient payload is required."));
    try {
        Testing::waitFor(official->SendMultiRecipientAsync(QByteArray("mrm"), 5, {}));
    } catch (const Corvanti::ArgumentException &e) {
        EXPECT_EQ(e.paramName(), QStringLiteral("groupSendFullToken"));
    }
    EXPECT_TRUE(sent().isEmpty());

    transports->log->answer = {200, QString()};
    Testing::waitFor(official->SendMultiRecipientAsync(QByteArray("\x01\x02", 2), 1700000000123, QByteArray("tok")));
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent()[0].via, QStringLiteral("unauth"));
    EXPECT_EQ(sent()[0].verb, QStringLiteral("PUT"));
    EXPECT_EQ(sent()[0].path, QStringLiteral("v1/messages/multi_recipient?ts=1700000000123&online=false&urgent=true"));
    EXPECT_EQ(sent()[0].authorization, QStringLiteral("GroupSendToken dG9r"));
    EXPECT_EQ(sent()[0].contentType, QStringLiteral("application/vnd.rovozi-messenger.mrm"));
    EXPECT_EQ(sent()[0].body, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(sent()[0].headers.isEmpty());

    transports->log->answer = {401, QStringLiteral("bad token")};
    EXPECT_EQ(apiFailure(official->SendMultiRecipientAsync(QByteArray("m"), 1, QByteArray("t"))).StatusCode(), 401);
}

TEST_F(KeysAndMessages, DirectoryCredentialsMustNameBothParts)
{
    signIn();
    answer("GET", "/v2/directory/auth", HttpResponse::json(200, R"({"username":"u","password":"p"})"));
    const StorageAuthCredentials credentials = Testing::waitFor(client->GetDirectoryAuthAsync());
    EXPECT_EQ(credentials.Username, QStringLiteral("u"));
    EXPECT_EQ(credentials.Password, QStringLiteral("p"));

    const std::tuple<int, QByteArray, QString> cases[] = {
        {200, R"({"username":"u","password":" "})", QStringLiteral("Invalid directory auth response")},
        {201, R"({"username":"u"})", QStringLiteral("Invalid directory auth response")},
        {200, "null", QStringLiteral("Empty directory auth response")},
        {403, "nope", QStringLiteral("nope")},
    };
    for (const auto &[status, body, text] : cases) {
        answer("GET", "/v2/directory/auth", HttpResponse::json(status, body));
        const RovoziApiException e = apiFailure(client->GetDirectoryAuthAsync());
        EXPECT_EQ(e.StatusCode(), status);
        EXPECT_EQ(e.ResponseBody(), text);
    }
}

TEST_F(KeysAndMessages, KeyUploadAndAccountSettingsPutTheirBodies)
{
    signIn();
    answerAll(HttpResponse::text(204, ""));
    PreKeyUploadRequest keys;
    keys.PreKeys = QList<PreKeyEntity>{PreKeyEntity{5, QStringLiteral("BQ==")}};
    Testing::waitFor(client->RegisterPreKeysAsync(QStringLiteral("v2/keys?identity=pni"), keys));
    Testing::waitFor(client->PutPhoneNumberDiscoverabilityAsync(false));
    Testing::waitFor(client->UpdateDeviceNameAsync(QStringLiteral("ZGV2aWNl")));
    const QList<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].target, "/v2/keys?identity=pni");
    EXPECT_EQ(requests[0].body, R"({"preKeys":[{"keyId":5,"publicKey":"BQ=="}]})");
    EXPECT_EQ(requests[1].target, "/v2/accounts/phone_number_discoverability");
    EXPECT_EQ(requests[1].body, R"({"discoverableByPhoneNumber":false})");
    EXPECT_EQ(requests[2].target, "/v1/accounts/name");
    EXPECT_EQ(requests[2].body, R"({"deviceName":"ZGV2aWNl"})");
    for (const HttpRequest &r : requests) {
        EXPECT_EQ(r.method, "PUT");
        EXPECT_FALSE(r.header("Authorization").isEmpty());
    }

    answerAll(HttpResponse::text(422, "bad keys"));
    const RovoziApiException e = apiFailure(client->RegisterPreKeysAsync(QStringLiteral("v2/keys?identity=aci"), keys));
    EXPECT_EQ(e.StatusCode(), 422);
    EXPECT_EQ(e.ResponseBody(), QStringLiteral("bad keys"));
    EXPECT_EQ(apiFailure(client->UpdateDeviceNameAsync(QStringLiteral("x"))).StatusCode(), 422);

    // Without device credentials nothing is sent.
    RovoziRestClient anonymous(options, nullptr, transports);
    EXPECT_EQ(failureOf<Corvanti::InvalidOperationException>(anonymous.PutPhoneNumberDiscoverabilityAsync(true)),
              QStringLiteral("Device auth is not set"));
    EXPECT_EQ(server.requestCount(), 5);
}
