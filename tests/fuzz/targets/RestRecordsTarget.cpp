// Server replies as the REST client reads them: the JSON bodies of keys and bundles, device lists
// of a 409/410, profiles, attachment forms, credentials and backup records.
#include "client/net/rest/EndpointSupport.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/net/rest/ServiceRecords.h"
#include "tests/fuzz/targets/FuzzTargets.h"

namespace Corvanti::Fuzz {

namespace Http = Quelvan::Net::Http;

namespace {

// Reads the body as an optional T and, if a record came out, turns it back into text with the same
// JSON options. Both steps run inside the RejectingCleanly call, so a failure while writing is
// handled like one while reading.
template <typename T>
void readAs(const QString &body)
{
    RejectingCleanly([&] {
        const std::optional<T> record = Http::Endpoints::ReadOptional<T>(body, Http::RovoziRestClient::JsonOpts());
        // What was read must write back: the sending side reuses some records.
        if (record)
            (void)Corvanti::Json::toText(*record, Http::RovoziRestClient::JsonOpts());
    });
}

} // namespace

void RunRestRecords(QByteArrayView data)
{
    // The first byte picks the reader and everything after it is the body, so one corpus serves
    // all the record types.
    InputReader in(data);
    const quint8 kind = in.byte();
    // Bytes that are not valid UTF-8 become replacement characters here, so the readers get a
    // decoded string and not the raw input.
    const QString body = QString::fromUtf8(in.rest());
    // The remainder is 0 to 8, and 8 falls to the default case. A first byte of 13 gives 13 % 9 =
    // 4, the user and password reader.
    switch (kind % 9) {
    case 0:
        readAs<Http::PreKeyBundleResponse>(body);
        break;
    case 1:
        readAs<Http::DeviceMismatch>(body);
        break;
    case 2:
        readAs<Http::RovoziProfileResponse>(body);
        break;
    case 3:
        readAs<Http::AttachmentUploadForm>(body);
        break;
    case 4:
        // The status is fixed at 200, here and in the default case, so the input varies the body
        // alone.
        RejectingCleanly([&] {
            (void)Http::Endpoints::ReadUserPassword({200, body}, QStringLiteral("storage"),
                                                    Http::RovoziRestClient::JsonOpts());
        });
        break;
    case 5:
        readAs<Http::GroupAuthCredentialResponse>(body);
        break;
    case 6:
        readAs<Http::BackupArchiveInfoDto>(body);
        break;
    case 7:
        readAs<Http::BackupCdnReadAuthDto>(body);
        break;
    default:
        RejectingCleanly([&] { (void)Http::RovoziRestClient::ParseVerificationSession(200, body); });
        break;
    }
}

QList<QByteArray> RestRecordsSeeds()
{
    // The kind becomes the leading byte that RunRestRecords takes off again. The JSON is read as a
    // C string, so it would end at a zero byte.
    const auto seed = [](int kind, const char *json) { return QByteArray(1, char(kind)) + QByteArray(json); };
    // The numbers match the case labels above, with 8 for the default. Whoever reorders or adds a
    // case must change the seeds and the divisor too.
    return {
        seed(0, R"({"identityKey":"BQ==","devices":[{"deviceId":1,"registrationId":7,)"
                R"("preKey":{"keyId":1,"publicKey":"BQ=="},"signedPreKey":{"keyId":2,"publicKey":"BQ==",)"
                R"("signature":"AA=="},"pqPreKey":{"keyId":3,"publicKey":"CA==","signature":"AA=="}}]})"),
        seed(1, R"({"missingDevices":[2,3],"extraDevices":[4],"staleDevices":[]})"),
        seed(2, R"({"identityKey":"BQ==","name":"bmFtZQ==","about":null,"avatar":"p/1",)"
                R"("unidentifiedAccess":"AA==","unrestrictedUnidentifiedAccess":false,"capabilities":{}})"),
        seed(3, R"({"cdn":3,"key":"k","headers":{"a":"b"},"signedUploadLocation":"https://cdn/x"})"),
        seed(4, R"({"username":"u","password":"p"})"),
        seed(5, R"({"credentials":[{"credential":"AA==","redemptionTime":86400}],"callLinkAuthCredentials":[]})"),
        seed(6, R"({"cdn":3,"backupDir":"b","mediaDir":"m"})"),
        seed(7, R"({"headers":{"Authorization":"Basic x"}})"),
        seed(8, R"({"id":"s1","allowedToRequestCode":true,"requestedInformation":["captcha"],)"
                R"("nextSms":30,"nextCall":null,"verified":false})"),
    };
}

} // namespace Corvanti::Fuzz
