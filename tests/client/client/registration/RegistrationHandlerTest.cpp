// Phone registration through the facade against a local HTTP stub of the service, account
// creation into a real credentials file, and the PIN restore against a scripted enclave socket.

#include "client/client/registration/RegistrationHandler.h"
#include "client/client/registration/Svr2RestoreClient.h"
#include "client/core/account/RegistrationLock.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/net/rest/RovoziApiException.h"
#include "common/Json.h"
#include "tests/client/client/ClientTestSupport.h"
#include "tests/client/client/registration/EnclaveTestSupport.h"
#include "tests/support/LocalProxyServer.h"

#include "Svr2.pb.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <mutex>

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
using Corvanti::Testing::HttpResponse;
using Quelvan::Client::Handlers::RegistrationHandler;
using Quelvan::Client::Handlers::Svr2RestoreClient;
using Quelvan::Core::Models::RegistrationProgressKind;
using Quelvan::Core::Models::RegistrationSessionStatus;
namespace WS = Quelvan::Net::WebSocket;
using namespace Quelvan::Testing::Enclave;

namespace {

// The normalised form of the number that start() types with spaces and dashes.
const QString Number = QStringLiteral("+8613812345678");
// Lower case on purpose: the service stub sends it in upper case, and the account has to hold this
// form.
const QString NewAci = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// Turns the expected exception into its message, so that a refusal can be compared in one line.
// "no failure" makes a call that went through visible in the comparison. Exceptions of other types
// are not caught and fail the test. Some tests ignore the result and use it just to get past a
// failure they expect.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const Corvanti::Exception &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// Later updates overwrite earlier ones, so the result is the state the user is left with; it is
// empty if the list holds no registration update.
std::optional<RegistrationSessionStatus> lastRegistration(const QList<SidecarEvent> &events)
{
    std::optional<RegistrationSessionStatus> last;
    for (const auto &event : events)
        if (const auto *update = std::get_if<SidecarEvent::RegistrationUpdated>(&event.kind()))
            last = update->Status;
    return last;
}

// The service: every answer can be replaced per path.
class Registration : public Testing::TempDataDirTest {
protected:
    // The answers outlive the server: its thread may still answer the instance's late requests.
    std::mutex gate;
    // Keyed by method and path, such as "PUT /v2/keys". The gate guards it because the server
    // thread reads it while a test replaces entries.
    std::map<QByteArray, HttpResponse> answers;
    Testing::LocalHttpServer service;
    std::shared_ptr<FakeProtocol> protocol = std::make_shared<FakeProtocol>();
    // Declared after the service, so it is destroyed first and its server is still there while it
    // shuts down.
    std::unique_ptr<Instance> instance;
    std::atomic<int> socketsMade{0};

    void SetUp() override
    {
        // The ids 8 and 10 come back in the tests as the key ids sent at registration and saved
        // with the account.
        protocol->Keys.PniSignedPreKey = {8, QByteArray("\x05pni"), QByteArray("ppriv"), QByteArray("psig"), {}};
        protocol->Keys.PniPqLastResortPreKey = Quelvan::LibRovozi::Protocol::KyberPreKeyRecord{
            10, QByteArray("pkyber"), QByteArray("pksig"), QByteArray(), std::nullopt};
        answer("POST /v1/verification/session",
               HttpResponse::json(200, R"({"id":"s1","allowedToRequestCode":true,"requestedInformation":[]})"));
        answer("POST /v1/verification/session/s1/code",
               HttpResponse::json(200, R"({"id":"s1","allowedToRequestCode":true,"nextSms":0})"));
        answer("PUT /v1/verification/session/s1/code", HttpResponse::json(200, R"({"id":"s1","verified":true})"));
        // The id is sent in upper case, so each test that completes a registration also checks
        // that it is brought to lower case.
        answer("POST /v1/registration",
               HttpResponse::json(200, QStringLiteral(R"({"uuid":"%1","pni":"%2","number":"%3"})")
                                           .arg(NewAci.toUpper(), SelfAci, Number)
                                           .toUtf8()));
        answer("PUT /v2/keys", HttpResponse::json(200, ""));
        answer("GET /v1/certificate/delivery", HttpResponse::json(200, R"({"certificate":""})"));
        service.setHandler([this](const Testing::HttpRequest &request) {
            std::lock_guard lock(gate);
            // The path carries no query, so one entry answers "/v2/keys?identity=aci" and
            // "/v2/keys?identity=pni" alike. An unlisted route gets 404.
            const auto found = answers.find(request.method + " " + request.path);
            return found == answers.end() ? HttpResponse::text(404, "") : found->second;
        });
        service.start();
        instance = std::make_unique<Instance>(temp, service, Protocols(protocol));
        // The store has to be ready before the first registration writes to it.
        Testing::waitFor(instance->store->InitializeAsync());
    }
    // Takes effect from the next request on and stays until it is replaced again, also for an
    // instance created later in the same test.
    void answer(const QByteArray &route, HttpResponse response)
    {
        std::lock_guard lock(gate);
        answers[route] = std::move(response);
    }
    // The number is typed with spaces and dashes, so every start goes through the normalisation
    // before it reaches the service.
    RegistrationSessionStatus start()
    {
        return Testing::waitFor(instance->client->StartPhoneRegistrationAsync(QStringLiteral(" +86 138-1234-5678 "),
                                                                              QString(), QStringLiteral("sms")));
    }
    // Compares the path without its query and ignores the method, so the request for a code (POST)
    // and its submission (PUT) both turn up, in the order in which they were recorded.
    QList<Testing::HttpRequest> requestsTo(const QByteArray &path) const
    {
        QList<Testing::HttpRequest> out;
        for (const auto &request : service.requests())
            if (request.path == path)
                out << request;
        return out;
    }
};

} // namespace

TEST(RegistrationRulesTest, InputIsNormalisedOrRefusedWithItsMessage)
{
    EXPECT_EQ(RegistrationHandler::NormalizeE164(QStringLiteral(" +86 138-1234-5678 ")), Number);
    // Seven digits are still accepted; the table below has the same number with six, which is
    // refused.
    EXPECT_EQ(RegistrationHandler::NormalizeE164(QStringLiteral("+1234567")), QStringLiteral("+1234567"));
    const QString notE164 = QStringLiteral("手机号须为 E.164 格式（以 + 开头，如 +8613812345678）");
    const QString malformed = QStringLiteral("手机号格式无效：请选择正确国家码，并只输入国内号码数字");
    // A missing plus sign has its own message, since the user then needs to be told the format.
    // Too many digits, a letter and too few digits share the other one.
    for (const auto &[raw, message] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("8613812345678"), notE164},
                                                  {QStringLiteral("+12345678901234567"), malformed},
                                                  {QStringLiteral("+86138a2345678"), malformed},
                                                  {QStringLiteral("+123456"), malformed}})
        EXPECT_EQ(failureOf([&] { RegistrationHandler::NormalizeE164(raw); }), message) << raw.toStdString();

    // Quotes and blanks around a pasted link are dropped before the scheme is cut off, in
    // whichever order they are nested.
    EXPECT_EQ(RegistrationHandler::NormalizeCaptcha(QStringLiteral("\"rovozicaptcha://abc\"")), QStringLiteral("abc"));
    EXPECT_EQ(RegistrationHandler::NormalizeCaptcha(QStringLiteral(" 'rovozicaptcha://abc' ")), QStringLiteral("abc"));
    // The prefix is matched without regard to case and removed once; what follows is the token,
    // even if it looks like a prefix again.
    EXPECT_EQ(RegistrationHandler::NormalizeCaptcha(QStringLiteral("HTTPS://rovozicaptcha//rovozicaptcha://x")),
              QStringLiteral("rovozicaptcha://x"));
    // A link with nothing behind the scheme gives no value at all, not an empty token that would
    // then be submitted.
    EXPECT_FALSE(RegistrationHandler::NormalizeCaptcha(QStringLiteral(" \"rovozicaptcha://\" ")).has_value());

    // Blanks inside the code are removed before its length is judged: "12 34 56" leaves six
    // digits, "12 345" just five.
    EXPECT_EQ(RegistrationHandler::NormalizeVerificationCode(QStringLiteral("12 34 56")), QStringLiteral("123456"));
    EXPECT_EQ(failureOf([] { RegistrationHandler::NormalizeVerificationCode(QStringLiteral("12 345")); }),
              QStringLiteral("验证码无效"));

    EXPECT_EQ(RegistrationHandler::NormalizeTransport(QStringLiteral("VoIcE")), QStringLiteral("voice"));
    // A transport that was not given falls back to SMS.
    EXPECT_EQ(RegistrationHandler::NormalizeTransport(QString()), QStringLiteral("sms"));

    const QString password = RegistrationHandler::GeneratePassword();
    EXPECT_EQ(password.size(), 22);
    // These three characters belong to standard Base64 and are the ones its unpadded URL-safe form
    // does without.
    EXPECT_FALSE(password.contains(QLatin1Char('+')) || password.contains(QLatin1Char('/')) ||
                 password.contains(QLatin1Char('=')));
}

TEST(RegistrationRulesTest, ALongDeviceNameIsCutWithoutSplittingACharacter)
{
    // A plain name of 60 units is cut to exactly 50.
    EXPECT_EQ(RegistrationHandler::CutDeviceName(QString(60, QLatin1Char('d'))), QString(50, QLatin1Char('d')));
    // 49 units, then a character outside the BMP across units 50 and 51.
    const QString name = QString(49, QLatin1Char('d')) + QStringLiteral("\U0001F600") + QStringLiteral("tail");
    // The limit of 50 units falls between the two halves of the surrogate pair. Keeping 50 would
    // leave a lone half that is no valid character, so the cut moves back to 49.
    const QString cut = RegistrationHandler::CutDeviceName(name);
    EXPECT_EQ(cut, QString(49, QLatin1Char('d')));
    EXPECT_TRUE(cut.toUtf8() == cut.toStdString().c_str());
}

// The refusal comes while the session is created, so there is no session to report on: start()
// throws, and the same text goes out as an event.
TEST_F(Registration, EachRefusalIsAnnouncedAndRaisedWithItsMessage)
{
    // The two waiting times have different units: nextSms is in seconds, so 30 reads as 30
    // seconds, while timeRemaining is in milliseconds, so 60000 reads as 1 minute. The last row
    // shows what a status without a message of its own gives: the code and the raw body.
    const struct {
        int status;
        QByteArray body;
        RegistrationProgressKind kind;
        QString message;
    } cases[] = {
        {418, "", RegistrationProgressKind::Failed, QStringLiteral("短信通道无法投递，请点击 Call 改用语音验证。")},
        {429, R"({"nextSms":30})", RegistrationProgressKind::Failed,
         QStringLiteral("请求过于频繁。服务器要求大约 30 秒后才能再发。请等短信到达，或改用 Call。")},
        {429, R"({"error":"slow down"})", RegistrationProgressKind::Failed,
         QStringLiteral(
             "服务器仍在限流，响应里没有剩余时间。刚才的 60 秒只是本地估计，不是服务器冷却。请再等几分钟，或改用 "
             "Call。不要连续点重新发送。")},
        {423, R"({"timeRemaining":60000})", RegistrationProgressKind::RegistrationLocked,
         Quelvan::Core::Account::RegistrationLock::Body + QStringLiteral("锁定期大约还剩 1 分钟。")},
        {402, "pay", RegistrationProgressKind::Failed, QStringLiteral("注册失败（HTTP 402）：Rovozi API 402: pay")},
    };
    for (const auto &c : cases) {
        answer("POST /v1/verification/session", HttpResponse::json(c.status, c.body));
        // Taken before the call, so it is a lower limit for the time the client computes from its
        // own clock.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QString raised;
        bool wrapsRefusal = false;
        try {
            start();
        } catch (const Corvanti::InvalidOperationException &e) {
            raised = e.message();
            try {
                // Does nothing if no exception is nested, which leaves wrapsRefusal false. The
                // inner exception is what lets a caller still find the HTTP status behind the
                // readable message.
                std::rethrow_if_nested(e);
            } catch (const Quelvan::Net::Http::RovoziApiException &inner) {
                wrapsRefusal = inner.StatusCode() == c.status;
            }
        }
        EXPECT_EQ(raised, c.message) << c.status;
        EXPECT_TRUE(wrapsRefusal) << c.status;
        // Taking the events in each round keeps an update from the previous case from being
        // mistaken for this one.
        const auto status = lastRegistration(instance->TakeEvents());
        // Stops here when nothing was announced, as the lines below read the status.
        ASSERT_TRUE(status) << c.status;
        EXPECT_EQ(status->Kind, c.kind);
        EXPECT_EQ(status->Message, c.message);
        EXPECT_EQ(status->Number, Number);
        if (c.status == 429 && c.body.contains("nextSms")) {
            // 30 seconds were asked for; 25 are required, which leaves room for rounding.
            EXPECT_GT(status->NextRequestAtUnixMs, before + 25000);
        } else {
            // Without a time from the service no cooldown is made up, not even for a 429.
            EXPECT_EQ(status->NextRequestAtUnixMs, 0);
        }
        if (c.status == 423) {
            // The body is kept word for word, because the PIN unlock later looks for its
            // credentials in it.
            EXPECT_EQ(instance->client->Registration().LockBody(), QString::fromUtf8(c.body));
        }
    }
}

// Here the session exists and the request for the code is refused. Unlike a refused session this
// does not throw: start() returns a Failed status built from the session in the reply.
TEST_F(Registration, ARefusedCodeRequestIsReadFromTheSessionTheServiceSent)
{
    // The first two rows have the same status code and differ in their body: an open captcha is
    // asked for, while a running cooldown of 45 seconds is reported without one.
    const struct {
        int status;
        QByteArray body;
        QString message;
        bool captcha;
    } cases[] = {
        {409, R"({"id":"s1","allowedToRequestCode":false,"requestedInformation":["captcha"]})",
         QStringLiteral("尚不能发送验证码：请先完成人机验证并提交。"), true},
        {409, R"({"id":"s1","allowedToRequestCode":false,"nextSms":45,"requestedInformation":[]})",
         QStringLiteral("短信还在冷却，大约 45 秒后才能再点下一步。这期间不要重复做人机验证。"), false},
        {429, R"({"id":"s1","nextSms":30})",
         QStringLiteral("请求过于频繁。服务器要求大约 30 秒后才能再发。请等短信到达，或改用 Call。"), false},
    };
    for (const auto &c : cases) {
        answer("POST /v1/verification/session/s1/code", HttpResponse::json(c.status, c.body));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const RegistrationSessionStatus status = start();
        EXPECT_EQ(status.Kind, RegistrationProgressKind::Failed) << c.status;
        EXPECT_EQ(status.Message, c.message) << c.status;
        EXPECT_EQ(status.CaptchaRequired, c.captcha) << c.status;
        if (c.status == 429) {
            EXPECT_GT(status.NextRequestAtUnixMs, before + 25000);
        }
        // Drops this round's events so that they do not pile up over the cases.
        instance->TakeEvents();
    }
}

TEST_F(Registration, AVerifiedCodeCreatesTheAccountUploadsBothKeySetsAndAnnouncesIt)
{
    const RegistrationSessionStatus started = start();
    EXPECT_EQ(started.Kind, RegistrationProgressKind::CodeRequested);
    EXPECT_EQ(
        started.Message,
        QStringLiteral("验证码已向 +8613812345678 提交发送。若手机没收到，请等几分钟再点重新发送，或改用 Call。"));
    // Clears what the start announced, so that the events counted at the end belong to the
    // completion alone.
    instance->TakeEvents();

    // The code has blanks and the name is 60 characters long; the checks below expect "123456" and
    // 50 characters.
    const auto account = Testing::waitFor(
        instance->client->CompletePhoneRegistrationAsync(QStringLiteral("12 34 56"), QString(60, QLatin1Char('n'))));
    EXPECT_TRUE(account.IsRegistered);
    EXPECT_EQ(account.ServiceId, NewAci);
    EXPECT_EQ(account.DeviceId, 1);

    const auto submitted = requestsTo("/v1/verification/session/s1/code");
    // The request for the code went to the same path as a POST, so the submission is the last
    // entry.
    ASSERT_EQ(submitted.last().method, "PUT");
    EXPECT_EQ(Corvanti::Json::parse(submitted.last().body)["code"], "123456");

    const auto registrations = requestsTo("/v1/registration");
    ASSERT_EQ(registrations.size(), 1);
    const auto body = Corvanti::Json::parse(registrations[0].body);
    EXPECT_EQ(body["sessionId"], "s1");
    EXPECT_EQ(body["skipDeviceTransfer"], true);
    // Compared as a whole object, so a capability added or lost shows up here.
    EXPECT_EQ(body["accountAttributes"]["capabilities"], Corvanti::Json::parse(R"({"spqr":true,"storage":true})"));
    EXPECT_EQ(body["accountAttributes"]["fetchesMessages"], true);
    // A new account without a PIN must not send a lock, or the number would be bound to a secret
    // nobody has.
    EXPECT_FALSE(body["accountAttributes"].contains("registrationLock"));
    EXPECT_EQ(body["pniPqLastResortPreKey"]["keyId"], 10);

    const auto saved = Testing::waitFor(instance->credentials->LoadAsync());
    ASSERT_TRUE(saved);
    // The password in the registration request has to be the one that was saved, otherwise the
    // account could not log in afterwards. The user name is the phone number, since the account id
    // comes with the reply.
    const QByteArray basic = "Basic " + (Number + QLatin1Char(':') + saved->Password).toUtf8().toBase64();
    EXPECT_EQ(registrations[0].header("Authorization"), basic);
    EXPECT_EQ(saved->Aci, NewAci);
    EXPECT_EQ(saved->DeviceName, QString(50, QLatin1Char('n')));
    ASSERT_TRUE(saved->AccountEntropyPool);
    EXPECT_EQ(saved->AccountEntropyPool->size(), 64);
    EXPECT_EQ(saved->MasterKey.value_or(QByteArray()).size(), 32);
    // The identity key announced to the service must belong to the stored key pair; with another
    // one the account could not prove who it is.
    EXPECT_EQ(body["aciIdentityKey"], saved->AciIdentityPublicKey.toBase64().toStdString());

    // The message socket, started right after, may top the keys up again on its own.
    QStringList uploads;
    for (const auto &request : requestsTo("/v2/keys"))
        uploads << QString::fromUtf8(request.method + " " + request.target);
    // The first two uploads are compared in order, ACI before PNI; later top-ups are cut off by
    // mid().
    EXPECT_EQ(uploads.mid(0, 2),
              (QStringList{QStringLiteral("PUT /v2/keys?identity=aci"), QStringLiteral("PUT /v2/keys?identity=pni")}));

    // Other kinds of events, such as those of the connection, may come in between at varying
    // places, so they are filtered out before the order is checked.
    QList<SidecarEvent> announced;
    for (const auto &event : instance->TakeEvents())
        if (std::holds_alternative<SidecarEvent::RegistrationUpdated>(event.kind()) ||
            std::holds_alternative<SidecarEvent::AccountStatusChanged>(event.kind()))
            announced << event;
    ASSERT_EQ(announced.size(), 3);
    EXPECT_EQ(lastRegistration({announced[0]})->Message, QStringLiteral("手机号已验证，正在创建账户…"));
    const auto registered = lastRegistration({announced[1]});
    EXPECT_EQ(registered->Kind, RegistrationProgressKind::Registered);
    EXPECT_EQ(registered->Message, QStringLiteral("已注册为主设备：") + Number);
    EXPECT_TRUE(registered->Verified);
    // The status event comes after the Registered update and equals the value returned to the
    // caller.
    EXPECT_EQ(announced[2], SidecarEvent(SidecarEvent::AccountStatusChanged{account}));
    // The session is used up; a later attempt has to begin with a new one.
    EXPECT_FALSE(instance->client->Registration().SessionId().has_value());
}

// Two failures at different points: in the first the service creates no account, in the second the
// account exists but its keys are refused. Neither may be announced as registered.
TEST_F(Registration, RefusedKeysOrATransferConflictFailTheRegistration)
{
    start();
    answer("POST /v1/registration", HttpResponse::json(409, R"({"error":"transfer"})"));
    EXPECT_TRUE(failureOf([&] {
                    Testing::waitFor(instance->client->CompletePhoneRegistrationAsync(QStringLiteral("123456"), {}));
                }).startsWith(QStringLiteral("该账户可从其他设备迁移数据。")));
    // No account came into being, so none may be left in the credentials file.
    EXPECT_FALSE(Testing::waitFor(instance->credentials->LoadAsync()).has_value());

    // Begins anew before the second attempt, with its own code request.
    start();
    answer("POST /v1/registration", HttpResponse::json(200, QStringLiteral(R"({"uuid":"%1"})").arg(NewAci).toUtf8()));
    // The entry covers both identities, so the first upload already fails.
    answer("PUT /v2/keys", HttpResponse::json(422, R"({"error":"refused"})"));
    EXPECT_EQ(failureOf([&] {
                  Testing::waitFor(instance->client->CompletePhoneRegistrationAsync(QStringLiteral("123456"), {}));
              }),
              QStringLiteral("服务器拒绝了预密钥上传，注册未完成。请稍后重新连接以重试上传。"));
    bool announcedRegistered = false;
    // No events were taken since the beginning, so this looks through both attempts.
    for (const auto &event : instance->TakeEvents())
        if (const auto *update = std::get_if<SidecarEvent::RegistrationUpdated>(&event.kind()))
            announcedRegistered |= update->Status.Kind == RegistrationProgressKind::Registered;
    EXPECT_FALSE(announcedRegistered);
}

// Goes through three runs of the program on the same data directory: keys refused, keys repaired,
// and a normal start afterwards.
TEST_F(Registration, KeysTheServiceRefusedAreUploadedForBothIdentitiesOnTheNextStart)
{
    start();
    answer("PUT /v2/keys", HttpResponse::json(422, R"({"error":"refused"})"));
    // The failure itself is checked in the test above; here it just has to be got past.
    failureOf(
        [&] { Testing::waitFor(instance->client->CompletePhoneRegistrationAsync(QStringLiteral("123456"), {})); });
    const auto pending = Testing::waitFor(instance->credentials->LoadAsync());
    ASSERT_TRUE(pending);
    // The account is saved although the registration was reported as failed. It exists at the
    // service, and the flag tells the next start that its keys are still owed.
    EXPECT_TRUE(pending->KeysUploadPending);
    // The ids of the signed and last-resort keys are stored for both identities, so that a later
    // start can tell which keys belong to the account.
    EXPECT_EQ(pending->AciSignedPreKeyId, 7u);
    EXPECT_EQ(pending->PniSignedPreKeyId, 8u);
    EXPECT_EQ(pending->AciLastResortPreKeyId, 9u);
    EXPECT_EQ(pending->PniLastResortPreKeyId, 10u);

    // The program is closed and started again; the service takes keys now.
    instance.reset();
    // Done once the old instance is gone, so the uploads found below come from the new one.
    service.clearRequests();
    answer("PUT /v2/keys", HttpResponse::json(200, ""));
    // Opens the same directory and so finds the account with its pending flag.
    instance = std::make_unique<Instance>(temp, service, Protocols(protocol));
    Testing::waitFor(instance->client->ConnectAsync());
    std::optional<Quelvan::Core::Models::AccountCredentials> repaired;
    // The repair runs in the background after the connect, so the file is polled until the flag is
    // gone.
    EXPECT_TRUE(Testing::waitUntil([&] {
        repaired = Testing::waitFor(instance->credentials->LoadAsync());
        return repaired && !repaired->KeysUploadPending;
    }));
    QStringList uploads;
    for (const auto &request : requestsTo("/v2/keys"))
        uploads << QString::fromUtf8(request.target);
    // The PNI upload is the telling one: as the last part of this test shows, an ordinary start
    // also uploads ACI keys.
    EXPECT_TRUE(uploads.contains(QStringLiteral("/v2/keys?identity=pni"))) << uploads.join(u' ').toStdString();
    // The account held in memory has to follow the file, and may do so a little later.
    EXPECT_TRUE(Testing::waitUntil([&] { return !instance->client->State().Account()->KeysUploadPending; }));

    // Once repaired, a start uploads no PNI keys again.
    instance.reset();
    service.clearRequests();
    instance = std::make_unique<Instance>(temp, service, Protocols(protocol));
    Testing::waitFor(instance->client->ConnectAsync());
    // Waiting for the first key upload shows that this start has reached the point where keys are
    // sent; an empty list would pass the loop below without checking anything.
    EXPECT_TRUE(Testing::waitUntil([&] { return !requestsTo("/v2/keys").isEmpty(); }));
    for (const auto &request : requestsTo("/v2/keys"))
        EXPECT_EQ(request.target, "/v2/keys?identity=aci");
}

// Meets the two obstacles one after the other: first the lock comes without credentials, then it
// has them but the server is a self-hosted one.
TEST_F(Registration, APinUnlockNeedsTheLockCredentialsAndTheServicesOwnEnclave)
{
    start();
    // Five milliseconds are too short to be given in minutes, so the message says that the lock is
    // about to end.
    answer("POST /v1/registration", HttpResponse::json(423, R"({"timeRemaining":5})"));
    EXPECT_EQ(failureOf([&] {
                  Testing::waitFor(instance->client->CompletePhoneRegistrationAsync(QStringLiteral("123456"), {}));
              }),
              Quelvan::Core::Account::RegistrationLock::Body + QStringLiteral("锁定期即将到期。"));
    EXPECT_EQ(
        failureOf([&] { Testing::waitFor(instance->client->UnlockRegistrationLockAsync(QStringLiteral("1234"), {})); }),
        QStringLiteral("服务器没有返回 SVR2 凭证，无法用 PIN 解锁。请改用关联设备，或等待锁定期结束。"));

    // The second refusal brings a new body, which replaces the one without credentials. No new
    // start is needed: the session is still there after a lock.
    answer("POST /v1/registration", HttpResponse::json(423, R"({"svr2Credentials":{"username":"u","password":"p"}})"));
    failureOf(
        [&] { Testing::waitFor(instance->client->CompletePhoneRegistrationAsync(QStringLiteral("123456"), {})); });
    EXPECT_EQ(
        failureOf([&] { Testing::waitFor(instance->client->UnlockRegistrationLockAsync(QStringLiteral("1234"), {})); }),
        QStringLiteral("自建服务器没有官方 SVR2，无法用 PIN 解锁。"));
    // The lock is kept for another try.
    EXPECT_TRUE(instance->client->Registration().LockBody().has_value());
}

namespace {

// Calls RestoreAsync directly, with no instance and no HTTP stub. The options and the script are
// shared pointers, so a test can change both between two restores, while the counters of the
// script go on adding up.
class PinRestore : public ::testing::Test {
protected:
    // The native library is required: without it a restore stops before a socket is opened, and
    // the checks on the sockets would say nothing.
    void SetUp() override { ASSERT_TRUE(Quelvan::LibRovozi::Native::LibRovoziNative::IsAvailable()); }
    std::shared_ptr<Quelvan::Core::RovoziServerOptions> options = [] {
        auto o = std::make_shared<Quelvan::Core::RovoziServerOptions>();
        o->ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
        o->Svr2Host = QStringLiteral("svr2.test");
        // The order counts: the enclaves are tried as they are listed, the current one first.
        o->Svr2Measurements = {QString::fromLatin1(CurrentEnclave.toHex()),
                               QString::fromLatin1(PreviousEnclave.toHex())};
        return o;
    }();
    std::shared_ptr<EnclaveScript> script = std::make_shared<EnclaveScript>();
    Svr2RestoreClient::Parts parts()
    {
        Svr2RestoreClient::Parts p;
        // Each call makes a new socket on the same script, which is how Opened and Closes can
        // cover several enclaves.
        p.Sockets = [s = script](const Quelvan::Core::RovoziServerOptions &) {
            return std::make_unique<EnclaveSocket>(s);
        };
        return p;
    }
    // Replaces the availability check alone. The sockets stay scripted, so one opened by mistake
    // would still be counted.
    Svr2RestoreClient::Parts partsWithoutLibrary()
    {
        Svr2RestoreClient::Parts p = parts();
        p.IsAvailable = [] { return false; };
        return p;
    }
    // Runs one restore and gives back its message. The blanks around the PIN are part of the
    // input; the parts are moved into the call, so each restore needs a fresh set.
    QString restoreFailure(Svr2RestoreClient::Parts p)
    {
        return failureOf([&] {
            Testing::waitFor(Svr2RestoreClient::RestoreAsync(options, QStringLiteral(" 1234 "), QStringLiteral("user"),
                                                             QStringLiteral("pass"), {}, std::move(p)));
        });
    }
};

} // namespace

TEST_F(PinRestore, AWrongPinStopsAtTheFirstEnclaveAndTheSocketIsClosedNormally)
{
    script->Answer = [](const QByteArray &) { return restoreAnswer(rovozi::svr2::RestoreResponse::PIN_MISMATCH, 0); };
    EXPECT_EQ(restoreFailure(parts()), QStringLiteral("PIN 不正确，SVR 尝试次数已用尽。"));
    // A second enclave would spend another guess.
    EXPECT_EQ(script->Opened, 1);
    EXPECT_EQ(script->Closes, QList<quint16>{1000});
    ASSERT_EQ(script->Uris.size(), 1);
    // The measurement is the last part of the address, which is also where the scripted socket
    // reads it from.
    EXPECT_EQ(script->Uris[0].toString(),
              QStringLiteral("wss://svr2.test/v1/") + QString::fromLatin1(CurrentEnclave.toHex()));
    EXPECT_EQ(script->Authorizations,
              QStringList{QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("user:pass").toBase64())});
    // The access key goes out, never the PIN.
    ASSERT_EQ(script->Requests.size(), 1);
    EXPECT_EQ(script->Requests[0].size(), 32);

    // The same refusal with tries left names their number. This second restore raises the
    // counters, so they are checked before it.
    script->Answer = [](const QByteArray &) { return restoreAnswer(rovozi::svr2::RestoreResponse::PIN_MISMATCH, 3); };
    EXPECT_EQ(restoreFailure(parts()), QStringLiteral("PIN 不正确，还剩 3 次尝试。"));
}

// Having no backup at one enclave is not final, as the secret may still be stored with the
// previous build; a wrong PIN, in contrast, ends the search.
TEST_F(PinRestore, TheOtherEnclaveIsTriedAfterAFailureAndItsSecretRestores)
{
    const QByteArray masterKey(32, '\x21');
    // The answer depends on the measurement: the first enclave holds nothing, the second gives out
    // the key.
    script->Answer = [&](const QByteArray &mrenclave) {
        return mrenclave == CurrentEnclave ? restoreAnswer(rovozi::svr2::RestoreResponse::MISSING)
                                           : restoreAnswer(rovozi::svr2::RestoreResponse::OK, 0, masterKey);
    };
    const auto restored = Testing::waitFor(Svr2RestoreClient::RestoreAsync(
        options, QStringLiteral("1234"), QStringLiteral("user"), QStringLiteral("pass"), {}, parts()));
    EXPECT_EQ(restored.MasterKey, masterKey);
    // The lock token is given in hex, so 64 characters stand for 32 bytes.
    EXPECT_EQ(restored.RegistrationLockHex.size(), 64);
    EXPECT_EQ(script->Opened, 2);
    // The socket of the enclave that had no backup is closed as well, before or after the next one
    // is tried.
    EXPECT_EQ(script->Closes, (QList<quint16>{1000, 1000}));

    // With nothing at either enclave the failure of the search is what the user is told.
    script->Answer = [](const QByteArray &) { return restoreAnswer(rovozi::svr2::RestoreResponse::MISSING); };
    EXPECT_EQ(restoreFailure(parts()), QStringLiteral("SVR 上没有该账号的备份。"));
    script->CloseAfterHandshake = true;
    EXPECT_EQ(restoreFailure(parts()), QStringLiteral("SVR2 websocket 已关闭。"));
    // A message past the cap is refused while it is read, not held whole.
    script->CloseAfterHandshake = false;
    // The padding alone reaches the cap, and the 32 bytes of the measurement and the 11 of
    // "attestation" go past it.
    script->AttestationPadding = Svr2RestoreClient::MaxMessageBytes;
    EXPECT_EQ(restoreFailure(parts()), QStringLiteral("SVR2 消息过大。"));
}

TEST_F(PinRestore, WithoutTheLibraryOrOnASelfHostedServerNoSocketIsOpened)
{
    EXPECT_EQ(restoreFailure(partsWithoutLibrary()), QStringLiteral("解锁 Registration Lock 需要 rovozi_ffi。"));
    // The library is available again in the next restore, so it is the profile that refuses it.
    options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
    EXPECT_EQ(restoreFailure(parts()), QStringLiteral("自建服务器没有官方 SVR2，无法用 PIN 解锁。"));
    // Covers both restores above: each was refused before a connection was made.
    EXPECT_EQ(script->Opened, 0);
}

TEST_F(PinRestore, TheEnclaveHostAndBuildsAreSettingsAndRefusedWhenMissing)
{
    // The blanks around the host and after the comma have to be removed, and the order of the
    // measurements has to be kept, since it decides which enclave is asked first.
    const auto read = Quelvan::Core::RovoziServerOptions::FromEnvironment(Quelvan::Core::FixedEnvironment(
        {{"ROVOZI_SERVER_PROFILE", "Official"},
         {"ROVOZI_SVR2_HOST", " svr2.example "},
         {"ROVOZI_SVR2_MEASUREMENTS", QString::fromLatin1(CurrentEnclave.toHex() + ", " + PreviousEnclave.toHex())}}));
    EXPECT_EQ(Svr2RestoreClient::HostOf(read), QStringLiteral("svr2.example"));
    EXPECT_EQ(Svr2RestoreClient::MeasurementsOf(read), (QList<QByteArray>{CurrentEnclave, PreviousEnclave}));

    // Choosing the official profile alone brings neither a host nor measurements; both have to be
    // set.
    const auto official = Quelvan::Core::RovoziServerOptions::FromEnvironment(
        Quelvan::Core::FixedEnvironment({{"ROVOZI_SERVER_PROFILE", "Official"}}));
    *options = official;
    EXPECT_EQ(restoreFailure(parts()), QStringLiteral("未配置 SVR2 主机（ROVOZI_SVR2_HOST），无法用 PIN 解锁。"));
    // Each setting is filled in after its message was seen, so the next restore gets one check
    // further: host, then measurements, then their format.
    options->Svr2Host = QStringLiteral("svr2.test");
    EXPECT_EQ(restoreFailure(parts()),
              QStringLiteral("未配置 SVR2 enclave 度量值（ROVOZI_SVR2_MEASUREMENTS），无法用 PIN 解锁。"));
    // Four hex digits are 2 bytes where 32 are needed; the message repeats the value so that the
    // wrong entry can be found in a list.
    options->Svr2Measurements = {QStringLiteral("abcd")};
    EXPECT_EQ(restoreFailure(parts()),
              QStringLiteral("SVR2 enclave 度量值（ROVOZI_SVR2_MEASUREMENTS）须为 64 位十六进制：abcd"));
    EXPECT_EQ(script->Opened, 0);
}

TEST(Svr2SocketTest, TheEnclaveIsReachedThroughTheConfiguredProxy)
{
    Testing::LocalProxyServer proxy;
    // The address the socket asks for is not on this list, so the proxy does not connect it any
    // further and the test needs no outside network.
    proxy.allowOnly("127.0.0.2:1");
    proxy.start();
    Quelvan::Core::RovoziServerOptions options;
    options.ApplyProfile(Quelvan::Core::RovoziServerProfile::Official);
    options.Proxy =
        Quelvan::Core::SystemProxyConfig{QStringLiteral("http"), QStringLiteral("127.0.0.1"), qint32(proxy.port())};
    auto socket = Svr2RestoreClient::DefaultSocket(options);
    // The connection is bound to fail and the message does not matter; what counts is what reached
    // the proxy.
    failureOf([&] { Testing::waitFor(socket->ConnectAsync(QUrl(QStringLiteral("wss://svr2.rovozi.org/v1/00")), {})); });
    ASSERT_FALSE(proxy.requests().isEmpty());
    EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
    // The host goes to the proxy as a name, not as an address looked up here, and 443 is the
    // default port of wss.
    EXPECT_EQ(proxy.requests()[0].target, "svr2.rovozi.org:443");
    Testing::waitFor(socket->DisposeAsync());
}
