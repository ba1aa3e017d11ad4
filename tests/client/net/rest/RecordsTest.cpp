// The service's JSON bodies as the chat API reads and writes them.

#include "client/net/rest/RegistrationRecords.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/net/rest/ServiceRecords.h"

#include <gtest/gtest.h>

using namespace Quelvan::Net::Http;
namespace Json = Corvanti::Json;

namespace {

Json::Value written(const auto &record)
{
    return Json::parse(Json::toText(record, RovoziRestClient::JsonOpts()));
}

template <typename T>
T readBack(const char *json)
{
    return Json::fromText<T>(QByteArray(json), RovoziRestClient::JsonOpts());
}

} // namespace

TEST(ServiceRecords, ANewRegistrationRequestCarriesItsDefaultsAndLeavesUnsetKeysOut)
{
    const Json::Value json = written(RegistrationRequest());
    EXPECT_EQ(json, Json::parse(R"({"accountAttributes":{"fetchesMessages":true,"registrationId":0,
        "pniRegistrationId":0,"unrestrictedUnidentifiedAccess":false,"discoverableByPhoneNumber":true},
        "skipDeviceTransfer":true,"aciIdentityKey":"","pniIdentityKey":""})"));

    RegistrationRequest filled;
    filled.SessionId = QStringLiteral("s1");
    filled.AciSignedPreKey = SignedPreKeyEntity{7, QStringLiteral("pub"), QStringLiteral("sig")};
    filled.AccountAttributes.Capabilities = QMap<QString, bool>{{QStringLiteral("deleteSync"), true}};
    const Json::Value more = written(filled);
    EXPECT_EQ(more["sessionId"], "s1");
    EXPECT_EQ(more["aciSignedPreKey"], Json::parse(R"({"keyId":7,"publicKey":"pub","signature":"sig"})"));
    EXPECT_EQ(more["accountAttributes"]["capabilities"], Json::parse(R"({"deleteSync":true})"));
    EXPECT_FALSE(more.contains("pniSignedPreKey"));
    EXPECT_FALSE(more.contains("aciPqLastResortPreKey"));

    EXPECT_EQ(written(LinkDeviceRequest()),
              Json::parse(R"({"verificationCode":"","accountAttributes":{"fetchesMessages":true,
                  "registrationId":0,"pniRegistrationId":0}})"));
}

TEST(ServiceRecords, RequestsWithInitialValuesWriteThem)
{
    EXPECT_EQ(Json::toText(VerificationCodeRequest(), RovoziRestClient::JsonOpts()),
              R"({"transport":"sms","client":"ios"})");
    EXPECT_EQ(Json::toText(OutgoingMessageRequest(), RovoziRestClient::JsonOpts()),
              R"({"messages":[],"timestamp":0,"online":false,"urgent":true})");
    EXPECT_EQ(Json::toText(OutgoingMessage(), RovoziRestClient::JsonOpts()),
              R"({"type":1,"destinationDeviceId":0,"destinationRegistrationId":0,"content":""})");

    ReserveUsernameHashRequest reserve;
    reserve.UsernameHashes = {QByteArray("\x01\x02\x03", 3), QByteArray("\xff\xfe", 2)};
    EXPECT_EQ(Json::toText(reserve, RovoziRestClient::JsonOpts()), R"({"usernameHashes":["AQID","//4="]})");
    EXPECT_EQ(Json::toText(ConfirmUsernameHashRequest(), RovoziRestClient::JsonOpts()),
              R"({"usernameHash":"","zkProof":"","encryptedUsername":""})");
}

TEST(ServiceRecords, AnswersAreReadWhateverTheCaseOfTheirNames)
{
    const auto session = readBack<VerificationSessionResponse>(
        R"({"ID":"abc","NEXTSMS":null,"nextCall":30,"NextVerificationAttempt":5,"allowedtorequestcode":true,
            "requestedInformation":["captcha"],"VERIFIED":true,"unknown":{"x":1}})");
    EXPECT_EQ(session.Id, "abc");
    EXPECT_FALSE(session.NextSms.has_value());
    EXPECT_EQ(session.NextCall, 30);
    EXPECT_EQ(session.NextVerificationAttempt, 5);
    EXPECT_TRUE(session.AllowedToRequestCode);
    EXPECT_EQ(session.RequestedInformation, QList<QString>{QStringLiteral("captcha")});
    EXPECT_TRUE(session.Verified);

    const auto archive = readBack<TransferArchiveDto>(R"({"CDN":3,"key":"k","error":null})");
    EXPECT_EQ(archive.Cdn, 3);
    EXPECT_EQ(archive.Key, QStringLiteral("k"));
    EXPECT_FALSE(archive.Error.has_value());

    const auto hash = readBack<ReserveUsernameHashResponse>(R"({"usernameHash":"AQID"})");
    EXPECT_EQ(hash.UsernameHash, QByteArray("\x01\x02\x03", 3));
}

TEST(ServiceRecords, NumbersAndBooleansMustBeJsonNumbersAndBooleans)
{
    EXPECT_THROW(readBack<LinkDeviceResponse>(R"({"deviceId":"4"})"), Json::JsonError);
    EXPECT_THROW(readBack<TransferArchiveDto>(R"({"cdn":"3","key":"k"})"), Json::JsonError);
    EXPECT_THROW(readBack<VerificationSessionResponse>(R"({"id":"s","verified":"true"})"), Json::JsonError);
    EXPECT_THROW(readBack<VerificationSessionResponse>(R"({"id":"s","nextSms":"60"})"), Json::JsonError);
    // A session the reader rejects is no session.
    VerificationSessionResponse session;
    EXPECT_FALSE(RovoziRestClient::TryParseVerificationSession(QStringLiteral(R"({"id":"s","verified":1})"), session));
    DeviceMismatch mismatch;
    EXPECT_FALSE(DeviceMismatch::TryParse(QStringLiteral(R"({"staleDevices":["2"]})"), mismatch));
    EXPECT_TRUE(mismatch.StaleDevices.isEmpty());
}

TEST(ServiceRecords, DeviceMismatchNamesDevicesOnlyWhenAListHasOne)
{
    struct Case {
        const char *body;
        bool any;
        QList<qint32> stale;
    };
    const Case cases[] = {
        {R"({"missingDevices":[],"extraDevices":[],"staleDevices":[]})", false, {}},
        {R"({"staleDevices":[2]})", true, {2}},
        {R"({"MISSINGDEVICES":null,"extraDevices":[],"staleDevices":[]})", false, {}},
        {"not json", false, {}},
        {"   ", false, {}},
        {"null", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        DeviceMismatch mismatch;
        mismatch.MissingDevices = {9};
        EXPECT_EQ(DeviceMismatch::TryParse(QString::fromUtf8(c.body), mismatch), c.any);
        EXPECT_EQ(mismatch.StaleDevices, c.stale);
        EXPECT_TRUE(mismatch.MissingDevices.isEmpty());
    }
    DeviceMismatch both;
    ASSERT_TRUE(DeviceMismatch::TryParse(QStringLiteral(R"({"missingDevices":[1,3],"extraDevices":[4]})"), both));
    EXPECT_EQ(both.MissingDevices, (QList<qint32>{1, 3}));
    EXPECT_EQ(both.ExtraDevices, QList<qint32>{4});
}

TEST(ServiceRecords, BackupCredentialsHaveTheirOwnForm)
{
    const auto objectForm = readBack<BackupAuthCredentialsDto>(
        R"({"credentials":{"MESSAGES":[{"credential":"m1","redemptionTime":10}],"MEDIA":[{"credential":"d1","redemptionTime":20}]}})");
    ASSERT_TRUE(objectForm.Credentials && objectForm.MediaCredentials);
    EXPECT_EQ(objectForm.Credentials->value(0).Credential, QStringLiteral("m1"));
    EXPECT_EQ(objectForm.MediaCredentials->value(0).RedemptionTime, 20);

    const auto arrayForm =
        readBack<BackupAuthCredentialsDto>(R"({"Credentials":[{"credential":"m2","redemptionTime":1}]})");
    ASSERT_TRUE(arrayForm.Credentials.has_value());
    EXPECT_EQ(arrayForm.Credentials->value(0).Credential, QStringLiteral("m2"));
    EXPECT_FALSE(arrayForm.MediaCredentials.has_value());

    for (const char *neither : {R"({"other":[]})", R"({"credentials":5})", R"({"credentials":{"messages":{}}})"}) {
        SCOPED_TRACE(neither);
        const auto none = readBack<BackupAuthCredentialsDto>(neither);
        EXPECT_FALSE(none.Credentials.has_value());
        EXPECT_FALSE(none.MediaCredentials.has_value());
    }

    BackupAuthCredentialsDto mediaOnly;
    mediaOnly.MediaCredentials = QList<BackupAuthCredentialDto>{{QStringLiteral("d"), 5}};
    EXPECT_EQ(Json::toText(mediaOnly, RovoziRestClient::JsonOpts()),
              R"({"credentials":{"media":[{"credential":"d","redemptionTime":5}]}})");
}

TEST(ServiceRecords, TransferArchiveResultsAndUploadResults)
{
    EXPECT_EQ(TransferArchiveWaitResult::StillWaiting().get(), TransferArchiveWaitResult::StillWaiting().get());
    EXPECT_TRUE(TransferArchiveWaitResult::StillWaiting()->IsWaiting);
    const auto ready = TransferArchiveWaitResult::Ready(3, QStringLiteral("k"));
    EXPECT_FALSE(ready->IsWaiting);
    EXPECT_EQ(ready->Cdn, 3);
    EXPECT_EQ(TransferArchiveWaitResult::Failed(QStringLiteral("RELINK"))->Error, QStringLiteral("RELINK"));

    const AttachmentUploadResult result{2, QStringLiteral("key"), QByteArray("\xab\xcd", 2)};
    const auto [cdn, key, digest] = result;
    EXPECT_EQ(cdn, 2u);
    EXPECT_EQ(key, QStringLiteral("key"));
    EXPECT_EQ(result, (AttachmentUploadResult{2, QStringLiteral("key"), digest}));
    EXPECT_NE(result, (AttachmentUploadResult{2, QStringLiteral("key"), QByteArray("\xab", 1)}));
    EXPECT_EQ(result.ToString(),
              QStringLiteral("AttachmentUploadResult { CdnNumber = 2, CdnKey = key, Digest = abcd }"));
}
