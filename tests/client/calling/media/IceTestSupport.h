/*
 * Lets a test play the network around an agent and wait for what the agent reports. UdpPeer is an
 * IPv4 socket read with a timeout, and StunResponder runs one on its own thread to answer Binding
 * requests. The agent's callbacks pass candidates, connection and media to AgentRecorder, which
 * stores them under one mutex and wakes the waiting test, whose conditions read them back through
 * locking accessors. Set Forward before Attach, and keep the recorder alive while the agent can
 * still call it, because the callbacks hold its address.
 */
#pragma once
// What the ICE agent's tests share: a plain UDP socket for the far side, a recorder of the agent's
// events that tests wait on, and the guard of the tests that need the private network.

#include "client/calling/media/ice/TelvoroIceAgent.h"
#include "client/calling/media/ice/TelvoroStunCodec.h"
#include "tests/support/TestNetworkNamespace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace IceTest {

using namespace Quelvan::Core::Util;

inline UdpEndpoint Ep(const QString &ip, quint16 port)
{
    return {QHostAddress(ip), port};
}

struct Datagram {
    QByteArray Bytes;
    UdpEndpoint From;
};

// A UDP socket on one address with a port the system picks.
class UdpPeer {
public:
    explicit UdpPeer(const QString &ip = QStringLiteral("127.0.0.1"))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The zeroed port asks the system for a free one, and getsockname then reads back which it
        // chose. If bind fails, the endpoint keeps port 0.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_endpoint = Ep(ip, ntohs(address.sin_port));
    }
    ~UdpPeer() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    UdpEndpoint Endpoint() const { return m_endpoint; }

    void SendTo(const UdpEndpoint &to, const QByteArray &bytes) const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(to.Port);
        // toIPv4Address gives host byte order, so it is swapped here and swapped back in Receive.
        address.sin_addr.s_addr = htonl(to.Address.toIPv4Address());
        ::sendto(m_fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&address),
                 sizeof address);
    }

    std::optional<Datagram> Receive(int timeoutMs) const
    {
        pollfd p{m_fd, POLLIN, 0};
        // Both a timeout and a poll error end here, so nullopt alone does not prove that the whole
        // time has passed.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return std::nullopt;
        // Larger than any UDP payload, so no datagram is cut short.
        char buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
        // Zero is not a failure: an empty datagram is returned with empty Bytes.
        if (n < 0)
            return std::nullopt;
        return Datagram{QByteArray(buffer, n), {QHostAddress(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)}};
    }

    // The next datagram that passes the filter, within the time.
    std::optional<Datagram> ReceiveMatching(const std::function<bool(const Datagram &)> &accept, int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            // The time may run out between the loop's check and this line. At least 1 ms is
            // passed, since a negative timeout would make poll wait without end.
            const auto got = Receive(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
            // A datagram the filter turns down has already been taken from the socket and is lost
            // to later calls.
            if (got && accept(*got))
                return got;
        }
        return std::nullopt;
    }

private:
    int m_fd = -1;
    UdpEndpoint m_endpoint;
};

// Records an agent's events; tests wait on conditions, never on fixed sleeps alone.
class AgentRecorder {
public:
    // Called with every local candidate (set before Attach): how a test hands them to the peer.
    std::function<void(const TelvoroIceCandidate &)> Forward;

    // Call it before the agent can report anything: the clock starts at the end, and the
    // connection time is read from it.
    void Attach(TelvoroIceAgent &agent)
    {
        agent.OnLocalCandidate([this](const TelvoroIceCandidate &c) {
            {
                // The lock ends before Forward runs. The mutex is not recursive, so a Forward that
                // used an accessor would otherwise deadlock.
                std::lock_guard lock(m_mutex);
                m_candidates.append(c);
                m_changed.notify_all();
            }
            if (Forward)
                Forward(c);
        });
        agent.OnConnected([this] {
            std::lock_guard lock(m_mutex);
            // Counts every report, so a test can notice a repeated one; the time kept is that of
            // the latest.
            ++m_connected;
            m_connectedAt = m_clock.elapsed();
            m_changed.notify_all();
        });
        agent.OnMediaReceived([this](const QByteArray &bytes) {
            std::lock_guard lock(m_mutex);
            m_media.append(bytes);
            m_changed.notify_all();
        });
        m_clock.start();
    }

    // The condition runs without the recorder's lock (it may use the accessors below).
    bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the time, so one that already holds succeeds even with a
        // timeout of 0.
        while (!condition()) {
            if (timer.elapsed() >= timeoutMs)
                return false;
            std::unique_lock lock(m_mutex);
            // An event may arrive after the condition was tested but before this wait begins, and
            // its wake-up is then missed. The 20 ms limit bounds that delay and also lets
            // conditions on things outside the recorder be noticed.
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }
    bool WaitForCandidate(TelvoroIceCandidateKind kind, int timeoutMs)
    {
        return WaitUntil([&] { return Candidate(kind).has_value(); }, timeoutMs);
    }
    bool WaitForMedia(int count, int timeoutMs)
    {
        return WaitUntil([&] { return Media().size() >= count; }, timeoutMs);
    }
    bool WaitForConnected(int timeoutMs)
    {
        return WaitUntil([&] { return Connected() > 0; }, timeoutMs);
    }

    std::optional<TelvoroIceCandidate> Candidate(TelvoroIceCandidateKind kind)
    {
        std::lock_guard lock(m_mutex);
        return FindLocked(kind);
    }
    QList<TelvoroIceCandidate> Candidates()
    {
        std::lock_guard lock(m_mutex);
        return m_candidates;
    }
    int Connected()
    {
        std::lock_guard lock(m_mutex);
        return m_connected;
    }
    qint64 ConnectedAtMs()
    {
        std::lock_guard lock(m_mutex);
        return m_connectedAt;
    }
    QList<QByteArray> Media()
    {
        std::lock_guard lock(m_mutex);
        return m_media;
    }

private:
    // The caller must hold m_mutex. Of several candidates of one kind, the first reported wins.
    std::optional<TelvoroIceCandidate> FindLocked(TelvoroIceCandidateKind kind) const
    {
        for (const TelvoroIceCandidate &c : m_candidates)
            if (c.Kind == kind)
                return c;
        return std::nullopt;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<TelvoroIceCandidate> m_candidates;
    int m_connected = 0;
    // Milliseconds since Attach, or -1 while no connection has been reported.
    qint64 m_connectedAt = -1;
    QList<QByteArray> m_media;
    QElapsedTimer m_clock;
};

// Answers STUN Binding requests with a fixed mapped address, from its own thread.
class StunResponder {
public:
    StunResponder(const QString &ip, UdpEndpoint mapped);
    ~StunResponder();
    UdpEndpoint Endpoint() const { return m_socket.Endpoint(); }
    int BindingRequests() const { return m_requests.load(); }
    int OtherDatagrams() const { return m_other.load(); }

private:
    UdpPeer m_socket;
    UdpEndpoint m_mapped;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_other{0};
    std::thread m_thread;
};

inline StunResponder::StunResponder(const QString &ip, UdpEndpoint mapped) : m_socket(ip), m_mapped(mapped)
{
    // Started in the constructor's body, when every member the loop uses already exists.
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            // The short timeout makes the loop look at m_stop regularly, so the destructor waits
            // about 50 ms at most for an idle socket.
            const auto got = m_socket.Receive(50);
            if (!got)
                continue;
            if (TelvoroStunCodec::IsStun(got->Bytes) &&
                TelvoroStunCodec::MessageType(got->Bytes) == TelvoroStunCodec::BindingRequest) {
                // Counted before the answer goes out, so whoever has received the answer finds its
                // request in the count.
                ++m_requests;
                // The request's transaction id is echoed so the asker can match the answer. The
                // address reported is the fixed m_mapped, not the sender's real one, which lets a
                // test imitate a NAT.
                m_socket.SendTo(got->From, TelvoroStunCodec::EncodeStun(
                                               TelvoroStunCodec::BindingSuccess,
                                               TelvoroStunCodec::TransactionId(got->Bytes),
                                               {{TelvoroStunCodec::AttrXorMappedAddress,
                                                 TelvoroStunCodec::EncodeXorAddress(m_mapped)}},
                                               std::nullopt, true));
            } else {
                // Takes in STUN messages of other types as well as data that is not STUN.
                ++m_other;
            }
        }
    });
}

inline StunResponder::~StunResponder()
{
    // The flag must be set before the join, or the loop would never end. Joining here also keeps
    // the socket open until the thread has stopped using it.
    m_stop = true;
    m_thread.join();
}

inline bool IsType(const QByteArray &bytes, quint16 type)
{
    // The type is read only once the bytes are known to be STUN.
    return TelvoroStunCodec::IsStun(bytes) && TelvoroStunCodec::MessageType(bytes) == type;
}

} // namespace IceTest

#define SKIP_WITHOUT_PRIVATE_NETWORK() CORVANTI_NEEDS_PRIVATE_NETWORK()
