// Participant-message encryption, the per-sender keys with their replay protection, and the
// participant messages' wire forms.
//
// Known answers were computed outside our code with python3-cryptography: HKDF(SHA256, 32, salt None,
// info) for the keys and the ratchet, Cipher(AES(key), CTR(iv)) for the counter mode (and AES-ECB of
// the hand-made counter blocks where the 64-bit counter wraps), HMAC(SHA256) over
// IV | length (4 bytes big-endian) | ciphertext | 4 zero bytes for the MAC.
#include "client/calling/media/srtp/GroupCallOpaqueWire.h"
#include "client/calling/media/srtp/ParticipantMessageKeys.h"
#include "client/calling/media/srtp/TelvoroFrameCrypto.h"

#include "TelvoroCallSetup.pb.h"

#include <gtest/gtest.h>

#include <QList>

#include <functional>

using namespace Quelvan::Core::Util;

namespace {

// fromHex skips characters that are not hex digits, so a typo in a literal gives shorter bytes
// instead of an error.
QByteArray unhex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// Consecutive byte values starting at from: range(0x60, 32) is 60, 61 and so on up to 7f.
QByteArray range(int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(from + i));
    return out;
}

// The hex answers in the first test were computed for exactly these bytes, so changing them
// invalidates those literals.
const QByteArray Secret = range(0x60, 32);
// One byte more than an AES block, so encrypting it needs a second counter block. The byte offsets
// used in the MAC test (16, 17 and 21) also rest on this length.
const QByteArray Seventeen = "seventeen bytes!!";

// The raw wire bytes. They may contain zero bytes, so the size is passed along rather than found
// from a terminator.
QByteArray serialized(const google::protobuf::MessageLite &message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

TEST(FrameCrypto, KeysCounterModeAndMacEqualTheIndependentAnswers)
{
    const auto [aesKey, hmacKey] = TelvoroFrameCrypto::DeriveKeys(Secret);
    EXPECT_EQ(aesKey.toHex(), "cd4f843740e42b70d8d92ed2b02a7ebb855fd939e99ad4ba421cccd90843e7ce");
    EXPECT_EQ(hmacKey.toHex(), "8ff8901f464e01156d88f5718b6a1f0f608bdce216d1b6f266984425bd64e720");
    EXPECT_EQ(TelvoroFrameCrypto::Ratchet(Secret).toHex(),
              "6d4641e2f6c3f81d5333231879a270ee2608b067f9ad41d4300dd6547a7526d6");
    // The counter goes big-endian into bytes 0-7. Bytes 8-15 start at zero and are left for the
    // cipher to count blocks within one frame.
    EXPECT_EQ(TelvoroFrameCrypto::FrameIv(1).toHex(), "00000000000000010000000000000000");
    // A counter with its top bit set: the upper four bytes must stay zero, which a sign extension
    // to 64 bits would turn into ff.
    EXPECT_EQ(TelvoroFrameCrypto::FrameIv(0xA1B2C3D4).toHex(), "00000000a1b2c3d40000000000000000");

    const struct {
        const char *name;
        QByteArray plaintext;
        quint8 ratchet;
        quint32 counter;
        // A frame is the ciphertext, one ratchet byte, the counter as four big-endian bytes, then
        // 16 bytes of MAC. In the first row 17 bytes of ciphertext are followed by 03, 00000007
        // and the MAC, 38 bytes in all; the empty plaintext leaves just the 21-byte footer.
        const char *frame;
    } frames[] = {
        // Two keystream blocks, the counter block's last byte going from 00 to 01.
        {"17 bytes", Seventeen, 3, 7, "e5d6c402620c541dd003ee73fd4c6ac79b03000000070e3b570aefddcc3bd05b198721c4b806"},
        {"empty", {}, 0, TelvoroFrameCrypto::FirstFrameCounter, "000000000173dc5e78430f4c285bd2238b94f35242"},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.name);
        const QByteArray frame = TelvoroFrameCrypto::Encrypt(Secret, f.ratchet, f.counter, f.plaintext);
        EXPECT_EQ(frame.toHex(), QByteArray(f.frame));
        EXPECT_EQ(frame.size(), f.plaintext.size() + TelvoroFrameCrypto::FooterLength);
        const QByteArray iv = TelvoroFrameCrypto::FrameIv(f.counter);
        const QByteArray cipher = frame.first(f.plaintext.size());
        // The ciphertext and the MAC are also rebuilt from the separate primitives, so a failure
        // shows which stage went wrong. The MAC is taken over the ciphertext, not the plaintext.
        EXPECT_EQ(TelvoroFrameCrypto::Aes256Ctr64Be(aesKey, iv, f.plaintext), cipher);
        EXPECT_EQ(TelvoroFrameCrypto::ComputeMac(hmacKey, iv, cipher), frame.last(16));

        // Starts non-empty so that the row with the empty plaintext proves the output is really
        // overwritten.
        QByteArray plaintext = "stale";
        quint8 ratchet = 0;
        quint32 counter = 0;
        ASSERT_TRUE(TelvoroFrameCrypto::TryDecrypt(Secret, frame, plaintext, ratchet, counter));
        EXPECT_EQ(plaintext, f.plaintext);
        EXPECT_EQ(ratchet, f.ratchet);
        EXPECT_EQ(counter, f.counter);
    }

    // Only bytes 8-15 of the counter block count: from ff..ff they wrap to zero, byte 7 keeps its value.
    const QByteArray wrapIv = QByteArray(8, '\x01') + QByteArray(8, '\xff');
    // Sixteen bytes use the block ending in ff..ff and the seventeenth uses the next one, eight
    // bytes 01 followed by eight zeros. Only the last byte of this answer, 70, therefore depends
    // on the wrap not carrying into byte 7.
    EXPECT_EQ(TelvoroFrameCrypto::Aes256Ctr64Be(aesKey, wrapIv, Seventeen).toHex(),
              "c23f850ca39934c6560300e7af82c87570");
    EXPECT_TRUE(TelvoroFrameCrypto::Aes256Ctr64Be(aesKey, wrapIv, {}).isEmpty());
}

TEST(FrameCrypto, WhatTheMacCoversAndWhatItRefuses)
{
    const QByteArray frame = TelvoroFrameCrypto::Encrypt(Secret, 3, 7, Seventeen);
    // Takes the frame by value, so each case damages its own copy and the original stays intact
    // for the others.
    const auto flip = [](QByteArray f, qsizetype at, char bit) {
        f[at] = char(f[at] ^ bit);
        return f;
    };
    // With 17 bytes of ciphertext, offset 17 is the ratchet byte and 18 to 21 are the counter.
    // Flipping 0x04 at 17 turns ratchet 3 into 7, and 0x01 at 21 turns counter 7 into 6. The
    // 20-byte case is one short of a footer and reports zeros. The 21-byte case is a complete
    // footer without its ciphertext, so its numbers are read but the MAC no longer fits.
    const struct {
        const char *name;
        QByteArray frame;
        QByteArray secret;
        bool ok;
        quint8 ratchet;
        quint32 counter;
    } cases[] = {
        // The ratchet byte is outside the MAC: the same key still opens it, and it reads as changed.
        {"ratchet byte changed", flip(frame, 17, 0x04), Secret, true, 7, 7},
        {"frame counter changed", flip(frame, 21, 0x01), Secret, false, 3, 6},
        {"ciphertext bit changed", flip(frame, 0, 0x01), Secret, false, 3, 7},
        {"last ciphertext bit changed", flip(frame, 16, 0x80), Secret, false, 3, 7},
        {"MAC byte changed", flip(frame, frame.size() - 1, 0x01), Secret, false, 3, 7},
        {"another key", frame, TelvoroFrameCrypto::Ratchet(Secret), false, 3, 7},
        {"20 bytes", frame.last(20), Secret, false, 0, 0},
        {"21 bytes with a wrong MAC", frame.last(21), Secret, false, 3, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray plaintext = "stale";
        // 99 appears in no expected result, so a case passes only if TryDecrypt wrote both
        // numbers. They are reported from the footer even when the MAC fails, so a caller must not
        // act on them unless the call returned true.
        quint8 ratchet = 99;
        quint32 counter = 99;
        EXPECT_EQ(TelvoroFrameCrypto::TryDecrypt(c.secret, c.frame, plaintext, ratchet, counter), c.ok);
        // A refused frame must leave the output empty, neither the stale value nor unauthenticated
        // plaintext.
        EXPECT_EQ(plaintext, c.ok ? Seventeen : QByteArray());
        EXPECT_EQ(ratchet, c.ratchet);
        EXPECT_EQ(counter, c.counter);
    }
}

TEST(ParticipantMessages, EachFrameOnceUnderTheCurrentKeyAndRatchet)
{
    const QByteArray other = range(0x10, 32);
    // ratcheted[i] is Secret moved on i times. Eleven entries reach ratchet 10, the highest one a
    // step below uses.
    QByteArray ratcheted[11] = {Secret};
    for (int i = 1; i < 11; ++i)
        ratcheted[i] = TelvoroFrameCrypto::Ratchet(ratcheted[i - 1]);
    // The text names its own ratchet and counter, such as "msg 1/1", so opening the wrong frame
    // cannot pass for the right one.
    const auto text = [](quint8 ratchet, quint32 counter) {
        return "msg " + QByteArray::number(ratchet) + "/" + QByteArray::number(counter);
    };
    // Without a key the frame is encrypted under the chain entry for its ratchet, so ratchet must
    // then stay within 0 to 10. A given key is used as it is, without ratcheting.
    const auto frame = [&](quint8 ratchet, quint32 counter, const QByteArray &key = {}) {
        return TelvoroFrameCrypto::Encrypt(key.isEmpty() ? ratcheted[ratchet] : key, ratchet, counter,
                                           text(ratchet, counter));
    };
    struct Step {
        const char *what;
        std::function<void(ParticipantMessageKeys &)> add; // or, without it, a frame from demux 5
        QByteArray frame;
        // Empty means the frame must be refused. Steps that add a key do not compare it.
        std::optional<QByteArray> opened;
        quint32 demux = 5;
    };
    // Captures by copy, because the returned function runs long after the arguments of this call
    // are gone.
    const auto add = [](quint32 demux, quint8 ratchet, QByteArray key) {
        return [=](ParticipantMessageKeys &keys) { keys.AddReceiveSecret(demux, ratchet, key); };
    };
    // Carries counter 3 like the genuine frame that follows it. That one opens only if a failed
    // MAC leaves the replay mark where it was.
    QByteArray tampered = frame(0, 3);
    tampered[0] = char(tampered[0] ^ 0x01);
    // The order matters, since all steps act on one key store. Once 1/1 has opened, 0/9 is refused
    // despite its higher counter, because its ratchet lies behind. From ratchet 1, ratchet 10 is
    // nine steps ahead and refused, while 9 is eight ahead and opens. A different key then starts
    // again at ratchet 0 with counter 1, whereas announcing the same key again must not reset
    // anything.
    const QList<Step> steps = {
        {"no key yet", {}, frame(0, 1), {}},
        {"key of demux 5", add(5, 0, Secret), {}, {}},
        {"ignored: demux 0", add(0, 0, other), {}, {}},
        {"ignored: 31 bytes", add(5, 0, other.first(31)), {}, {}},
        {"first frame", {}, frame(0, 1), text(0, 1)},
        {"the same frame again", {}, frame(0, 1), {}},
        {"the next one", {}, frame(0, 2), text(0, 2)},
        {"an older one", {}, frame(0, 1), {}},
        {"a tampered frame", {}, tampered, {}},
        {"it changed nothing", {}, frame(0, 3), text(0, 3)},
        {"another sender's frame under its id", {}, frame(0, 4), {}, 6},
        {"too short", {}, frame(0, 4).last(20), {}},
        {"the same key announced again", add(5, 0, Secret), {}, {}},
        {"keeps what was seen", {}, frame(0, 3), {}},
        {"ratchet one step on, counting afresh", {}, frame(1, 1), text(1, 1)},
        {"again", {}, frame(1, 1), {}},
        {"behind the ratchet", {}, frame(0, 9), {}},
        {"nine steps ahead", {}, frame(10, 1), {}},
        {"eight steps ahead", {}, frame(9, 1), text(9, 1)},
        {"a new key", add(5, 0, other), {}, {}},
        {"counts afresh", {}, frame(0, 1, other), text(0, 1)},
        {"the old key's frames are gone", {}, frame(9, 2), {}},
    };
    ParticipantMessageKeys keys;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Adding a key has no result to check here; its effect shows in the frames that follow.
        if (step.add)
            step.add(keys);
        else
            EXPECT_EQ(keys.TryOpen(step.demux, step.frame), step.opened);
    }
}

TEST(GroupCallWire, MessagesCarryTheirFieldsOnTheWire)
{
    // Heartbeat: field 3 with all four flags written, false or not; the group id only when given.
    EXPECT_EQ(serialized(GroupCallOpaqueWire::Heartbeat(false, false, false, {})).toHex(), "1a080800100018002000");
    // Read as tag and length: 0a 02 is field 1 with two bytes, 1a 08 is field 3 with eight. Those
    // eight are a tag and a value for each flag, 08 01, 10 00, 18 00 and 20 01.
    EXPECT_EQ(serialized(GroupCallOpaqueWire::Heartbeat(true, false, true, "\x01\x02")).toHex(),
              "0a0201021a080801100018002001");
    // Leaving through the SFU: an empty leaving part and nothing else.
    EXPECT_EQ(serialized(GroupCallOpaqueWire::LeavingRtp()).toHex(), "2200");

    // Over call messaging: Content.callMessage (3) .opaque (10) {data, urgency DROPPABLE written}, the
    // data a set-up CallMessage around the participant message.
    const QByteArray secret(32, '\x5a');
    // The inner bytes are spelled out by hand. For the media key, 12 29 announces 41 bytes: 2 for
    // the first number, 2 + 32 for the secret and 5 for the last number, whose four bytes are
    // little-endian, so 0x01020304 reads 04030201. The leaving number is a varint: 300 is ac 02,
    // that is 44 + 2 * 128. A missing group id is still written, as 0a00.
    const struct {
        const char *name;
        rovoziservice::Content content;
        QByteArray inner;
    } wrapped[] = {
        {"media key", GroupCallOpaqueWire::MediaKey("\xaa\xbb", 0, secret, 0x01020304),
         unhex("0a02aabb") +
             unhex("1229"
                   "0800"
                   "1220") +
             secret + unhex("1d04030201")},
        {"media key without group id", GroupCallOpaqueWire::MediaKey({}, 2, {}, 7),
         unhex("0a00"
               "1209"
               "0802"
               "1200"
               "1d07000000")},
        {"leaving", GroupCallOpaqueWire::Leaving("\xaa\xbb", 300),
         unhex("0a02aabb"
               "2203"
               "08ac02")},
        {"leaving without group id", GroupCallOpaqueWire::Leaving({}, 0),
         unhex("0a00"
               "2202"
               "0800")},
    };
    for (const auto &w : wrapped) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(w.content.has_callmessage());
        const auto &call = w.content.callmessage();
        ASSERT_TRUE(call.has_opaque());
        // Reading an unset field gives its default, so the value alone would not prove that
        // urgency was written.
        EXPECT_TRUE(call.opaque().has_urgency());
        EXPECT_EQ(call.opaque().urgency(), rovoziservice::CallMessage::Opaque::DROPPABLE);
        EXPECT_FALSE(call.has_destinationdeviceid());
        const QByteArray data = QByteArray::fromStdString(call.opaque().data());
        // The outer message is field 1 around the inner bytes. A single length byte is enough only
        // below 128 bytes; the longest case here has 47.
        EXPECT_EQ(data.toHex(), (unhex("0a") + QByteArray(1, char(w.inner.size())) + w.inner).toHex());

        group_call::DeviceToDevice parsed;
        ASSERT_TRUE(GroupCallOpaqueWire::TryParse(data, parsed));
        // Serializing the parsed message again must give the same bytes, so reading loses no
        // field.
        EXPECT_EQ(serialized(parsed), w.inner);
    }
}

TEST(GroupCallWire, ReadingOpaqueDataReactionsAndGroupIds)
{
    group_call::DeviceToDevice parsed;
    callsetup::CallMessage withoutGroupMessage;
    // Besides empty data and a message with nothing set, there is a tag whose varint never ends,
    // and a field that announces five bytes but holds one.
    const QList<QByteArray> unreadable = {{}, "\xff\xff\xff", serialized(withoutGroupMessage), "\x0a\x05\x01"};
    for (const QByteArray &data : unreadable)
        EXPECT_FALSE(GroupCallOpaqueWire::TryParse(data, parsed)) << data.toHex().toStdString();

    const QString euro = QString(QChar(0x20AC)); // three bytes of UTF-8
    // The limit is 256 bytes of UTF-8, counted after the surrounding whitespace is trimmed, not
    // characters. 85 euro signs and one letter make 3 * 85 + 1 = 256 and pass; 86 euro signs make
    // 258 and are refused. What is empty after trimming gives no message.
    const struct {
        std::optional<QString> value;
        std::optional<QString> sent;
    } reactions[] = {
        {QString(256, u'a'), QString(256, u'a')},
        {QStringLiteral("  ") + QString(256, u'a') + QStringLiteral("\t\n"), QString(256, u'a')},
        {QString(257, u'a'), std::nullopt},
        {euro.repeated(85) + u'a', euro.repeated(85) + u'a'},
        {euro.repeated(86), std::nullopt},
        {QStringLiteral(" 👍 "), QStringLiteral("👍")},
        {QStringLiteral(" \t "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &r : reactions) {
        SCOPED_TRACE(r.value.value_or(QStringLiteral("(none)")).toStdString());
        const auto message = GroupCallOpaqueWire::TryReaction(r.value);
        ASSERT_EQ(message.has_value(), r.sent.has_value());
        if (message) {
            EXPECT_EQ(QString::fromStdString(message->reaction().value()), *r.sent);
            EXPECT_FALSE(message->reaction().has_remove());
        }
    }

    // Digits in both cases, lower in the first half and upper in the second, which must decode to
    // the same 32 bytes.
    const QString hex = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");
    const QByteArray bytes = unhex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    // Accepted are the prefixes group: and calllink: followed by exactly 64 hex digits, with
    // group: shown in several letter cases. 63 or 65 digits, a non-hex character or an extra mk:
    // part are refused, and unlike reactions the id is not trimmed, so a leading space is refused
    // too.
    const struct {
        std::optional<QString> id;
        std::optional<QByteArray> groupId;
    } ids[] = {
        {QStringLiteral("GROUP:") + hex, bytes},
        {QStringLiteral("group:") + hex.toLower(), bytes},
        {QStringLiteral("GrOuP:") + hex, bytes},
        {QStringLiteral("calllink:") + hex, bytes},
        {QStringLiteral("group:mk:") + hex, std::nullopt},
        {QStringLiteral("group:MK:") + hex, std::nullopt},
        {QStringLiteral("group:") + hex.left(63), std::nullopt},
        {QStringLiteral("group:") + hex + u'0', std::nullopt},
        {QStringLiteral("group:") + hex.left(63) + u'g', std::nullopt},
        {QStringLiteral("group;") + hex, std::nullopt},
        {QStringLiteral(" group:") + hex, std::nullopt},
        {QStringLiteral("calllink:") + hex.left(63) + u'x', std::nullopt},
        {QStringLiteral("group:"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &i : ids) {
        SCOPED_TRACE(i.id.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(GroupCallOpaqueWire::TryGroupId(i.id), i.groupId);
    }
    // The second argument counts bytes, so 2 asks for four digits.
    EXPECT_EQ(GroupCallOpaqueWire::TryHex(u"0aFf", 2), unhex("0aff"));
    // Zero bytes from an empty text is a success with an empty value, which differs from nullopt.
    EXPECT_EQ(GroupCallOpaqueWire::TryHex(u"", 0), QByteArray());
    EXPECT_EQ(GroupCallOpaqueWire::TryHex(u"0aF", 2), std::nullopt);
    // The length is right but x is no digit. QByteArray::fromHex would skip it, so the check has
    // to be made separately.
    EXPECT_EQ(GroupCallOpaqueWire::TryHex(u"0x", 1), std::nullopt);
}
