/*
 * Runs the static helpers of TelvoroIceSdp over fixed tables, one test for each direction of text
 * handling. The first test writes candidate lines and compares the whole string. The second reads
 * remote lines back into a candidate, and the third reads server URLs into an endpoint and a TURN
 * flag. The table tests share a shape: a row says whether the input is taken, and its other
 * columns are compared only for rows that are. The tests keep no common state, so rows and tests
 * can be added or reordered freely.
 */
#include "client/calling/media/ice/TelvoroIceCandidate.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;

namespace {
UdpEndpoint Ep(const char *ip, quint16 port)
{
    return {QHostAddress(QString::fromLatin1(ip)), port};
}
} // namespace

TEST(TelvoroIceCandidateTest, FormatsTheThreeKinds)
{
    EXPECT_EQ(TelvoroIceSdp::FormatCandidateSdp("1", 2130706431, Ep("192.0.2.1", 50000), TelvoroIceCandidateKind::Host,
                                                std::nullopt),
              "candidate:1 1 udp 2130706431 192.0.2.1 50000 typ host generation 0");
    EXPECT_EQ(TelvoroIceSdp::FormatCandidateSdp("2", 1694498815, Ep("198.51.100.7", 40000),
                                                TelvoroIceCandidateKind::Srflx, Ep("0.0.0.0", 50000)),
              "candidate:2 1 udp 1694498815 198.51.100.7 40000 typ srflx raddr 0.0.0.0 rport 50000 generation 0");
    EXPECT_EQ(TelvoroIceSdp::FormatCandidateSdp("3", 16777215, Ep("192.0.2.1", 20001), TelvoroIceCandidateKind::Relay,
                                                Ep("192.0.2.1", 3478)),
              "candidate:3 1 udp 16777215 192.0.2.1 20001 typ relay raddr 192.0.2.1 rport 3478 generation 0");
    // A host candidate never carries a related address.
    EXPECT_EQ(TelvoroIceSdp::FormatCandidateSdp("4", 1, Ep("192.0.2.1", 1), TelvoroIceCandidateKind::Host,
                                                Ep("192.0.2.2", 2)),
              "candidate:4 1 udp 1 192.0.2.1 1 typ host generation 0");
}

TEST(TelvoroIceCandidateTest, ParsesRemoteLines)
{
    using K = TelvoroIceCandidateKind;
    // When taken is false the remaining columns are fillers that nothing reads, so a new rejected
    // row can repeat the empty ones.
    struct Case {
        const char *line;
        bool taken;
        K kind;
        const char *ip;
        quint16 port;
        // The limit is that of 32 bits: 4294967296 is 2^32, one more than a quint32 holds, and its
        // row is rejected instead of wrapping to 0.
        quint32 priority;
        const char *foundation;
    } cases[] = {
        {"candidate:1 1 udp 2130706431 192.0.2.1 50000 typ host generation 0", true, K::Host, "192.0.2.1", 50000,
         2130706431, "1"},
        {"a=candidate:7 1 UDP 1694498815 198.51.100.7 40000 typ srflx raddr 0.0.0.0 rport 5 generation 0", true,
         K::Srflx, "198.51.100.7", 40000, 1694498815, "7"},
        {"  CANDIDATE:x 1 udp 16777215 192.0.2.1 20001 typ relay raddr 192.0.2.1 rport 3478  ", true, K::Relay,
         "192.0.2.1", 20001, 16777215, "x"},
        {"candidate:1   1 udp 5 192.0.2.9 0 typ host", true, K::Host, "192.0.2.9", 0, 5, "1"},
        // The kind word is matched exactly: "SRFLX" and anything unknown are host candidates.
        {"candidate:1 1 udp 5 192.0.2.9 9 typ SRFLX", true, K::Host, "192.0.2.9", 9, 5, "1"},
        {"candidate:1 1 udp 5 192.0.2.9 9 typ prflx", true, K::Host, "192.0.2.9", 9, 5, "1"},
        {"1 1 udp 5 192.0.2.9 9 typ host", true, K::Host, "192.0.2.9", 9, 5, "1"},
        // Ignored: seven fields, a host name, a port beyond 65535, IPv6, TCP, a bad priority or address.
        {"candidate:1 1 udp 2130706431 192.0.2.1 50000 typ", false, K::Host, "", 0, 0, ""},
        {"candidate:1 1 udp 2130706431 abcd.local 50000 typ host", false, K::Host, "", 0, 0, ""},
        {"candidate:1 1 udp 2130706431 192.0.2.1 70000 typ host", false, K::Host, "", 0, 0, ""},
        {"candidate:1 1 udp 2130706431 2001:db8::1 50000 typ host", false, K::Host, "", 0, 0, ""},
        {"candidate:1 1 tcp 2130706431 192.0.2.1 9 typ host tcptype active", false, K::Host, "", 0, 0, ""},
        {"candidate:1 1 udp 4294967296 192.0.2.1 50000 typ host", false, K::Host, "", 0, 0, ""},
        {"candidate:1 1 udp -5 192.0.2.1 50000 typ host", false, K::Host, "", 0, 0, ""},
        {"candidate:1 1 udp 5 192.0.2 50000 typ host", false, K::Host, "", 0, 0, ""},
        {"", false, K::Host, "", 0, 0, ""},
        {"   ", false, K::Host, "", 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = TelvoroIceSdp::TryParseCandidateSdp(QString::fromLatin1(c.line));
        // A mismatch ends the whole test, not just this row. Past this line an empty result is
        // therefore an expected rejection, and the loop can go on to the next row.
        ASSERT_EQ(parsed.has_value(), c.taken);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->Kind, c.kind);
        EXPECT_EQ(parsed->Address, Ep(c.ip, c.port));
        EXPECT_EQ(parsed->Priority, c.priority);
        EXPECT_EQ(parsed->Foundation, QString::fromLatin1(c.foundation));
        // Holds for the srflx and relay rows too: their lines carry raddr and rport, yet the
        // parser leaves Related empty.
        EXPECT_FALSE(parsed->Related);
        // The candidate keeps the line exactly as it came, including an "a=" prefix, upper case
        // and the outer spaces of the "  CANDIDATE:x" row, although the parsed fields ignore them.
        EXPECT_EQ(parsed->Sdp, QString::fromLatin1(c.line));
    }
}

TEST(TelvoroIceCandidateTest, ReadsServerUrls)
{
    struct Case {
        const char *url;
        bool taken;
        bool turn;
        const char *ip;
        quint16 port;
    } cases[] = {
        {"turn:192.0.2.1", true, true, "192.0.2.1", 3478},
        {"TURN:192.0.2.1:3479", true, true, "192.0.2.1", 3479},
        {"stun:192.0.2.1:19302?x", true, false, "192.0.2.1", 19302},
        {" Stun:192.0.2.1 ", true, false, "192.0.2.1", 3478},
        // Every URL is used over UDP, whatever its query asks.
        {"turn:192.0.2.1:3478?transport=tcp", true, true, "192.0.2.1", 3478},
        // A name is looked up; localhost answers from the hosts file.
        {"turn:localhost", true, true, "127.0.0.1", 3478},
        {"turns:192.0.2.1:5349", false, false, "", 0},
        {"stuns:192.0.2.1", false, false, "", 0},
        {"http://192.0.2.1", false, false, "", 0},
        {"turn:192.0.2.1:70000", false, false, "", 0},
        {"turn:", false, false, "", 0},
        {"", false, false, "", 0},
        // The text after the last ':' is not a number: the whole rest is looked up as a name.
        {"stun:192.0.2.1:abc", false, false, "", 0},
        {"turn:[2001:db8::1]:3478", false, false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = TelvoroIceSdp::TryParseIceUrl(QString::fromLatin1(c.url));
        ASSERT_EQ(parsed.has_value(), c.taken);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->Turn, c.turn);
        EXPECT_EQ(parsed->Endpoint, Ep(c.ip, c.port));
    }
    // "stun:192.0.2.1:abc" is split so before any look-up.
    const auto parts = TelvoroIceSdp::SplitIceUrl(QStringLiteral("stun:192.0.2.1:abc"));
    // The table sees only that this URL is refused. Splitting it separately shows why: "abc" is no
    // port, so it stays in the host and the port falls back to 3478.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->Host, "192.0.2.1:abc");
    EXPECT_EQ(parts->Port, 3478);
}
