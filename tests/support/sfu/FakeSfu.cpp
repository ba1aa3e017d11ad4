/*
 * Plays a group-call server for one client at a time over an HTTP handler and a UDP socket. The
 * steps build on each other: a join request answered by Answer creates the SRTP contexts and ICE
 * credentials, a valid binding request seen by OnDatagram then supplies the client's address, and
 * from there SendRtp can reach the client. Incoming datagrams go from ReceiveLoop to OnDatagram,
 * which answers STUN and stores opened RTP for the query methods. The HTTP handler, the receive
 * thread and the test's own calls share this state under m_mutex, and m_changed wakes the waiting
 * methods. SfuParticipant objects build their streams on top of SendRtp.
 */
#include "tests/support/sfu/FakeSfu.h"

#include "client/calling/media/srtp/TelvoroFrameCrypto.h"
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/calling/media/srtp/TelvoroSrtpKeys.h"
#include "client/calling/media/ice/TelvoroStunCodec.h"
#include "client/core/calls/CallingConstants.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/net/crypto/primitives/Curve25519.h"
#include "common/crypto/Crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Corvanti::Testing {

using namespace Quelvan::Core::Util;
namespace Wire = CallingConstants;
using Codec = TelvoroStunCodec;

// Holds a reference to the SFU, which owns the participant, so it must not be used after the SFU
// is gone. The 32-byte secret is random for each participant and stays unchanged; SendMessage
// ratchets a copy.
SfuParticipant::SfuParticipant(FakeSfu &sfu, quint32 demuxId)
    : m_sfu(sfu), m_demuxId(demuxId), m_secret(Corvanti::Crypto::randomBytes(32))
{}

void SfuParticipant::SendToneFrame(double frequency, double amplitude)
{
    // 960 samples are 20 ms at 48000 Hz. m_sample runs on across calls instead of restarting, so
    // the sine continues without a jump: 440 Hz makes 8.8 periods a frame, and a restart at zero
    // would click at each boundary.
    QList<qint16> pcm(960);
    for (int i = 0; i < 960; ++i, ++m_sample)
        pcm[i] = qint16(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * double(m_sample) / 48000)));
    m_sfu.SendRtp(quint8(Wire::OpusPayloadType), m_demuxId, m_audioSeq++, m_audioTs, false, m_opus.Encode(pcm));
    // The RTP timestamp counts samples, so it moves by the frame length: 1000 for the first frame,
    // 1960 for the second.
    m_audioTs += 960;
}

void SfuParticipant::SendVideoPayload(const QByteArray &payload, bool marker, quint32 frameIndex)
{
    // The sequence number rises with each payload, while the timestamp comes from frameIndex
    // alone, so the payloads of one frame share it: two calls with index 2 both carry 13000. The
    // caller sets marker on the payload that ends a frame.
    m_sfu.SendRtp(quint8(Wire::H264CbpPayloadType), m_demuxId + Wire::GroupVideoSsrcOffset, m_videoSeq++,
                  1000 + 6000 * frameIndex, marker, payload);
}

void SfuParticipant::SendMessage(const group_call::DeviceToDevice &message, int ratchetSteps, bool breakMac)
{
    // Ratcheting starts from the announced secret on each call, so ratchetSteps is an absolute
    // position and does not add up: 2 followed by 2 uses the same key twice. The step count is
    // also passed to Encrypt as quint8, so it has to stay below 256.
    QByteArray key = m_secret;
    for (int i = 0; i < ratchetSteps; ++i)
        key = TelvoroFrameCrypto::Ratchet(key);
    const std::string plain = message.SerializeAsString();
    // m_frame rises with each message whatever the ratchet position, so messages under one key
    // never repeat a counter until it wraps.
    QByteArray frame = TelvoroFrameCrypto::Encrypt(key, quint8(ratchetSteps), m_frame++,
                                                   QByteArrayView(plain.data(), qsizetype(plain.size())));
    // Flipping one bit of the last byte leaves the length and the rest of the frame as they were,
    // so only the authentication check can tell the difference.
    if (breakMac)
        frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x01);
    m_sfu.SendRtp(quint8(Wire::DataPayloadType), m_demuxId + Wire::DataThroughSfuSsrcOffset, m_dataSeq++, m_dataTs++,
                  false, frame);
}

FakeSfu::FakeSfu()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Room for bursts while the receive thread waits for a core (the machine runs several builds).
    const int receiveBuffer = 4 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The port stays 0, so the system picks a free one; getsockname then reads it back into the
    // same structure for the join answer.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("the fake SFU cannot open its UDP socket");
    m_udpPort = ntohs(address.sin_port);
    // The thread starts only after the socket is bound, and the handler is set before the HTTP
    // server starts, so neither side runs on a half-prepared object.
    m_receiver = std::thread([this] { ReceiveLoop(); });
    m_http.setHandler([this](const HttpRequest &request) { return Answer(request); });
    m_http.start();
}

FakeSfu::~FakeSfu()
{
    // HTTP stops first, so that no join is handled during the rest of the tear-down. The socket is
    // closed only after the join of the receive thread, which still polls it; the thread notices
    // m_stop within about one 50 ms poll.
    m_http.stop();
    m_stop = true;
    m_receiver.join();
    ::close(m_fd);
}

QString FakeSfu::Url() const
{
    return m_http.origin();
}

void FakeSfu::ScriptJoin(JoinScript script)
{
    std::lock_guard lock(m_mutex);
    m_join = std::move(script);
}

void FakeSfu::ScriptPeek(std::optional<QByteArray> json)
{
    std::lock_guard lock(m_mutex);
    m_peek = std::move(json);
}

void FakeSfu::ScriptCallLink(std::optional<QByteArray> json)
{
    std::lock_guard lock(m_mutex);
    m_callLink = std::move(json);
}

void FakeSfu::AnswerIce(bool answer)
{
    std::lock_guard lock(m_mutex);
    m_answerIce = answer;
}

quint32 FakeSfu::DemuxId() const
{
    std::lock_guard lock(m_mutex);
    return m_demuxId;
}

QString FakeSfu::ClientUfrag() const
{
    std::lock_guard lock(m_mutex);
    return m_clientUfrag;
}

bool FakeSfu::WaitIceConnected(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_iceConnected; });
}

QList<SfuPacket> FakeSfu::Packets() const
{
    std::lock_guard lock(m_mutex);
    return m_packets;
}

QList<SfuPacket> FakeSfu::PacketsOf(quint32 ssrc) const
{
    QList<SfuPacket> out;
    for (const SfuPacket &packet : Packets())
        if (packet.Ssrc == ssrc)
            out.append(packet);
    return out;
}

QList<group_call::DeviceToSfu> FakeSfu::ToSfu() const
{
    QList<group_call::DeviceToSfu> out;
    for (const SfuPacket &packet : PacketsOf(Wire::DataToSfuSsrc)) {
        group_call::DeviceToSfu message;
        if (packet.PayloadType() == Wire::DataPayloadType &&
            message.ParseFromArray(packet.Payload.constData(), int(packet.Payload.size())))
            out.append(message);
    }
    return out;
}

QList<group_call::DeviceToDevice> FakeSfu::ParticipantMessages(const QByteArray &secret) const
{
    QList<group_call::DeviceToDevice> out;
    // DemuxId and PacketsOf each take and release m_mutex themselves. Holding it here would
    // deadlock, because std::mutex is not recursive.
    for (const SfuPacket &packet : PacketsOf(DemuxId() + Wire::DataThroughSfuSsrcOffset)) {
        QByteArray plain;
        quint8 ratchet = 0;
        quint32 frame = 0;
        group_call::DeviceToDevice message;
        if (TelvoroFrameCrypto::TryDecrypt(secret, packet.Payload, plain, ratchet, frame) &&
            message.ParseFromArray(plain.constData(), int(plain.size())))
            out.append(message);
    }
    return out;
}

bool FakeSfu::WaitPackets(const std::function<bool(const QList<SfuPacket> &)> &condition,
                          std::chrono::milliseconds timeout) const
{
    // The condition runs with m_mutex held and must judge by the list it is given; calling Packets
    // or another locking method from it would deadlock. It is checked once before waiting, so
    // packets that arrived earlier count too.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return condition(m_packets); });
}

void FakeSfu::SendSfuToDevice(const group_call::SfuToDevice &message, quint32 rtpTimestamp)
{
    quint16 seq;
    {
        // The lock ends with this block because SendRtp takes the same mutex.
        std::lock_guard lock(m_mutex);
        seq = m_dataSeq++;
    }
    SendRtp(quint8(Wire::DataPayloadType), Wire::DataToSfuSsrc, seq, rtpTimestamp, false,
            QByteArray::fromStdString(message.SerializeAsString()));
}

void FakeSfu::SendRtp(quint8 payloadType, quint32 ssrc, quint16 seq, quint32 timestamp, bool marker,
                      const QByteArray &payload)
{
    // The copied pointer keeps the context alive if another join replaces m_protect in the
    // meantime, and the mutex is free again before SendDatagram needs it.
    std::shared_ptr<TelvoroSrtpContext> protect;
    {
        std::lock_guard lock(m_mutex);
        protect = m_protect;
    }
    if (!protect)
        throw std::logic_error("nobody joined the fake SFU yet");
    SendDatagram(protect->ProtectRtp(TelvoroRtp::Build(seq, timestamp, ssrc, payloadType, payload, marker)));
}

SfuParticipant &FakeSfu::AddParticipant(quint32 demuxId)
{
    // Participants are held by pointer, so a returned reference stays valid when the vector grows.
    auto participant = std::make_unique<SfuParticipant>(*this, demuxId);
    std::lock_guard lock(m_mutex);
    m_participants.push_back(std::move(participant));
    return *m_participants.back();
}

void FakeSfu::SendDatagram(const QByteArray &data)
{
    std::optional<std::pair<QHostAddress, quint16>> client;
    {
        std::lock_guard lock(m_mutex);
        client = m_client;
    }
    if (!client)
        throw std::logic_error("the client's address is not known yet");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(client->second);
    to.sin_addr.s_addr = htonl(client->first.toIPv4Address());
    ::sendto(m_fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

HttpResponse FakeSfu::Answer(const HttpRequest &request)
{
    const QByteArray participants = "/v2/conference/participants";
    std::unique_lock lock(m_mutex);
    if (request.path.endsWith(participants) && request.method == "PUT") {
        const JoinScript script = m_join;
        // A hanging join returns before any state changes, so the keys and credentials of an
        // earlier join stay in force.
        if (script.Hang)
            return HttpResponse::hang();
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QByteArray clientKey = QByteArray::fromHex(body.value(QLatin1String("dhePublicKey")).toString().toLatin1());
        const auto pair = Quelvan::Protocol::Crypto::Curve25519::GenerateKeyPair();
        const TelvoroGroupSrtpMaterial keys = TelvoroSrtpKeys::NegotiateGroup(pair.PrivateKey(), clientKey, {});
        // The roles are mirrored from the client's view: the SFU opens with the key the client
        // sends under and protects with the server key. Swapping them would make both directions
        // fail authentication.
        m_open = std::make_shared<TelvoroSrtpContext>(keys.ClientKey, keys.ClientSalt);
        m_protect = std::make_shared<TelvoroSrtpContext>(keys.ServerKey, keys.ServerSalt);
        // Hex doubles the length: 4 bytes give 8 characters and 12 give 24, above the ICE minimums
        // of 4 and 22.
        m_sfuUfrag = QString::fromLatin1(Corvanti::Crypto::randomBytes(4).toHex());
        m_sfuPwd = QString::fromLatin1(Corvanti::Crypto::randomBytes(12).toHex());
        m_clientUfrag = body.value(QLatin1String("iceUfrag")).toString();
        m_demuxId = script.DemuxId;
        QJsonObject answer{{QStringLiteral("demuxId"), qint64(script.DemuxId)},
                           {QStringLiteral("iceUfrag"), m_sfuUfrag},
                           {QStringLiteral("icePwd"), m_sfuPwd},
                           {QStringLiteral("dhePublicKey"), QString::fromLatin1(pair.PublicKeyRaw().toHex())},
                           {QStringLiteral("conferenceId"), QStringLiteral("era-1")},
                           {QStringLiteral("clientStatus"), script.ClientStatus}};
        if (script.WithUdpAddress)
            answer.insert(QStringLiteral("udpAddresses"),
                          QJsonArray{QStringLiteral("127.0.0.1:%1").arg(m_udpPort)});
        // The scripted status goes out with the full body, and the join state above is already
        // stored even when that status is an error.
        return HttpResponse::json(script.HttpStatus, QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    if (request.path.endsWith(participants) && request.method == "GET")
        return m_peek ? HttpResponse::json(200, *m_peek) : HttpResponse::text(404, "");
    if (request.path.endsWith("/v1/call-link") && request.method == "GET")
        return m_callLink ? HttpResponse::json(200, *m_callLink) : HttpResponse::text(404, "");
    return HttpResponse::text(404, "");
}

void FakeSfu::ReceiveLoop()
{
    std::vector<char> buffer(65536);
    while (!m_stop) {
        pollfd fds{m_fd, POLLIN, 0};
        // The 50 ms limit lets the loop look at m_stop when no traffic arrives.
        if (::poll(&fds, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n <= 0)
            continue;
        OnDatagram(QByteArray(buffer.data(), n), QHostAddress(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
    }
}

void FakeSfu::OnDatagram(const QByteArray &data, const QHostAddress &from, quint16 port)
{
    if (Codec::IsStun(data)) {
        if (Codec::MessageType(data) != Codec::BindingRequest)
            return;
        QString pwd, ufrag, clientUfrag;
        bool answer;
        {
            std::lock_guard lock(m_mutex);
            pwd = m_sfuPwd;
            ufrag = m_sfuUfrag;
            clientUfrag = m_clientUfrag;
            answer = m_answerIce;
        }
        const QString username = QString::fromUtf8(Codec::ParseAttrs(data).value(Codec::AttrUsername));
        // The username names the receiver first, so it is the SFU's ufrag, a colon and the
        // client's. Before a join the password is empty and nothing is answered. Mismatches are
        // dropped without an error reply, so the client only sees its check time out.
        if (!answer || pwd.isEmpty() || username != ufrag + u':' + clientUfrag ||
            !Codec::VerifyIntegrity(data, pwd.toUtf8()))
            return;
        const QByteArray reply =
            Codec::EncodeStun(Codec::BindingSuccess, Codec::TransactionId(data),
                              {{Codec::AttrXorMappedAddress, Codec::EncodeXorAddress({from, port})}}, pwd.toUtf8(), true);
        {
            // The address must be stored before the reply, since SendDatagram reads it from
            // m_client. Each valid check overwrites it, so a client that changes its port is
            // followed.
            std::lock_guard lock(m_mutex);
            m_client = std::make_pair(from, port);
            m_iceConnected = true;
        }
        m_changed.notify_all();
        SendDatagram(reply);
        return;
    }
    std::shared_ptr<TelvoroSrtpContext> open;
    {
        std::lock_guard lock(m_mutex);
        open = m_open;
    }
    QByteArray rtp;
    // Datagrams are dropped when nobody has joined, when SRTP does not open them, or when the
    // result is shorter than the 12-byte fixed RTP header read below.
    if (!open || !open->TryUnprotectRtp(data, rtp) || rtp.size() < 12)
        return;
    SfuPacket packet;
    // The second header byte holds the marker in its top bit and the payload type in the other
    // seven: 0xE5 is type 101 with the marker set.
    packet.Byte1 = quint8(rtp[1]);
    packet.Seq = qFromBigEndian<quint16>(rtp.constData() + 2);
    packet.Timestamp = qFromBigEndian<quint32>(rtp.constData() + 4);
    packet.Ssrc = qFromBigEndian<quint32>(rtp.constData() + 8);
    packet.Payload = rtp.mid(12);
    {
        std::lock_guard lock(m_mutex);
        m_packets.append(packet);
    }
    m_changed.notify_all();
}

QString FakeSfu::OpaqueUserId(const QByteArray &secretParams, const QString &serviceId)
{
    const auto ciphertext = Quelvan::LibRovozi::Native::GroupV2Native::TryEncryptServiceId(secretParams, serviceId);
    // A failed encryption gives an empty string instead of an exception, so the caller has to
    // check for it.
    return ciphertext ? QString::fromLatin1(ciphertext->toHex()) : QString();
}

} // namespace Corvanti::Testing
