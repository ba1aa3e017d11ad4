// The REST client on the official and staging profiles: chat-API requests go over the protocol
// library's chat connections (recording stand-ins here), and the verification session lives in
// the library's registration service.

#include "client/net/rest/RovoziRestClient.h"
#include "tests/client/net/rest/RestTestSupport.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::Http;
using namespace RestTesting;
namespace Testing = Corvanti::Testing;
using Quelvan::Core::RovoziServerProfile;
using Quelvan::LibRovozi::Native::LibRovoziException;

namespace {

struct OfficialRest : ::testing::Test {
    std::shared_ptr<RecordingTransports> transports = std::make_shared<RecordingTransports>();
    // Nothing listens there: a request that went over HTTPS would fail.
    OptionsPtr options = optionsFor(QStringLiteral("https://127.0.0.1:9/"), RovoziServerProfile::Official);
    RovoziRestClient client{options, nullptr, transports};

    const QList<SentRequest> &sent() const { return transports->log->requests; }
    QList<QString> &events() const { return transports->log->events; }
};

QString basic(const QString &credentials)
{
    return QStringLiteral("Basic ") + QString::fromLatin1(credentials.toUtf8().toBase64());
}

} // namespace

TEST_F(OfficialRest, EachSendTakesItsChatConnection)
{
    EXPECT_THROW(Testing::waitFor(client.SendAuthenticatedAsync("GET", QStringLiteral("v1/x"))),
                 Corvanti::InvalidOperationException);
    EXPECT_TRUE(sent().isEmpty());

    transports->log->answer = {409, QStringLiteral(R"({"staleDevices":[2]})")};
    client.SetDeviceAuth(QStringLiteral("ACI"), 2, QStringLiteral("pw"));
    EXPECT_EQ(events(), QList<QString>{QStringLiteral("credentials ACI/2/pw")});
    EXPECT_EQ(Testing::waitFor(
                  client.SendAuthenticatedAsync("GET", QStringLiteral("v2/keys/x/1"), {}, {QStringLiteral("a:b")})),
              transports->log->answer);
    Testing::waitFor(client.SendUnauthenticatedAsync("GET", QStringLiteral("v1/accounts/username_hash/h")));
    Testing::waitFor(client.SendZkAnonymousAsync(QStringLiteral("GET"), QStringLiteral("v1/archives"), std::nullopt,
                                                 QByteArray("\x01", 1), std::nullopt));
    Testing::waitFor(client.SendRegistrationTransportAsync("PUT", QStringLiteral("v1/devices/link"),
                                                           VerificationCodeRequest(), true));
    Testing::waitFor(client.SendRegistrationTransportAsync("PUT", QStringLiteral("v1/devices/link"),
                                                           VerificationCodeRequest(), false));

    ASSERT_EQ(sent().size(), 5);
    EXPECT_EQ(sent()[0].via, QStringLiteral("auth"));
    EXPECT_EQ(sent()[0].verb + sent()[0].path, QStringLiteral("GETv2/keys/x/1"));
    EXPECT_EQ(sent()[0].headers, QList<QString>{QStringLiteral("a:b")});
    EXPECT_FALSE(sent()[0].body.has_value());
    EXPECT_EQ(sent()[1].via, QStringLiteral("unauth"));
    EXPECT_FALSE(sent()[1].authorization.has_value());
    EXPECT_EQ(sent()[2].headers, QList<QString>{QStringLiteral("x-rovozi-zk-auth:AQ==")});
    EXPECT_FALSE(sent()[2].authorization.has_value());
    EXPECT_EQ(sent()[3].authorization, basic(QStringLiteral("aci.2:pw")));
    EXPECT_EQ(sent()[3].body, QByteArray(R"({"transport":"sms","client":"ios"})"));
    EXPECT_FALSE(sent()[3].contentType.has_value());
    EXPECT_FALSE(sent()[4].authorization.has_value());
}

TEST_F(OfficialRest, APreferredTransportCarriesAuthenticatedRequestsUntilCredentialsAreCleared)
{
    client.SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    auto preferred = std::make_shared<RecordingTransport>(transports->log, QStringLiteral("preferred"));
    client.SetPreferredAuthTransport(preferred);
    Testing::waitFor(
        client.SendAuthenticatedJsonAsync("PUT", QStringLiteral("v1/accounts/name"), SubmitVerificationCodeRequest()));
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(sent()[0].via, QStringLiteral("preferred"));
    EXPECT_EQ(sent()[0].body, QByteArray(R"({"code":""})"));

    // Link credentials keep the preferred transport; the device connection loses its credentials.
    Testing::waitFor(client.SetLinkAuth(QStringLiteral("aci"), QStringLiteral("pw2")));
    EXPECT_EQ(events().mid(1),
              (QList<QString>{QStringLiteral("credentials -/0/-"), QStringLiteral("drop auth connection")}));
    Testing::waitFor(client.SendAuthenticatedAsync("GET", QStringLiteral("v1/x")));
    EXPECT_EQ(sent().last().via, QStringLiteral("preferred"));

    Testing::waitFor(client.ClearAuth());
    EXPECT_FALSE(client.Auth().has_value());
    client.SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    Testing::waitFor(client.SendAuthenticatedAsync("GET", QStringLiteral("v1/x")));
    EXPECT_EQ(sent().last().via, QStringLiteral("auth"));

    // Disposal leaves the preferred transport to its owner.
    client.SetPreferredAuthTransport(preferred);
    events().clear();
    Testing::waitFor(client.DisposeAsync());
    EXPECT_EQ(events(),
              (QList<QString>{QStringLiteral("dispose auth socket"), QStringLiteral("dispose unauth socket")}));
    EXPECT_EQ(preferred.use_count(), 2);
}

TEST_F(OfficialRest, APreferredTransportThatIsGoneFailsWithoutFallingBackToTheDeviceConnection)
{
    struct GoneTransport final : WebSocket::IAuthenticatedApiTransport {
        QCoro::Task<Http::ApiResponse> SendAsync(QString, QString, std::optional<QByteArray>, std::stop_token,
                                                 QList<QString>) override
        {
            throw Corvanti::InvalidOperationException(QStringLiteral("Message chat connection not connected"));
            co_return {};
        }
    };
    client.SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    client.SetPreferredAuthTransport(std::make_shared<GoneTransport>());
    try {
        Testing::waitFor(client.SendAuthenticatedAsync("GET", QStringLiteral("v1/x")));
        ADD_FAILURE() << "the preferred transport's failure must come through";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Message chat connection not connected"));
    }
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(OfficialRest, TheVerificationSessionLivesInTheLibrarysRegistrationService)
{
    try {
        Testing::waitFor(client.SubmitVerificationCodeAsync(QStringLiteral("s"), SubmitVerificationCodeRequest()));
        ADD_FAILURE() << "no session yet";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("尚未通过 librovozi FFI 创建注册会话。"));
    }

    CreateVerificationSessionRequest create;
    create.Number = QStringLiteral("+15550001");
    create.Captcha = QStringLiteral("not sent");
    EXPECT_EQ(Testing::waitFor(client.CreateVerificationSessionAsync(create)).Id, QStringLiteral("session-1"));
    EXPECT_EQ(Testing::waitFor(client.CreateVerificationSessionAsync(create)).Id, QStringLiteral("session-2"));

    // Only a captcha can be submitted; a push token alone is refused before anything happens.
    UpdateVerificationSessionRequest pushOnly;
    pushOnly.PushToken = QStringLiteral("t");
    try {
        Testing::waitFor(client.UpdateVerificationSessionAsync(QStringLiteral("ignored"), pushOnly));
        ADD_FAILURE() << "a push token alone must be refused";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("FFI 注册会话目前只支持提交 Captcha。"));
    }
    UpdateVerificationSessionRequest captcha;
    captcha.Captcha = QStringLiteral("tok");
    Testing::waitFor(client.UpdateVerificationSessionAsync(QStringLiteral("ignored"), captcha));
    VerificationCodeRequest voice;
    voice.Transport = QStringLiteral("voice");
    Testing::waitFor(client.RequestVerificationCodeAsync(QStringLiteral("ignored"), voice));
    SubmitVerificationCodeRequest code;
    code.Code = QStringLiteral("123456");
    Testing::waitFor(client.SubmitVerificationCodeAsync(QStringLiteral("ignored"), code));

    const QString languages = RovoziRestClient::CurrentRegistrationLanguages().join(QLatin1Char(','));
    EXPECT_EQ(events(),
              (QList<QString>{QStringLiteral("create session-1 +15550001"), QStringLiteral("dispose session-1"),
                              QStringLiteral("create session-2 +15550001"), QStringLiteral("resume session-2"),
                              QStringLiteral("captcha session-2 tok"), QStringLiteral("resume session-2"),
                              QStringLiteral("code session-2 voice/ios/") + languages,
                              QStringLiteral("resume session-2"), QStringLiteral("submit session-2 123456")}));
    EXPECT_TRUE(sent().isEmpty());

    events().clear();
    Testing::waitFor(client.DisposeAsync());
    // The registration session goes first, then the device connection, then the anonymous one.
    EXPECT_EQ(events(), (QList<QString>{QStringLiteral("dispose session-2"), QStringLiteral("dispose auth socket"),
                                        QStringLiteral("dispose unauth socket")}));
}

TEST_F(OfficialRest, NativeRegistrationFailuresBecomeServiceStatusesWithTheSessionState)
{
    CreateVerificationSessionRequest create;
    create.Number = QStringLiteral("+1");
    transports->failures->emplace(QStringLiteral("create"), LibRovoziException(QStringLiteral("no route"), 0));
    try {
        Testing::waitFor(client.CreateVerificationSessionAsync(create));
        ADD_FAILURE() << "create must fail";
    } catch (const RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 500);
        EXPECT_EQ(e.ResponseBody(), QStringLiteral("no route"));
    }
    transports->failures->clear();
    Testing::waitFor(client.CreateVerificationSessionAsync(create));

    transports->failures->emplace(QStringLiteral("code"), LibRovoziException(QStringLiteral("slow down"), 145, 30));
    try {
        Testing::waitFor(client.RequestVerificationCodeAsync(QStringLiteral("x"), VerificationCodeRequest()));
        ADD_FAILURE() << "the code request must fail";
    } catch (const RovoziApiException &e) {
        EXPECT_EQ(e.StatusCode(), 429);
        EXPECT_EQ(e.ResponseBody(),
                  QStringLiteral(R"({"id":"session-2","allowedToRequestCode":true,"verified":false})"));
    }
    // When the state cannot be read, the native message is the body.
    transports->failures->emplace(QStringLiteral("state"), LibRovoziException(QStringLiteral("gone"), 193));
    const RovoziApiException mapped = client.MapFfiRegistrationError(LibRovoziException(QStringLiteral("locked"), 201));
    EXPECT_EQ(mapped.StatusCode(), 423);
    EXPECT_EQ(mapped.ResponseBody(), QStringLiteral("locked"));
}

TEST(OfficialRestWithoutLibrary, ChatConnectionsRefuseWithTheLibrarysMessage)
{
    RovoziRestClient client(optionsFor(QStringLiteral("https://127.0.0.1:9/"), RovoziServerProfile::Staging));
    const QString message = QStringLiteral("FFI 聊天连接需要 rovozi_ffi（native/rovozi_ffi.dll）。");
    client.SetDeviceAuth(QStringLiteral("aci"), 1, QStringLiteral("pw"));
    for (auto send : {std::function([&] { return client.SendUnauthenticatedAsync("GET", QStringLiteral("v1/x")); }),
                      std::function([&] { return client.SendAuthenticatedAsync("GET", QStringLiteral("v1/x")); })}) {
        try {
            Testing::waitFor(send());
            ADD_FAILURE() << "expected a refusal";
        } catch (const Corvanti::InvalidOperationException &e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    try {
        Testing::waitFor(client.CreateVerificationSessionAsync(CreateVerificationSessionRequest()));
        ADD_FAILURE() << "expected a refusal";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_EQ(e.message(), message);
    }
    Testing::waitFor(client.DisposeAsync());
}
