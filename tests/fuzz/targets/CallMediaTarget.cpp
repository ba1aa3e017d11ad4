// What a call's peers and the SFU send: SRTP packets, the RTP packets inside them, encrypted
// participant messages, and the opaque group-call data and conversation ids the calling handler
// reads. The first byte picks the reader. Packets the target protects or encrypts itself must come
// back whole.
#include "client/calling/media/srtp/GroupCallOpaqueWire.h"
#include "client/calling/media/srtp/ParticipantMessageKeys.h"
#include "client/calling/media/srtp/TelvoroFrameCrypto.h"
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/calling/media/srtp/TelvoroSrtpContext.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <cstdlib>

namespace Corvanti::Fuzz {

using namespace Quelvan::Core::Util;

namespace {

// The keys the seeds are made with, so that seeded packets pass the tag and reach the reader.
const QByteArray Key128(16, '\x31');
const QByteArray Key256(32, '\x32');
const QByteArray Salt(12, '\x33');
const QByteArray MediaSecret(32, '\x34');
constexpr quint32 Sender = 5;

// The order is part of the input format, since the first byte modulo Readers picks the entry: byte
// 8 gives 8 % 6 = 2, Rtp. Readers is the count and stays last; a reader inserted in the middle
// changes what saved inputs mean.
enum Reader : quint8 { Srtp128, Srtp256, Rtp, Frame, Opaque, GroupId, Readers };

// Checks that the payload view handed back lies wholly inside the packet, so a header length that
// leads outside the buffer aborts. The pointers are compared only when TryGetPayload succeeds.
void readRtp(QByteArrayView rtp)
{
    quint8 payloadType = 0;
    quint32 ssrc = 0;
    bool marker = false;
    QByteArrayView payload;
    if (TelvoroRtp::TryGetPayload(rtp, payloadType, ssrc, marker, payload) &&
        (payload.data() < rtp.data() || payload.data() + payload.size() > rtp.data() + rtp.size()))
        std::abort();
    (void)TelvoroRtpAudio::TryGetOpusPayload(rtp, payload);
}

void readSrtp(const QByteArray &key, const QByteArray &input)
{
    // A new context for each input, so that packets accepted in earlier runs do not affect whether
    // this one is accepted.
    TelvoroSrtpContext receiver(key, Salt);
    QByteArray rtp;
    if (receiver.TryUnprotectRtp(input, rtp)) {
        readRtp(rtp);
        // Accepted once only.
        if (receiver.TryUnprotectRtp(input, rtp))
            std::abort();
    }
    // The input as a plain packet: protected, it opens to itself.
    RejectingCleanly([&] {
        // Two contexts with the same key and salt act as the two ends, so the packet is opened by
        // one that has not handled it before.
        TelvoroSrtpContext sender(key, Salt), peer(key, Salt);
        const QByteArray srtp = sender.ProtectRtp(input);
        QByteArray back;
        if (!peer.TryUnprotectRtp(srtp, back) || back != input)
            std::abort();
    });
}

void readFrame(InputReader &in)
{
    // Takes the ratchet byte first and only then the rest, which is why RunCallMedia passes the
    // reader and not the bytes. A byte of 5 gives ratchet 1; the range is 0 to 3.
    const quint8 ratchet = in.byte() % 4;
    const QByteArray frame = in.rest();
    QByteArray plaintext;
    quint8 readRatchet = 0;
    quint32 counter = 0;
    (void)TelvoroFrameCrypto::TryDecrypt(MediaSecret, frame, plaintext, readRatchet, counter);
    ParticipantMessageKeys keys;
    keys.AddReceiveSecret(Sender, ratchet, MediaSecret);
    RejectingCleanly([&] {
        if (const auto opened = keys.TryOpen(Sender, frame)) {
            group_call::DeviceToDevice message;
            (void)message.ParseFromArray(opened->constData(), int(opened->size()));
            // The same frame must not open twice for one sender, so a second success aborts.
            if (keys.TryOpen(Sender, frame))
                std::abort();
        }
    });
    // The input as a plaintext: encrypted, it decrypts to itself.
    const QByteArray sealed = TelvoroFrameCrypto::Encrypt(MediaSecret, ratchet, 7, frame);
    // Both a refusal and a changed plaintext abort, since the frame was sealed just above under
    // the same secret.
    if (!TelvoroFrameCrypto::TryDecrypt(MediaSecret, sealed, plaintext, readRatchet, counter) || plaintext != frame)
        std::abort();
}

void readOpaque(const QByteArray &data)
{
    group_call::DeviceToDevice message;
    if (!GroupCallOpaqueWire::TryParse(data, message))
        return;
    // The reaction is read only if present, while the group id is tried for each parsed message;
    // an unset one reads as empty bytes.
    if (message.has_reaction())
        (void)GroupCallOpaqueWire::TryReaction(QString::fromStdString(message.reaction().value()));
    (void)GroupCallOpaqueWire::TryGroupId(QString::fromUtf8(message.group_id()));
}

} // namespace

void RunCallMedia(QByteArrayView data)
{
    InputReader in(data);
    const quint8 reader = in.byte() % Readers;
    switch (reader) {
    case Srtp128:
    case Srtp256:
        readSrtp(reader == Srtp128 ? Key128 : Key256, in.rest());
        break;
    case Rtp:
        readRtp(in.rest());
        break;
    case Frame:
        readFrame(in);
        break;
    case Opaque:
        readOpaque(in.rest());
        break;
    case GroupId:
        (void)GroupCallOpaqueWire::TryGroupId(QString::fromUtf8(in.rest()));
        break;
    }
}

QList<QByteArray> CallMediaSeeds()
{
    const auto with = [](Reader reader, const QByteArray &bytes) { return QByteArray(1, char(reader)) + bytes; };
    const QByteArray rtp = TelvoroRtp::Build(7, 960, 1002, 102, "opus frame", true);
    const QByteArray extended =
        QByteArray::fromHex("b1e70007000003c0000003ea00000009bede0001aabbccdd") + "h264" + QByteArray::fromHex("0002");
    QList<QByteArray> seeds;
    // Each packet yields three seeds: sealed under the 16-byte key, sealed under the 32-byte key,
    // and in the clear for the RTP reader.
    for (const QByteArray &packet : {rtp, extended}) {
        seeds.append(with(Srtp128, TelvoroSrtpContext(Key128, Salt).ProtectRtp(packet)));
        seeds.append(with(Srtp256, TelvoroSrtpContext(Key256, Salt).ProtectRtp(packet)));
        seeds.append(with(Rtp, packet));
    }
    const auto heartbeat = GroupCallOpaqueWire::Heartbeat(true, false, true, {}).SerializeAsString();
    seeds.append(with(Frame, QByteArray(1, '\0') +
                                 TelvoroFrameCrypto::Encrypt(MediaSecret, 0, 1, QByteArray::fromStdString(heartbeat))));
    // The leading byte sets the receiver's secret at ratchet 1, while the frame is marked 2 and
    // sealed under the secret one Ratchet step on, so that opening it takes a step forward. The
    // plaintext is empty.
    seeds.append(with(Frame, QByteArray(1, '\x01') +
                                 TelvoroFrameCrypto::Encrypt(TelvoroFrameCrypto::Ratchet(MediaSecret), 2, 3, {})));
    const QByteArray groupId(32, '\x44');
    // Only the opaque data inside each call message is kept, as readOpaque parses that and not the
    // message around it.
    for (const auto &content :
         {GroupCallOpaqueWire::MediaKey(groupId, 0, MediaSecret, 9), GroupCallOpaqueWire::Leaving(groupId, 9),
          GroupCallOpaqueWire::Wrap(*GroupCallOpaqueWire::TryReaction(QStringLiteral("👍")))})
        seeds.append(with(Opaque, QByteArray::fromStdString(content.callmessage().opaque().data())));
    seeds.append(with(GroupId, "group:" + groupId.toHex()));
    seeds.append(with(GroupId, "calllink:" + groupId.toHex()));
    return seeds;
}

} // namespace Corvanti::Fuzz
