#pragma once
// The calling SFU's HTTP interface as the REST client speaks it: the addresses, the authorization
// values, and how the peek, join and call-link answers and the chat service's relay list read.
// Nothing here raises for a status, a malformed answer or an address that does not parse: the
// result is then the empty peek, none or an empty list.

#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/CallModels.h"
#include "common/Json.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

// Who is in a group call or call-link room. The call-link members are filled by callers.
struct GroupCallPeekInfo {
    std::optional<QString> EraId;
    qint32 DeviceCount = 0;
    qint32 PendingCount = 0;
    std::optional<QList<Models::CallLinkPendingJoiner>> PendingJoiners;
    std::optional<QList<Models::CallLinkPendingJoiner>> ActiveJoiners;
    std::optional<bool> CallLinkRevoked;
    std::optional<QString> CallLinkEncryptedName;
    std::optional<QString> CallLinkRestrictions;
    qint64 CallLinkExpirationUnixSeconds = 0;
    // The SFU's opaque user id of each device in the call, by demux id (blank ids and demux id 0
    // left out); in a group call it is the member's service id encrypted with the group's keys.
    QHash<quint32, QString> ParticipantUserIds;

    // The waiting clients, the devices in the call, and their demux ids in order.
    QList<Models::CallLinkPendingJoiner> Joiners() const;
    QList<Models::CallLinkPendingJoiner> Peers() const;
    QList<quint32> ActiveDemuxIds() const;

    bool operator==(const GroupCallPeekInfo &) const = default;
};

// An IPv4 address and a port of the SFU's media flow.
struct UdpEndpoint {
    QHostAddress Address;
    quint16 Port = 0;

    bool operator==(const UdpEndpoint &) const = default;
};

struct GroupCallJoinInfo {
    quint32 DemuxId = 0;
    QString IceUfrag;
    QString IcePwd;
    QByteArray ServerDhePublicKey; // 32 bytes
    QList<UdpEndpoint> UdpAddresses;
    std::optional<QString> ConferenceId;
    QString ClientStatus;

    // The SFU's status words, in any case.
    bool IsActive() const;
    bool IsBlocked() const;

    bool operator==(const GroupCallJoinInfo &) const = default;
};

// What a join needs, from the calling handler to the group call. The root key is a call link's
// only, the passkey a link administrator's only.
struct GroupCallJoinParams {
    QString ConversationId;
    QString IceUfrag;
    QString IcePwd;
    QByteArray DhePublicKey; // the client's X25519 public key for the call
    QByteArray CallLinkRootKey;
    QByteArray AdminPasskey;

    bool operator==(const GroupCallJoinParams &) const = default;
};

// A call link as the SFU knows it. Name is the decrypted name, filled by callers.
struct CallLinkPeekInfo {
    bool Found = false;
    bool Revoked = false;
    qint32 DeviceCount = 0;
    std::optional<QString> EncryptedNameBase64;
    std::optional<QString> Restrictions;
    std::optional<QString> Name;
    qint64 ExpirationUnixSeconds = 0;
    std::optional<QString> EraId;

    // Found, not revoked and not expired at now (Unix seconds; the current time when none is given).
    bool CanJoin(std::optional<qint64> nowUnixSeconds = std::nullopt) const;
    // The link's state as the interface shows it, first match: not found, revoked, expired, nobody
    // in the call, the number of devices.
    QString StatusText(std::optional<qint64> nowUnixSeconds = std::nullopt) const;

    bool operator==(const CallLinkPeekInfo &) const = default;
};

// One TURN or STUN server.
struct CallingIceServer {
    QString Username;
    QString Password;
    std::optional<QString> Hostname;
    QList<QString> Urls;

    bool operator==(const CallingIceServer &) const = default;
};

class CallingSfu {
public:
    static QString OfficialUrl();
    static QString StagingUrl();
    // The built-in SFU of the official and staging profiles; none for a self-hosted one.
    static std::optional<QString> UrlFor(RovoziServerProfile profile);

    // The base without its trailing "/" characters, then "/v2/conference/participants".
    static QString ParticipantsUrl(const QString &sfuUrl);
    // The base without its trailing "/" characters, then "/v1/call-link".
    static QString CallLinkEndpoint(const QString &sfuUrl);
    // Lower-case hexadecimal: the "X-Room-Id" value.
    static QString RoomIdHex(const QByteArray &roomId);

    // "Basic " + Base64(user + ":" + token), user being the token up to its first ":"; none when
    // the token or the user part is blank.
    static std::optional<QString> AuthorizationFromMembershipToken(const QString &token);
    // "Bearer auth." + Base64; empty for no bytes.
    static QString AuthorizationFromCallLinkPresentation(const QByteArray &presentation);
    // "Bearer create." + Base64; empty for no bytes.
    static QString AuthorizationFromCallLinkCreatePresentation(const QByteArray &presentation);

    // The join body, compact, in this order: "iceUfrag", "icePwd", "dhePublicKey" (lower-case
    // hexadecimal), "hkdfExtraInfo" (lower-case hexadecimal, "" for none), "requiresSvc" and
    // "adminPasskey" (standard Base64, left out when empty).
    static QString BuildJoinRequestJson(const QString &iceUfrag, const QString &icePwd, QByteArrayView dhePublicKey,
                                        QByteArrayView hkdfExtraInfo, bool requiresSvc, QByteArrayView adminPasskey);
    // A new link always requires admin approval.
    static QString BuildCreateRequestJson(QByteArrayView adminPasskey, QByteArrayView zkparams);
    // Empty passkey or name bytes give empty texts.
    static QString BuildUpdateRequestJson(QByteArrayView adminPasskey, QByteArrayView encryptedName,
                                          bool requireAdminApproval);
    static QString BuildDeleteRequestJson(QByteArrayView adminPasskey);

    // Always a value: the empty peek for a failure status, a blank or null body or text that is
    // not JSON.
    static GroupCallPeekInfo ParseParticipantsResponse(qint32 statusCode, const QString &json);
    // "#" + demux id for a blank id; otherwise the trimmed id, its last 8 characters when longer.
    static QString PendingLabel(quint32 demuxId, const QString &opaqueUserId);
    // 404: not found; another failure status, the JSON null or text that is not JSON: none.
    static std::optional<CallLinkPeekInfo> ParseCallLinkResponse(qint32 statusCode, const QString &json);
    // 2xx, and 404: a link that is already gone counts as deleted.
    static bool IsCallLinkDeleteSuccess(qint32 statusCode);
    // A value only for a 2xx answer with ICE credentials and a 32-byte DHE key in hexadecimal.
    static std::optional<GroupCallJoinInfo> ParseJoinResponse(qint32 statusCode, const QString &json);
    // "address:port" text, or an object with "ip" (else "address") and "port" (number or text);
    // IPv4 only, port 1-65535.
    static bool TryParseUdpAddress(const Corvanti::Json::Value &item, UdpEndpoint &endpoint);
    static bool TryParseHostPort(const QString &raw, UdpEndpoint &endpoint);
};

class CallingIceServers {
public:
    // Each relay of "relays" gives a server for its "urls" (no host name), then one for its
    // "urlsWithIps" (with its "hostname"); blank text or text that is not JSON gives none.
    static QList<CallingIceServer> Parse(const QString &json);
};

} // namespace Quelvan::Core::Util
