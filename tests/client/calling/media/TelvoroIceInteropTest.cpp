// Our agent and codec against aioice (Debian's python3-aioice), an ICE implementation of its own:
// its STUN codec reads what we write, and its agent connects to ours in both roles.
#include "tests/client/calling/media/IceProcesses.h"
#include "tests/client/calling/media/IceTestSupport.h"

#include <QTemporaryDir>
#include <QThread>

using namespace IceTest;
using Codec = TelvoroStunCodec;

namespace {

// Reads "<password> <hex>" lines; answers each with the attribute names aioice parsed, or
// "error <why>", and whether the FINGERPRINT is the CRC-32 of what precedes it XOR 0x5354554E.
const char *CodecScript = R"PY(
import binascii, struct, sys
from aioice import stun
for line in sys.stdin:
    key, data = line.split()
    data = bytes.fromhex(data)
    crc = (binascii.crc32(data[:-8]) ^ 0x5354554E) & 0xFFFFFFFF
    fp = "fingerprint-ok" if data[-8:-4] == b"\x80\x28\x00\x04" and struct.unpack("!I", data[-4:])[0] == crc else "fingerprint-bad"
    try:
        message = stun.parse_message(data, integrity_key=key.encode())
        print("parsed", fp, message.message_method.name, message.message_class.name, ",".join(message.attributes.keys()), flush=True)
    except Exception as e:
        print("error", fp, type(e).__name__, flush=True)
)PY";

// An aioice peer: prints its credentials and candidates, reads ours, connects, then sends 200
// datagrams and counts the ones it gets.
const char *PeerScript = R"PY(
import asyncio, sys
import aioice

async def main():
    controlling = sys.argv[1] == "1"
    connection = aioice.Connection(ice_controlling=controlling, use_ipv6=False)
    await connection.gather_candidates()
    print("ufrag", connection.local_username, flush=True)
    print("pwd", connection.local_password, flush=True)
    for c in connection.local_candidates:
        print("candidate", "candidate:" + c.to_sdp(), flush=True)
    print("gathered", flush=True)
    loop = asyncio.get_running_loop()
    lines = []
    while True:
        line = (await loop.run_in_executor(None, sys.stdin.readline)).strip()
        if line == "end" or not line:
            break
        lines.append(line)
    for line in lines:
        word, rest = line.split(" ", 1)
        if word == "ufrag":
            connection.remote_username = rest
        elif word == "pwd":
            connection.remote_password = rest
        elif word == "candidate":
            sdp = rest[len("candidate:"):] if rest.lower().startswith("candidate:") else rest
            await connection.add_remote_candidate(aioice.Candidate.from_sdp(sdp))
    await connection.add_remote_candidate(None)
    await asyncio.wait_for(connection.connect(), 20)
    print("connected", flush=True)
    got = set()
    async def receive():
        while len(got) < 200:
            data = await connection.recv()
            if data.startswith(b"\x80\x60o"):
                got.add(data)
    receiver = asyncio.ensure_future(receive())
    for i in range(200):
        await connection.send(b"\x80\x60p" + str(i).encode())
        if i % 20 == 19:
            await asyncio.sleep(0.002)
    try:
        await asyncio.wait_for(receiver, 20)
    except asyncio.TimeoutError:
        pass
    print("received", len(got), flush=True)
    await connection.close()

asyncio.run(main())
)PY";

// The file object is destroyed on return, which closes it and flushes the text, so the interpreter
// can read the script at once. The path is good only while dir lives, because QTemporaryDir
// removes its contents when it is destroyed.
QString WriteScript(QTemporaryDir &dir, const char *name, const char *text)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

// Lets the interpreter that will run the scripts try the import. A missing module makes Python
// exit with a non-zero code, and an interpreter that does not start or finish within 30 s makes
// waitForFinished return false; both count as not installed.
bool AioiceInstalled()
{
    QProcess probe;
    probe.start(SystemPython, {QStringLiteral("-c"), QStringLiteral("import aioice")});
    return probe.waitForFinished(30000) && probe.exitCode() == 0;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would run on.
#define SKIP_WITHOUT_AIOICE()                                                                                          \
    do {                                                                                                               \
        if (!AioiceInstalled())                                                                                        \
            GTEST_SKIP() << "python3-aioice is not installed";                                                         \
    } while (false)

} // namespace

// Captures one request and one response from a live agent, then hands both to the Python codec,
// once with the right key and once with a wrong one.
TEST(TelvoroIceInteropTest, AioiceReadsOurCheckAndOurAnswer)
{
    SKIP_WITHOUT_AIOICE();
    // Our check: sent by the agent to a socket standing for the peer.
    UdpPeer peer;
    // The controlling role decides an attribute of the check: the expected text below names
    // ICE-CONTROLLING.
    TelvoroIceAgent agent(true);
    agent.Start(std::nullopt);
    // A check is signed with the password of the side that receives it, so this value is also the
    // key the script needs for the "check" row.
    const QString remotePwd = QStringLiteral("0123456789abcdefghijkl");
    agent.SetRemoteCredentials(QStringLiteral("abcd"), remotePwd);
    agent.AddRemoteSdp(QStringLiteral("candidate:1 1 udp 2130706431 127.0.0.1 %1 typ host").arg(peer.Endpoint().Port));
    // The filter passes over other datagrams, so the bytes kept are those of a binding request.
    const auto check =
        peer.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::BindingRequest); }, 10000);
    ASSERT_TRUE(check);
    // Our answer: the agent's reply to a request made under its own password.
    peer.SendTo(Ep(QStringLiteral("127.0.0.1"), agent.LocalPort()),
                Codec::EncodeStun(Codec::BindingRequest, QByteArray(12, '\x11'),
                                  {{Codec::AttrUsername, (agent.Ufrag() + ":abcd").toUtf8()}}, agent.Pwd().toUtf8(),
                                  true));
    // The request above names the agent's own fragment first, then "abcd", and is signed with the
    // agent's password. The answer is signed with that same password, which is why its row uses
    // agent.Pwd().
    const auto answer =
        peer.ReceiveMatching([](const Datagram &d) { return IsType(d.Bytes, Codec::BindingSuccess); }, 10000);
    ASSERT_TRUE(answer);
    agent.Dispose();

    // Declared before the process so that it is destroyed after it, and the script stays on disk
    // while Python runs.
    QTemporaryDir dir;
    LineProcess python;
    ASSERT_TRUE(python.Start(SystemPython, {WriteScript(dir, "codec.py", CodecScript)}));
    // The key is what the script verifies with, not necessarily what the bytes were signed with.
    // In the wrong-password rows the fingerprint still passes, because a CRC needs no key, while
    // the integrity check raises ValueError.
    struct Case {
        const char *name;
        QString key;
        QByteArray bytes;
        const char *expected;
    } cases[] = {
        {"check", remotePwd, check->Bytes,
         "parsed fingerprint-ok BINDING REQUEST USERNAME,PRIORITY,ICE-CONTROLLING,USE-CANDIDATE,MESSAGE-INTEGRITY,"
         "FINGERPRINT"},
        {"check, wrong password", remotePwd + u'x', check->Bytes, "error fingerprint-ok ValueError"},
        {"answer", agent.Pwd(), answer->Bytes,
         "parsed fingerprint-ok BINDING RESPONSE XOR-MAPPED-ADDRESS,MESSAGE-INTEGRITY,FINGERPRINT"},
        {"answer, wrong password", QStringLiteral("nope"), answer->Bytes, "error fingerprint-ok ValueError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script splits its input at whitespace into exactly two parts, so a key must not
        // contain a space. One line in gives one line out, which keeps rows and answers in step.
        python.WriteLine(c.key + u' ' + QString::fromLatin1(c.bytes.toHex()));
        // The first wait also covers the start of the interpreter and the import of aioice.
        const auto line = python.ReadLine(30000);
        ASSERT_TRUE(line) << python.Errors().toStdString();
        // The script joins the attribute names in the order it holds them after parsing, so this
        // compares their order as well as their presence.
        EXPECT_EQ(line->toStdString(), std::string(c.expected));
    }
}

// The parameter is true when our agent takes the controlling role.
class AgainstAioice : public ::testing::TestWithParam<bool> {};

// The two sides trade credentials and candidates as text lines over the script's standard input
// and output; checks and media then go over UDP.
TEST_P(AgainstAioice, ConnectsAndCarriesMediaBothWays)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    SKIP_WITHOUT_AIOICE();
    const bool weControl = GetParam();
    QTemporaryDir dir;
    LineProcess python;
    // The script's argument is its own role, so it gets the opposite of ours: "0" when we control,
    // "1" when we do not.
    ASSERT_TRUE(python.Start(SystemPython, {WriteScript(dir, "peer.py", PeerScript), weControl ? "0" : "1"}));
    QStringList theirs;
    // The peer prints its fragment, password and candidates before "gathered", so this wait leaves
    // the full description in theirs. The peer then blocks until it has read ours.
    ASSERT_TRUE(python.ReadUntil(QStringLiteral("gathered"), 30000, &theirs)) << python.Errors().toStdString();

    TelvoroIceAgent agent(weControl);
    AgentRecorder recorder;
    // Attached before Start, so that candidates and state changes reported during the start are
    // recorded too.
    recorder.Attach(agent);
    QElapsedTimer clock;
    clock.start();
    agent.Start(std::nullopt);
    // The peer printed one fragment line and one password line, so it receives one of each. It
    // stores what it reads until "end", so the order of these lines does not matter to it.
    for (const QString &line : theirs) {
        if (line.startsWith(QLatin1String("ufrag ")))
            python.WriteLine(QStringLiteral("ufrag ") + agent.Ufrag());
        if (line.startsWith(QLatin1String("pwd ")))
            python.WriteLine(QStringLiteral("pwd ") + agent.Pwd());
    }
    // The line becomes "candidate candidate:...": the first word tells the script what follows,
    // and it strips the second before parsing the rest.
    for (const TelvoroIceCandidate &c : agent.LocalCandidates())
        python.WriteLine(QStringLiteral("candidate ") + c.Sdp);
    // Without this line the script would keep waiting for input and never start to connect.
    python.WriteLine(QStringLiteral("end"));
    QString ufrag, pwd;
    // The offsets are the lengths of the words with their space: "ufrag abcd" from position 6 is
    // "abcd", and "pwd " takes 4. A candidate line loses 10 characters and keeps its "candidate:"
    // prefix.
    for (const QString &line : theirs) {
        if (line.startsWith(QLatin1String("ufrag ")))
            ufrag = line.mid(6);
        else if (line.startsWith(QLatin1String("pwd ")))
            pwd = line.mid(4);
    }
    // Set before the candidates are added, so the agent can sign a check for a candidate as soon
    // as it learns of it.
    agent.SetRemoteCredentials(ufrag, pwd);
    for (const QString &line : theirs)
        if (line.startsWith(QLatin1String("candidate ")))
            agent.AddRemoteSdp(line.mid(10));

    ASSERT_TRUE(recorder.WaitForConnected(20000)) << python.Errors().toStdString();
    const qint64 ours = clock.elapsed();
    ASSERT_TRUE(python.ReadUntil(QStringLiteral("connected"), 20000)) << python.Errors().toStdString();
    const qint64 both = clock.elapsed();
    std::cout << (weControl ? "controlling" : "controlled") << ": ours connected after " << ours
              << " ms, aioice after " << both << " ms" << std::endl;
    // 2 s, with 1 s of slack for a loaded machine (the Python side's own start included).
    EXPECT_LE(ours, 3000);

    // The number makes each datagram different, which matters because the script collects them in
    // a set. The first byte 0x80 has its top bit set, which a STUN message never has, so media
    // cannot be mistaken for a check.
    for (int i = 0; i < 200; ++i) {
        agent.SendMedia(QByteArray("\x80\x60o") + QByteArray::number(i));
        if (i % 20 == 19)
            QThread::msleep(2);
    }
    // The script waits up to 20 s for missing datagrams and then prints its count anyway. The
    // longer limit here lets that count arrive, so a loss shows as a number instead of a timeout.
    const auto received = python.ReadUntil(QStringLiteral("received"), 40000);
    ASSERT_TRUE(received) << python.Errors().toStdString();
    EXPECT_EQ(received->toStdString(), "received 200");
    // Datagrams from the peer carry "p" where ours carry "o", so an echo of our own media would
    // not be counted.
    EXPECT_TRUE(recorder.WaitUntil(
        [&] {
            int count = 0;
            for (const QByteArray &m : recorder.Media())
                count += m.startsWith("\x80\x60p") ? 1 : 0;
            return count >= 200;
        },
        20000));
    // Checked after the media has passed, so a second connected report during the transfer would
    // also fail the test.
    EXPECT_EQ(recorder.Connected(), 1);
    agent.Dispose();
}

INSTANTIATE_TEST_SUITE_P(Roles, AgainstAioice, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "we_control" : "they_control"); });
