#include "client/core/calls/CallingSfu.h"

#include "client/core/calls/CallLinkStorage.h"
#include "client/core/calls/CallingConstants.h"

#include "client/core/config/ServiceHosts.h"
#include "client/core/text/TextScan.h"

#include <QSet>

namespace Quelvan::Core::Util {

namespace {

// The SFU's answers as they arrive; names are matched in any case, types exactly.
struct PeekDeviceDto {
    std::optional<QString> OpaqueUserId;
    quint32 DemuxId = 0;
};

struct PeekDto {
    std::optional<QString> ConferenceId;
    std::optional<QList<PeekDeviceDto>> Participants;
    std::optional<QList<PeekDeviceDto>> PendingClients;
};

struct CallLinkDto {
    std::optional<QString> Name;
    std::optional<QString> Restrictions;
    bool Revoked = false;
    qint64 Expiration = 0;
};

struct JoinResponseDto {
    quint32 DemuxId = 0;
    std::optional<QString> IceUfrag;
    std::optional<QString> IcePwd;
    std::optional<QString> DhePublicKey;
    std::optional<std::vector<Corvanti::Json::Value>> UdpAddresses;
    std::optional<QString> ConferenceId;
    std::optional<QString> ClientStatus;
};

struct CallingRelayDto {
    std::optional<QString> Username;
    std::optional<QString> Password;
    std::optional<QString> Hostname;
    std::optional<QList<QString>> Urls;
    std::optional<QList<QString>> UrlsWithIps;
};

struct CallingRelaysDto {
    std::optional<QList<CallingRelayDto>> Relays;
};

// The requests, written compactly in member order.
struct JoinRequestDto {
    QString IceUfrag;
    QString IcePwd;
    QString DhePublicKey;
    QString HkdfExtraInfo;
    bool RequiresSvc = false;
    std::optional<QString> AdminPasskey;
};

struct CallLinkCreateDto {
    QString AdminPasskey;
    QString Restrictions;
    QString Zkparams;
};

struct CallLinkUpdateDto {
    QString AdminPasskey;
    QString Name;
    QString Restrictions;
};

struct CallLinkDeleteDto {
    QString AdminPasskey;
};

} // namespace

} // namespace Quelvan::Core::Util

CORVANTI_JSON_RECORD(Quelvan::Core::Util::PeekDeviceDto, OpaqueUserId, DemuxId)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::PeekDto, ConferenceId, Participants, PendingClients)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::CallLinkDto, Name, Restrictions, Revoked, Expiration)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::JoinResponseDto, DemuxId, IceUfrag, IcePwd, DhePublicKey, UdpAddresses,
                     ConferenceId, ClientStatus)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::CallingRelayDto, Username, Password, Hostname, Urls, UrlsWithIps)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::CallingRelaysDto, Relays)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::JoinRequestDto, IceUfrag, IcePwd, DhePublicKey, HkdfExtraInfo, RequiresSvc,
                     AdminPasskey)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::CallLinkCreateDto, AdminPasskey, Restrictions, Zkparams)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::CallLinkUpdateDto, AdminPasskey, Name, Restrictions)
CORVANTI_JSON_RECORD(Quelvan::Core::Util::CallLinkDeleteDto, AdminPasskey)

namespace Quelvan::Core::Util {

namespace Json = Corvanti::Json;

namespace {

const Json::Options &answerOptions()
{
    static const Json::Options options = Json::Options().strict();
    return options;
}

bool isSuccess(qint32 status)
{
    return status >= 200 && status <= 299;
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || TextScan::IsBlank(*text);
}

// The document read as T; none for the JSON null or text the reader rejects.
template <typename T>
std::optional<T> readAnswer(const QString &json)
{
    try {
        const Json::Value value = Json::parse(json.toUtf8());
        if (value.is_null())
            return std::nullopt;
        return Json::read<T>(value, answerOptions());
    } catch (const Json::JsonError &) {
        return std::nullopt;
    }
}

QString withoutTrailingSlashes(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Hexadecimal digits of either case only, in pairs.
std::optional<QByteArray> strictHex(const QString &text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool digit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!digit)
            return std::nullopt;
    }
    return QByteArray::fromHex(text.toLatin1());
}

bool tryIpv4(const QString &host, QHostAddress &address)
{
    if (TextScan::IsBlank(host))
        return false;
    QHostAddress parsed;
    if (!parsed.setAddress(host.trimmed()) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    address = parsed;
    return true;
}

bool tryPort(qint64 value, quint16 &port)
{
    if (value < 1 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

// A decimal integer with surrounding white space and a sign allowed.
bool tryPortText(const QString &text, quint16 &port)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok && tryPort(value, port);
}

QList<Models::CallLinkPendingJoiner> joinersOf(const QList<PeekDeviceDto> &devices)
{
    QList<Models::CallLinkPendingJoiner> joiners;
    for (const PeekDeviceDto &device : devices) {
        if (device.DemuxId != 0)
            joiners.append(
                {device.DemuxId, CallingSfu::PendingLabel(device.DemuxId, device.OpaqueUserId.value_or(QString()))});
    }
    return joiners;
}

QString base64(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toBase64());
}

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

template <typename T>
QString request(const T &dto)
{
    return QString::fromUtf8(Json::toText(dto));
}

QList<Models::CallLinkPendingJoiner> orEmpty(const std::optional<QList<Models::CallLinkPendingJoiner>> &list)
{
    return list.value_or(QList<Models::CallLinkPendingJoiner>());
}

} // namespace

QList<Models::CallLinkPendingJoiner> GroupCallPeekInfo::Joiners() const
{
    return orEmpty(PendingJoiners);
}

QList<Models::CallLinkPendingJoiner> GroupCallPeekInfo::Peers() const
{
    return orEmpty(ActiveJoiners);
}

QList<quint32> GroupCallPeekInfo::ActiveDemuxIds() const
{
    QList<quint32> ids;
    for (const Models::CallLinkPendingJoiner &peer : Peers())
        ids.append(peer.DemuxId);
    return ids;
}

bool GroupCallJoinInfo::IsActive() const
{
    return ClientStatus.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) == 0;
}

bool GroupCallJoinInfo::IsBlocked() const
{
    return ClientStatus.compare(QLatin1String("BLOCKED"), Qt::CaseInsensitive) == 0;
}

bool CallLinkPeekInfo::CanJoin(std::optional<qint64> nowUnixSeconds) const
{
    return Found && !Revoked && !CallLinkExpire::IsExpired(ExpirationUnixSeconds, nowUnixSeconds);
}

QString CallLinkPeekInfo::StatusText(std::optional<qint64> nowUnixSeconds) const
{
    if (!Found)
        return QStringLiteral("找不到通话链接");
    if (Revoked)
        return QStringLiteral("通话链接已撤销");
    if (CallLinkExpire::IsExpired(ExpirationUnixSeconds, nowUnixSeconds))
        return QStringLiteral("通话链接已过期");
    if (DeviceCount <= 0)
        return QStringLiteral("通话链接有效，尚未进会");
    return QStringLiteral("通话链接 · ") + QString::number(DeviceCount) + QStringLiteral(" 人，尚未进会");
}

QString CallingSfu::BuildJoinRequestJson(const QString &iceUfrag, const QString &icePwd, QByteArrayView dhePublicKey,
                                         QByteArrayView hkdfExtraInfo, bool requiresSvc, QByteArrayView adminPasskey)
{
    JoinRequestDto dto;
    dto.IceUfrag = iceUfrag;
    dto.IcePwd = icePwd;
    dto.DhePublicKey = hex(dhePublicKey);
    dto.HkdfExtraInfo = hex(hkdfExtraInfo);
    dto.RequiresSvc = requiresSvc;
    if (!adminPasskey.isEmpty())
        dto.AdminPasskey = base64(adminPasskey);
    return request(dto);
}

QString CallingSfu::BuildCreateRequestJson(QByteArrayView adminPasskey, QByteArrayView zkparams)
{
    return request(CallLinkCreateDto{base64(adminPasskey),
                                     QString::fromUtf16(CallingConstants::AdminApprovalRestriction), base64(zkparams)});
}

QString CallingSfu::BuildUpdateRequestJson(QByteArrayView adminPasskey, QByteArrayView encryptedName,
                                           bool requireAdminApproval)
{
    const char16_t *restrictions =
        requireAdminApproval ? CallingConstants::AdminApprovalRestriction : CallingConstants::NoRestriction;
    return request(CallLinkUpdateDto{base64(adminPasskey), base64(encryptedName), QString::fromUtf16(restrictions)});
}

QString CallingSfu::BuildDeleteRequestJson(QByteArrayView adminPasskey)
{
    return request(CallLinkDeleteDto{base64(adminPasskey)});
}

QString CallingSfu::OfficialUrl()
{
    return QString(ServiceHosts::Official.SfuUrl);
}

QString CallingSfu::StagingUrl()
{
    return QString(ServiceHosts::Staging.SfuUrl);
}

std::optional<QString> CallingSfu::UrlFor(RovoziServerProfile profile)
{
    switch (profile) {
    case RovoziServerProfile::Official:
        return OfficialUrl();
    case RovoziServerProfile::Staging:
        return StagingUrl();
    case RovoziServerProfile::SelfHosted:
        break;
    }
    return std::nullopt;
}

QString CallingSfu::ParticipantsUrl(const QString &sfuUrl)
{
    return withoutTrailingSlashes(sfuUrl) + QStringLiteral("/v2/conference/participants");
}

QString CallingSfu::CallLinkEndpoint(const QString &sfuUrl)
{
    return withoutTrailingSlashes(sfuUrl) + QStringLiteral("/v1/call-link");
}

QString CallingSfu::RoomIdHex(const QByteArray &roomId)
{
    return QString::fromLatin1(roomId.toHex());
}

std::optional<QString> CallingSfu::AuthorizationFromMembershipToken(const QString &token)
{
    if (TextScan::IsBlank(token))
        return std::nullopt;
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    const QString user = colon < 0 ? token : token.left(colon);
    if (TextScan::IsBlank(user))
        return std::nullopt;
    const QByteArray credentials = (user + QLatin1Char(':') + token).toUtf8();
    return QStringLiteral("Basic ") + QString::fromLatin1(credentials.toBase64());
}

QString CallingSfu::AuthorizationFromCallLinkPresentation(const QByteArray &presentation)
{
    if (presentation.isEmpty())
        return {};
    return QStringLiteral("Bearer auth.") + QString::fromLatin1(presentation.toBase64());
}

QString CallingSfu::AuthorizationFromCallLinkCreatePresentation(const QByteArray &presentation)
{
    if (presentation.isEmpty())
        return {};
    return QStringLiteral("Bearer create.") + QString::fromLatin1(presentation.toBase64());
}

GroupCallPeekInfo CallingSfu::ParseParticipantsResponse(qint32 statusCode, const QString &json)
{
    if (!isSuccess(statusCode) || TextScan::IsBlank(json))
        return {};
    const std::optional<PeekDto> peek = readAnswer<PeekDto>(json);
    if (!peek)
        return {};
    const QList<PeekDeviceDto> participants = peek->Participants.value_or(QList<PeekDeviceDto>());
    const QList<PeekDeviceDto> pending = peek->PendingClients.value_or(QList<PeekDeviceDto>());

    QSet<QString> users;
    for (const PeekDeviceDto &device : participants) {
        if (!isBlank(device.OpaqueUserId))
            users.insert(*device.OpaqueUserId);
    }
    GroupCallPeekInfo info;
    info.EraId = peek->ConferenceId;
    info.DeviceCount = users.isEmpty() ? qint32(participants.size()) : qint32(users.size());
    info.PendingCount = qint32(pending.size());
    info.PendingJoiners = joinersOf(pending);
    info.ActiveJoiners = joinersOf(participants);
    for (const PeekDeviceDto &device : participants)
        if (device.DemuxId != 0 && !isBlank(device.OpaqueUserId))
            info.ParticipantUserIds.insert(device.DemuxId, device.OpaqueUserId->trimmed());
    return info;
}

QString CallingSfu::PendingLabel(quint32 demuxId, const QString &opaqueUserId)
{
    if (TextScan::IsBlank(opaqueUserId))
        return QStringLiteral("#") + QString::number(demuxId);
    const QString id = opaqueUserId.trimmed();
    return id.size() > 8 ? id.right(8) : id;
}

std::optional<CallLinkPeekInfo> CallingSfu::ParseCallLinkResponse(qint32 statusCode, const QString &json)
{
    if (statusCode == 404)
        return CallLinkPeekInfo{};
    if (!isSuccess(statusCode))
        return std::nullopt;
    CallLinkPeekInfo info;
    info.Found = true;
    if (TextScan::IsBlank(json))
        return info;
    const std::optional<CallLinkDto> link = readAnswer<CallLinkDto>(json);
    if (!link)
        return std::nullopt;
    info.Revoked = link->Revoked;
    info.EncryptedNameBase64 = link->Name;
    if (!isBlank(link->Restrictions))
        info.Restrictions = link->Restrictions;
    info.ExpirationUnixSeconds = link->Expiration;
    return info;
}

bool CallingSfu::IsCallLinkDeleteSuccess(qint32 statusCode)
{
    return isSuccess(statusCode) || statusCode == 404;
}

std::optional<GroupCallJoinInfo> CallingSfu::ParseJoinResponse(qint32 statusCode, const QString &json)
{
    if (!isSuccess(statusCode) || TextScan::IsBlank(json))
        return std::nullopt;
    const std::optional<JoinResponseDto> answer = readAnswer<JoinResponseDto>(json);
    if (!answer || isBlank(answer->IceUfrag) || isBlank(answer->IcePwd) || isBlank(answer->DhePublicKey))
        return std::nullopt;
    const std::optional<QByteArray> key = strictHex(answer->DhePublicKey->trimmed());
    if (!key || key->size() != 32)
        return std::nullopt;

    GroupCallJoinInfo info;
    info.DemuxId = answer->DemuxId;
    info.IceUfrag = *answer->IceUfrag;
    info.IcePwd = *answer->IcePwd;
    info.ServerDhePublicKey = *key;
    if (answer->UdpAddresses) {
        for (const Json::Value &item : *answer->UdpAddresses) {
            UdpEndpoint endpoint;
            if (TryParseUdpAddress(item, endpoint))
                info.UdpAddresses.append(endpoint);
        }
    }
    info.ConferenceId = answer->ConferenceId;
    info.ClientStatus = answer->ClientStatus.value_or(QString());
    return info;
}

bool CallingSfu::TryParseUdpAddress(const Json::Value &item, UdpEndpoint &endpoint)
{
    if (item.is_string())
        return TryParseHostPort(QString::fromStdString(item.get<std::string>()), endpoint);
    if (!item.is_object())
        return false;
    const Json::Value *host = Json::findMember(item, QStringLiteral("ip"), true);
    if (!host)
        host = Json::findMember(item, QStringLiteral("address"), true);
    // A host that is not text rejects this address only.
    if (!host || !host->is_string())
        return false;
    const Json::Value *portValue = Json::findMember(item, QStringLiteral("port"), true);
    if (!portValue)
        return false;
    quint16 port = 0;
    if (portValue->is_number_unsigned()) {
        const quint64 value = portValue->get<quint64>();
        if (value > 65535 || !tryPort(qint64(value), port))
            return false;
    } else if (portValue->is_number_integer()) {
        if (!tryPort(portValue->get<qint64>(), port))
            return false;
    } else if (portValue->is_string()) {
        if (!tryPortText(QString::fromStdString(portValue->get<std::string>()), port))
            return false;
    } else {
        return false;
    }
    QHostAddress address;
    if (!tryIpv4(QString::fromStdString(host->get<std::string>()), address))
        return false;
    endpoint = {address, port};
    return true;
}

bool CallingSfu::TryParseHostPort(const QString &raw, UdpEndpoint &endpoint)
{
    if (TextScan::IsBlank(raw))
        return false;
    const qsizetype colon = raw.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == raw.size() - 1)
        return false;
    const QString host = raw.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return false;
    quint16 port = 0;
    QHostAddress address;
    if (!tryPortText(raw.mid(colon + 1), port) || !tryIpv4(host, address))
        return false;
    endpoint = {address, port};
    return true;
}

QList<CallingIceServer> CallingIceServers::Parse(const QString &json)
{
    QList<CallingIceServer> servers;
    if (TextScan::IsBlank(json))
        return servers;
    const std::optional<CallingRelaysDto> relays = readAnswer<CallingRelaysDto>(json);
    if (!relays || !relays->Relays)
        return servers;
    for (const CallingRelayDto &relay : *relays->Relays) {
        const QString username = relay.Username.value_or(QString());
        const QString password = relay.Password.value_or(QString());
        if (relay.Urls && !relay.Urls->isEmpty())
            servers.append({username, password, std::nullopt, *relay.Urls});
        if (relay.UrlsWithIps && !relay.UrlsWithIps->isEmpty())
            servers.append({username, password, relay.Hostname, *relay.UrlsWithIps});
    }
    return servers;
}

} // namespace Quelvan::Core::Util
