// Two ICE agents in the private network: ours against ours, and ours against aioice in both roles,
// candidates exchanged as text; then 200 media datagrams each way over the selected pair.
#include "tests/client/calling/media/IceProcesses.h"
#include "tests/client/calling/media/IceTestSupport.h"

#include <QThread>

using namespace IceTest;

namespace {

constexpr int Datagrams = 200;
// Connecting takes well under 2 s here (one round trip, or the third send of a check when the first
// two are dropped). A machine loaded by parallel builds may add scheduling delays: 1 s of slack.
constexpr qint64 ConnectBoundMs = 2000;
constexpr qint64 LoadSlackMs = 1000;

QByteArray MediaDatagram(char side, int i)
{
    return QByteArray("\x80\x60") + side + QByteArray::number(i);
}

void SendAll(TelvoroIceAgent &agent, char side)
{
    for (int i = 0; i < Datagrams; ++i) {
        agent.SendMedia(MediaDatagram(side, i));
        if (i % 20 == 19)
            QThread::msleep(2);
    }
}

bool HasAll(const QList<QByteArray> &got, char side)
{
    for (int i = 0; i < Datagrams; ++i)
        if (!got.contains(MediaDatagram(side, i)))
            return false;
    return true;
}

enum class Exchange { Trickled, BeforeStart, FirstChecksDropped };

struct PairCase {
    const char *Name;
    Exchange Mode;
    friend void PrintTo(const PairCase &c, std::ostream *os) { *os << c.Name; }
};

class OursAgainstOurs : public ::testing::TestWithParam<PairCase> {};

} // namespace

TEST_P(OursAgainstOurs, ConnectsOnceAndCarriesMedia)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    const Exchange mode = GetParam().Mode;
    TelvoroIceAgent a(true);
    TelvoroIceAgent b(false);
    AgentRecorder ra;
    AgentRecorder rb;
    // Before-start: b learns everything before its Start and a never learns b's candidates, so only
    // b's own checks (the sweep Start runs) can connect.
    if (mode != Exchange::BeforeStart)
        ra.Forward = [&](const TelvoroIceCandidate &c) { b.AddRemoteSdp(c.Sdp); };
    rb.Forward = [&](const TelvoroIceCandidate &c) {
        if (mode != Exchange::BeforeStart)
            a.AddRemoteSdp(c.Sdp);
    };
    ra.Attach(a);
    rb.Attach(b);
    a.SetRemoteCredentials(b.Ufrag(), b.Pwd());
    if (mode != Exchange::BeforeStart)
        b.SetRemoteCredentials(a.Ufrag(), a.Pwd());
    if (mode == Exchange::FirstChecksDropped) {
        CORVANTI_NEEDS_NFTABLES();
        QString error;
        ASSERT_TRUE(Corvanti::Test::TestNetworkNamespace::ApplyNftables(
            QStringLiteral("table inet icetest {\n chain out {\n  type filter hook output priority 0; policy accept;\n"
                           "  meta l4proto udp drop\n }\n}\n"),
            &error))
            << error.toStdString();
    }
    QElapsedTimer clock;
    clock.start();
    a.Start(std::nullopt);
    if (mode == Exchange::BeforeStart) {
        b.SetRemoteCredentials(a.Ufrag(), a.Pwd());
        for (const TelvoroIceCandidate &c : a.LocalCandidates())
            b.AddRemoteSdp(c.Sdp);
    }
    b.Start(std::nullopt);
    ASSERT_FALSE(a.LocalCandidates().isEmpty());
    ASSERT_FALSE(b.LocalCandidates().isEmpty());
    if (mode == Exchange::FirstChecksDropped) {
        QThread::msleep(600);
        EXPECT_EQ(ra.Connected() + rb.Connected(), 0);
        ASSERT_TRUE(Corvanti::Test::TestNetworkNamespace::FlushNftables());
    }
    ASSERT_TRUE(ra.WaitForConnected(15000));
    ASSERT_TRUE(rb.WaitForConnected(15000));
    const qint64 connectedMs = clock.elapsed();
    RecordProperty("connected_ms", int(connectedMs));
    std::cout << GetParam().Name << ": both connected after " << connectedMs << " ms" << std::endl;
    EXPECT_LE(connectedMs, ConnectBoundMs + LoadSlackMs);

    SendAll(a, 'a');
    SendAll(b, 'b');
    EXPECT_TRUE(rb.WaitUntil([&] { return HasAll(rb.Media(), 'a'); }, 15000)) << rb.Media().size();
    EXPECT_TRUE(ra.WaitUntil([&] { return HasAll(ra.Media(), 'b'); }, 15000)) << ra.Media().size();
    EXPECT_EQ(ra.Connected(), 1);
    EXPECT_EQ(rb.Connected(), 1);
    a.Dispose();
    b.Dispose();
}

INSTANTIATE_TEST_SUITE_P(Modes, OursAgainstOurs,
                         ::testing::Values(PairCase{"trickled", Exchange::Trickled},
                                           PairCase{"before_start", Exchange::BeforeStart},
                                           PairCase{"first_checks_dropped", Exchange::FirstChecksDropped}),
                         [](const auto &info) { return std::string(info.param.Name); });
