#pragma once
// The one client of the chat service's HTTP APIs for one account instance. On the official and
// staging profiles chat-API requests travel over the protocol library's chat connections; on a
// self-hosted server they go as HTTPS with Basic credentials, to that server only.

#include "client/core/abstractions/ClientInterfaces.h"
#include "client/core/calls/CallingSfu.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/net/rest/ChatTransports.h"
#include "client/net/rest/RegistrationRecords.h"
#include "client/net/rest/RovoziApiException.h"
#include "client/net/rest/RovoziAuth.h"
#include "client/net/rest/RovoziHttp.h"
#include "client/net/rest/ServiceRecords.h"
#include "common/Json.h"
#include "common/http/Client.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::LibRovozi::Native {
class LibRovoziException;
}

namespace rovoziservice {
class AttachmentPointer;
}

namespace Quelvan::Net::Http {

class RovoziRestClient : public Core::Abstractions::IRovoziRestClient {
public:
    // httpClient: the API client (RovoziHttpClientFactory::Create when none). transports: the chat
    // connections of the official-like profiles (those of a process without the library when none).
    explicit RovoziRestClient(OptionsPtr options, std::unique_ptr<RovoziHttpClient> httpClient = nullptr,
                              std::shared_ptr<IChatApiTransports> transports = nullptr);
    ~RovoziRestClient() override;
    RovoziRestClient(const RovoziRestClient &) = delete;
    RovoziRestClient &operator=(const RovoziRestClient &) = delete;

    // camelCase names, absent members left out, names read without regard to case, numbers and
    // booleans only as JSON numbers and booleans.
    static const Corvanti::Json::Options &JsonOpts();

    const Core::RovoziServerOptions &Options() const { return *m_options; }
    // Hands the API client to the thread that makes every later call (RovoziHttpClient::MoveToThread);
    // the clients made per call are made on the calling thread anyway.
    void MoveToThread(QThread *thread);

    // ---- credentials ----

    // Tried first for authenticated requests on official-like profiles; it is not disposed here.
    void SetPreferredAuthTransport(std::shared_ptr<WebSocket::IAuthenticatedApiTransport> transport);
    void SetDeviceAuth(const QString &aci, qint32 deviceId, const QString &password);
    // The Basic value for HTTP and registration requests; the device connection loses its credentials.
    QCoro::Task<void> SetLinkAuth(const QString &aci, const QString &password);
    QCoro::Task<void> SetNumberAuth(const QString &e164, const QString &password);
    QCoro::Task<void> ClearAuth();
    const std::optional<AuthorizationValue> &Auth() const { return m_auth; }

    // Registration session, device connection, anonymous connection, then the API client. The
    // preferred transport belongs to whoever set it.
    QCoro::Task<void> DisposeAsync() override;

    // ---- sends: each completes with the status and text of the answer ----

    // Raises "Device auth is not set" without credentials, before anything is sent.
    QCoro::Task<ApiResponse> SendAuthenticatedAsync(QByteArray method, QString path, std::stop_token ct = {},
                                                    QList<QString> extraHeaders = {});
    template <typename Body>
    QCoro::Task<ApiResponse> SendAuthenticatedJsonAsync(QByteArray method, QString path, const Body &body,
                                                        std::stop_token ct = {})
    {
        return sendAuthenticatedJson(std::move(method), std::move(path), Corvanti::Json::toText(body, JsonOpts()),
                                     std::move(ct));
    }
    QCoro::Task<ApiResponse> SendUnauthenticatedAsync(QByteArray method, QString path, std::stop_token ct = {});
    // Authorised by zero-knowledge headers instead of the account's credentials.
    QCoro::Task<ApiResponse> SendZkAnonymousAsync(QString verb, QString path, std::optional<QByteArray> body,
                                                  QByteArray presentation, std::optional<QByteArray> signature,
                                                  std::stop_token ct = {});
    // The preferred transport when one is set, else the device connection.
    QCoro::Task<ApiResponse> SendViaAuthTransportAsync(QString verb, QString path, std::optional<QByteArray> body,
                                                       std::stop_token ct, QList<QString> extraHeaders);
    // Account creation and linking: a JSON body, with the stored credentials when includeAuth.
    template <typename Body>
    QCoro::Task<ApiResponse> SendRegistrationTransportAsync(QByteArray method, QString path, const Body &body,
                                                            bool includeAuth, std::stop_token ct = {})
    {
        return sendRegistration(std::move(method), std::move(path), Corvanti::Json::toText(body, JsonOpts()),
                                includeAuth, std::move(ct));
    }
    template <typename Body>
    QCoro::Task<VerificationSessionResponse> SendVerificationAsync(QByteArray method, QString path, const Body &body,
                                                                   std::stop_token ct = {})
    {
        return sendVerification(std::move(method), std::move(path), Corvanti::Json::toText(body, JsonOpts()),
                                std::move(ct));
    }

    // GET "v1/config": true for 2xx, 401 and 404; false for any other status or failure. Never raises.
    QCoro::Task<bool> HealthAsync(std::stop_token ct = {});
    // GET a path under the chat API; a failure status raises RovoziApiException.
    QCoro::Task<QString> GetStringAsync(QString relativePath, std::stop_token ct = {});

    // ---- registration, verification and linking ----

    QCoro::Task<VerificationSessionResponse> CreateVerificationSessionAsync(CreateVerificationSessionRequest body,
                                                                            std::stop_token ct = {});
    QCoro::Task<VerificationSessionResponse>
    UpdateVerificationSessionAsync(QString sessionId, UpdateVerificationSessionRequest body, std::stop_token ct = {});
    QCoro::Task<VerificationSessionResponse>
    RequestVerificationCodeAsync(QString sessionId, VerificationCodeRequest body, std::stop_token ct = {});
    QCoro::Task<VerificationSessionResponse>
    SubmitVerificationCodeAsync(QString sessionId, SubmitVerificationCodeRequest body, std::stop_token ct = {});
    QCoro::Task<AccountCreationResponse> RegisterAccountAsync(RegistrationRequest body, std::stop_token ct = {});
    QCoro::Task<LinkDeviceResponse> LinkDeviceAsync(LinkDeviceRequest body, std::stop_token ct = {});
    // Waits up to timeoutSeconds (clamped to 1..3600) for the primary device's archive.
    QCoro::Task<TransferArchiveWaitResult::Ptr> WaitForTransferArchiveAsync(qint32 timeoutSeconds,
                                                                            std::stop_token ct = {});

    // ---- keys, certificates and message sending ----

    // path: "v2/keys?identity=aci" or "v2/keys?identity=pni".
    QCoro::Task<void> RegisterPreKeysAsync(QString path, PreKeyUploadRequest body, std::stop_token ct = {});
    // A negative device asks for every device; none when the service knows no such account (404).
    QCoro::Task<std::optional<PreKeyBundleResponse>> GetPreKeyBundleAsync(QString serviceId, qint32 deviceId,
                                                                          std::stop_token ct = {});
    // None for a failure status or a body that is not Base64 of some form.
    QCoro::Task<std::optional<QByteArray>> GetSenderCertificateAsync(std::stop_token ct = {});
    // A 16-byte access key sends sealed, without the account's credentials, over the anonymous chat
    // connection; any other key, or none, sends authenticated. A self-hosted server has no route
    // for a sealed send: it is refused before anything leaves. 409 and 410 bodies name the devices
    // (DeviceMismatch) in the raised RovoziApiException.
    QCoro::Task<void> SendMessagesAsync(QString destination, OutgoingMessageRequest body, std::optional<bool> story,
                                        std::optional<QByteArray> unidentifiedAccessKey, std::stop_token ct = {});
    // Over the anonymous chat connection with the group-send token; refused on a self-hosted server.
    QCoro::Task<void> SendMultiRecipientAsync(QByteArray payload, qint64 timestamp, QByteArray groupSendFullToken,
                                              std::stop_token ct = {});
    // The contact-discovery user name and password.
    QCoro::Task<StorageAuthCredentials> GetDirectoryAuthAsync(std::stop_token ct = {});
    QCoro::Task<void> PutPhoneNumberDiscoverabilityAsync(bool discoverableByPhoneNumber, std::stop_token ct = {});
    // The device name already encrypted with the device-name cipher, in standard Base64.
    QCoro::Task<void> UpdateDeviceNameAsync(QString encryptedDeviceNameBase64, std::stop_token ct = {});

    // ---- profiles and usernames ----

    // A blank version asks for the unversioned profile; none on 404.
    QCoro::Task<std::optional<RovoziProfileResponse>> GetProfileAsync(QString serviceId, QString profileKeyVersion,
                                                                      std::stop_token ct = {});
    // Tries "v1/profile/<version>" once when "v1/profile" answers 404. The avatar form, or none.
    QCoro::Task<std::optional<ProfileAvatarUploadAttributes>> PutVersionedProfileAsync(SetProfileRequest request,
                                                                                       std::stop_token ct = {});
    // A multipart form to the default CDN; an incomplete form raises (400) before anything is sent.
    QCoro::Task<void> UploadProfileAvatarAsync(ProfileAvatarUploadAttributes attrs, QByteArray encryptedAvatar,
                                               std::stop_token ct = {});
    // The 497-byte credential, or none.
    QCoro::Task<std::optional<QByteArray>> GetExpiringProfileKeyCredentialAsync(QString serviceId,
                                                                                QString profileKeyVersion,
                                                                                QByteArray request329,
                                                                                std::stop_token ct = {});
    // The 32-byte hash the service reserved.
    QCoro::Task<QByteArray> ReserveUsernameHashAsync(QList<QByteArray> usernameHashes, std::stop_token ct = {});
    // The username-link handle, or none.
    QCoro::Task<std::optional<QString>> ConfirmUsernameHashAsync(QByteArray usernameHash, QByteArray zkProof,
                                                                 QByteArray encryptedUsername, std::stop_token ct = {});
    // A username that is already gone (404) is no failure.
    QCoro::Task<void> DeleteUsernameHashAsync(std::stop_token ct = {});
    QCoro::Task<std::optional<AccountIdentifierResponse>> LookupUsernameHashAsync(QByteArray usernameHash,
                                                                                  std::stop_token ct = {});
    QCoro::Task<std::optional<QString>> PutUsernameLinkAsync(QByteArray encryptedUsername, std::stop_token ct = {});
    // The encrypted username behind a link handle, or none.
    QCoro::Task<std::optional<QByteArray>> LookupUsernameLinkAsync(QUuid handle, std::stop_token ct = {});

    // ---- attachments and CDN downloads ----

    // Downloads are read into a temporary file in the instance's data folder and stop past these.
    static constexpr qint64 MaxAttachmentDownloadBytes = qint64(256) << 20;
    static constexpr qint64 MaxCdnDownloadBytes = qint64(1) << 30;
    static constexpr qint64 MaxStickerDownloadBytes = qint64(16) << 20;
    static constexpr qint64 MaxResourcesDownloadBytes = qint64(64) << 20;

    // Asks for an upload form, then uploads through TUS (CDN 3) or the two-step upload (any other).
    QCoro::Task<AttachmentUploadResult> UploadAttachmentAsync(QByteArray ciphertext, std::stop_token ct = {});
    QCoro::Task<void> UploadAttachmentTusAsync(AttachmentUploadForm form, QByteArray ciphertext,
                                               std::stop_token ct = {});
    // Allocation POST, then a PUT of the ciphertext to the Location it answers; neither carries
    // the account's credentials.
    QCoro::Task<void> UploadAttachmentLegacyAsync(AttachmentUploadForm form, QByteArray ciphertext,
                                                  std::stop_token ct = {});
    // The decrypted plaintext. The blob may be no longer than the pointer's size allows.
    QCoro::Task<QByteArray> DownloadAttachmentAsync(rovoziservice::AttachmentPointer pointer, std::stop_token ct = {});
    QCoro::Task<QByteArray> DownloadCdnPathAsync(QString relativePath, qint32 cdnNumber, std::stop_token ct = {});
    // headers: read credentials for that CDN; a redirect to another origin goes without them.
    QCoro::Task<QByteArray> DownloadCdnPathAsync(QString relativePath, qint32 cdnNumber, QMap<QString, QString> headers,
                                                 std::stop_token ct = {});
    // Still encrypted with the sticker pack's key.
    QCoro::Task<QByteArray> DownloadStickerCdnAsync(QString packIdHex, QString relativeFile, std::stop_token ct = {});
    QCoro::Task<QByteArray> DownloadResourcesPathAsync(QString relativePath, std::stop_token ct = {});

    // ---- support ----

    // "x-rovozi-zk-auth:<Base64>", and "x-rovozi-zk-auth-signature:<Base64>" for a non-empty signature.
    static QList<QString> ZkAuthHeaders(const QByteArray &presentation, const std::optional<QByteArray> &signature);
    // Sets "Authorization" to the stored value, if any.
    void ApplyAuth(Corvanti::Http::Request &request) const;
    // Copies upload headers except Content-Type, Content-Length and Host. A name the request cannot
    // carry, or a value with a line break, is skipped; with overwrite such a name raises instead.
    static void ApplyUploadHeaders(Corvanti::Http::Request &request,
                                   const std::optional<QMap<QString, QString>> &headers, bool overwrite);
    // URL-safe Base64 without padding.
    static QString ToBase64Url(const QByteArray &data);
    // Raises "尚未通过 librovozi FFI 创建注册会话。" when no native session was created.
    std::shared_ptr<Ffi::IFfiRegistrationService> RequireFfiRegistration() const;
    // A native registration failure as a service status, with the session's state as the body.
    RovoziApiException MapFfiRegistrationError(const LibRovozi::Native::LibRovoziException &exception) const;
    static VerificationSessionResponse ParseVerificationSession(qint32 statusCode, const QString &text);
    static bool TryParseVerificationSession(const QString &text, VerificationSessionResponse &session);
    static std::optional<QString> ParseUsernameLinkHandle(const QString &text);
    // The culture's name and its language code, blanks and repeats (any case) dropped.
    static QList<QString> RegistrationLanguages(const QString &cultureName, const QString &languageCode);
    static QList<QString> CurrentRegistrationLanguages();

    QString ResolveCdnBaseUrl(qint32 cdnNumber) const;
    std::unique_ptr<RovoziHttpClient> CreateCdnClient(const QString &baseUrl) const;
    std::unique_ptr<RovoziHttpClient> CreateAnonymousHttpClient() const;
    // Raises "StorageUrl is not configured" when there is none.
    std::unique_ptr<RovoziHttpClient> CreateStorageClient() const;
    std::unique_ptr<RovoziHttpClient> CreateSfuClient() const;
    // A request that got no answer raises HttpRequestException naming the TLS stack and the host.
    static QCoro::Task<Corvanti::Http::Response>
    SendStorageAsync(RovoziHttpClient &http, Corvanti::Http::Request request, std::stop_token ct = {});

    // ---- backup archive ----
    // The zero-knowledge requests carry a backup auth presentation and its signature instead of
    // the account's credentials; an empty presentation raises, an empty signature is left out.

    // Credentials for six days from the start; none for 401, 403 or 404.
    QCoro::Task<std::optional<BackupAuthCredentialsDto>> GetBackupAuthCredentialsAsync(qint64 redemptionStartSeconds,
                                                                                       std::stop_token ct = {});
    // Registers one blinded request for both the messages and the media credentials; 409 counts
    // as done.
    QCoro::Task<void> PutBackupIdAsync(QByteArray messagesCredentialRequest, std::stop_token ct = {});
    // None for 401, 403 or 404.
    QCoro::Task<std::optional<BackupArchiveInfoDto>>
    GetBackupArchiveInfoAsync(QByteArray zkPresentation, std::stop_token ct = {}, QByteArray zkSignature = {});
    QCoro::Task<std::optional<QMap<QString, QString>>> GetBackupCdnReadHeadersAsync(QByteArray zkPresentation,
                                                                                    qint32 cdnNumber,
                                                                                    std::stop_token ct = {},
                                                                                    QByteArray zkSignature = {});
    QCoro::Task<void> PutBackupPublicKeyAsync(QByteArray zkPresentation, QByteArray zkSignature,
                                              QByteArray backupIdPublicKey, std::stop_token ct = {});
    QCoro::Task<std::optional<AttachmentUploadForm>> GetBackupUploadFormAsync(QByteArray zkPresentation,
                                                                              QByteArray zkSignature,
                                                                              qint32 uploadLength,
                                                                              std::stop_token ct = {});
    QCoro::Task<std::optional<AttachmentUploadForm>> GetBackupMediaUploadFormAsync(QByteArray zkPresentation,
                                                                                   QByteArray zkSignature,
                                                                                   qint32 uploadLength,
                                                                                   std::stop_token ct = {});
    // The CDN the media was copied to; 3 when the answer names none.
    QCoro::Task<qint32> CopyBackupMediaAsync(QByteArray zkPresentation, QByteArray zkSignature,
                                             CopyBackupMediaRequestDto request, std::stop_token ct = {});
    // TUS for a form of CDN 3 or 0, the legacy upload otherwise.
    QCoro::Task<void> UploadBackupBlobAsync(AttachmentUploadForm form, QByteArray ciphertext, std::stop_token ct = {});

    // ---- groups ----
    // The group endpoints go to the storage host with the group's own Basic credential
    // (basicAuthBase64, the parameter of "Basic"), never with the account's.

    QCoro::Task<GroupAuthCredentialResponse> GetGroupAuthCredentialBundleAsync(quint64 redemptionStartSeconds,
                                                                               quint64 redemptionEndSeconds,
                                                                               std::stop_token ct = {});
    QCoro::Task<QList<GroupAuthCredentialItem>>
    GetGroupAuthCredentialsAsync(quint64 redemptionStartSeconds, quint64 redemptionEndSeconds, std::stop_token ct = {});
    QCoro::Task<QList<GroupAuthCredentialItem>> GetCallLinkAuthCredentialsAsync(quint64 redemptionStartSeconds,
                                                                                quint64 redemptionEndSeconds,
                                                                                std::stop_token ct = {});
    // The serialized GroupResponse.
    QCoro::Task<QByteArray> GetGroupV2BytesAsync(QString basicAuthBase64, std::stop_token ct = {});
    // The group's token for calling; none when it is blank.
    QCoro::Task<std::optional<QString>> GetGroupExternalCredentialAsync(QString basicAuthBase64,
                                                                        std::stop_token ct = {});
    struct GroupLogsPage {
        QByteArray Body; // the serialized GroupChanges
        qint32 StatusCode = 0;
        std::optional<QString> ContentRange; // names the next page of a 206
    };
    QCoro::Task<GroupLogsPage> GetGroupV2LogsAsync(QString basicAuthBase64, quint32 fromVersion,
                                                   std::stop_token ct = {});
    QCoro::Task<void> PutGroupV2Async(QString basicAuthBase64, QByteArray groupBytes, std::stop_token ct = {});
    // The serialized GroupChangeResponse. A password joins by invite link.
    QCoro::Task<QByteArray> PatchGroupV2Async(QString basicAuthBase64, QByteArray actionsBytes, std::stop_token ct = {},
                                              QByteArray inviteLinkPassword = {});
    // The serialized GroupJoinInfo.
    QCoro::Task<QByteArray> GetGroupV2JoinInfoAsync(QString basicAuthBase64, QByteArray inviteLinkPassword,
                                                    std::stop_token ct = {});

    // ---- storage service ----

    // Raises "Invalid storage auth response" unless both members are filled.
    QCoro::Task<StorageAuthCredentials> GetStorageAuthAsync(std::stop_token ct = {});
    // The latest manifest for version 0, else one newer than that version; none on 204.
    QCoro::Task<std::optional<QByteArray>>
    GetStorageManifestBytesAsync(StorageAuthCredentials auth, quint64 greaterThanVersion, std::stop_token ct = {});
    // The serialized StorageItems of the keys asked for.
    QCoro::Task<QByteArray> ReadStorageItemsAsync(StorageAuthCredentials auth, QList<QByteArray> keys,
                                                  std::stop_token ct = {});
    // Sends the serialized WriteOperation as it is; a conflict raises with 409.
    QCoro::Task<void> WriteStorageAsync(StorageAuthCredentials auth, QByteArray writeOperationBytes,
                                        std::stop_token ct = {});

    // ---- calling ----
    // The SFU requests take the whole Authorization value from the caller and never carry the
    // account's credentials; a blank argument gives none (0 for a delete) without a request.

    // Never raises for a status or a malformed answer: the list is then empty.
    QCoro::Task<QList<Core::Util::CallingIceServer>> GetCallingRelaysAsync(std::stop_token ct = {});
    // The create-call-link credential response, Base64 text.
    QCoro::Task<QString> CreateCallLinkAuthAsync(QString createCallLinkCredentialRequestBase64,
                                                 std::stop_token ct = {});
    // 404 gives the empty peek: there is no call.
    QCoro::Task<std::optional<Core::Util::GroupCallPeekInfo>>
    PeekSfuParticipantsAsync(QString sfuUrl, QString authorizationHeader, QString roomIdHex, std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Util::GroupCallJoinInfo>>
    JoinSfuParticipantsAsync(QString sfuUrl, QString authorizationHeader, QString roomIdHex, QString joinRequestJson,
                             std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Util::CallLinkPeekInfo>>
    ReadSfuCallLinkAsync(QString sfuUrl, QString authorizationHeader, QString roomIdHex, std::stop_token ct = {});
    QCoro::Task<std::optional<Core::Util::CallLinkPeekInfo>>
    PutSfuCallLinkAsync(QString sfuUrl, QString authorizationHeader, QString roomIdHex, QString createRequestJson,
                        std::stop_token ct = {});
    // The status of the answer (0 when nothing was sent).
    QCoro::Task<qint32> DeleteSfuCallLinkAsync(QString sfuUrl, QString authorizationHeader, QString roomIdHex,
                                               QString deleteRequestJson, std::stop_token ct = {});

private:
    QCoro::Task<ApiResponse> sendAuthenticatedJson(QByteArray method, QString path, QByteArray body,
                                                   std::stop_token ct);
    QCoro::Task<ApiResponse> sendRegistration(QByteArray method, QString path, QByteArray body, bool includeAuth,
                                              std::stop_token ct);
    QCoro::Task<VerificationSessionResponse> sendVerification(QByteArray method, QString path, QByteArray body,
                                                              std::stop_token ct);

    struct HttpSend {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray contentType; // empty: no body
        QList<QString> headerLines;
        bool withAuth = false;
    };
    QCoro::Task<ApiResponse> sendHttp(HttpSend send, std::stop_token ct);
    void requireAuth() const;
    bool officialLike() const { return m_options->IsOfficialLike(); }
    // Sealed and multi-recipient sends have only the anonymous chat connection, which reaches the
    // service's own endpoints: on a self-hosted server they are refused.
    void refuseWithoutAnonymousRoute() const;
    // A GET through the client into a temporary file, then into memory; a failure status raises
    // RovoziApiException(status, failure + status).
    QCoro::Task<QByteArray> downloadToMemory(RovoziHttpClient &http, QUrl url,
                                             QList<Corvanti::Http::Header> originHeaders, qint64 limit,
                                             std::stop_token ct, QString failure);

    std::unique_ptr<RovoziHttpClient> perCallClient(const QString &baseUrl, std::chrono::milliseconds timeout,
                                                    bool redirects) const;

    OptionsPtr m_options;
    std::unique_ptr<RovoziHttpClient> m_http;
    std::shared_ptr<IChatApiTransports> m_transports;
    std::unique_ptr<WebSocket::IUnauthenticatedApiSocket> m_unauthWs;
    std::unique_ptr<WebSocket::IAuthenticatedApiSocket> m_authWs;
    std::optional<AuthorizationValue> m_auth;
    std::shared_ptr<WebSocket::IAuthenticatedApiTransport> m_preferredAuthTransport;
    std::shared_ptr<Ffi::IFfiRegistrationService> m_ffiRegistration;
    bool m_disposed = false;
};

} // namespace Quelvan::Net::Http
