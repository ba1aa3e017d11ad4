// What calls bring in from outside: the opaque payloads of call messages (connection parameters,
// ICE candidates), received call messages, call-event and call-log sync messages, the SFU's peek,
// join and call-link answers, the relay list, pasted call links and encrypted call-link names.
#include "client/calling/CallLinkNameCipher.h"
#include "client/core/calls/CallEventWire.h"
#include "client/core/calls/CallLinkUrl.h"
#include "client/core/calls/CallMessageWire.h"
#include "client/core/calls/CallingSfu.h"
#include "client/core/calls/TelvoroOpaque.h"
#include "tests/fuzz/targets/FuzzTargets.h"

namespace Corvanti::Fuzz {

namespace Util = Quelvan::Core::Util;
using Util::CallEventWire;
using Util::CallingSfu;
using Util::CallLogEventWire;
using Util::CallMessageWire;
using Util::TelvoroOpaque;

namespace {

// Shared by seeds and readers: the names that the seeds encrypt under it can be decrypted by kinds
// 6 and 9.
const QByteArray RootKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

template <typename Message>
bool parse(Message &message, const QByteArray &bytes)
{
    return message.ParseFromArray(bytes.constData(), int(bytes.size()));
}

// Copies by explicit length, so that zero bytes inside the payload do not cut it short.
QByteArray bytesOf(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

template <typename Message>
QByteArray serialised(const Message &message)
{
    return bytesOf(message.SerializeAsString());
}

// Nothing in the input says which kind of opaque it is, so both decoders get the same bytes. A
// decoded V4 is carried on into EncodeAnswer, so that its key and ICE credentials are used and not
// just parsed.
void opaques(const QByteArray &bytes)
{
    std::optional<callsetup::ConnectionParametersV4> v4;
    if (TelvoroOpaque::TryDecodeV4(bytes, v4))
        (void)TelvoroOpaque::EncodeAnswer(QByteArray::fromStdString(v4->public_key()),
                                          QString::fromStdString(v4->ice_ufrag()),
                                          QString::fromStdString(v4->ice_pwd()), false);
    std::optional<QString> sdp;
    (void)TelvoroOpaque::TryDecodeIceSdp(bytes, sdp);
}

void callMessage(const QByteArray &bytes)
{
    rovoziservice::CallMessage call;
    if (!parse(call, bytes) || !CallMessageWire::IsDirectRovozi(call))
        return;
    (void)CallMessageWire::MediaFromOffer(call.offer());
    // Offer and answer are read without a presence check: protobuf returns a default instance for
    // an unset field, so opaques then runs on empty bytes.
    opaques(bytesOf(call.offer().opaque()));
    opaques(bytesOf(call.answer().opaque()));
    for (const auto &update : call.iceupdate())
        opaques(bytesOf(update.opaque()));
}

// The sync builders run only if TryHistory gives a row; an event that parses but gives none ends
// there.
void callEvent(const QByteArray &bytes)
{
    rovoziservice::SyncMessage::CallEvent ev;
    if (!parse(ev, bytes))
        return;
    (void)CallEventWire::TryConversationId(ev);
    // A row read back builds its own events again.
    if (const auto history = CallEventWire::TryHistory(ev)) {
        (void)CallEventWire::TryDeleteSync(*history);
        (void)CallEventWire::TryObservedSync(*history);
        (void)CallLogEventWire::TryClearSync(*history);
    }
}

// An absent conversation id is passed as nullopt and a present one as bytes, even when empty, so
// TryConversationIds can tell the two apart.
void callLogEvent(const QByteArray &bytes)
{
    rovoziservice::SyncMessage::CallLogEvent ev;
    if (!parse(ev, bytes))
        return;
    (void)CallLogEventWire::IsClear(ev);
    (void)CallLogEventWire::IsMarkedAsRead(ev);
    (void)CallLogEventWire::IsMarkedAsReadInConversation(ev);
    (void)CallLogEventWire::TryConversationIds(ev.has_conversationid() ? std::optional(bytesOf(ev.conversationid()))
                                                                       : std::nullopt);
}

} // namespace

// Reads a kind byte, then a status byte, then the payload. The readers are not wrapped in
// RejectingCleanly, so an exception that escapes one of them leaves this function.
void RunCalls(QByteArrayView data)
{
    InputReader in(data);
    const quint8 kind = in.byte();
    // Status bytes divisible by 8 add 204 to 200 and give 404, the others leave 200. The byte is
    // consumed for each kind, even those that ignore the status, so the payload starts at the
    // third byte throughout.
    const qint32 status = 200 + (in.byte() % 8 == 0 ? 204 : 0); // mostly 200, sometimes 404
    const QByteArray payload = in.rest();
    // For the JSON and link readers. Converting invalid UTF-8 puts in replacement characters, so
    // the binary readers take payload instead.
    const QString text = QString::fromUtf8(payload);
    // Kinds wrap around, so 13 runs the same reader as 3, and default is reached by remainder 9
    // alone.
    switch (kind % 10) {
    case 0:
        opaques(payload);
        break;
    case 1:
        callMessage(payload);
        break;
    case 2:
        callEvent(payload);
        break;
    case 3:
        callLogEvent(payload);
        break;
    case 4: {
        const Util::GroupCallPeekInfo peek = CallingSfu::ParseParticipantsResponse(status, text);
        (void)peek.ActiveDemuxIds();
        break;
    }
    case 5:
        if (const auto join = CallingSfu::ParseJoinResponse(status, text))
            (void)join->IsActive();
        break;
    case 6:
        // The name found in the answer is decrypted under RootKey, which takes the input from JSON
        // through Base64 to the cipher.
        if (const auto link = CallingSfu::ParseCallLinkResponse(status, text)) {
            (void)link->StatusText(0);
            (void)Util::CallLinkNameCipher::TryDecryptFromBase64(RootKey, link->EncryptedNameBase64);
        }
        break;
    case 7:
        (void)Util::CallingIceServers::Parse(text);
        break;
    case 8: {
        QByteArray rootKey;
        if (Util::CallLinkUrl::TryParse(text, rootKey))
            (void)Util::CallLinkUrl::TryConversationId(rootKey);
        break;
    }
    default:
        (void)Util::CallLinkNameCipher::TryDecrypt(RootKey, payload);
        break;
    }
}

QList<QByteArray> CallsSeeds()
{
    // The second byte is 1, and 1 % 8 is not 0, so the seeds run with status 200.
    const auto seed = [](int kind, const QByteArray &payload) { return QByteArray(1, char(kind)) + '\1' + payload; };
    const QByteArray key = QByteArray::fromHex("0501020304");
    const QByteArray offer = TelvoroOpaque::EncodeOfferAnswer(key, QStringLiteral("uf"), QStringLiteral("pw"), true);
    const QByteArray ice =
        TelvoroOpaque::EncodeIceCandidate(QStringLiteral("candidate:1 1 udp 1 10.0.0.1 5000 typ host"));
    const QString peer = QStringLiteral("7d0c2b4e-1f2a-4b3c-8d9e-0a1b2c3d4e5f");

    Quelvan::Core::Models::DirectCallSession ended;
    ended.CallId = 42;
    ended.ConversationId = ended.PeerServiceId = peer;
    ended.StartedAtMs = 1700000000000;
    Quelvan::Core::Models::CallHistoryItem latest;
    latest.CallId = 42;
    latest.ConversationId = latest.PeerServiceId = QStringLiteral("group:") + QString(64, u'a');
    latest.TimestampMs = 1700000000000;

    // The same candidate twice, so that the loop over ICE updates in callMessage goes round more
    // than once.
    rovoziservice::CallMessage ices =
        CallMessageWire::IceUpdate(42, QList<QByteArray>{ice, ice}, std::nullopt).callmessage();
    // The builders that return an optional are dereferenced unchecked, so the values given to them
    // must be ones they accept. Keep that in mind when changing ended, latest or RootKey.
    return {
        seed(0, offer),
        seed(0, ice),
        seed(1, serialised(CallMessageWire::Offer(42, Quelvan::Core::Models::DirectCallMediaKind::Video, offer, 2)
                               .callmessage())),
        seed(1, serialised(CallMessageWire::Answer(42, offer, std::nullopt).callmessage())),
        seed(1, serialised(ices)),
        seed(1, serialised(CallMessageWire::Hangup(42, 2, 1, 3).callmessage())),
        seed(2, serialised(
                    *CallEventWire::TryCreate(ended, true, Quelvan::Core::Models::DirectCallEndReason::LocalHangup))),
        seed(3, serialised(*CallLogEventWire::TryMarkedAsReadInConversation(latest))),
        seed(4, R"({"conferenceId":"era","participants":[{"opaqueUserId":"u1","demuxId":16},{"demuxId":0}],)"
                R"("pendingClients":[{"opaqueUserId":"u2","demuxId":32}]})"),
        seed(5, R"({"demuxId":16,"iceUfrag":"uf","icePwd":"pw","dhePublicKey":")" + QByteArray(64, 'a') +
                    R"(","udpAddresses":["10.0.0.1:3478",{"ip":"10.0.0.2","port":"5000"}],"clientStatus":"ACTIVE"})"),
        seed(6, R"({"name":")" + Util::CallLinkNameCipher::Encrypt(RootKey, "Weekly").toBase64() +
                    R"(","restrictions":"adminApproval","revoked":false,"expiration":1700000000})"),
        seed(
            7,
            R"({"relays":[{"username":"u","password":"p","hostname":"h","urls":["turn:h"],"urlsWithIps":["turn:1.2.3.4"]}]})"),
        seed(8, Util::CallLinkUrl::TryFrom(RootKey)->toUtf8()),
        seed(9, Util::CallLinkNameCipher::Encrypt(RootKey, "Weekly")),
    };
}

} // namespace Corvanti::Fuzz
