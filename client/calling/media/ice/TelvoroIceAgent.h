#pragma once
// The ICE agent of one call's media path: one IPv4 UDP socket, host, server-reflexive (STUN) and
// relayed (TURN) candidates, connectivity checks with aggressive nomination, then the call's media
// datagrams in both directions over the selected pair, direct or through the relay it was checked on.
//
// Threads: the caller's threads (set-up, SendMedia from capture threads) and one receive thread
// "telvoro-ice". Callers only record state and wake the receive thread; every request (gathering,
// checks, Allocate, Refresh, CreatePermission) and every retransmission is sent from the receive
// thread, so a failed send never reaches a caller. The receive thread holds shared ownership of the
// agent's state (socket, tables, handlers): Dispose does not wait for it, and it ends at its next
// wake-up, which Dispose brings at once. Handlers run on the receive thread (host candidates: on the
// caller's thread inside Start); they are set before Start. A failure escaping a handler is caught
// and dropped, so a handler should catch its own.
//
// Kept small on purpose: aggressive nomination, Connected once and never cleared, the tie-breaker is
// sent but never compared, no consent checks, no report that connecting failed.

#include "client/calling/media/ice/TelvoroIceCandidate.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Core::Util {

struct TelvoroIceOptions {
    // Monotonic milliseconds; the steady clock when empty.
    std::function<qint64()> Clock;
    // Checks leave at least this far apart.
    qint64 CheckPacingMs = 50;
    // Requests are sent again after 500 ms, doubling, at most this many sends in all; an entry
    // expires 16 intervals after its last send.
    qint64 RetransmitInitialMs = 500;
    int RetransmitSends = 7;
    // A TURN permission lasts 300 s at the server: renewed well before.
    qint64 PermissionRefreshMs = 240000;
    // The allocation is renewed at half its granted lifetime, and at least this often.
    qint64 AllocationRefreshMaxMs = 300000;
};

class TelvoroIceAgent {
public:
    static constexpr int Component = 1;
    // PRIORITY of our checks: the peer-reflexive type preference (110), all other bits set.
    static constexpr quint32 CheckPriority = (110u << 24) | 0xFFFFFFu;
    // The lifetime asked for in Allocate and Refresh, in seconds.
    static constexpr quint32 RequestedLifetime = 600;

    explicit TelvoroIceAgent(bool controlling, TelvoroIceOptions options = {});
    ~TelvoroIceAgent();
    TelvoroIceAgent(const TelvoroIceAgent &) = delete;
    TelvoroIceAgent &operator=(const TelvoroIceAgent &) = delete;

    QString Ufrag() const;
    QString Pwd() const;
    QString RemoteUfrag() const;
    QString RemotePwd() const;
    bool Controlling() const;
    // A copy, in the order found.
    QList<TelvoroIceCandidate> LocalCandidates() const;
    // The socket's port, 0 before Start.
    quint16 LocalPort() const;

    void OnLocalCandidate(std::function<void(const TelvoroIceCandidate &)> handler);
    void OnConnected(std::function<void()> handler);
    void OnMediaReceived(std::function<void(const QByteArray &)> handler);
    // The peer's connectivity check, or its answer to ours, arrived with the right password.
    void OnPeerCheck(std::function<void()> handler);

    // Opens the socket (a failure raises InvalidOperationException), announces the host candidates,
    // starts gathering from the servers and, when the remote credentials and candidates are already
    // known, the checks. Called once.
    void Start(const std::optional<QList<CallingIceServer>> &iceServers);
    void SetRemoteCredentials(const QString &ufrag, const QString &pwd);
    // The SFU's address as a host candidate; an IPv6 address is ignored.
    void AddRemoteHost(const UdpEndpoint &address);
    // One remote candidate line; a line that does not parse (or is IPv6 or TCP) is ignored.
    void AddRemoteSdp(const QString &sdp);
    // One media datagram over the selected pair; false when none is selected yet, after Dispose, or
    // when the send failed (datagrams may be lost: the caller goes on).
    bool SendMedia(const QByteArray &payload);
    // Stops the agent; harmless twice. The receive thread raises nothing more from its next step
    // on; a handler it had already entered runs to its end.
    void Dispose();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace Quelvan::Core::Util
