#pragma once
// A calling SFU for tests, on 127.0.0.1: its HTTP side (the participants path for joins and peeks,
// the call-link path for reads; a LocalHttpServer, so requests are recorded) and its media side, one
// UDP socket with an ICE-lite responder built on the STUN codec and SRTP with the group keys as the
// SFU holds them (it protects with the server pair and opens with the client pair). It records the
// RTP it opens, per SSRC, injects SfuToDevice messages, and plays scripted remote participants: their
// Opus audio, their video payloads and their encrypted participant messages.

#include "RovoziService.pb.h"
#include "TelvoroGroupCall.pb.h"
#include "client/calling/media/audio/TelvoroOpusCodec.h"
#include "client/calling/media/srtp/TelvoroSrtpContext.h"
#include "tests/support/LocalHttpServer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Corvanti::Testing {

// One RTP packet the SFU opened.
struct SfuPacket {
    quint8 Byte1 = 0;
    quint16 Seq = 0;
    quint32 Timestamp = 0;
    quint32 Ssrc = 0;
    QByteArray Payload;
    quint8 PayloadType() const { return Byte1 & 0x7F; }
    bool Marker() const { return (Byte1 & 0x80) != 0; }
};

class FakeSfu;

// A remote device the SFU forwards: its streams come from the SFU's socket under its demux id.
class SfuParticipant {
public:
    SfuParticipant(FakeSfu &sfu, quint32 demuxId);

    quint32 DemuxId() const { return m_demuxId; }
    // Its media key as announced (ratchet counter 0); what the client is handed by AddReceiveSecret.
    const QByteArray &Secret() const { return m_secret; }

    // One 20 ms frame of a sine tone, Opus-encoded, SSRC = demux id.
    void SendToneFrame(double frequency, double amplitude = 8000);
    // One RTP payload of its video (SSRC = demux id + 2, payload type 103) in frame frameIndex (the
    // timestamp steps 6000 a frame).
    void SendVideoPayload(const QByteArray &payload, bool marker, quint32 frameIndex);
    // An encrypted participant message (SSRC = demux id + 13) under the key ratchetSteps ahead of
    // the announced one; a broken MAC when asked.
    void SendMessage(const group_call::DeviceToDevice &message, int ratchetSteps = 0, bool breakMac = false);

private:
    FakeSfu &m_sfu;
    quint32 m_demuxId;
    QByteArray m_secret;
    quint32 m_frame = 1;
    quint16 m_audioSeq = 100, m_dataSeq = 100, m_videoSeq = 100;
    quint32 m_audioTs = 1000, m_dataTs = 1000;
    qint64 m_sample = 0;
    Quelvan::Core::Util::TelvoroOpusCodec m_opus;
};

class FakeSfu {
public:
    struct JoinScript {
        int HttpStatus = 200;
        QString ClientStatus = QStringLiteral("ACTIVE");
        quint32 DemuxId = 0x4D0;
        bool WithUdpAddress = true;
        // The join request gets no answer (until the client gives up).
        bool Hang = false;
    };

    FakeSfu();
    ~FakeSfu();
    FakeSfu(const FakeSfu &) = delete;
    FakeSfu &operator=(const FakeSfu &) = delete;

    // The SFU base URL (plain HTTP).
    QString Url() const;
    LocalHttpServer &Http() { return m_http; }
    void ScriptJoin(JoinScript script);
    // The peek answer's body (JSON); 404 when none is set.
    void ScriptPeek(std::optional<QByteArray> json);
    // The call-link read's body (JSON); 404 when none is set.
    void ScriptCallLink(std::optional<QByteArray> json);
    // Whether binding requests are answered (the client's checks then fail for ever when not).
    void AnswerIce(bool answer);

    // The join as the SFU answered it: the client's demux id and its ICE credentials, 0 before.
    quint32 DemuxId() const;
    QString ClientUfrag() const;
    // Set once a binding request with the right credentials was answered.
    bool WaitIceConnected(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Everything opened so far, in arrival order; those of one SSRC.
    QList<SfuPacket> Packets() const;
    QList<SfuPacket> PacketsOf(quint32 ssrc) const;
    // The DeviceToSfu messages (SSRC 1, payload type 101) parsed.
    QList<group_call::DeviceToSfu> ToSfu() const;
    // The client's participant messages opened with its media key (those that do not open are left out).
    QList<group_call::DeviceToDevice> ParticipantMessages(const QByteArray &secret) const;
    // Waits until the condition over the packets holds; false on time-out.
    bool WaitPackets(const std::function<bool(const QList<SfuPacket> &)> &condition,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // An SfuToDevice message with that RTP timestamp (SSRC 1, payload type 101).
    void SendSfuToDevice(const group_call::SfuToDevice &message, quint32 rtpTimestamp);
    // Any RTP packet, protected with the server pair, to the client's address.
    void SendRtp(quint8 payloadType, quint32 ssrc, quint16 seq, quint32 timestamp, bool marker,
                 const QByteArray &payload);
    SfuParticipant &AddParticipant(quint32 demuxId);

    // A group member's opaque user id as the SFU hands it through from the membership token: the hex
    // of the member's service id encrypted with the group's secret params (librovozi must be loaded).
    static QString OpaqueUserId(const QByteArray &secretParams, const QString &serviceId);

private:
    void ReceiveLoop();
    void OnDatagram(const QByteArray &data, const QHostAddress &from, quint16 port);
    Corvanti::Testing::HttpResponse Answer(const Corvanti::Testing::HttpRequest &request);
    void SendDatagram(const QByteArray &data);

    LocalHttpServer m_http;
    int m_fd = -1;
    quint16 m_udpPort = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_receiver;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    JoinScript m_join;
    std::optional<QByteArray> m_peek;
    std::optional<QByteArray> m_callLink;
    bool m_answerIce = true;
    QString m_sfuUfrag, m_sfuPwd, m_clientUfrag;
    quint32 m_demuxId = 0;
    std::shared_ptr<Quelvan::Core::Util::TelvoroSrtpContext> m_open;    // the client pair
    std::shared_ptr<Quelvan::Core::Util::TelvoroSrtpContext> m_protect; // the server pair
    std::optional<std::pair<QHostAddress, quint16>> m_client;
    bool m_iceConnected = false;
    QList<SfuPacket> m_packets;
    std::vector<std::unique_ptr<SfuParticipant>> m_participants;
    quint16 m_dataSeq = 500;
};

} // namespace Corvanti::Testing
