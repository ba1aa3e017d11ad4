/*
 * Models what is exchanged while a number is verified, an account is registered and a further
 * device is linked. The structs are plain values without behaviour; the CORVANTI_JSON_RECORD lines
 * after the namespace name the members that take part in JSON, so a new member has to be added in
 * both places. TransferArchiveWaitResult stands apart: it has no such line and is passed around as
 * a shared pointer to const.
 */
#pragma once
// JSON bodies of verification, registration and device linking, and the result of waiting for a
// transfer archive. Text members are always written (empty by default); optional members stay out
// of the JSON while absent. Written and read with RovoziRestClient::JsonOpts.

#include "client/core/abstractions/ChatApiTransports.h"
#include "client/net/rest/ServiceRecords.h"

#include "common/Json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace Quelvan::Net::Http {

struct CreateVerificationSessionRequest {
    QString Number;
    std::optional<QString> Captcha;
};

// A default object has nothing to write, so a caller sets just what the current step adds: with
// Captcha set and the rest absent, the JSON holds the captcha alone.
struct UpdateVerificationSessionRequest {
    std::optional<QString> Captcha;
    std::optional<QString> PushToken;
    std::optional<QString> PushTokenType;
    std::optional<QString> PushChallenge;
};

struct VerificationCodeRequest {
    QString Transport = QStringLiteral("sms");
    QString Client = QStringLiteral("ios");
};

struct SubmitVerificationCodeRequest {
    QString Code;
};

// VerificationSessionResponse, also the state of a native registration session, is declared with
// the chat transports (client/core/abstractions/ChatApiTransports.h).

struct RegistrationAccountAttributes {
    bool FetchesMessages = true;
    qint32 RegistrationId = 0;
    qint32 PniRegistrationId = 0;
    std::optional<QString> Name;
    // An absent map is left out of the JSON, while a present but empty map is still written; the
    // two are not interchangeable.
    std::optional<QMap<QString, bool>> Capabilities;
    std::optional<QString> UnidentifiedAccessKey;
    bool UnrestrictedUnidentifiedAccess = false;
    bool DiscoverableByPhoneNumber = true;
    std::optional<QString> RegistrationLock;
};

// The identity keys are plain text, so one that was not set goes out as an empty string, whereas
// an unset pre-key drops out of the JSON. Filling both the ACI and the PNI half of each pair is up
// to the caller.
struct RegistrationRequest {
    std::optional<QString> SessionId;
    RegistrationAccountAttributes AccountAttributes;
    bool SkipDeviceTransfer = true;
    QString AciIdentityKey;
    QString PniIdentityKey;
    std::optional<SignedPreKeyEntity> AciSignedPreKey;
    std::optional<SignedPreKeyEntity> PniSignedPreKey;
    std::optional<KyberPreKeyEntity> AciPqLastResortPreKey;
    std::optional<KyberPreKeyEntity> PniPqLastResortPreKey;
};

// The identifiers are optional, so test each before use. The two flags have no absent state: false
// may be just the starting value.
struct AccountCreationResponse {
    std::optional<QString> Uuid;
    std::optional<QString> Number;
    std::optional<QString> Pni;
    bool StorageCapable = false;
    bool Reregistration = false;
};

// Has no access-key, discoverability or registration-lock members, unlike
// RegistrationAccountAttributes. The members both have are declared separately, so a change to one
// struct does not reach the other.
struct AccountAttributes {
    bool FetchesMessages = true;
    qint32 RegistrationId = 0;
    qint32 PniRegistrationId = 0;
    std::optional<QString> Name;
    std::optional<QMap<QString, bool>> Capabilities;
};

struct LinkDeviceRequest {
    QString VerificationCode;
    ::Quelvan::Net::Http::AccountAttributes AccountAttributes;
    std::optional<SignedPreKeyEntity> AciSignedPreKey;
    std::optional<SignedPreKeyEntity> PniSignedPreKey;
    std::optional<KyberPreKeyEntity> AciPqLastResortPreKey;
    std::optional<KyberPreKeyEntity> PniPqLastResortPreKey;
};

struct LinkDeviceResponse {
    qint32 DeviceId = 0;
};

// The body of the transfer-archive wait.
struct TransferArchiveDto {
    // Optional throughout, so one struct can hold either outcome: Cdn with Key, which fit the
    // arguments of Ready, or Error, which fits Failed.
    std::optional<qint32> Cdn;
    std::optional<QString> Key;
    std::optional<QString> Error;
};

// What waiting for the primary device's transfer archive came to; not JSON.
class TransferArchiveWaitResult {
public:
    using Ptr = std::shared_ptr<const TransferArchiveWaitResult>;

    // Nothing yet: one shared instance.
    static const Ptr &StillWaiting();
    static Ptr Ready(qint32 cdn, QString key);
    static Ptr Failed(QString error);

    // A default-made object is not waiting. Cdn 0 is likewise just the starting value and does not
    // tell whether an archive is ready.
    bool IsWaiting = false;
    QString Error;
    qint32 Cdn = 0;
    QString Key;
};

} // namespace Quelvan::Net::Http

// VerificationSessionResponse is declared in another header but gets its JSON mapping here, so
// code that converts it needs this header too.
CORVANTI_JSON_RECORD(Quelvan::Net::Http::CreateVerificationSessionRequest, Number, Captcha)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::UpdateVerificationSessionRequest, Captcha, PushToken, PushTokenType,
                     PushChallenge)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::VerificationCodeRequest, Transport, Client)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::SubmitVerificationCodeRequest, Code)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::VerificationSessionResponse, Id, NextSms, NextCall, NextVerificationAttempt,
                     AllowedToRequestCode, RequestedInformation, Verified)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::RegistrationAccountAttributes, FetchesMessages, RegistrationId,
                     PniRegistrationId, Name, Capabilities, UnidentifiedAccessKey, UnrestrictedUnidentifiedAccess,
                     DiscoverableByPhoneNumber, RegistrationLock)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::RegistrationRequest, SessionId, AccountAttributes, SkipDeviceTransfer,
                     AciIdentityKey, PniIdentityKey, AciSignedPreKey, PniSignedPreKey, AciPqLastResortPreKey,
                     PniPqLastResortPreKey)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::AccountCreationResponse, Uuid, Number, Pni, StorageCapable, Reregistration)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::AccountAttributes, FetchesMessages, RegistrationId, PniRegistrationId, Name,
                     Capabilities)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::LinkDeviceRequest, VerificationCode, AccountAttributes, AciSignedPreKey,
                     PniSignedPreKey, AciPqLastResortPreKey, PniPqLastResortPreKey)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::LinkDeviceResponse, DeviceId)
CORVANTI_JSON_RECORD(Quelvan::Net::Http::TransferArchiveDto, Cdn, Key, Error)
