/*
 * Checks the STUN codec against fixed bytes and against messages it writes itself. Expected values
 * come from a sample request, from zlib's own CRC and from offsets worked out by hand, so an error
 * shared by the codec's writer and reader can still show up. The offsets rest on the STUN layout:
 * a 20-byte header, then attributes with a 4-byte type and length and a value padded to a multiple
 * of four. The header's length field leaves out the header itself. The tests share no changing
 * state and can run in any order.
 */
#include "client/calling/media/ice/TelvoroStunCodec.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QtEndian>

using namespace Quelvan::Core::Util;
using Codec = TelvoroStunCodec;

namespace {

// Spaces are dropped first, so the samples can be grouped by field; every two digits then give one
// byte.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A published sample request (short-term credentials, password "VOgYmcXo6WrTqBz/QlBxDz") with
// SOFTWARE, PRIORITY, ICE-CONTROLLED, USERNAME, MESSAGE-INTEGRITY and FINGERPRINT.
const char *SampleRequest = "0001 0058 2112a442 b7e7a701bc34d686fa87dfae"
                            "8022 0010 5354554e20746573 7420636c69656e74"
                            "0024 0004 6e0001ff"
                            "8029 0008 932ff9b151263b36"
                            "0006 0009 6576746a3a683676 59202020"
                            "0008 0014 9aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a2"
                            "8028 0004 e57a3bcf";

} // namespace

TEST(TelvoroStunCodecTest, ReadsAndVerifiesAPublishedSample)
{
    const QByteArray sample = Hex(SampleRequest);
    // 108 is the 20-byte header plus the 0x58 (88) bytes announced in its length field.
    ASSERT_EQ(sample.size(), 108);
    EXPECT_TRUE(Codec::IsStun(sample));
    EXPECT_TRUE(Codec::VerifyIntegrity(sample, "VOgYmcXo6WrTqBz/QlBxDz"));
    // Differs from the right password in its last character only.
    EXPECT_FALSE(Codec::VerifyIntegrity(sample, "VOkJxbRl1RmTxUk/WvJxBu"));
    const auto attrs = Codec::ParseAttrs(sample);
    // The sample pads this 9-byte name with three spaces (0x20). The parsed value must stop at the
    // stated length, although the integrity code covers the padding too.
    EXPECT_EQ(attrs.value(Codec::AttrUsername), QByteArray("evtj:h6vY"));
    EXPECT_EQ(attrs.value(Codec::AttrPriority).toHex(), "6e0001ff");
    const qsizetype f = Codec::IndexOfAttr(sample, Codec::AttrFingerprint);
    ASSERT_EQ(f, 100);
    // The checksum covers the 100 bytes before the fingerprint attribute, while the header length
    // among them already counts that attribute's 8 bytes.
    EXPECT_EQ(QByteArray::number(Codec::Fingerprint(sample.first(f)), 16), "e57a3bcf");
}

TEST(TelvoroStunCodecTest, WritesIntegrityAndFingerprintOverWhatPrecedesThem)
{
    const QByteArray tx = Hex("b7e7a701bc34d686fa87dfae");
    // Attributes are written in list order, followed by the integrity code keyed with "pass" and
    // then the fingerprint. The order matters, as each of the last two covers what stands before
    // it.
    const QByteArray message =
        Codec::EncodeStun(Codec::BindingRequest, tx,
                          {{Codec::AttrUsername, "evtj:h6vY"}, {Codec::AttrPriority, Hex("6e0001ff")}},
                          QByteArray("pass"), true);
    // 20 header + 4+12 (padded username) + 8 + 24 + 8.
    ASSERT_EQ(message.size(), 76);
    // 76 - 20 = 56 = 0x38, so the final length counts integrity and fingerprint as well.
    EXPECT_EQ(message.mid(2, 2).toHex(), "0038");
    // Type 0006, the unpadded length 0009, nine bytes of name, then three zero bytes to reach a
    // multiple of four.
    EXPECT_EQ(message.mid(20, 16).toHex(), "000600096576746a3a68367659000000");
    EXPECT_TRUE(Codec::VerifyIntegrity(message, "pass"));
    EXPECT_FALSE(Codec::VerifyIntegrity(message, "Pass"));
    const qsizetype f = Codec::IndexOfAttr(message, Codec::AttrFingerprint);
    // 20 + 16 + 8 + 24 = 68, right after the integrity attribute.
    ASSERT_EQ(f, 68);
    // The inner call with Z_NULL yields zlib's starting value. The stored checksum is read at f +
    // 4, past the attribute's type and length.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(message.constData()), uInt(f));
    EXPECT_EQ(qFromBigEndian<quint32>(message.constData() + f + 4), quint32(crc) ^ 0x5354554Eu);

    // An integrity attribute of the wrong length, or none, never verifies.
    QByteArray shortMac = Codec::EncodeStun(Codec::BindingRequest, tx, {{Codec::AttrMessageIntegrity, QByteArray(19, 'x')}},
                                            std::nullopt, false);
    EXPECT_FALSE(Codec::VerifyIntegrity(shortMac, ""));
    EXPECT_FALSE(Codec::VerifyIntegrity(Codec::EncodeStun(Codec::BindingRequest, tx, {}, std::nullopt, true), ""));
}

TEST(TelvoroStunCodecTest, AddressesAndTheAttributeWalk)
{
    // 192.0.2.1:32853 as in the published sample response.
    const UdpEndpoint endpoint{QHostAddress(QStringLiteral("192.0.2.1")), 32853};
    // The port is XORed with the top half of the magic cookie: 32853 = 0x8055, and 0x8055 ^ 0x2112
    // = 0xa147. The address takes the whole cookie: c0000201 ^ 2112a442 = e112a643.
    EXPECT_EQ(Codec::EncodeXorAddress(endpoint).toHex(), "0001a147e112a643");
    EXPECT_EQ(Codec::TryDecodeAddress(Hex("0001a147e112a643"), true), endpoint);
    EXPECT_EQ(Codec::TryDecodeAddress(Hex("00018055c0000201"), false), endpoint);
    // One byte short of the eight an IPv4 value needs.
    EXPECT_FALSE(Codec::TryDecodeAddress(Hex("0001a147e112a6"), true));
    // The value has more bytes than the IPv4 form needs, so it is family 2 that is refused here,
    // not the length.
    EXPECT_FALSE(Codec::TryDecodeAddress(Hex("0002a147e112a64300000000000000000000000000"), true));

    const QByteArray tx(12, '\x07');
    QByteArray message = Codec::EncodeStun(Codec::BindingSuccess, tx,
                                           {{Codec::AttrNonce, "one"}, {Codec::AttrRealm, "r"}, {Codec::AttrNonce, "two"}},
                                           std::nullopt, false);
    auto attrs = Codec::ParseAttrs(message);
    // When a type is repeated, the later value wins in the parsed map.
    EXPECT_EQ(attrs.value(Codec::AttrNonce), QByteArray("two"));
    // The first nonce takes 4 + 3 bytes and one of padding, so the realm starts at 20 + 8 = 28.
    EXPECT_EQ(Codec::IndexOfAttr(message, Codec::AttrRealm), 28);
    // An attribute running past the header's length ends the walk; so does one past the datagram.
    QByteArray cut = message;
    // Byte 3 is the low byte of the length field. Twelve covers the first nonce (8) and only the
    // realm's type and length (4), leaving its value outside. Changing the copy leaves message
    // whole for the checks that follow.
    cut[3] = char(8 + 4);
    attrs = Codec::ParseAttrs(cut);
    EXPECT_TRUE(attrs.contains(Codec::AttrNonce));
    EXPECT_FALSE(attrs.contains(Codec::AttrRealm));
    // Here the header still announces 24 bytes, but the datagram ends two bytes into the realm
    // attribute, so the walk must also respect the real size.
    EXPECT_TRUE(Codec::ParseAttrs(message.first(30)).contains(Codec::AttrNonce));
    EXPECT_FALSE(Codec::ParseAttrs(message.first(30)).contains(Codec::AttrRealm));
    // The code is the third byte times 100 plus the fourth: 4 * 100 + 1 = 401. Below, 0x26 is 38,
    // which gives 438.
    EXPECT_EQ(Codec::ErrorCode(Hex("00000401")), 401);
    EXPECT_EQ(Codec::ErrorCode(Hex("00000426")), 438);
    EXPECT_FALSE(Codec::ErrorCode(Hex("000004")));
    // STUN's long-term key is the 16-byte MD5 of username, realm and password joined by colons.
    EXPECT_EQ(Codec::TurnLongTermKey("u", "r", "p"), QByteArray::fromHex("44add22b6f3179b751eafd68ee370f7d"));
}

// Media can arrive on the same socket, and RTP starts with the top bits 10 where STUN has 00. Each
// 20-byte case that is refused changes a single byte of the accepted header, so a failure points
// to one check.
TEST(TelvoroStunCodecTest, TellsStunFromMedia)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool stun;
    } cases[] = {
        {"binding request", Hex("000100002112a442000102030405060708090a0b"), true},
        {"19 bytes", Hex("000100002112a442000102030405060708090a"), false},
        {"top bit set", Hex("800100002112a442000102030405060708090a0b"), false},
        {"second bit set", Hex("400100002112a442000102030405060708090a0b"), false},
        {"no cookie", Hex("000100002112a443000102030405060708090a0b"), false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Codec::IsStun(c.bytes), c.stun);
    }
}
