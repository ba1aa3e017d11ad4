// The SRTP key schedules, the SRTP context (rollover counter, replay window, tampering, threads) and
// RTP packet building and reading.
//
// Known answers were computed outside our code with python3-cryptography: X25519PrivateKey for the
// agreements, HKDF(SHA256, length, salt 32 zero bytes, info) for the schedules, and AESGCM(key).encrypt
// with nonce = salt XOR (00 00 | SSRC | ROC | SEQ) and aad = the RTP header for the packets.
#include "client/calling/media/srtp/TelvoroRtp.h"
#include "client/calling/media/srtp/TelvoroSrtpContext.h"
#include "client/calling/media/srtp/TelvoroSrtpKeys.h"

#include "common/Errors.h"

#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

using namespace Quelvan::Core::Util;

namespace {

// Whether TryGetOpusPayload takes a packet of that kind (a type without & is a temporary).
template <typename Packet>
constexpr bool readsOpusFrom = requires(QByteArrayView &payload) {
    // The value is false when this call does not compile for the packet's value category, so a
    // refused overload can be tested without breaking the build.
    TelvoroRtpAudio::TryGetOpusPayload(std::declval<Packet>(), payload);
};

QByteArray unhex(const char *hex)
{
    // fromHex skips characters that are not hex digits, so a mistyped vector comes out shorter
    // instead of raising an error.
    return QByteArray::fromHex(QByteArray(hex));
}

// Consecutive byte values make keys that are easy to reproduce elsewhere: range(0xC0, 12) is c0 to
// cb.
QByteArray range(int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(from + i));
    return out;
}

// A type byte 05 and then 32 bytes that run through 16 values twice, 33 in all: base 0xA0 gives
// 05, a0 to af, a0 to af.
QByteArray identityKey(int base)
{
    QByteArray key(1, '\x05');
    for (int i = 0; i < 32; ++i)
        key.append(char(base + i % 16));
    return key;
}

const QByteArray PrivateA = range(1, 32);
const QByteArray PrivateB = range(101, 32);
// The public halves of PrivateA and PrivateB, written out as constants so that the agreement does
// not depend on the tested code to produce them.
const QByteArray PublicA = unhex("07a37cbc142093c8b755dc1b10e86cb426374ad16aa853ed0bdfc0b2b86d1c7c");
const QByteArray PublicB = unhex("5714769d116bf76436ae74bc793d2c30ad1903c59ac5273805c7e2698b410c36");
const QByteArray PublicSfu = unhex("132c442be010fbd57e72603328aa76e71fccc1503aae219327d14d9c9993f472");
const QByteArray IdentityA = identityKey(0xA0);
const QByteArray IdentityB = identityKey(0xB0);

const QByteArray Key256 = range(0x20, 32);
const QByteArray Key128 = range(0x50, 16);
// 12 bytes, the length of the GCM nonce it is XORed with.
const QByteArray Salt = range(0xC0, 12);

// Sequence 0x1234, timestamp 960, SSRC 1002, payload type 102, no CSRC: a 12-byte header.
const QByteArray PlainPacket =
    unhex("80661234000003c0000003ea00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0e7eef5fc030a11");
// Marker, payload type 103, sequence 65535, one CSRC and an extension of 2 words: 12 + 4 + 4 + 8 = 28 bytes.
const QByteArray ExtendedPacket =
    unhex("91e7ffff00015f90000007d3deadbeefbede00020001020304050607"
          "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9e0e7eef5fc030a11");

// Cuts the derived bytes into consecutive pieces: sizes 32, 12, 32, 12 use up 88 bytes and 16, 12,
// 16, 12 use 56. Since mid returns less when the input runs out, a short vector shows as a
// mismatch.
QList<QByteArray> slices(const QByteArray &okm, std::initializer_list<int> sizes)
{
    QList<QByteArray> out;
    int at = 0;
    for (int size : sizes) {
        out.append(okm.mid(at, size));
        at += size;
    }
    return out;
}

// The order is that in which the schedule hands out its bytes, so the result lines up with slices;
// reordering it would compare keys with the wrong piece.
QList<QByteArray> parts(const TelvoroSrtpMaterial &m)
{
    return {m.OfferKey, m.OfferSalt, m.AnswerKey, m.AnswerSalt};
}

// Client before server, again in the order of the derived bytes.
QList<QByteArray> parts(const TelvoroGroupSrtpMaterial &m)
{
    return {m.ClientKey, m.ClientSalt, m.ServerKey, m.ServerSalt};
}

// All fields follow from the arguments, the timestamp from the sequence number, so a test can call
// this again with the same arguments to get the expected plaintext.
QByteArray packet(quint16 seq, quint32 ssrc, QByteArrayView payload = "payload of one packet")
{
    return TelvoroRtp::Build(seq, 960u * seq, ssrc, 102, payload, false);
}

// A packet protected with the given rollover counter: the sender's stream is set to it first.
QByteArray protectAt(TelvoroSrtpContext &sender, quint32 roc, quint16 seq, quint32 ssrc = 1002)
{
    auto &stream = sender.Stream(ssrc);
    // The last sequence number is set to the packet's own, so ProtectRtp sees no wrap and uses the
    // counter given here. Calls may therefore come in any order, even backwards.
    stream.Init = true;
    stream.Roc = roc;
    stream.Seq = seq;
    return sender.ProtectRtp(packet(seq, ssrc));
}

// A plain copy of a stream's values without its Gate, so that the state before and after a call
// can be compared as a whole.
struct Snapshot {
    quint32 Roc;
    quint16 Seq;
    bool Init;
    std::bitset<128> Window;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(TelvoroSrtpContext &context, quint32 ssrc)
{
    // Stream gives a state even for an SSRC the context has not met, as protectAt relies on with a
    // fresh sender. Where absence matters, HasStream has to be asked first.
    auto &s = context.Stream(ssrc);
    return {s.Roc, s.Seq, s.Init, s.Window};
}

} // namespace

TEST(SrtpKeys, BothSidesDeriveTheIndependentScheduleAndIdentityOrderMatters)
{
    const QByteArray okm =
        unhex("bb51eb91d680a9ddb8a83e9c567fe511661cecf8ade42d97885987abd742584ef2aa2cda31bd3f9990c78bbb85d6"
              "20eff9ed8a332e2ea148868733b3ff68ad596fd8e873ada5edc3009db207efe81d9dc9b2adddce03d3ba");
    const QByteArray swapped =
        unhex("249b768c0ac305964e4582aed0534b3743c85e7d028aef1300b50a9d9311b8e69baf2cedc58a6bdc102b4f"
              "5acf1b1bb2d827657b55490745828c10f2d15ad903b15a951c9904230e1afff983ec97370bcfdeb9685da063d4");
    // Both sides pass the identities in the same order, the caller's first, whichever private key
    // is their own. Each side putting its own first would give two different schedules.
    const TelvoroSrtpMaterial caller = TelvoroSrtpKeys::Negotiate(PrivateA, PublicB, IdentityA, IdentityB);
    const TelvoroSrtpMaterial callee = TelvoroSrtpKeys::Negotiate(PrivateB, PublicA, IdentityA, IdentityB);
    EXPECT_EQ(caller, callee);
    EXPECT_EQ(parts(caller), slices(okm, {32, 12, 32, 12}));
    // The remote key with its type byte gives the same agreement.
    EXPECT_EQ(TelvoroSrtpKeys::Negotiate(PrivateB, QByteArray(1, '\x05') + PublicA, IdentityA, IdentityB), caller);

    const TelvoroSrtpMaterial other = TelvoroSrtpKeys::Negotiate(PrivateA, PublicB, IdentityB, IdentityA);
    EXPECT_EQ(parts(other), slices(swapped, {32, 12, 32, 12}));
    // Swapping the identities changes all four parts; it does not merely exchange the offer's with
    // the answer's.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(parts(other)[i], parts(caller)[i]) << i;

    const struct {
        QByteArray extra;
        const char *okm;
    } groups[] = {
        {{},
         "36b75092d21b27fec40da210258689d7e12219acea29ebef0e5c3ef88ba04347ebb39d37737c439d0c05f261f4c2e323f49b94b2d368c45a"},
        {"era-1",
         "fcd6fb1576bde3a9ec51bede0d7617c7185a3be01f7f84ca4bc59f869e9ae90457cb681e3699278fc17cf366a9998915c69ec875748e946a"},
    };
    // The group schedule yields 16-byte keys, and the extra bytes change the whole output: the two
    // rows share the agreement but none of their expected parts.
    for (const auto &g : groups) {
        SCOPED_TRACE(g.extra.toStdString());
        EXPECT_EQ(parts(TelvoroSrtpKeys::NegotiateGroup(PrivateA, PublicSfu, g.extra)),
                  slices(unhex(g.okm), {16, 12, 16, 12}));
    }
}

TEST(SrtpContext, WrongKeysSaltsAndShortPacketsAreArgumentErrors)
{
    const struct {
        // The call is wrapped so that it throws inside the try below and not while the table is
        // being built.
        std::function<void()> call;
        const char *message, *paramName;
    } cases[] = {
        {[] { TelvoroSrtpContext(Key256.first(24), Salt); }, "SRTP AES-GCM key must be 16 or 32 bytes", "key"},
        {[] { TelvoroSrtpContext(Key256.first(15), Salt); }, "SRTP AES-GCM key must be 16 or 32 bytes", "key"},
        {[] { TelvoroSrtpContext(Key256, Salt.first(11)); }, "SRTP AES-GCM salt must be 12 bytes", "salt"},
        {[] { TelvoroSrtpContext(Key128, Salt + "x"); }, "SRTP AES-GCM salt must be 12 bytes", "salt"},
        {[] { TelvoroSrtpContext(Key128, Salt).ProtectRtp(PlainPacket.first(11)); }, "RTP header too short", "rtp"},
        // The extension's length field promises more than the packet holds.
        {[] { TelvoroSrtpContext(Key128, Salt).ProtectRtp(ExtendedPacket.first(27)); }, "RTP header too short", "rtp"},
        // The extension flag without room for the extension's header: the receiver would read a length
        // field from the longer protected packet, so the packet would never open.
        {[] { TelvoroSrtpContext(Key128, Salt).ProtectRtp(ExtendedPacket.first(19)); }, "RTP header too short", "rtp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const Corvanti::ArgumentException &e) {
            EXPECT_EQ(e.paramName(), QString::fromLatin1(c.paramName));
            // Only the beginning is compared, which leaves room for text after the message; the
            // parameter's name is checked separately.
            EXPECT_TRUE(e.message().startsWith(QString::fromLatin1(c.message))) << e.message().toStdString();
        }
    }
    // A refused packet does not move the sender's stream.
    TelvoroSrtpContext sender(Key128, Salt);
    EXPECT_THROW(sender.ProtectRtp(ExtendedPacket.first(27)), Corvanti::ArgumentException);
    // 2003 is ExtendedPacket's SSRC (0x7d3). The length check must come before the stream is made,
    // or a refused packet would leave one behind.
    EXPECT_FALSE(sender.HasStream(2003));
}

TEST(SrtpContext, ProtectedPacketsEqualAnIndependentAesGcm)
{
    // The sender of the last row sent 65535 first, so its packet 0 goes out with rollover counter 1.
    const struct {
        const char *name;
        QByteArray key, rtp;
        qsizetype header;
        // When set, the sequence number of a packet that is sent and opened before the one
        // compared.
        std::optional<quint16> before;
        const char *srtp;
    } cases[] = {
        {"AES-256, no CSRC",
         Key256,
         PlainPacket,
         12,
         {},
         "80661234000003c0000003eacfb14bbc3f2744aa10ef881884998656868fb2cfc66fc3596d0d3ece0fe1112c0242eaef05d9e25a049c0c"
         "49211c3d1454208334c6834813"},
        {"AES-256, CSRC and extension",
         Key256,
         ExtendedPacket,
         28,
         {},
         "91e7ffff00015f90000007d3deadbeefbede000200010203040506070a1d9d199877c182ed1cd77128489534fd37a4695e6486f397f224"
         "0561696966e1de2eb0028f81b2759ee35b593f438543820df25a1fcc64"},
        {"AES-128, no CSRC",
         Key128,
         PlainPacket,
         12,
         {},
         "80661234000003c0000003ea4bb60bab9372aad773c9a2754d6f7751f87b5422ad78806147a42669ff534d7f575ea40cf0fd88018d8aad"
         "38345504babd670a9853510f84"},
        {"AES-128, CSRC and extension",
         Key128,
         ExtendedPacket,
         28,
         {},
         "91e7ffff00015f90000007d3deadbeefbede000200010203040506074cb8c6dac4749143a961d60e8cf85e63a918ca21c8dd5b9896755a"
         "16c2b8cab153fa6716b2b4c2130a5e976b9576e7650d91bd62f14887f5"},
        {"AES-256, CSRC and an extension of 3 words (32-byte header)",
         Key256,
         unhex("91e7002a00015f90000007d3deadbeefbede0003000102030405060708090a0b") + PlainPacket.mid(12),
         32,
         {},
         "91e7002a00015f90000007d3deadbeefbede0003000102030405060708090a0b83b87c935fcdeb9f0cee8fe1d728e0247a65c05d236a"
         "689684e4a8ba16dde4fc38266171513eb03b15bc17392223f1bc086ef66b90022c51"},
        {"AES-128, rollover counter 1", Key128, unhex("80660000000003c0000003ea") + PlainPacket.mid(12), 12, 65535,
         "80660000000003c0000003eae7caf1fa121b40cf6b05f31dfc09be509e3fa900b1517e83d73713d7ea77bfa56b245eac919b648bda23a1"
         "c06237671113b23e9e0df54ceb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TelvoroSrtpContext::RtpHeaderLength(c.rtp), c.header);
        TelvoroSrtpContext sender(c.key, Salt), receiver(c.key, Salt);
        const QByteArray input = c.rtp;
        // The receiver has to open the earlier packet too. A fresh receiver guesses rollover
        // counter 0 for sequence 0, while the sender uses 1 after 65535, and with different nonces
        // the tag would not verify.
        if (c.before) {
            QByteArray first = input;
            // The sequence number is in bytes 2 and 3, high byte first.
            first[2] = char(*c.before >> 8);
            first[3] = char(*c.before);
            QByteArray plain;
            ASSERT_TRUE(receiver.TryUnprotectRtp(sender.ProtectRtp(first), plain));
        }
        const QByteArray srtp = sender.ProtectRtp(input);
        EXPECT_EQ(srtp.toHex(), QByteArray(c.srtp));
        // The ciphertext is as long as the payload and the header stays in clear, so the growth is
        // the 16-byte GCM tag alone.
        EXPECT_EQ(srtp.size(), input.size() + 16);
        EXPECT_EQ(input, c.rtp);
        QByteArray plain;
        ASSERT_TRUE(receiver.TryUnprotectRtp(srtp, plain));
        EXPECT_EQ(plain, c.rtp);
    }
}

TEST(SrtpContext, HeaderLengthAndNonceLayout)
{
    const struct {
        QByteArray rtp;
        qsizetype length;
    } headers[] = {
        {PlainPacket, 12},
        {ExtendedPacket, 28},
        // One CSRC and an extension of 3 words.
        {unhex("91e7ffff00015f90000007d3deadbeefbede0003") + QByteArray(16, 'p'), 32},
        {unhex("82e7ffff00015f90000007d3") + QByteArray(8, 'c'), 20},
        // The extension flag on a packet too short to hold the extension's length: no extension counted.
        {unhex("91e7ffff00015f90000007d3deadbeefbede00"), 16},
    };
    // The length is 12, plus 4 per CSRC, plus 4 and 4 per word for an extension. The first byte 91
    // means version 2, extension, one CSRC: with 3 words that is 12 + 4 + 4 + 12 = 32.
    for (const auto &h : headers)
        EXPECT_EQ(TelvoroSrtpContext::RtpHeaderLength(h.rtp), h.length) << h.rtp.toHex().toStdString();

    // XOR with zero bytes changes nothing, so this context shows the nonce's layout before the
    // salt is mixed in.
    TelvoroSrtpContext zeroSalt(Key128, QByteArray(12, '\0'));
    const auto nonce =
        zeroSalt.BuildNonce(TelvoroRtp::Build(0xBEEF, 7, 0x11223344, 102, "x", false), 0x0A0B0C0D, 0xBEEF);
    // Two zero bytes, four of SSRC, four of rollover counter and two of sequence number; the
    // spaces only separate the fields for the reader.
    EXPECT_EQ(QByteArray(nonce.data(), 12).toHex(), QByteArray("000011223344 0a0b0c0d beef").replace(" ", ""));
    TelvoroSrtpContext salted(Key128, Salt);
    const auto mixed = salted.BuildNonce(TelvoroRtp::Build(0xBEEF, 7, 0x11223344, 102, "x", false), 0x0A0B0C0D, 0xBEEF);
    // XORing the salted nonce with the unsalted one cancels the layout and must leave exactly the
    // salt.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(char(mixed[i] ^ nonce[i]), Salt[i]) << i;
}

TEST(SrtpContext, RolloverCounterOfSenderAndReceiver)
{
    // A wrap counts only from above 61440 to below 4096. 61441 then 4095 passes both limits, while
    // 61440 then 0 and 61441 then 4096 each miss one. 0 then 65535 stays at counter 0, as there is
    // no earlier counter to fall back to.
    const struct {
        quint16 previous, next;
        quint32 roc;
    } senders[] = {
        {65535, 0, 1}, {61441, 4095, 1}, {61440, 0, 0}, {61441, 4096, 0}, {100, 101, 0}, {0, 65535, 0},
    };
    for (const auto &s : senders) {
        SCOPED_TRACE(testing::Message() << s.previous << " then " << s.next);
        TelvoroSrtpContext sender(Key128, Salt);
        sender.ProtectRtp(packet(s.previous, 1002));
        sender.ProtectRtp(packet(s.next, 1002));
        EXPECT_EQ(sender.Stream(1002).Roc, s.roc);
        EXPECT_EQ(sender.Stream(1002).Seq, s.next);
    }

    // Two threads sending on one SSRC (participant and SFU messages) may protect a packet numbered
    // before the wrap after one numbered past it. It goes out under the rollover counter the receiver
    // guesses for it, and the wrap is counted once.
    {
        TelvoroSrtpContext sender(Key128, Salt), receiver(Key128, Salt);
        const struct {
            quint16 seq;
            quint32 roc;
        } order[] = {{65534, 0}, {0, 1}, {65535, 0}, {1, 1}, {2, 1}};
        // After 0 has moved the counter to 1, the late 65535 goes out under 0 but must not become
        // the stream's last number. If it did, the following 1 would look like a second wrap and
        // go out under counter 2.
        for (const auto &o : order) {
            SCOPED_TRACE(o.seq);
            const QByteArray srtp = sender.ProtectRtp(packet(o.seq, 1002));
            // A fresh context for each packet, set to the expected counter, gives the exact bytes
            // to compare with, so the counter that went into the nonce is checked and not only the
            // stored one.
            TelvoroSrtpContext reference(Key128, Salt);
            EXPECT_EQ(srtp, protectAt(reference, o.roc, o.seq));
            QByteArray plain;
            ASSERT_TRUE(receiver.TryUnprotectRtp(srtp, plain));
            EXPECT_EQ(plain, packet(o.seq, 1002));
        }
        EXPECT_EQ(sender.Stream(1002).Roc, 1u);
        EXPECT_EQ(sender.Stream(1002).Seq, 2);
    }

    // The receiver uses the same margins of 4096. At 3:100, number 65000 belongs before the wrap,
    // so 2; at 3:65000, number 100 lies past it, so 4. From 5000, which is outside the margin,
    // 65000 stays at 3. At counter 0 the guess does not go below 0.
    const struct {
        bool init;
        quint32 roc;
        quint16 last, next;
        quint32 guess;
    } receivers[] = {
        {false, 0, 0, 65000, 0},  {true, 3, 100, 65000, 2},  {true, 3, 65000, 100, 4},
        {true, 0, 100, 65000, 0}, {true, 3, 5000, 65000, 3}, {true, 3, 100, 200, 3},
    };
    for (const auto &r : receivers) {
        SCOPED_TRACE(testing::Message() << r.roc << ":" << r.last << " then " << r.next);
        TelvoroSrtpContext::StreamState stream;
        stream.Init = r.init;
        stream.Roc = r.roc;
        stream.Seq = r.last;
        EXPECT_EQ(TelvoroSrtpContext::GuessRoc(stream, r.next), r.guess);
        // Guessing must not change the stream: the number comes from a header whose tag has not
        // been verified yet.
        EXPECT_EQ(stream.Roc, r.roc);
        EXPECT_EQ(stream.Seq, r.last);
    }
}

TEST(SrtpContext, ReplaysReorderingAndTooOldPacketsInTheWindow)
{
    using R = SrtpRefusal;
    struct Step {
        quint32 roc;
        quint16 seq;
        SrtpRefusal result;
    };
    // A receiver already at a rollover counter above 0 starts from the packet before the first step.
    const struct {
        const char *name;
        QList<Step> steps;
        // Where the receiver stands after the last step. Late and refused packets must not move
        // it, so it is not always the last step's position.
        quint32 highestRoc;
        quint16 highestSeq;
        bool started = false;
    } cases[] = {
        {"a repeated packet", {{0, 10, R::None}, {0, 10, R::Replayed}}, 0, 10},
        {"late packets inside the window, once each",
         {{0, 10, R::None}, {0, 12, R::None}, {0, 11, R::None}, {0, 11, R::Replayed}, {0, 12, R::Replayed}},
         0,
         12},
        {"127 behind is in, 128 behind is out",
         {{0, 200, R::None}, {0, 72, R::TooOld}, {0, 73, R::None}, {0, 73, R::Replayed}},
         0,
         200},
        // The receiver guesses rollover counter 2 and the tag verifies; the packet is 636 old.
        {"last 100 with ROC 3, then 65000 with ROC 2", {{3, 100, R::None}, {2, 65000, R::TooOld}}, 3, 100, true},
        {"16 behind across the wrap", {{3, 10, R::None}, {2, 65530, R::None}, {2, 65530, R::Replayed}}, 3, 10, true},
        {"a jump ahead forgets the window",
         {{0, 10, R::None}, {0, 1000, R::None}, {0, 999, R::None}, {0, 10, R::TooOld}},
         0,
         1000},
        {"on across the wrap", {{0, 65535, R::None}, {1, 0, R::None}, {0, 65535, R::Replayed}}, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TelvoroSrtpContext sender(Key256, Salt), receiver(Key256, Salt);
        // A fresh receiver guesses counter 0, so a first packet under counter 3 would not verify.
        // For a first step of 3:100 the stream is put at 3:99, with window bit 0 marking that
        // packet as received.
        if (c.started) {
            auto &stream = receiver.Stream(1002);
            stream.Init = true;
            stream.Roc = c.steps[0].roc;
            stream.Seq = quint16(c.steps[0].seq - 1);
            stream.Window.set(0);
        }
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message() << step.roc << ":" << step.seq);
            // The sender's stream is set anew for each step, so a replayed step yields the same
            // bytes again and a late one gets its old counter.
            const QByteArray srtp = protectAt(sender, step.roc, step.seq);
            // Asked before Stream is called, which would itself bring the stream into being and
            // hide that the receiver had none.
            const bool known = receiver.HasStream(1002);
            if (known) {
                // The guess reads the stream under its Gate, and the block ends the lock before
                // UnprotectRtp works on the same stream.
                std::lock_guard lock(receiver.Stream(1002).Gate);
                EXPECT_EQ(TelvoroSrtpContext::GuessRoc(receiver.Stream(1002), step.seq), step.roc);
            }
            const Snapshot before = known ? snapshot(receiver, 1002) : Snapshot{};
            QByteArray plain = "untouched";
            EXPECT_EQ(receiver.UnprotectRtp(srtp, plain), step.result);
            if (step.result == R::None) {
                EXPECT_EQ(plain, packet(step.seq, 1002));
            } else {
                // A refusal writes nothing to the output and leaves counter, number and window
                // alone, even for a replayed or too old packet whose tag is genuine.
                EXPECT_EQ(plain, "untouched");
                EXPECT_EQ(snapshot(receiver, 1002), before);
            }
        }
        // Positions are compared across the counter: 2:65530 is 65536 + 10 - 65530 = 16 behind
        // 3:10, so it is accepted as late and the highest stays 3:10.
        EXPECT_EQ(receiver.Stream(1002).Roc, c.highestRoc);
        EXPECT_EQ(receiver.Stream(1002).Seq, c.highestSeq);
    }
}

TEST(SrtpContext, TamperedOrShortPacketsFailAndLeaveTheStreamAsItWas)
{
    TelvoroSrtpContext sender(Key128, Salt), receiver(Key128, Salt);
    QByteArray plain;
    // One genuine packet gives the receiver a stream, so the refusals below have a state they
    // could damage.
    ASSERT_TRUE(receiver.TryUnprotectRtp(sender.ProtectRtp(packet(100, 1002)), plain));
    const QByteArray next = sender.ProtectRtp(packet(101, 1002));
    const Snapshot before = snapshot(receiver, 1002);
    const struct {
        const char *name;
        std::function<QByteArray(QByteArray)> change;
        SrtpRefusal refusal;
    } cases[] = {
        {"tag byte",
         [](QByteArray p) {
             // The last byte belongs to the tag, which ends the packet.
             p[p.size() - 1] = char(p[p.size() - 1] ^ 0x01);
             return p;
         },
         SrtpRefusal::NotAuthentic},
        {"payload byte",
         [](QByteArray p) {
             // The header takes 12 bytes, so index 14 is the third byte of the encrypted payload.
             p[14] = char(p[14] ^ 0x80);
             return p;
         },
         SrtpRefusal::NotAuthentic},
        {"header byte (timestamp)",
         [](QByteArray p) {
             // The header travels in clear but is covered by the tag as associated data, so a
             // change to it is noticed as well.
             p[7] = char(p[7] ^ 0x01);
             return p;
         },
         SrtpRefusal::NotAuthentic},
        {"header byte (marker)",
         [](QByteArray p) {
             p[1] = char(p[1] ^ 0x80);
             return p;
         },
         SrtpRefusal::NotAuthentic},
        {"sequence number",
         [](QByteArray p) {
             // 101 becomes 103, a number the window would accept; the tag fails because both the
             // header and the nonce change with it.
             p[3] = char(p[3] ^ 0x02);
             return p;
         },
         SrtpRefusal::NotAuthentic},
        {"27 bytes", [](QByteArray p) { return p.first(27); }, SrtpRefusal::Malformed},
        {"an extension past the end",
         [](QByteArray p) {
             // 9F claims an extension and 15 CSRCs, so 12 + 60 = 72 bytes come before the
             // extension, more than the 49 of the whole packet.
             p[0] = char(0x9F);
             return p;
         },
         SrtpRefusal::Malformed},
        {"empty", [](QByteArray) { return QByteArray(); }, SrtpRefusal::Malformed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plain = "untouched";
        // change takes its packet by value, so next stays intact for the following rows and for
        // the final check.
        EXPECT_EQ(receiver.UnprotectRtp(c.change(next), plain), c.refusal);
        EXPECT_FALSE(receiver.TryUnprotectRtp(c.change(next), plain));
        EXPECT_EQ(plain, "untouched");
        EXPECT_EQ(snapshot(receiver, 1002), before);
    }
    // The packet itself still gets in: nothing above marked it as seen.
    ASSERT_TRUE(receiver.TryUnprotectRtp(next, plain));
    EXPECT_EQ(plain, packet(101, 1002));

    // A forged packet under an SSRC never seen leaves no stream behind; a real one makes it.
    QByteArray forged = sender.ProtectRtp(packet(1, 4242));
    // Only the tag is damaged, so the packet is well formed and gets as far as authentication.
    forged[forged.size() - 1] = char(forged[forged.size() - 1] ^ 0x01);
    EXPECT_FALSE(receiver.TryUnprotectRtp(forged, plain));
    EXPECT_FALSE(receiver.HasStream(4242));
}

TEST(SrtpContext, CaptureThreadsProtectWhileTheReceiveThreadUnprotects)
{
    // Audio and video sent from two threads each (the second of each pair finds the stream's cipher
    // busy now and then), while the same context unprotects what a peer sent and a sixth thread adds
    // streams.
    constexpr int PerThread = 1500;
    // Both contexts share key and salt, so the nonces differ only by SSRC, counter and sequence
    // number. The peer sends on 2002, which this context does not send on, so no nonce is used
    // twice.
    TelvoroSrtpContext context(Key256, Salt), peer(Key256, Salt);
    QList<QByteArray> incoming;
    for (int i = 0; i < 2 * PerThread; ++i)
        incoming.append(peer.ProtectRtp(packet(quint16(i), 2002, QByteArray(1200, char(i)))));

    // One list for each sending thread, so appending needs no lock.
    QList<QByteArray> sent[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const quint32 ssrc = t < 2 ? 1002 : 1003;
            for (int i = 0; i < PerThread; ++i) {
                // Threads of a pair share an SSRC but not a number: the first takes 0 to 1499, the
                // second 1500 to 2999. All stay below 4096, so no interleaving looks like a wrap.
                const quint16 seq = quint16((t % 2) * PerThread + i);
                sent[t].append(context.ProtectRtp(packet(seq, ssrc, QByteArray(1200, char(seq)))));
            }
        });
    // Meanwhile streams are added (the lookup table grows under the readers).
    QList<QByteArray> others;
    threads.emplace_back([&] {
        for (quint32 ssrc = 5000; ssrc < 5300; ++ssrc)
            others.append(context.ProtectRtp(packet(quint16(ssrc), ssrc)));
    });
    int received = 0;
    threads.emplace_back([&] {
        QByteArray plain;
        for (const QByteArray &srtp : std::as_const(incoming))
            received += context.TryUnprotectRtp(srtp, plain) ? 1 : 0;
    });
    // The lists and the received count are plain variables; only after the joins may this thread
    // read them.
    for (auto &thread : threads)
        thread.join();
    // The incoming packets are in sequence order and are opened by one thread, so any loss would
    // come from sharing the context with the senders.
    EXPECT_EQ(received, 2 * PerThread);

    // Each stream kept its own state.
    for (quint32 ssrc = 5000; ssrc < 5300; ++ssrc) {
        ASSERT_TRUE(context.HasStream(ssrc));
        EXPECT_EQ(context.Stream(ssrc).Seq, quint16(ssrc));
        QByteArray plain;
        ASSERT_TRUE(peer.TryUnprotectRtp(others[int(ssrc - 5000)], plain));
    }
    // The number right after the last one added: asking for a stream must not make it.
    EXPECT_FALSE(context.HasStream(5300));

    // Each packet carries its own sequence number in a nonce of its own: the peer opens them all, in
    // sequence order per stream.
    for (const quint32 ssrc : {1002u, 1003u}) {
        // Lists 0 and 1 hold SSRC 1002, lists 2 and 3 hold 1003, as the threads were assigned
        // above.
        QList<QByteArray> stream = sent[ssrc == 1002 ? 0 : 2] + sent[ssrc == 1002 ? 1 : 3];
        std::sort(stream.begin(), stream.end(), [](const QByteArray &a, const QByteArray &b) {
            // The bytes go through quint8 because a signed char above 0x7f would extend its sign
            // into the high byte. Sequence order matters to the peer, whose window refuses packets
            // 128 or more behind the highest.
            return quint16((quint8(a[2]) << 8) | quint8(a[3])) < quint16((quint8(b[2]) << 8) | quint8(b[3]));
        });
        for (const QByteArray &srtp : std::as_const(stream)) {
            QByteArray plain;
            const quint16 seq = quint16((quint8(srtp[2]) << 8) | quint8(srtp[3]));
            ASSERT_TRUE(peer.TryUnprotectRtp(srtp, plain)) << ssrc << ":" << seq;
            EXPECT_EQ(plain, packet(seq, ssrc, QByteArray(1200, char(seq))));
        }
    }
}

TEST(Rtp, BuildWritesTheFixedHeader)
{
    // 80 is version 2 without padding, extension or CSRC; 66 is payload type 102 with the marker
    // off. The other fields follow high byte first.
    EXPECT_EQ(TelvoroRtp::Build(0x0102, 0x03040506, 0x0708090A, 102, "ab", false).toHex(), QByteArray("8066010203040506"
                                                                                                      "0708090a6162"));
    // The marker is the top bit of the second byte: 0x80 | 101 = 0xe5. An empty payload leaves the
    // bare 12 bytes.
    EXPECT_EQ(TelvoroRtp::Build(65535, 0, 14, 101, {}, true).toHex(), QByteArray("80e5ffff000000000000000e"));
}

TEST(Rtp, TryGetPayloadReadsEveryFormAndRefusesBrokenOnes)
{
    // e6 is the marker with payload type 102, and 03ea is SSRC 1002. The rows that succeed keep
    // these values, so one set of checks serves them all.
    const QByteArray fixed = unhex("80e61234000003c0000003ea");
    const struct {
        const char *name;
        QByteArray rtp;
        bool ok;
        // With the padding bit set (a0), the last byte counts the padding including itself: 00 00
        // 03 removes three bytes. A count of 0, or of 5 where only three bytes follow the header,
        // is refused.
        QByteArray payload;
    } cases[] = {
        {"plain", fixed + "opus", true, "opus"},
        {"empty payload", fixed, true, {}},
        {"one CSRC", unhex("81e61234000003c0000003ea00000007") + "opus", true, "opus"},
        {"two CSRCs and an extension", unhex("92e61234000003c0000003ea0000000700000008bede0001aabbccdd") + "opus", true,
         "opus"},
        {"padding of 3", unhex("a0e61234000003c0000003ea") + "opus" + unhex("000003"), true, "opus"},
        {"padding of the whole payload", unhex("a0e61234000003c0000003ea") + unhex("000003"), true, {}},
        {"padding count 0", unhex("a0e61234000003c0000003ea") + "opus" + unhex("0000"), false, {}},
        {"padding larger than the payload", unhex("a0e61234000003c0000003ea") + "op" + unhex("05"), false, {}},
        {"version 1", unhex("40e61234000003c0000003ea") + "opus", false, {}},
        {"version 3", unhex("c0e61234000003c0000003ea") + "opus", false, {}},
        {"11 bytes", fixed.first(11), false, {}},
        {"CSRCs past the end", unhex("83e61234000003c0000003ea00000007"), false, {}},
        {"extension header past the end", unhex("90e61234000003c0000003eabede00"), false, {}},
        {"extension words past the end", unhex("90e61234000003c0000003eabede0002aabbccdd"), false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        quint8 payloadType = 0;
        quint32 ssrc = 0;
        bool marker = false;
        // Starts out non-empty, so the rows that expect an empty payload pass only if the call
        // really sets it.
        QByteArrayView payload = "stale";
        EXPECT_EQ(TelvoroRtp::TryGetPayload(c.rtp, payloadType, ssrc, marker, payload), c.ok);
        if (c.ok) {
            EXPECT_EQ(payload, c.payload);
            EXPECT_EQ(payloadType, 102);
            EXPECT_EQ(ssrc, 1002u);
            EXPECT_TRUE(marker);
        }
    }

    // The payload is a view into the packet: the packet outlives it, and a temporary one, freed
    // before its payload could be read, does not compile.
    static_assert(!readsOpusFrom<QByteArray>);
    // A const temporary is tested on its own, because it does not bind to a plain rvalue reference
    // and could slip through to another overload.
    static_assert(!readsOpusFrom<const QByteArray>);
    static_assert(readsOpusFrom<const QByteArray &>);
    // A temporary view is accepted since it owns no bytes; the packet it points to must still
    // outlive the payload.
    static_assert(readsOpusFrom<QByteArrayView>);
    QByteArrayView opus;
    const QByteArray voice = TelvoroRtp::Build(1, 2, 3, 102, "voice", false);
    EXPECT_TRUE(TelvoroRtpAudio::TryGetOpusPayload(voice, opus));
    EXPECT_EQ(opus, "voice");
    const QByteArray video = TelvoroRtp::Build(1, 2, 3, 103, "video", false);
    EXPECT_FALSE(TelvoroRtpAudio::TryGetOpusPayload(video, opus));
    // The view still held "voice" from the call before, so this shows that a refused payload type
    // clears the output instead of leaving the old one.
    EXPECT_TRUE(opus.isEmpty());
}
