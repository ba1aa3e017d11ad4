// The agent against plain sockets on 127.0.0.1 playing the far side: a peer, a STUN server, a TURN
// server's relay. The agent sends to any IPv4 remote; only its own candidates leave loopback out.
#include "tests/client/calling/media/IceTestSupport.h"

#include "common/crypto/Crypto.h"

#include <QThread>

using namespace IceTest;
using Codec = TelvoroStunCodec;

namespace {

// The address the fake STUN server reports as the agent's public one. It lies in a range reserved
// for documentation, so it cannot be confused with a real loopback endpoint in the comparisons
// below.
const UdpEndpoint MappedAddress = Ep(QStringLiteral("198.51.100.7"), 40000);

// Wraps one URL in a one-entry server list. User and password stay empty for a stun: URL and are
// filled in for a turn: URL.
QList<CallingIceServer> Servers(const QString &url, const QString &user = {}, const QString &password = {})
{
    return {CallingIceServer{user, password, std::nullopt, {url}}};
}

// Builds the host candidate line a far side would signal for this endpoint. The priority
// 2130706431 is the ICE formula for a host candidate of component 1: 126 * 2^24 + 65535 * 2^8 +
// 255.
QString LineFor(const UdpEndpoint &endpoint)
{
    return QStringLiteral("candidate:1 1 udp 2130706431 %1 %2 typ host generation 0")
        .arg(endpoint.Address.toString())
        .arg(endpoint.Port);
}

// The tests send here from loopback sockets. The agent does not offer loopback as a candidate, but
// its socket is still reachable there, so only the port has to be asked for.
UdpEndpoint AgentAt(const TelvoroIceAgent &agent)
{
    return Ep(QStringLiteral("127.0.0.1"), agent.LocalPort());
}

// Lists attribute types in wire order, repeats included. ParseAttrs gives look-up by type, which
// cannot show whether the integrity and fingerprint attributes stand last. The walk begins after
// the 20-byte STUN header and ends when fewer than 4 bytes are left for another type and length.
QList<quint16> AttributeOrder(const QByteArray &message)
{
    QList<quint16> order;
    qsizetype at = 20;
    while (at + 4 <= message.size()) {
        order.append(quint16((quint8(message[at]) << 8) | quint8(message[at + 1])));
        const int length = (quint8(message[at + 2]) << 8) | quint8(message[at + 3]);
        // The length field excludes padding, but each value is padded to a multiple of 4. A 9-byte
        // value has length 9 and takes 12 bytes, so the next attribute begins 4 + 12 = 16 bytes
        // on.
        at += 4 + ((length + 3) & ~3);
    }
    return order;
}

// A relay for the agent: answers its Allocate with a relayed address, and then carries Data
// indications to it and reads its Send indications.
struct FakeRelay {
    UdpPeer Socket;
    // The address the agent must publish as its relay candidate. Nothing listens on it: relayed
    // traffic is simulated by indications to and from Socket.
    UdpEndpoint Relayed = Ep(QStringLiteral("198.51.100.1"), 20000);

    // Blocks until the agent's Allocate arrives, so it must be called after Start. It returns void
    // because ASSERT_TRUE needs that, and a failed assertion leaves only this helper; the caller
    // notices when no relay candidate appears. This is the only request the relay answers, so
    // everything later in the test must work without another reply from it.
    void AnswerAllocate()
    {
        const auto allocate = Socket.ReceiveMatching(
            [](const Datagram &d) { return IsType(d.Bytes, Codec::AllocateRequest); }, 10000);
        ASSERT_TRUE(allocate);
        // The reply must repeat the request's transaction id, which is how a STUN client matches
        // an answer to its question.
        Socket.SendTo(allocate->From,
                      Codec::EncodeStun(Codec::AllocateSuccess, Codec::TransactionId(allocate->Bytes),
                                        {{Codec::AttrXorRelayedAddress, Codec::EncodeXorAddress(Relayed)},
                                         {Codec::AttrLifetime, Codec::BigEndian32(600)}},
                                        std::nullopt, false));
    }

    // Only builds the message, as a TURN server would wrap data that came from `peer`. The caller
    // has to send it through Socket, because the agent knows the relay by that address. An
    // indication gets no answer, so a random transaction id is enough.
    QByteArray DataIndication(const UdpEndpoint &peer, const QByteArray &data) const
    {
        return Codec::EncodeStun(Codec::DataIndication, Corvanti::Crypto::randomBytes(12),
                                 {{Codec::AttrXorPeerAddress, Codec::EncodeXorAddress(peer)}, {Codec::AttrData, data}},
                                 std::nullopt, false);
    }

    std::optional<Datagram> NextSendIndication(int timeoutMs)
    {
        return Socket.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::SendIndication); },
                                      timeoutMs);
    }
};

} // namespace

TEST(TelvoroIceAgentTest, DemultiplexesMediaStunAndRelayedData)
{
    FakeRelay relay;
    UdpPeer peer;
    // The flag is the ICE role: true makes the agent the controlling side, as the ICE-CONTROLLING
    // attribute checked further down shows.
    TelvoroIceAgent agent(true);
    AgentRecorder recorder;
    recorder.Attach(agent);
    agent.Start(Servers(QStringLiteral("turn:127.0.0.1:%1").arg(relay.Socket.Endpoint().Port), "u", "p"));
    relay.AnswerAllocate();
    ASSERT_TRUE(recorder.WaitForCandidate(TelvoroIceCandidateKind::Relay, 10000));
    // The priority 16777215 is 65535 * 2^8 + 255, the ICE formula with type preference 0 for a
    // relay. The related address and port expected here are those of the TURN server's socket, not
    // the agent's own.
    EXPECT_TRUE(recorder.Candidate(TelvoroIceCandidateKind::Relay)
                    ->Sdp.endsWith(QStringLiteral(" 1 udp 16777215 198.51.100.1 20000 typ relay raddr 127.0.0.1 "
                                                  "rport %1 generation 0")
                                       .arg(relay.Socket.Endpoint().Port)))
        << recorder.Candidate(TelvoroIceCandidateKind::Relay)->Sdp.toStdString();

    // Sent after each case to the same agent socket. Once it has been delivered, whatever the case
    // should raise has been raised before it, so "nothing delivered" is shown without waiting for
    // a timeout.
    const QByteArray marker("\x80\x60marker", 8);
    // A complete 20-byte STUN header: binding request, length 0, the magic cookie 2112a442 and a
    // transaction id. Each direct case but the empty one breaks one sign of STUN (the size, one of
    // the two top bits, or the last cookie byte, 42 made 43), and the datagram must then come out
    // as media, unchanged.
    const QByteArray stunHeader = QByteArray::fromHex("000100002112a442000102030405060708090a0b");
    struct Case {
        const char *name;
        bool viaRelay;
        QByteArray bytes;
        QByteArray delivered; // empty: nothing before the marker
    } cases[] = {
        {"19 bytes", false, stunHeader.first(19), stunHeader.first(19)},
        {"top bit", false, QByteArray("\x80") + stunHeader.mid(1), QByteArray("\x80") + stunHeader.mid(1)},
        {"second bit", false, QByteArray("\x40") + stunHeader.mid(1), QByteArray("\x40") + stunHeader.mid(1)},
        {"no cookie", false, stunHeader.first(7) + QByteArray("\x43") + stunHeader.mid(8),
         stunHeader.first(7) + QByteArray("\x43") + stunHeader.mid(8)},
        {"empty", false, QByteArray(), QByteArray()},
        {"relayed RTP", true, relay.DataIndication(peer.Endpoint(), QByteArray("\x80\x00rtp", 5)),
         QByteArray("\x80\x00rtp", 5)},
        {"relayed empty DATA", true, relay.DataIndication(peer.Endpoint(), QByteArray()), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Media from earlier cases stays in the recorder, so each case looks only at what was
        // added after this index.
        const int before = recorder.Media().size();
        (c.viaRelay ? relay.Socket : peer).SendTo(AgentAt(agent), c.bytes);
        peer.SendTo(AgentAt(agent), marker);
        // The size test is needed as well as the marker test: after the first case, the last entry
        // is already the previous case's marker and would end the wait at once.
        ASSERT_TRUE(recorder.WaitUntil([&] { return recorder.Media().size() > before && recorder.Media().last() == marker; },
                                       10000));
        const QList<QByteArray> got = recorder.Media().mid(before);
        if (c.delivered.isEmpty())
            EXPECT_EQ(got, QList<QByteArray>{marker});
        else
            EXPECT_EQ(got, (QList<QByteArray>{c.delivered, marker}));
    }

    // A STUN message inside a Data indication is STUN, from the peer the indication names: the answer
    // goes back through the relay to that peer, and so does the media of the pair it selects.
    const UdpEndpoint far = Ep(QStringLiteral("198.51.100.9"), 4000);
    // Kept so that the answer can be matched to this very check.
    const QByteArray tx = Corvanti::Crypto::randomBytes(12);
    // What a far peer would send: the username begins with the receiver's fragment, and the
    // integrity key is the receiver's password. The agent has been given no remote credentials, so
    // this incoming check alone has to select the pair.
    const QByteArray check = Codec::EncodeStun(Codec::BindingRequest, tx,
                                               {{Codec::AttrUsername, (agent.Ufrag() + ":abcd").toUtf8()}},
                                               agent.Pwd().toUtf8(), true);
    // The datagram's source is the relay, while the indication names `far`. An agent that used the
    // source address would answer the relay itself and send no Send indication.
    relay.Socket.SendTo(AgentAt(agent), relay.DataIndication(far, check));
    const auto answer = relay.NextSendIndication(10000);
    ASSERT_TRUE(answer);
    auto attrs = Codec::ParseAttrs(answer->Bytes);
    // The flag asks for the XOR form of the address, which is how the peer address attribute is
    // coded.
    EXPECT_EQ(Codec::TryDecodeAddress(attrs.value(Codec::AttrXorPeerAddress), true), far);
    const QByteArray inner = attrs.value(Codec::AttrData);
    EXPECT_TRUE(IsType(inner, Codec::BindingSuccess));
    EXPECT_EQ(Codec::TransactionId(inner), tx);
    // The answer is signed with the agent's own password, the same key that protected the request.
    EXPECT_TRUE(Codec::VerifyIntegrity(inner, agent.Pwd().toUtf8()));
    ASSERT_TRUE(recorder.WaitForConnected(10000));
    EXPECT_TRUE(agent.SendMedia(QByteArray("\x80\x01media", 7)));
    const auto media = relay.NextSendIndication(10000);
    ASSERT_TRUE(media);
    attrs = Codec::ParseAttrs(media->Bytes);
    EXPECT_EQ(Codec::TryDecodeAddress(attrs.value(Codec::AttrXorPeerAddress), true), far);
    EXPECT_EQ(attrs.value(Codec::AttrData), QByteArray("\x80\x01media", 7));
    agent.Dispose();
}

TEST(TelvoroIceAgentTest, RejectsBindingRequestsWithoutTheRightIntegrity)
{
    UdpPeer peer;
    TelvoroIceAgent agent(false);
    AgentRecorder recorder;
    recorder.Attach(agent);
    agent.Start(std::nullopt);
    const QByteArray user = (agent.Ufrag() + ":abcd").toUtf8();
    // A fixed transaction id will do: the refused requests and the valid ones share it, so only
    // their integrity sets them apart.
    const QByteArray tx(12, '\x05');
    // In turn: integrity made with the wrong password, no integrity at all, and an integrity value
    // of 19 bytes where HMAC-SHA1 gives 20. The last one must be refused for its length without
    // being read as a full digest.
    const QByteArray requests[] = {
        Codec::EncodeStun(Codec::BindingRequest, tx, {{Codec::AttrUsername, user}}, QByteArray("wrong"), true),
        Codec::EncodeStun(Codec::BindingRequest, tx, {{Codec::AttrUsername, user}}, std::nullopt, true),
        Codec::EncodeStun(Codec::BindingRequest, tx,
                          {{Codec::AttrUsername, user}, {Codec::AttrMessageIntegrity, QByteArray(19, '\0')}},
                          std::nullopt, true),
    };
    for (const QByteArray &request : requests)
        peer.SendTo(AgentAt(agent), request);
    // Not even an error answer may come back within the second.
    EXPECT_FALSE(peer.Receive(1000));
    EXPECT_EQ(recorder.Connected(), 0);
    // Without a selected pair there is no destination, so sending reports false.
    EXPECT_FALSE(agent.SendMedia("x"));
    // The right password is answered and selects its sender, once.
    for (int i = 0; i < 2; ++i)
        peer.SendTo(AgentAt(agent), Codec::EncodeStun(Codec::BindingRequest, tx, {{Codec::AttrUsername, user}},
                                                      agent.Pwd().toUtf8(), true));
    ASSERT_TRUE(peer.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::BindingSuccess); }, 10000));
    ASSERT_TRUE(recorder.WaitForConnected(10000));
    EXPECT_TRUE(agent.SendMedia(QByteArray("\x80media")));
    EXPECT_TRUE(peer.ReceiveMatching([](const Datagram &d) { return d.Bytes == QByteArray("\x80media"); }, 10000));
    // Two valid requests were sent, but the connection is reported for the first selection only.
    EXPECT_EQ(recorder.Connected(), 1);
}

TEST(TelvoroIceAgentTest, AStunServerAnswerNeverSelectsTheServer)
{
    StunResponder server(QStringLiteral("127.0.0.1"), MappedAddress);
    TelvoroIceAgent agent(true);
    AgentRecorder recorder;
    recorder.Attach(agent);
    agent.Start(Servers(QStringLiteral("stun:127.0.0.1:%1").arg(server.Endpoint().Port)));
    ASSERT_TRUE(recorder.WaitForCandidate(TelvoroIceCandidateKind::Srflx, 10000));
    // Copied out so that the checks below work on one snapshot of the candidate.
    const auto srflx = *recorder.Candidate(TelvoroIceCandidateKind::Srflx);
    EXPECT_EQ(srflx.Address, MappedAddress);
    // The ICE formula for a server reflexive candidate: 100 * 2^24 + 65535 * 2^8 + 255.
    EXPECT_EQ(srflx.Priority, 1694498815u);
    EXPECT_TRUE(srflx.Sdp.endsWith(
        QStringLiteral(" 1694498815 198.51.100.7 40000 typ srflx raddr 0.0.0.0 rport %1 generation 0").arg(agent.LocalPort())))
        << srflx.Sdp.toStdString();
    // A later answer the agent did not ask for (or already had) is dropped too.
    EXPECT_FALSE(recorder.WaitUntil([&] { return recorder.Connected() > 0; }, 1500));
    // The server has answered a binding request from this agent, just as a peer would answer a
    // check. If that had selected it, these sends would succeed and the media would go to the
    // server.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(agent.SendMedia(QByteArray("\x80media")));
    EXPECT_FALSE(recorder.WaitUntil([&] { return server.OtherDatagrams() > 0; }, 500));
    // The answered request is not repeated during the two seconds or so the test has waited.
    EXPECT_EQ(server.BindingRequests(), 1);
}

TEST(TelvoroIceAgentTest, GathersServerReflexiveAlsoWhenTheRemotePasswordCameFirst)
{
    StunResponder server(QStringLiteral("127.0.0.1"), MappedAddress);
    TelvoroIceAgent agent(false);
    AgentRecorder recorder;
    recorder.Attach(agent);
    // Set before Start, unlike in the other gathering test. With a remote password already known,
    // the server's answer must still yield a candidate and must not be taken for a peer's answer
    // to a check.
    agent.SetRemoteCredentials(QStringLiteral("abcd"), QStringLiteral("0123456789012345678901"));
    agent.Start(Servers(QStringLiteral("stun:127.0.0.1:%1").arg(server.Endpoint().Port)));
    ASSERT_TRUE(recorder.WaitForCandidate(TelvoroIceCandidateKind::Srflx, 10000));
    EXPECT_EQ(recorder.Candidate(TelvoroIceCandidateKind::Srflx)->Address, MappedAddress);
    EXPECT_EQ(recorder.Connected(), 0);
}

TEST(TelvoroIceAgentTest, AnIpv6LineIsSkippedAndTheIpv4OneChecked)
{
    UdpPeer peer;
    // The agent's clock stands still: only the first check of the sweep can leave, so the IPv4
    // candidate is checked only if the IPv6 lines took no place before it.
    TelvoroIceOptions options;
    // A constant clock never reaches the next pacing or retransmission time, so whatever needs
    // time to pass is never sent.
    options.Clock = [] { return qint64(1000000); };
    TelvoroIceAgent agent(true, options);
    agent.Start(std::nullopt);
    const QString remotePwd = QStringLiteral("0123456789012345678901");
    EXPECT_NO_THROW(agent.SetRemoteCredentials(QStringLiteral("abcd"), remotePwd));
    // Both IPv6 forms, a candidate line and a bare endpoint, go in ahead of the IPv4 line. Had
    // either been queued, it would have used up the one check that can leave.
    EXPECT_NO_THROW(agent.AddRemoteSdp(QStringLiteral("candidate:1 1 udp 2130706431 2001:db8::1 50000 typ host generation 0")));
    EXPECT_NO_THROW(agent.AddRemoteHost(Ep(QStringLiteral("2001:db8::2"), 50000)));
    EXPECT_NO_THROW(agent.AddRemoteSdp(LineFor(peer.Endpoint())));
    const auto check = peer.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::BindingRequest); },
                                            10000);
    ASSERT_TRUE(check);
    // An outgoing check mirrors an incoming one: it is signed with the remote password, and its
    // username puts the remote fragment first.
    EXPECT_TRUE(Codec::VerifyIntegrity(check->Bytes, remotePwd.toUtf8()));
    const auto attrs = Codec::ParseAttrs(check->Bytes);
    EXPECT_EQ(attrs.value(Codec::AttrUsername), ("abcd:" + agent.Ufrag()).toUtf8());
    // The priority in a check is that of a peer reflexive candidate: 0x6e is type preference 110,
    // followed by 65535 and 255 as ffffff.
    EXPECT_EQ(attrs.value(Codec::AttrPriority).toHex(), "6effffff");
    // The order matters: the integrity value covers what stands before it, and the fingerprint has
    // to be the last attribute. USE-CANDIDATE belongs to the controlling side, which nominates
    // with its check.
    EXPECT_EQ(AttributeOrder(check->Bytes),
              (QList<quint16>{Codec::AttrUsername, Codec::AttrPriority, Codec::AttrIceControlling,
                              Codec::AttrUseCandidate, Codec::AttrMessageIntegrity, Codec::AttrFingerprint}));
    agent.Dispose();
}

// The agent's clock for a test. Its state is shared with the agent: the detached receive thread may
// still read the clock after Dispose, when the test's own frame is gone.
class FakeAgentClock {
public:
    // The returned function holds its own reference to the state, so it stays usable after this
    // object is destroyed.
    std::function<qint64()> Reader() const
    {
        return [state = m_state] {
            std::lock_guard lock(state->mutex);
            return state->now;
        };
    }
    // Called on the test's thread while the agent may be reading the clock on its own, hence the
    // lock on both sides.
    void Advance(qint64 ms)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->now += ms;
    }

private:
    struct State {
        std::mutex mutex;
        qint64 now = 1000000;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Time here runs on two clocks. The agent's moves only through advance(), while the timeouts given
// to nextCheck are real and merely give the agent a chance to act.
TEST(TelvoroIceAgentTest, ChecksAreRetransmittedWithBackOff)
{
    UdpPeer peer;
    FakeAgentClock clock;
    TelvoroIceOptions options;
    options.Clock = clock.Reader();
    auto advance = [&](qint64 ms) { clock.Advance(ms); };
    TelvoroIceAgent agent(false, options);
    agent.SetRemoteCredentials(QStringLiteral("abcd"), QStringLiteral("0123456789012345678901"));
    agent.AddRemoteSdp(LineFor(peer.Endpoint()));
    agent.Start(std::nullopt);
    auto nextCheck = [&](int timeoutMs) {
        return peer.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::BindingRequest); }, timeoutMs);
    };
    const auto first = nextCheck(10000);
    ASSERT_TRUE(first);
    // Sends at 0, 500, 1500, 3500, 7500, 15500 and 31500 ms on the agent's clock, the same request
    // each time; nothing more.
    for (qint64 gap : {500, 1000, 2000, 4000, 8000, 16000}) {
        // Stops one millisecond short of the next send and expects silence, then adds the last one
        // and expects the check. For the gap of 500 that is nothing at 499 and a repeat at 500, so
        // a send that is early or late by a step fails.
        advance(gap - 1);
        EXPECT_FALSE(nextCheck(400)) << gap;
        advance(1);
        const auto again = nextCheck(10000);
        ASSERT_TRUE(again) << gap;
        // Equal bytes mean an equal transaction id too, so an answer to any of the sends fits the
        // same check.
        EXPECT_EQ(again->Bytes, first->Bytes);
    }
    // The gaps double up to 16000, so a further repeat would be due 32000 ms after the last. A
    // minute goes past that point, and still nothing may be sent.
    advance(60000);
    EXPECT_FALSE(nextCheck(600));
    agent.Dispose();
}

TEST(TelvoroIceAgentTest, DisposeDuringChecksEndsTheReceiveThreadAtOnce)
{
    UdpPeer peer;
    auto agent = std::make_unique<TelvoroIceAgent>(true);
    agent->Start(std::nullopt);
    agent->SetRemoteCredentials(QStringLiteral("abcd"), QStringLiteral("0123456789012345678901"));
    for (int i = 0; i < 20; ++i)
        agent->AddRemoteSdp(LineFor(Ep(QStringLiteral("127.0.0.1"), quint16(peer.Endpoint().Port + 0))) +
                            QStringLiteral(" x%1").arg(i));
    // Another address than the 20 lines before it, which differ only in their trailing text and
    // all name the peer's port.
    agent->AddRemoteSdp(LineFor(Ep(QStringLiteral("127.0.0.2"), 9)));
    // Makes sure checks are really under way before Dispose is called.
    ASSERT_TRUE(peer.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::BindingRequest); }, 10000));
    // Read before Dispose, because the loop below needs the port afterwards.
    const quint16 port = agent->LocalPort();
    QElapsedTimer timer;
    timer.start();
    EXPECT_NO_THROW(agent->Dispose());
    EXPECT_FALSE(agent->SendMedia("x"));
    // The receive thread closes the socket as it ends: the port can be bound again then.
    qint64 ended = -1;
    // The thread's end cannot be observed directly, so the port is tried every 2 ms until a bind
    // succeeds or 5 seconds have passed.
    while (timer.elapsed() < 5000) {
        // A new socket for each try, closed again whether or not it was bound, so that the probe
        // itself never keeps the port taken.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (bound) {
            ended = timer.elapsed();
            break;
        }
        QThread::msleep(2);
    }
    // Still -1 if the port never became free.
    ASSERT_GE(ended, 0);
    // 200 ms is the bound; a loaded machine may delay the thread's last step, so a little slack.
    EXPECT_LE(ended, 400) << "receive thread ended after " << ended << " ms";
    agent.reset();
}

TEST(TelvoroIceAgentTest, ACheckAnswerCountsOnlyFromTheCandidateChecked)
{
    UdpPeer peer;
    UdpPeer stranger;
    TelvoroIceAgent agent(true);
    AgentRecorder recorder;
    recorder.Attach(agent);
    const QString remotePwd = QStringLiteral("0123456789012345678901");
    agent.SetRemoteCredentials(QStringLiteral("abcd"), remotePwd);
    agent.Start(std::nullopt);
    // Added after Start, so the check must also leave for a candidate that arrives late.
    agent.AddRemoteSdp(LineFor(peer.Endpoint()));
    const auto check = peer.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::BindingRequest); },
                                            10000);
    ASSERT_TRUE(check);
    // Built once and sent from both sockets, so the source address is the only difference between
    // the refused answer and the accepted one. An answer is signed with the password of the side
    // that gives it, here the remote one.
    const QByteArray answer = Codec::EncodeStun(Codec::BindingSuccess, Codec::TransactionId(check->Bytes),
                                                {{Codec::AttrXorMappedAddress, Codec::EncodeXorAddress(check->From)}},
                                                remotePwd.toUtf8(), true);
    // The right transaction and password from another address selects nothing and keeps the check open.
    stranger.SendTo(AgentAt(agent), answer);
    // The check may be repeated during this second, but with the same transaction id, so the
    // stored answer still fits when the right peer sends it.
    EXPECT_FALSE(recorder.WaitUntil([&] { return recorder.Connected() > 0; }, 1000));
    EXPECT_FALSE(agent.SendMedia(QByteArray("\x80media")));
    peer.SendTo(AgentAt(agent), answer);
    ASSERT_TRUE(recorder.WaitForConnected(10000));
    EXPECT_TRUE(agent.SendMedia(QByteArray("\x80media")));
    EXPECT_TRUE(peer.ReceiveMatching([](const Datagram &d) { return d.Bytes == QByteArray("\x80media"); }, 10000));
    // The stranger's earlier answer must not have made it a destination for media.
    EXPECT_FALSE(stranger.ReceiveMatching([](const Datagram &d) { return d.Bytes == QByteArray("\x80media"); }, 300));
    EXPECT_EQ(recorder.Connected(), 1);
}

TEST(TelvoroIceAgentTest, ChecksLeaveAtLeastThePacingApart)
{
    UdpPeer first;
    UdpPeer second;
    FakeAgentClock clock;
    TelvoroIceOptions options;
    options.Clock = clock.Reader();
    auto advance = [&](qint64 ms) { clock.Advance(ms); };
    TelvoroIceAgent agent(true, options);
    agent.SetRemoteCredentials(QStringLiteral("abcd"), QStringLiteral("0123456789012345678901"));
    // The order of adding decides who is checked first: the test expects this peer's check at once
    // and the second one's only after the pacing.
    agent.AddRemoteSdp(LineFor(first.Endpoint()));
    agent.AddRemoteSdp(LineFor(second.Endpoint()));
    agent.Start(std::nullopt);
    auto isCheck = [](const Datagram &d) { return IsType(d.Bytes, Codec::BindingRequest); };
    ASSERT_TRUE(first.ReceiveMatching(isCheck, 10000));
    EXPECT_FALSE(second.ReceiveMatching(isCheck, 400));
    // Pacing is measured on the agent's clock: one millisecond short of CheckPacingMs the second
    // check must still be held back, and at exactly CheckPacingMs it must leave.
    advance(options.CheckPacingMs - 1);
    EXPECT_FALSE(second.ReceiveMatching(isCheck, 400));
    advance(1);
    EXPECT_TRUE(second.ReceiveMatching(isCheck, 10000));
    agent.Dispose();
}

// A handler still running on the receive thread does not hold Dispose up, Dispose may be called from
// a handler, and what arrives meanwhile is raised to nobody.
TEST(TelvoroIceAgentTest, DisposeNeitherWaitsForARunningHandlerNorRaisesAfterIt)
{
    UdpPeer peer;
    TelvoroIceAgent agent(false);
    // Guards `raised` and `release`, which are shared between this thread and the agent's receive
    // thread.
    std::mutex mutex;
    std::condition_variable changed;
    int raised = 0;
    bool release = false;
    agent.OnMediaReceived([&](const QByteArray &) {
        std::unique_lock lock(mutex);
        ++raised;
        changed.notify_all();
        // The wait gives up the mutex, so the test can read `raised` while the handler is still
        // running. The 20 seconds keep the thread from hanging for good if the release never
        // comes.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    });
    agent.Start(std::nullopt);
    peer.SendTo(AgentAt(agent), QByteArray("\x80one"));
    {
        // Dispose must meet a running handler, so the test first waits until it has been entered.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return raised > 0; }));
    }
    // These arrive while the handler occupies the receive thread, so they are still waiting when
    // Dispose is called.
    for (int i = 0; i < 5; ++i)
        peer.SendTo(AgentAt(agent), QByteArray("\x80more"));
    QElapsedTimer timer;
    timer.start();
    agent.Dispose();
    // Far below the handler's 20 s: Dispose did not wait for it.
    EXPECT_LT(timer.elapsed(), 10000);
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    // Once the handler is released, the thread gets half a second in which it could wrongly raise
    // the waiting datagrams; the count must stay at one.
    QThread::msleep(500);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(raised, 1);
    }

    TelvoroIceAgent self(false);
    // Written on the receive thread and read here without a lock, hence atomic.
    std::atomic<bool> returned{false};
    self.OnMediaReceived([&](const QByteArray &) {
        // Runs on the agent's own receive thread, so a Dispose that waited for that thread to end
        // would never return. The flag is set only after Dispose has come back.
        self.Dispose();
        returned = true;
    });
    self.Start(std::nullopt);
    peer.SendTo(AgentAt(self), QByteArray("\x80one"));
    QElapsedTimer wait;
    wait.start();
    // The limit turns a deadlocked Dispose into a failed expectation on `returned` instead of an
    // endless loop here.
    while (!returned && wait.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(self.SendMedia("x"));
}
