// The agent against Debian's coturn in the private network, seen on the wire through tshark: the
// allocation handshake, refused credentials, two servers kept apart, a relay-only call and a call
// that outlives coturn's shortened permission, allocation and nonce lifetimes.
#include "tests/client/calling/media/IceProcesses.h"
#include "tests/client/calling/media/IceTestSupport.h"

#include <QSet>
#include <QThread>

using namespace IceTest;
using Corvanti::Test::TestNetworkNamespace;
using Corvanti::Test::TestTurnServer;

namespace {

const QString TurnIp = QString::fromLatin1(TestNetworkNamespace::AddressA);
const QString SecondTurnIp = QString::fromLatin1(TestNetworkNamespace::AddressB);

QList<CallingIceServer> TurnAt(const QString &ip, const QString &user, const QString &password)
{
    return {CallingIceServer{user, password, std::nullopt, {QStringLiteral("turn:%1:3478?transport=udp").arg(ip)}}};
}

// A null Server means that the start failed, and Error then holds the reason.
struct RunningTurn {
    std::unique_ptr<TestTurnServer> Server;
    QString Error;
};

// Starts the server and drops it again on failure, so callers have one thing to test. The server
// runs under the ownership of the returned value and must be kept for the length of the test.
RunningTurn StartTurn(TestTurnServer::Options options)
{
    RunningTurn running;
    running.Server = std::make_unique<TestTurnServer>(std::move(options));
    if (!running.Server->Start(&running.Error))
        running.Server.reset();
    return running;
}

// Declares the variable in the test's own scope, so it cannot be wrapped in a block like the
// capture macro: the server would be destroyed at the end of that block.
#define START_TURN(name, options)                                                                                      \
    RunningTurn name = StartTurn(options);                                                                             \
    ASSERT_TRUE(name.Server) << name.Error.toStdString()

// As root the capture must work; in a user namespace dumpcap may not see the traffic, and the
// checks that read the wire skip.
#define START_CAPTURE(capture, filter)                                                                                 \
    do {                                                                                                               \
        if (!(capture).Start(filter)) {                                                                                \
            ASSERT_TRUE(TestNetworkNamespace::InUserNamespace()) << "the packet capture did not start";                \
            GTEST_SKIP() << "no packet capture in this user namespace";                                                \
        }                                                                                                              \
    } while (false)

// Counts different values, not rows. Applied to the transaction ID it counts transactions however
// often a request was sent again: IDs x, x, y give 2. A row too short for the column counts as an
// empty value.
int Distinct(const QList<QStringList> &rows, int column)
{
    QSet<QString> seen;
    for (const QStringList &row : rows)
        seen.insert(row.value(column));
    return int(seen.size());
}

// Keeps the rows in capture order, so the first element of a result is the earliest match.
QList<QStringList> Where(const QList<QStringList> &rows, const std::function<bool(const QStringList &)> &keep)
{
    QList<QStringList> out;
    for (const QStringList &row : rows)
        if (keep(row))
            out.append(row);
    return out;
}

// Connects two agents that exchange every candidate as text.
struct AgentPair {
    // Members are destroyed in reverse order, the recorders before the agents they are attached
    // to. The destructor therefore disposes both agents in its body, while the recorders still
    // exist.
    TelvoroIceAgent A;
    TelvoroIceAgent B;
    AgentRecorder Ra;
    AgentRecorder Rb;

    // A is the controlling side and B the controlled one. Forwarding, recorders and credentials
    // are all in place before Start, so a candidate found early still reaches the other agent and
    // can be checked there.
    explicit AgentPair(const TelvoroIceOptions &options = {}) : A(true, options), B(false, options)
    {
        // Both lambdas hold the address of this object, so a pair must stay where it was built and
        // not be copied or moved.
        Ra.Forward = [this](const TelvoroIceCandidate &c) { B.AddRemoteSdp(c.Sdp); };
        Rb.Forward = [this](const TelvoroIceCandidate &c) { A.AddRemoteSdp(c.Sdp); };
        Ra.Attach(A);
        Rb.Attach(B);
        A.SetRemoteCredentials(B.Ufrag(), B.Pwd());
        B.SetRemoteCredentials(A.Ufrag(), A.Pwd());
    }
    // Both agents get the same servers. A may forward candidates before B has started, so an agent
    // has to accept remote candidates ahead of its own Start.
    void Start(const QList<CallingIceServer> &servers)
    {
        A.Start(servers);
        B.Start(servers);
    }
    ~AgentPair()
    {
        A.Dispose();
        B.Dispose();
    }
};

QByteArray Numbered(char side, int i)
{
    // The side is added as a character because a hexadecimal escape in a literal takes every hex
    // digit that follows: in "\x80\x60a" the letter would become part of the second byte.
    return QByteArray("\x80\x60") + side + QByteArray::number(i);
}

// Counts the numbers from from up to but not including to that arrived at least once. With 0, 1, 1
// and 3 received, the range 0 to 4 gives 3: the duplicate adds nothing and 2 is missing.
int CountFrom(const QList<QByteArray> &media, char side, int from, int to)
{
    int count = 0;
    for (int i = from; i < to; ++i)
        count += media.contains(Numbered(side, i)) ? 1 : 0;
    return count;
}

class TurnTest : public ::testing::Test {
protected:
    // Runs after a failed assertion or a skip too, so firewall rules applied by one test do not
    // block the traffic of the next.
    void TearDown() override { TestNetworkNamespace::FlushNftables(); }
};

} // namespace

// Follows the TURN handshake: an unsigned Allocate request is refused with 401, the refusal brings
// realm and nonce, and one signed request then obtains the relay.
TEST_F(TurnTest, AllocatesWithOneAuthenticatedRequestInTheRightOrder)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    START_TURN(turn, TestTurnServer::Options{});
    PacketCapture capture;
    // Started before the agent, otherwise the unsigned first request could be missing from the
    // capture.
    START_CAPTURE(capture, QStringLiteral("udp port 3478"));
    TelvoroIceAgent agent(true);
    AgentRecorder recorder;
    recorder.Attach(agent);
    agent.Start(TurnAt(TurnIp, "u", "p"));
    ASSERT_TRUE(recorder.WaitForCandidate(TelvoroIceCandidateKind::Relay, 20000)) << turn.Server->LogText().toStdString();
    const TelvoroIceCandidate relay = *recorder.Candidate(TelvoroIceCandidateKind::Relay);
    // The related address of a relay candidate is the TURN server's own address and port, not the
    // agent's local one.
    EXPECT_TRUE(relay.Sdp.endsWith(QStringLiteral("typ relay raddr %1 rport 3478 generation 0").arg(TurnIp)))
        << relay.Sdp.toStdString();
    EXPECT_EQ(relay.Address.Address.toString(), TurnIp);
    EXPECT_EQ(relay.Priority, 16777215u);
    agent.Dispose();
    capture.Stop();

    // The types are the Allocate request (0x0003) and its error response (0x0113). The columns are
    // read by position below, so a field added in the middle would shift the indexes.
    const auto rows = capture.Rows(QStringLiteral("stun.type == 0x0003 || stun.type == 0x0113"),
                                   {"stun.type", "stun.id", "stun.att.type", "stun.att.lifetime", "stun.att.username",
                                    "stun.att.realm", "stun.att.error.class", "stun.att.error"});
    // A username is present only in a signed request, so its absence marks the opening one.
    const auto plain = Where(rows, [](const QStringList &r) { return r[0] == "0x0003" && r[4].isEmpty(); });
    const auto refused = Where(rows, [](const QStringList &r) { return r[0] == "0x0113"; });
    const auto signedRequests = Where(rows, [](const QStringList &r) { return r[0] == "0x0003" && !r[4].isEmpty(); });
    // Compares transactions instead of packets, so a retransmission on a slow machine does not
    // fail the test.
    EXPECT_EQ(Distinct(plain, 1), 1);
    ASSERT_EQ(Distinct(refused, 1), 1);
    // STUN carries an error as a class and a number below 100. Class "4" and number "1" padded to
    // "01" join to "401".
    EXPECT_EQ(refused[0][6] + refused[0][7].rightJustified(2, u'0'), "401");
    ASSERT_EQ(Distinct(signedRequests, 1), 1);
    // In order: username, requested transport, lifetime, realm, nonce, message integrity.
    // Integrity has to come last because its hash covers only what precedes it.
    EXPECT_EQ(signedRequests[0][2], "0x0006,0x0019,0x000d,0x0014,0x0015,0x0008");
    EXPECT_EQ(signedRequests[0][3], "600");
    EXPECT_EQ(signedRequests[0][4], "u");
    EXPECT_EQ(signedRequests[0][5], "r");
}

// A 401 is normal for the unsigned request but final for the signed one: answering it again with
// the same credentials would loop for as long as the server refuses them.
TEST_F(TurnTest, ASecond401ForTheSameRealmEndsTheAttempt)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    START_TURN(turn, TestTurnServer::Options{});
    PacketCapture capture;
    START_CAPTURE(capture, QStringLiteral("udp port 3478"));
    TelvoroIceAgent agent(true);
    AgentRecorder recorder;
    recorder.Attach(agent);
    agent.Start(TurnAt(TurnIp, "u", "wrong"));
    // Long enough for every send a retry would make (the first retransmission is due at 500 ms).
    EXPECT_FALSE(recorder.WaitForCandidate(TelvoroIceCandidateKind::Relay, 3000));
    agent.Dispose();
    capture.Stop();
    const auto rows = capture.Rows(QStringLiteral("stun.type == 0x0003 || stun.type == 0x0113"),
                                   {"stun.type", "stun.id", "stun.att.username", "stun.att.realm", "stun.att.error.class",
                                    "stun.att.error"});
    const auto requests = Where(rows, [](const QStringList &r) { return r[0] == "0x0003"; });
    const auto refused = Where(rows, [](const QStringList &r) { return r[0] == "0x0113"; });
    // One unsigned and one signed transaction. A third would mean that the agent tried again after
    // the second refusal.
    EXPECT_EQ(Distinct(requests, 1), 2);
    EXPECT_EQ(Distinct(refused, 1), 2);
    for (const QStringList &r : refused) {
        EXPECT_EQ(r[4] + r[5].rightJustified(2, u'0'), "401");
        EXPECT_EQ(r[3], "r");
    }
}

// Nonces belong to the server that issued them. Two servers with different realms and accounts run
// at once, and each signed request must carry a nonce from the server it goes to.
TEST_F(TurnTest, TwoServersKeepTheirOwnNonces)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    START_TURN(first, TestTurnServer::Options{});
    TestTurnServer::Options secondOptions;
    secondOptions.ListenIp = SecondTurnIp;
    secondOptions.User = QStringLiteral("v");
    secondOptions.Password = QStringLiteral("q");
    secondOptions.Realm = QStringLiteral("r2");
    // A separate range keeps the second server's relay ports distinct from those it would share by
    // default settings.
    secondOptions.MinRelayPort = 20100;
    secondOptions.MaxRelayPort = 20199;
    START_TURN(second, secondOptions);
    PacketCapture capture;
    START_CAPTURE(capture, QStringLiteral("udp port 3478"));
    TelvoroIceAgent agent(true);
    AgentRecorder recorder;
    recorder.Attach(agent);
    agent.Start(TurnAt(TurnIp, "u", "p") + TurnAt(SecondTurnIp, "v", "q"));
    // Both allocations must exist before the remote candidate is added, or a server without one
    // would get no permission request.
    ASSERT_TRUE(recorder.WaitUntil(
        [&] {
            int relays = 0;
            for (const TelvoroIceCandidate &c : recorder.Candidates())
                relays += c.Kind == TelvoroIceCandidateKind::Relay ? 1 : 0;
            return relays == 2;
        },
        20000));
    // Requests made after both servers answered: a permission on each for a new remote candidate.
    agent.SetRemoteCredentials(QStringLiteral("abcd"), QStringLiteral("0123456789012345678901"));
    agent.AddRemoteSdp(QStringLiteral("candidate:9 1 udp 2130706431 192.0.2.2 9 typ host generation 0"));
    // Gives the permission requests time to be sent and captured before the agent is disposed.
    QThread::msleep(1000);
    agent.Dispose();
    capture.Stop();
    // Naming a field as the filter keeps the packets that contain it, here the servers' challenges
    // and the signed requests.
    const auto rows = capture.Rows(QStringLiteral("stun.att.nonce"),
                                   {"ip.src", "ip.dst", "udp.srcport", "stun.type", "stun.att.nonce"});
    QHash<QString, QSet<QString>> issued; // server address -> nonces it sent
    // A source port of 3478 marks a packet from a server. This first pass collects all issued
    // nonces, and the second checks the requests against them.
    for (const QStringList &r : rows)
        if (r[2] == "3478")
            issued[r[0]].insert(r[4]);
    ASSERT_EQ(issued.size(), 2);
    int signedRequests = 0;
    for (const QStringList &r : rows) {
        if (r[2] == "3478")
            continue;
        ++signedRequests;
        // An address that issued nothing yields an empty set here, so a request to an unexpected
        // server fails as well.
        EXPECT_TRUE(issued.value(r[1]).contains(r[4])) << "a request to " << r[1].toStdString()
                                                       << " carries a nonce it did not issue";
    }
    // An allocation and a permission on each of two servers make four. Retransmissions and further
    // requests may add to that, so the number is a lower bound.
    EXPECT_GE(signedRequests, 4);
}

// Firewall rules leave the relay as the only path, then the capture shows which peer address each
// relayed datagram names.
TEST_F(TurnTest, RelayOnlyCallCarriesMediaToTheRelayedAddresses)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    START_TURN(turn, TestTurnServer::Options{});
    CORVANTI_NEEDS_NFTABLES();
    QString error;
    // The rules come from the running server, so it has to be started first. They are applied
    // before the agents start, so no direct check can win beforehand.
    ASSERT_TRUE(TestNetworkNamespace::ApplyNftables(turn.Server->RelayOnlyRules(), &error))
        << error.toStdString();
    PacketCapture capture;
    START_CAPTURE(capture, QStringLiteral("udp dst port 3478"));
    AgentPair pair;
    pair.Start(TurnAt(TurnIp, "u", "p"));
    // Called only when the assertion fails, since GoogleTest evaluates the streamed message on
    // failure alone. It shows which candidates each side had gathered.
    const auto listed = [](AgentRecorder &r) {
        std::string text;
        for (const TelvoroIceCandidate &c : r.Candidates())
            text += c.Sdp.toStdString() + "\n";
        return text;
    };
    ASSERT_TRUE(pair.Ra.WaitForConnected(20000)) << listed(pair.Ra) << listed(pair.Rb);
    ASSERT_TRUE(pair.Rb.WaitForConnected(20000));
    for (int i = 0; i < 200; ++i) {
        pair.A.SendMedia(Numbered('a', i));
        pair.B.SendMedia(Numbered('b', i));
        if (i % 20 == 19)
            QThread::msleep(2);
    }
    EXPECT_TRUE(pair.Rb.WaitUntil([&] { return CountFrom(pair.Rb.Media(), 'a', 0, 200) == 200; }, 20000))
        << CountFrom(pair.Rb.Media(), 'a', 0, 200);
    EXPECT_TRUE(pair.Ra.WaitUntil([&] { return CountFrom(pair.Ra.Media(), 'b', 0, 200) == 200; }, 20000))
        << CountFrom(pair.Ra.Media(), 'b', 0, 200);
    EXPECT_EQ(pair.Ra.Connected(), 1);
    EXPECT_EQ(pair.Rb.Connected(), 1);
    const auto relayA = pair.Ra.Candidate(TelvoroIceCandidateKind::Relay);
    const auto relayB = pair.Rb.Candidate(TelvoroIceCandidateKind::Relay);
    ASSERT_TRUE(relayA && relayB);
    capture.Stop();

    // Every Send indication names a candidate of the other side, never the TURN server; the media
    // ones name the other side's relayed address.
    const auto rows = capture.Rows(QStringLiteral("stun.type == 0x0016"),
                                   {"udp.srcport", "stun.att.ipv4", "stun.att.port"});
    // Keyed by the sender's local port, which tells the agents apart on the wire. The value is the
    // other agent with its relayed address: for A's port that is B and B's relay.
    QHash<quint16, std::pair<TelvoroIceAgent *, UdpEndpoint>> sides = {
        {pair.A.LocalPort(), {&pair.B, relayB->Address}}, {pair.B.LocalPort(), {&pair.A, relayA->Address}}};
    QHash<quint16, int> toRelayed;
    for (const QStringList &r : rows) {
        const quint16 from = quint16(r[0].toUInt());
        // Has to precede the look-ups below: operator[] on an unknown port would insert an entry
        // with a null agent, which the loop over candidates would then use.
        ASSERT_TRUE(sides.contains(from)) << r.join(u' ').toStdString();
        const UdpEndpoint peer = Ep(r[1], quint16(r[2].toUInt()));
        EXPECT_FALSE(peer == Ep(TurnIp, 3478)) << "a Send indication names the TURN server";
        // Checks may go to any candidate of the other side, so every address it listed is accepted
        // here, and relayed ones are counted separately below.
        bool known = false;
        for (const TelvoroIceCandidate &c : sides[from].first->LocalCandidates())
            known = known || c.Address == peer;
        EXPECT_TRUE(known) << r.join(u' ').toStdString();
        if (peer == sides[from].second)
            ++toRelayed[from];
    }
    // A lower bound, because checks sent to the relayed address are counted along with the 200
    // media datagrams.
    EXPECT_GE(toRelayed.value(pair.A.LocalPort()), 200);
    EXPECT_GE(toRelayed.value(pair.B.LocalPort()), 200);
}

// Keeps a relayed call open past the server's shortened lifetimes, then looks at both the
// delivered media and the refresh traffic.
TEST_F(TurnTest, RelayedMediaOutlivesPermissionAllocationAndNonceLifetimes)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    TestTurnServer::Options options;
    // The values are seconds, and the 30 s run exceeds them all: permissions would lapse after 10,
    // allocations after 20, and nonces go stale after 15. Without refreshes the media would stop
    // partway through.
    options.Extra = {QStringLiteral("--permission-lifetime=10"), QStringLiteral("--max-allocate-lifetime=20"),
                     QStringLiteral("--stale-nonce=15")};
    START_TURN(turn, options);
    CORVANTI_NEEDS_NFTABLES();
    QString error;
    ASSERT_TRUE(TestNetworkNamespace::ApplyNftables(turn.Server->RelayOnlyRules(), &error))
        << error.toStdString();
    PacketCapture capture;
    START_CAPTURE(capture, QStringLiteral("udp port 3478"));
    TelvoroIceOptions agentOptions;
    // Well below the 10 s permission lifetime: even if one refresh is lost, the next is due at 8
    // s, before the permission ends.
    agentOptions.PermissionRefreshMs = 4000;
    AgentPair pair(agentOptions);
    pair.Start(TurnAt(TurnIp, "u", "p"));
    ASSERT_TRUE(pair.Ra.WaitForConnected(20000));
    ASSERT_TRUE(pair.Rb.WaitForConnected(20000));
    // A datagram each way every 100 ms for 30 s, then a last burst that must arrive whole.
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 30000) {
        pair.A.SendMedia(Numbered('a', sent));
        pair.B.SendMedia(Numbered('b', sent));
        ++sent;
        QThread::msleep(100);
    }
    // The burst continues the numbering from here, so its datagrams can be counted apart from the
    // steady ones and late arrivals do not blur the result.
    const int burstStart = sent;
    for (int i = 0; i < 20; ++i, ++sent) {
        pair.A.SendMedia(Numbered('a', sent));
        pair.B.SendMedia(Numbered('b', sent));
    }
    EXPECT_TRUE(pair.Rb.WaitUntil([&] { return CountFrom(pair.Rb.Media(), 'a', burstStart, sent) == 20; }, 10000))
        << "after 30 s: " << CountFrom(pair.Rb.Media(), 'a', burstStart, sent) << " of 20";
    EXPECT_TRUE(pair.Ra.WaitUntil([&] { return CountFrom(pair.Ra.Media(), 'b', burstStart, sent) == 20; }, 10000))
        << "after 30 s: " << CountFrom(pair.Ra.Media(), 'b', burstStart, sent) << " of 20";
    // And nothing went missing in between: every second of the run carried media.
    EXPECT_GE(CountFrom(pair.Rb.Media(), 'a', 0, burstStart), burstStart * 9 / 10);
    // Up to a tenth may be lost in the steady phase. With 300 sent, 270 must have arrived;
    // multiplying before dividing keeps the integer result exact to the last datagram.
    EXPECT_GE(CountFrom(pair.Ra.Media(), 'b', 0, burstStart), burstStart * 9 / 10);
    capture.Stop();

    // On the wire: the allocation was refreshed, and every stale-nonce answer was retried at once
    // with the nonce it brought.
    const auto rows = capture.Rows(QStringLiteral("stun.type == 0x0004 || stun.type == 0x0104 || "
                                                  "stun.type == 0x0008 || stun.type == 0x0114 || stun.type == 0x0118"),
                                   {"frame.time_relative", "udp.srcport", "udp.dstport", "stun.type",
                                    "stun.att.error.class", "stun.att.error", "stun.att.nonce"});
    int refreshed = 0;
    int stale = 0;
    for (const QStringList &r : rows) {
        // 0x0104 is the success response to a Refresh request, so this counts extensions the
        // server granted, not those merely asked for.
        refreshed += r[3] == "0x0104" ? 1 : 0;
        // A packet without an error has two empty fields, which join to "00" and are passed over.
        // A stale nonce is class 4, number 38.
        if (r[4] + r[5].rightJustified(2, u'0') != "438")
            continue;
        ++stale;
        const double at = r[0].toDouble();
        bool retried = false;
        // The retry must leave from the port the refusal was sent to, carry the nonce it brought
        // and follow within one second. The comparison with at is strict, so the refusal, which
        // carries that nonce too, cannot count as its own retry.
        for (const QStringList &later : rows)
            retried = retried || (later[1] == r[2] && later[6] == r[6] && later[0].toDouble() > at &&
                                  later[0].toDouble() < at + 1.0);
        EXPECT_TRUE(retried) << "a 438 at " << at << " s was not retried with its nonce";
    }
    EXPECT_GE(refreshed, 2);
    // Without at least one stale nonce the retry check above would pass without having tested
    // anything.
    EXPECT_GE(stale, 1);
}

// Both relays are awaited before any media is sent, so the agents have a relayed path to hand and
// the capture shows whether they use it.
TEST_F(TurnTest, ADirectPairStaysDirectOnceARelayExists)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    START_TURN(turn, TestTurnServer::Options{});
    PacketCapture capture;
    // Covers only packets towards the server, so what it relays onward or answers is not in the
    // count.
    START_CAPTURE(capture, QStringLiteral("udp dst port 3478"));
    AgentPair pair;
    pair.Start(TurnAt(TurnIp, "u", "p"));
    ASSERT_TRUE(pair.Ra.WaitForCandidate(TelvoroIceCandidateKind::Relay, 20000));
    ASSERT_TRUE(pair.Rb.WaitForCandidate(TelvoroIceCandidateKind::Relay, 20000));
    ASSERT_TRUE(pair.Ra.WaitForConnected(20000));
    ASSERT_TRUE(pair.Rb.WaitForConnected(20000));
    for (int i = 0; i < 200; ++i) {
        pair.A.SendMedia(Numbered('a', i));
        pair.B.SendMedia(Numbered('b', i));
        if (i % 20 == 19)
            QThread::msleep(2);
    }
    EXPECT_TRUE(pair.Rb.WaitUntil([&] { return CountFrom(pair.Rb.Media(), 'a', 0, 200) == 200; }, 20000));
    EXPECT_TRUE(pair.Ra.WaitUntil([&] { return CountFrom(pair.Ra.Media(), 'b', 0, 200) == 200; }, 20000));
    capture.Stop();
    // Only the checks through the relay (and their answers) are Send indications: the media of the
    // direct pair never goes through the TURN server.
    const auto sends = capture.Rows(QStringLiteral("stun.type == 0x0016"), {"frame.number"});
    // If just one side sent its media through the relay there would be at least 200 of these, so a
    // limit of 50 leaves room for checks and still tells the cases apart.
    EXPECT_LT(sends.size(), 50) << sends.size() << " Send indications";
}
