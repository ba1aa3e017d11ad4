/*
 * Finds a working UDP path to a peer by ICE and then carries media over it. Start opens one
 * socket, queues STUN and TURN requests and starts a receive thread that both reads datagrams and
 * sends every timed request; SetRemoteCredentials and AddRemoteSdp change state under Gate and
 * wake that thread. Answers are matched to Pending by transaction id; they add server-reflexive or
 * relayed candidates, or nominate the pair that SendMedia uses. The first pair that works is kept
 * for the agent's life. The thread shares Core, so it may outlive the agent, and closes the
 * sockets as it ends.
 */
#include "client/calling/media/ice/TelvoroIceAgent.h"

#include "client/calling/media/ice/TelvoroStunCodec.h"
#include "client/calling/media/MediaThreads.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <QHash>
#include <QNetworkInterface>
#include <QSet>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Quelvan::Core::Util {

namespace {

using Codec = TelvoroStunCodec;

// A check's path: straight from the socket, or through the relay of one TURN server (its index).
constexpr int Direct = -1;
// The longest one poll may sleep, so that the loop looks at its state about five times a second
// even when no timer is due and no wake-up arrives.
constexpr qint64 WakeCapMs = 200;
// These become the top byte of a candidate's priority in AddLocalLocked, so a host address
// outranks a mapped one and a relay comes last: 126 gives 0x7EFFFFFF, 100 gives 0x64FFFFFF and 0
// gives 0x00FFFFFF.
constexpr quint8 HostPreference = 126;
constexpr quint8 SrflxPreference = 100;
constexpr quint8 RelayPreference = 0;

enum class TxPurpose { Gathering, Check, Allocate, Refresh, CreatePermission };

// One request that awaits its answer: what it is for, where it went and when it goes again.
struct PendingTx {
    TxPurpose Purpose = TxPurpose::Gathering;
    QByteArray Message;
    // The STUN server or TURN server it is sent to, or the candidate a check is for.
    UdpEndpoint Dest;
    // For a check, Direct or an index into Turn. The other purposes leave it at Direct, since they
    // go straight to the server.
    int Path = Direct;
    int Server = -1;
    QString PeerIp;
    // Sends so far. NextAt is when the request goes again, or is given up once Sends has reached
    // Options.RetransmitSends; Interval is the gap after the coming send and doubles each time.
    int Sends = 0;
    qint64 NextAt = 0;
    qint64 Interval = 0;
    // A 438 answer is retried once with the new nonce.
    bool Retried = false;
};

// One TURN server and its single allocation. Realm and Nonce are empty until the server's first
// 401 supplies them, and Relayed until an allocation succeeds. Failed is final: nothing clears it,
// and it ends refreshes, permissions and new checks through this relay.
struct TurnServer {
    UdpEndpoint Endpoint;
    QString Username;
    QString Password;
    QString Realm;
    QString Nonce;
    bool Failed = false;
    std::optional<UdpEndpoint> Relayed;
    qint64 RefreshAt = 0;
    bool RefreshPending = false;
    // Peer IP text -> when its permission is renewed.
    QHash<QString, qint64> Permissions;
};

struct Outgoing {
    UdpEndpoint To;
    QByteArray Bytes;
};

struct SelectedPair {
    UdpEndpoint Remote;
    int Path = Direct;
};

QString KeyOf(const UdpEndpoint &endpoint)
{
    return endpoint.Address.toString() + u':' + QString::number(endpoint.Port);
}

QByteArray TxKey(QByteArrayView tx)
{
    return tx.toByteArray().toHex().toUpper();
}

qint64 SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString RandomAlphanumeric(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray random = Corvanti::Crypto::randomBytes(length);
    QString out;
    out.reserve(length);
    // The cast is needed because char may be signed, and a negative remainder would index before
    // the array. Byte 64, for example, gives 64 % 62 = 2, the letter c.
    for (char byte : random)
        out += QLatin1Char(alphabet[quint8(byte) % 62]);
    return out;
}

// Wraps data for the relay to pass on to the peer. An indication gets no answer, so a loss shows
// only as a missing reply from the peer.
QByteArray SendIndicationFor(const UdpEndpoint &peer, QByteArrayView data)
{
    return Codec::EncodeStun(Codec::SendIndication, Corvanti::Crypto::randomBytes(12),
                             {{Codec::AttrXorPeerAddress, Codec::EncodeXorAddress(peer)},
                              {Codec::AttrData, data.toByteArray()}},
                             std::nullopt, false);
}

} // namespace

// All state of the agent, held by shared_ptr from both the agent and the receive thread. Methods
// ending in Locked need Gate held by the caller. Gate and SocketMutex are never held together, so
// no order between them has to be kept.
struct TelvoroIceAgent::Core {
    // Fixed at construction.
    bool IsControlling = false;
    quint64 TieBreaker = 0;
    QString LocalUfrag;
    QString LocalPwd;
    TelvoroIceOptions Options;
    // Set before Start, read afterwards only.
    std::function<void(const TelvoroIceCandidate &)> LocalCandidateHandler;
    std::function<void()> ConnectedHandler;
    std::function<void(const QByteArray &)> MediaHandler;
    std::function<void()> CheckHandler;

    std::atomic<bool> Disposed{false};
    std::atomic<bool> Started{false};
    std::atomic<quint16> Port{0};

    // The socket and the wake-up counter: sends from any thread, receives and the close only on
    // the receive thread (or here, when it never ran).
    std::mutex SocketMutex;
    // -1 means closed. RecvLoop reads both without the lock: Start sets them before the thread
    // exists, and while it runs only the thread itself closes them.
    int Fd = -1;
    int WakeFd = -1;

    // Guards everything below; never held while sending or raising a handler.
    mutable std::mutex Gate;
    bool SocketOpen = false;
    QList<quint32> LocalIps;
    QString RemoteUfragValue;
    QString RemotePwdValue;
    QHash<QByteArray, PendingTx> Pending;
    QSet<QString> RemoteKeys;
    QList<TelvoroIceCandidate> Local;
    QList<TelvoroIceCandidate> Remote;
    // Filled by Start only and never shortened, so an index kept in a request, a path or the
    // selected pair stays valid, even for a failed server.
    std::vector<TurnServer> Turn;
    std::deque<std::pair<UdpEndpoint, int>> CheckQueue;
    QSet<QString> ChecksStarted;
    qint64 NextCheckAt = 0;
    std::optional<SelectedPair> Selected;
    bool IsConnected = false;
    quint32 Foundation = 0;

    ~Core() { CloseSockets(); }

    qint64 Now() const { return Options.Clock ? Options.Clock() : SteadyNow(); }

    void CloseSockets()
    {
        // Under the lock, so no other thread can be in sendto or write on a descriptor while its
        // number is freed and perhaps reused. Setting -1 makes a second call, such as the
        // destructor's, do nothing.
        std::lock_guard lock(SocketMutex);
        if (Fd >= 0)
            ::close(Fd);
        if (WakeFd >= 0)
            ::close(WakeFd);
        Fd = WakeFd = -1;
    }

    void Wake()
    {
        std::lock_guard lock(SocketMutex);
        if (WakeFd >= 0) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t n = ::write(WakeFd, &one, sizeof one);
        }
    }

    // Never raises: a send that fails (an unreachable address, a full buffer) is a lost datagram.
    bool SendTo(const UdpEndpoint &to, QByteArrayView bytes)
    {
        if (to.Address.protocol() != QAbstractSocket::IPv4Protocol)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(to.Port);
        address.sin_addr.s_addr = htonl(to.Address.toIPv4Address());
        std::lock_guard lock(SocketMutex);
        if (Fd < 0)
            return false;
        const ssize_t sent = ::sendto(Fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr *>(&address), sizeof address);
        return sent == bytes.size();
    }

    // Call it with Gate released: a handler may call back into the agent, for example SendMedia,
    // and a std::mutex must not be locked twice by one thread.
    template <typename F>
    void Raise(const F &handler, const auto &...args)
    {
        if (!handler || Disposed.load())
            return;
        try {
            handler(args...);
        } catch (...) {
            // A handler's failure must not end the receive thread or the sweep that raised it.
        }
    }

    // Needs Gate for LocalIps. A mapped address that equals one of ours means no NAT changed it on
    // the way to the server, so the host candidate already covers it.
    bool IsLocalAddress(const QHostAddress &ip) const
    {
        return ip.isLoopback() || LocalIps.contains(ip.toIPv4Address());
    }

    // Appends a local candidate once per kind and address; returns it when it is new.
    std::optional<TelvoroIceCandidate> AddLocalLocked(TelvoroIceCandidateKind kind, const UdpEndpoint &address,
                                                      const std::optional<UdpEndpoint> &related, quint8 typePref)
    {
        if (address.Address.protocol() != QAbstractSocket::IPv4Protocol || address.Address.isLoopback())
            return std::nullopt;
        for (const TelvoroIceCandidate &known : Local)
            if (known.Kind == kind && known.Address == address)
                return std::nullopt;
        TelvoroIceCandidate candidate;
        candidate.Kind = kind;
        candidate.Address = address;
        candidate.Related = related;
        candidate.Priority = (quint32(typePref) << 24) | 0x00FFFFFFu;
        candidate.Foundation = QString::number(++Foundation);
        candidate.Sdp = TelvoroIceSdp::FormatCandidateSdp(candidate.Foundation, candidate.Priority, address, kind,
                                                           related);
        Local.append(candidate);
        return candidate;
    }

    void AddRequestLocked(PendingTx entry, qint64 now)
    {
        entry.NextAt = now;
        entry.Interval = Options.RetransmitInitialMs;
        Pending.insert(TxKey(Codec::TransactionId(entry.Message)), std::move(entry));
    }

    // A request to a server whose realm or nonce is still unknown goes out unsigned, and the 401
    // answer brings both. Once they are known, each request carries them and is signed with the
    // long-term key. Each call draws a new transaction id, so a retry is a transaction of its own.
    QByteArray TurnRequestLocked(const TurnServer &server, quint16 type, QList<StunAttribute> attrs) const
    {
        std::optional<QByteArray> key;
        if (!server.Username.isEmpty() && !server.Realm.isEmpty() && !server.Nonce.isEmpty()) {
            attrs.prepend({Codec::AttrUsername, server.Username.toUtf8()});
            attrs.append({Codec::AttrRealm, server.Realm.toUtf8()});
            attrs.append({Codec::AttrNonce, server.Nonce.toUtf8()});
            key = Codec::TurnLongTermKey(server.Username, server.Realm, server.Password);
        }
        return Codec::EncodeStun(type, Corvanti::Crypto::randomBytes(12), attrs, key, false);
    }

    void SendAllocateLocked(int server, bool retried, qint64 now)
    {
        PendingTx entry;
        entry.Purpose = TxPurpose::Allocate;
        entry.Server = server;
        entry.Dest = Turn[server].Endpoint;
        entry.Retried = retried;
        // The transport value is 0x11, the protocol number of UDP, and three zero bytes; the
        // explicit 4 keeps QByteArray from stopping at the first zero.
        entry.Message = TurnRequestLocked(Turn[server], Codec::AllocateRequest,
                                          {{Codec::AttrRequestedTransport, QByteArray("\x11\x00\x00\x00", 4)},
                                           {Codec::AttrLifetime, Codec::BigEndian32(RequestedLifetime)}});
        AddRequestLocked(std::move(entry), now);
    }

    void SendRefreshLocked(int server, bool retried, qint64 now)
    {
        PendingTx entry;
        entry.Purpose = TxPurpose::Refresh;
        entry.Server = server;
        entry.Dest = Turn[server].Endpoint;
        entry.Retried = retried;
        entry.Message = TurnRequestLocked(Turn[server], Codec::RefreshRequest,
                                          {{Codec::AttrLifetime, Codec::BigEndian32(RequestedLifetime)}});
        Turn[server].RefreshPending = true;
        AddRequestLocked(std::move(entry), now);
    }

    void SendPermissionLocked(int server, const QString &peerIp, bool retried, qint64 now)
    {
        PendingTx entry;
        entry.Purpose = TxPurpose::CreatePermission;
        entry.Server = server;
        entry.Dest = Turn[server].Endpoint;
        entry.PeerIp = peerIp;
        entry.Retried = retried;
        // TURN grants a permission per IP address, whatever the port, so the port is sent as 0 and
        // one permission serves all candidates of that address.
        entry.Message = TurnRequestLocked(Turn[server], Codec::CreatePermission,
                                          {{Codec::AttrXorPeerAddress,
                                            Codec::EncodeXorAddress({QHostAddress(peerIp), 0})}});
        AddRequestLocked(std::move(entry), now);
    }

    // Asks once per peer address and relay. The address is entered with its renewal time before
    // the answer arrives, so further candidates with the same address ask for nothing;
    // ServiceLocked renews it from then on.
    void EnsurePermissionLocked(int server, const QHostAddress &peer, qint64 now)
    {
        TurnServer &turn = Turn[server];
        if (!turn.Relayed || turn.Failed)
            return;
        const QString ip = peer.toString();
        if (turn.Permissions.contains(ip))
            return;
        turn.Permissions.insert(ip, now + Options.PermissionRefreshMs);
        SendPermissionLocked(server, ip, false, now);
    }

    // Queues one check per remote candidate and path that has none yet: straight, and through
    // every relay that exists. The receive thread sends them, paced.
    bool KickChecksLocked()
    {
        // A check is named with the remote user fragment and signed with the remote password, so
        // none can be made before both are known. Whoever supplies the missing part calls this
        // again.
        if (!SocketOpen || RemoteUfragValue.isEmpty() || RemotePwdValue.isEmpty())
            return false;
        bool queued = false;
        for (const TelvoroIceCandidate &remote : Remote) {
            // Starts at -1, the direct path, then runs over the relays; with two live relays one
            // remote candidate yields three checks. The cast matters: compared as unsigned, -1
            // would end the loop at once.
            for (int path = Direct; path < int(Turn.size()); ++path) {
                if (path != Direct && (!Turn[path].Relayed || Turn[path].Failed))
                    continue;
                const QString key = KeyOf(remote.Address) + u'/' + QString::number(path);
                if (ChecksStarted.contains(key))
                    continue;
                ChecksStarted.insert(key);
                CheckQueue.emplace_back(remote.Address, path);
                queued = true;
            }
        }
        return queued;
    }

    QByteArray CheckRequestLocked() const
    {
        QList<StunAttribute> attrs;
        // The receiver's fragment comes first: with the remote fragment abcd and the local one
        // wxyz the name is abcd:wxyz. The check is signed with the remote password because the
        // peer verifies it with its own.
        attrs.append({Codec::AttrUsername, (RemoteUfragValue + u':' + LocalUfrag).toUtf8()});
        attrs.append({Codec::AttrPriority, Codec::BigEndian32(CheckPriority)});
        if (IsControlling) {
            attrs.append({Codec::AttrIceControlling, Codec::BigEndian64(TieBreaker)});
            // The controlling side nominates with its very first check, so a pair can be chosen as
            // soon as one check succeeds rather than after a second round.
            attrs.append({Codec::AttrUseCandidate, QByteArray()});
        } else {
            attrs.append({Codec::AttrIceControlled, Codec::BigEndian64(TieBreaker)});
        }
        return Codec::EncodeStun(Codec::BindingRequest, Corvanti::Crypto::randomBytes(12), attrs,
                                 RemotePwdValue.toUtf8(), true);
    }

    // Timers: paced checks, refreshes, permissions, then every request that is due (again).
    // Returns when the next one falls due.
    qint64 ServiceLocked(qint64 now, std::vector<Outgoing> &control, std::vector<Outgoing> &checks)
    {
        qint64 nextDue = now + WakeCapMs;
        // Requests queued here and in the check loop are due at once, so the pass over Pending
        // below sends them in the same call; that is why it comes last.
        for (int s = 0; s < int(Turn.size()); ++s) {
            TurnServer &turn = Turn[s];
            if (!turn.Relayed || turn.Failed)
                continue;
            if (!turn.RefreshPending) {
                if (now >= turn.RefreshAt)
                    SendRefreshLocked(s, false, now);
                else
                    nextDue = qMin(nextDue, turn.RefreshAt);
            }
            for (auto it = turn.Permissions.begin(); it != turn.Permissions.end(); ++it) {
                if (now >= it.value()) {
                    // The next renewal is set whether or not this request is answered, so a
                    // renewal that gets no answer is followed by a new one a full period later.
                    it.value() = now + Options.PermissionRefreshMs;
                    SendPermissionLocked(s, it.key(), false, now);
                }
                nextDue = qMin(nextDue, it.value());
            }
        }
        // NextCheckAt moves on with each check, so with a positive pacing at most one leaves per
        // pass. With a pacing of 20 ms, three checks queued at time 1000 leave no earlier than
        // 1000, 1020 and 1040.
        while (!CheckQueue.empty() && now >= NextCheckAt) {
            const auto [candidate, path] = CheckQueue.front();
            CheckQueue.pop_front();
            PendingTx entry;
            entry.Purpose = TxPurpose::Check;
            entry.Dest = candidate;
            entry.Path = path;
            entry.Message = CheckRequestLocked();
            AddRequestLocked(std::move(entry), now);
            NextCheckAt = now + Options.CheckPacingMs;
        }
        if (!CheckQueue.empty())
            nextDue = qMin(nextDue, NextCheckAt);
        for (auto it = Pending.begin(); it != Pending.end();) {
            PendingTx &entry = it.value();
            if (now < entry.NextAt) {
                nextDue = qMin(nextDue, entry.NextAt);
                ++it;
                continue;
            }
            // Reached only after the wait that follows the last send: the request is given up. An
            // unanswered allocation marks the server failed, while an unanswered refresh only
            // frees the flag; RefreshAt is already past, so a later pass starts a new refresh.
            if (entry.Sends >= Options.RetransmitSends) {
                if (entry.Purpose == TxPurpose::Allocate)
                    Turn[entry.Server].Failed = true;
                else if (entry.Purpose == TxPurpose::Refresh)
                    Turn[entry.Server].RefreshPending = false;
                it = Pending.erase(it);
                continue;
            }
            // A check through a relay is wrapped anew for each send, but the check inside keeps
            // its transaction id, so an answer to any of the sends matches.
            if (entry.Purpose == TxPurpose::Check) {
                if (entry.Path == Direct)
                    checks.push_back({entry.Dest, entry.Message});
                else
                    checks.push_back({Turn[entry.Path].Endpoint, SendIndicationFor(entry.Dest, entry.Message)});
            } else {
                control.push_back({entry.Dest, entry.Message});
            }
            ++entry.Sends;
            // With an initial interval of 500 ms and 7 sends, for example, the gaps are 500, 1000,
            // 2000, 4000, 8000 and 16000 ms; after the last send the entry waits 16 * 500 = 8000
            // ms for a late answer.
            if (entry.Sends < Options.RetransmitSends) {
                entry.NextAt = now + entry.Interval;
                entry.Interval *= 2;
            } else {
                entry.NextAt = now + 16 * Options.RetransmitInitialMs;
            }
            nextDue = qMin(nextDue, entry.NextAt);
            ++it;
        }
        return nextDue;
    }

    // The first caller wins; later successes change nothing, so the media does not move to another
    // path. IsConnected is tested and set under Gate, which keeps ConnectedHandler from being
    // raised twice.
    void Nominate(const UdpEndpoint &remote, int path)
    {
        {
            std::lock_guard lock(Gate);
            if (IsConnected)
                return;
            IsConnected = true;
            Selected = SelectedPair{remote, path};
        }
        Raise(ConnectedHandler);
    }

    void HandleBindingRequest(QByteArrayView message, const UdpEndpoint &from, int path)
    {
        if (!Codec::VerifyIntegrity(message, LocalPwd.toUtf8()))
            return;
        Raise(CheckHandler);
        const QByteArray answer = Codec::EncodeStun(Codec::BindingSuccess, Codec::TransactionId(message),
                                                    {{Codec::AttrXorMappedAddress, Codec::EncodeXorAddress(from)}},
                                                    LocalPwd.toUtf8(), true);
        if (path == Direct) {
            SendTo(from, answer);
        } else {
            // It came through our relay: the answer goes back the same way, to the peer.
            UdpEndpoint server;
            {
                std::lock_guard lock(Gate);
                server = Turn[path].Endpoint;
            }
            SendTo(server, SendIndicationFor(from, answer));
        }
        // A verified check from the peer selects this path at once, whether or not our own check
        // on it was answered. The answer is sent first, ahead of any media that ConnectedHandler
        // may send.
        Nominate(from, path);
    }

    void HandleTurnAnswerLocked(const PendingTx &entry, quint16 type, const QHash<quint16, QByteArray> &attrs,
                                qint64 now, std::optional<TelvoroIceCandidate> &announce)
    {
        TurnServer &turn = Turn[entry.Server];
        // These two bits hold the class of a STUN message: 0x0100 is a success, 0x0110 an error.
        // An allocate success, 0x0103, masks to 0x0100; an allocate error, 0x0113, masks to
        // 0x0110.
        const bool success = (type & 0x0110) == 0x0100;
        if (success) {
            if (entry.Purpose == TxPurpose::Allocate && type == Codec::AllocateSuccess) {
                const auto relayed = Codec::TryDecodeAddress(attrs.value(Codec::AttrXorRelayedAddress), true);
                if (!relayed) {
                    turn.Failed = true;
                    return;
                }
                turn.Relayed = relayed;
                turn.RefreshAt = now + RefreshDelay(attrs);
                announce = AddLocalLocked(TelvoroIceCandidateKind::Relay, *relayed, turn.Endpoint, RelayPreference);
                // Catches up on remote candidates that arrived before the relay did: a permission
                // for each address, then checks over the new path. RecvLoop sends the permission
                // requests ahead of the checks.
                for (const TelvoroIceCandidate &remote : Remote)
                    EnsurePermissionLocked(entry.Server, remote.Address.Address, now);
                KickChecksLocked();
            } else if (entry.Purpose == TxPurpose::Refresh && type == Codec::RefreshSuccess) {
                turn.RefreshPending = false;
                turn.RefreshAt = now + RefreshDelay(attrs);
            }
            return;
        }
        const std::optional<int> code = Codec::ErrorCode(attrs.value(Codec::AttrErrorCode));
        if (entry.Purpose == TxPurpose::Refresh)
            turn.RefreshPending = false;
        // Tells a first challenge from a refusal: the first 401 changes the empty realm to the
        // server's, and the allocation is sent again with credentials; a second 401 with the same
        // realm changes nothing and ends it.
        const QString previousRealm = turn.Realm;
        // Both codes bring what the next request must be signed with: 401 asks for credentials,
        // 438 says the nonce is stale. They are stored before the retries below, which read them.
        if (code == 401 || code == 438) {
            if (attrs.contains(Codec::AttrRealm))
                turn.Realm = QString::fromUtf8(attrs.value(Codec::AttrRealm));
            if (attrs.contains(Codec::AttrNonce))
                turn.Nonce = QString::fromUtf8(attrs.value(Codec::AttrNonce));
        }
        if (entry.Purpose == TxPurpose::Allocate) {
            if (code == 401 && !turn.Realm.isEmpty() && turn.Realm != previousRealm)
                SendAllocateLocked(entry.Server, false, now);
            else if (code == 438 && !entry.Retried)
                SendAllocateLocked(entry.Server, true, now);
            else
                // A second 401 for the same realm: the credentials are refused.
                turn.Failed = true;
            return;
        }
        if (code == 438 && !entry.Retried) {
            if (entry.Purpose == TxPurpose::Refresh)
                SendRefreshLocked(entry.Server, true, now);
            else
                SendPermissionLocked(entry.Server, entry.PeerIp, true, now);
        } else if (entry.Purpose == TxPurpose::Refresh) {
            // The allocation is gone (or refused): nothing more to renew.
            turn.Failed = true;
        }
    }

    // Half the lifetime the server granted, at most AllocationRefreshMaxMs and at least one
    // second. A grant of 600 s gives 300000 ms if the maximum allows it; a grant of 0 gives 1000
    // ms, so refreshes cannot follow each other without a pause. Without a four-byte attribute the
    // requested lifetime is assumed.
    qint64 RefreshDelay(const QHash<quint16, QByteArray> &attrs) const
    {
        const QByteArray value = attrs.value(Codec::AttrLifetime);
        const qint64 lifetime = value.size() == 4 ? qFromBigEndian<quint32>(value.constData()) : RequestedLifetime;
        return qMax<qint64>(1000, qMin(lifetime * 1000 / 2, Options.AllocationRefreshMaxMs));
    }

    void HandleResponse(QByteArrayView message, const UdpEndpoint &from, int path)
    {
        const quint16 type = Codec::MessageType(message);
        const QByteArray key = TxKey(Codec::TransactionId(message));
        const QHash<quint16, QByteArray> attrs = Codec::ParseAttrs(message);
        std::optional<TelvoroIceCandidate> announce;
        std::optional<std::pair<UdpEndpoint, int>> nominate;
        {
            std::lock_guard lock(Gate);
            const auto it = Pending.constFind(key);
            if (it == Pending.constEnd())
                return;
            // A copy, not a reference: the entry is removed below, and HandleTurnAnswerLocked may
            // insert new ones while it still reads this one.
            const PendingTx entry = it.value();
            const qint64 now = Now();
            switch (entry.Purpose) {
            case TxPurpose::Check:
                // Only the candidate checked, on the path checked, answers a check; and only with
                // the remote password. Anything else leaves the check waiting.
                if (path != entry.Path || from != entry.Dest)
                    return;
                if (type == Codec::BindingSuccess) {
                    if (!Codec::VerifyIntegrity(message, RemotePwdValue.toUtf8()))
                        return;
                    nominate = std::make_pair(entry.Dest, entry.Path);
                }
                Pending.remove(key);
                break;
            case TxPurpose::Gathering:
                // A STUN server's answer only tells our mapped address; it never selects the server.
                if (path != Direct || from != entry.Dest)
                    return;
                Pending.remove(key);
                if (type == Codec::BindingSuccess) {
                    // The XOR form is preferred because some NATs rewrite plain addresses inside
                    // packets; servers of the older STUN standard send only the plain form.
                    auto mapped = Codec::TryDecodeAddress(attrs.value(Codec::AttrXorMappedAddress), true);
                    if (!mapped)
                        mapped = Codec::TryDecodeAddress(attrs.value(Codec::AttrMappedAddress), false);
                    if (mapped && !IsLocalAddress(mapped->Address))
                        announce = AddLocalLocked(TelvoroIceCandidateKind::Srflx, *mapped,
                                                  UdpEndpoint{QHostAddress(QHostAddress::AnyIPv4), Port.load()},
                                                  SrflxPreference);
                }
                break;
            case TxPurpose::Allocate:
            case TxPurpose::Refresh:
            case TxPurpose::CreatePermission:
                if (path != Direct || from != Turn[entry.Server].Endpoint)
                    return;
                Pending.remove(key);
                HandleTurnAnswerLocked(entry, type, attrs, now, announce);
                break;
            }
        }
        if (announce)
            Raise(LocalCandidateHandler, *announce);
        if (nominate) {
            Raise(CheckHandler);
            Nominate(nominate->first, nominate->second);
        }
    }

    void HandleStun(QByteArrayView message, const UdpEndpoint &from, int path)
    {
        if (message.size() < 20)
            return;
        const quint16 type = Codec::MessageType(message);
        const quint16 messageClass = type & 0x0110;
        if (messageClass == 0x0100 || messageClass == 0x0110)
            HandleResponse(message, from, path);
        else if (type == Codec::BindingRequest)
            HandleBindingRequest(message, from, path);
    }

    void OnDatagram(const QByteArray &data, const UdpEndpoint &from)
    {
        // The order matters: a Data indication is itself STUN and must be unwrapped before the
        // general STUN branch. What is inside is again either STUN, such as a peer's check or its
        // answer, or media.
        if (Codec::IsStun(data) && Codec::MessageType(data) == Codec::DataIndication) {
            const QHash<quint16, QByteArray> attrs = Codec::ParseAttrs(data);
            if (!attrs.contains(Codec::AttrData))
                return;
            const QByteArray inner = attrs.value(Codec::AttrData);
            if (inner.isEmpty())
                return;
            // Relayed traffic comes from one of our TURN servers and is the peer's, named in
            // XOR-PEER-ADDRESS.
            int server = Direct;
            {
                std::lock_guard lock(Gate);
                for (int s = 0; s < int(Turn.size()); ++s)
                    if (Turn[s].Endpoint == from && Turn[s].Relayed)
                        server = s;
            }
            const auto peer = Codec::TryDecodeAddress(attrs.value(Codec::AttrXorPeerAddress), true);
            // Direct here means that no server matched: data from a sender without an allocation
            // of ours is dropped, as is data without a readable peer.
            if (server == Direct || !peer)
                return;
            // The peer's address takes the place of the server's, and the path is the server's
            // index, so HandleResponse can match a relayed answer to the check that went out by
            // that relay.
            if (Codec::IsStun(inner))
                HandleStun(inner, *peer, server);
            else
                Raise(MediaHandler, inner);
            return;
        }
        if (Codec::IsStun(data))
            HandleStun(data, from, Direct);
        else
            Raise(MediaHandler, data);
    }

    // One pass picks what is due under Gate, sends it with Gate released, sleeps until the next
    // timer and then reads what has come. Timers are serviced only here, so queued work waits for
    // this loop.
    void RecvLoop()
    {
        pthread_setname_np(pthread_self(), "telvoro-ice");
        std::vector<char> buffer(65536);
        while (!Disposed.load()) {
            std::vector<Outgoing> control;
            std::vector<Outgoing> checks;
            qint64 nextDue;
            {
                std::lock_guard lock(Gate);
                nextDue = ServiceLocked(Now(), control, checks);
            }
            // Permissions go before the checks that need them.
            for (const Outgoing &out : control)
                SendTo(out.To, out.Bytes);
            for (const Outgoing &out : checks)
                SendTo(out.To, out.Bytes);
            const int wait = int(qBound<qint64>(0, nextDue - Now(), WakeCapMs));
            pollfd fds[2] = {{Fd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, wait);
            if (Disposed.load())
                break;
            if (ready <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                // Reading resets the eventfd counter to 0; left unread, it would make every
                // following poll return at once.
                quint64 count = 0;
                [[maybe_unused]] const ssize_t n = ::read(WakeFd, &count, sizeof count);
            }
            if (!(fds[0].revents & POLLIN))
                continue;
            // At most 64 datagrams are read before the timers get their turn, so a steady stream
            // of media does not hold up checks and refreshes. A read error, usually just an empty
            // queue on this non-blocking socket, ends the batch.
            for (int i = 0; i < 64 && !Disposed.load(); ++i) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n = ::recvfrom(Fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from),
                                             &fromLength);
                if (n < 0)
                    break;
                if (n == 0 || fromLength < socklen_t(sizeof from) || from.sin_family != AF_INET)
                    continue;
                try {
                    OnDatagram(QByteArray(buffer.data(), n),
                               UdpEndpoint{QHostAddress(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port)});
                } catch (...) {
                    // One malformed or unlucky datagram never ends the receive thread.
                }
            }
        }
        // Closing here rather than in Dispose keeps the descriptors valid while this thread polls
        // them.
        CloseSockets();
    }
};

TelvoroIceAgent::TelvoroIceAgent(bool controlling, TelvoroIceOptions options) : m_core(std::make_shared<Core>())
{
    m_core->IsControlling = controlling;
    m_core->TieBreaker = qFromBigEndian<quint64>(Corvanti::Crypto::randomBytes(8).constData());
    m_core->LocalUfrag = RandomAlphanumeric(4);
    m_core->LocalPwd = RandomAlphanumeric(22);
    m_core->Options = std::move(options);
}

TelvoroIceAgent::~TelvoroIceAgent()
{
    Dispose();
}

QString TelvoroIceAgent::Ufrag() const
{
    return m_core->LocalUfrag;
}

QString TelvoroIceAgent::Pwd() const
{
    return m_core->LocalPwd;
}

QString TelvoroIceAgent::RemoteUfrag() const
{
    std::lock_guard lock(m_core->Gate);
    return m_core->RemoteUfragValue;
}

QString TelvoroIceAgent::RemotePwd() const
{
    std::lock_guard lock(m_core->Gate);
    return m_core->RemotePwdValue;
}

bool TelvoroIceAgent::Controlling() const
{
    return m_core->IsControlling;
}

QList<TelvoroIceCandidate> TelvoroIceAgent::LocalCandidates() const
{
    std::lock_guard lock(m_core->Gate);
    return m_core->Local;
}

quint16 TelvoroIceAgent::LocalPort() const
{
    return m_core->Port.load();
}

void TelvoroIceAgent::OnLocalCandidate(std::function<void(const TelvoroIceCandidate &)> handler)
{
    if (m_core->Started.load())
        throw Corvanti::InvalidOperationException(QStringLiteral("Handlers are set before Start."));
    m_core->LocalCandidateHandler = std::move(handler);
}

void TelvoroIceAgent::OnConnected(std::function<void()> handler)
{
    if (m_core->Started.load())
        throw Corvanti::InvalidOperationException(QStringLiteral("Handlers are set before Start."));
    m_core->ConnectedHandler = std::move(handler);
}

void TelvoroIceAgent::OnMediaReceived(std::function<void(const QByteArray &)> handler)
{
    if (m_core->Started.load())
        throw Corvanti::InvalidOperationException(QStringLiteral("Handlers are set before Start."));
    m_core->MediaHandler = std::move(handler);
}

void TelvoroIceAgent::OnPeerCheck(std::function<void()> handler)
{
    if (m_core->Started.load())
        throw Corvanti::InvalidOperationException(QStringLiteral("Handlers are set before Start."));
    m_core->CheckHandler = std::move(handler);
}

void TelvoroIceAgent::Start(const std::optional<QList<CallingIceServer>> &iceServers)
{
    Core &core = *m_core;
    if (core.Disposed.load())
        throw Corvanti::ObjectDisposedException(QStringLiteral("TelvoroIceAgent"));
    // exchange lets one caller through even when two call at once. The flag stays set if opening
    // the socket then fails, so a failed Start cannot be repeated on this agent.
    if (core.Started.exchange(true))
        throw Corvanti::InvalidOperationException(QStringLiteral("The ICE agent was already started."));

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&any), &length) != 0) {
        // Read before close, which may change errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        throw Corvanti::InvalidOperationException(QStringLiteral("The ICE socket could not be opened: ") + why);
    }
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    {
        std::lock_guard lock(core.SocketMutex);
        core.Fd = fd;
        core.WakeFd = wakeFd;
    }
    const quint16 port = ntohs(any.sin_port);
    core.Port.store(port);

    // Every interface that is up, running and neither loopback nor a tunnel: its IPv4 addresses.
    QList<quint32> localIps;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) || iface.type() == QNetworkInterface::Loopback ||
            iface.type() == QNetworkInterface::Virtual)
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback() &&
                !localIps.contains(ip.toIPv4Address()))
                localIps.append(ip.toIPv4Address());
        }
    }

    // Server URLs are resolved here, on the caller's thread; each TURN server is kept once, with
    // its own credentials, realm and nonce.
    struct Found {
        TelvoroIceUrl Url;
        QString Username;
        QString Password;
    };
    QList<Found> found;
    for (const CallingIceServer &server : iceServers.value_or(QList<CallingIceServer>{}))
        for (const QString &url : server.Urls)
            if (const auto parsed = TelvoroIceSdp::TryParseIceUrl(url, server.Hostname))
                found.append({*parsed, server.Username, server.Password});

    QList<TelvoroIceCandidate> hosts;
    {
        std::lock_guard lock(core.Gate);
        core.LocalIps = localIps;
        core.SocketOpen = true;
        const qint64 now = core.Now();
        for (const Found &server : found) {
            if (server.Url.Turn) {
                bool known = false;
                // One server may be listed under several URLs; only the endpoint counts, and the
                // credentials of the first are kept. A second entry would ask for another
                // allocation from the same socket, which TURN answers with an error.
                for (const TurnServer &turn : core.Turn)
                    known = known || turn.Endpoint == server.Url.Endpoint;
                if (known)
                    continue;
                TurnServer turn;
                turn.Endpoint = server.Url.Endpoint;
                turn.Username = server.Username;
                turn.Password = server.Password;
                core.Turn.push_back(turn);
                core.SendAllocateLocked(int(core.Turn.size()) - 1, false, now);
            } else {
                PendingTx entry;
                entry.Purpose = TxPurpose::Gathering;
                entry.Dest = server.Url.Endpoint;
                entry.Message = Codec::EncodeStun(Codec::BindingRequest, Corvanti::Crypto::randomBytes(12), {},
                                                  std::nullopt, true);
                core.AddRequestLocked(std::move(entry), now);
            }
        }
        for (quint32 ip : localIps)
            if (auto host = core.AddLocalLocked(TelvoroIceCandidateKind::Host, {QHostAddress(ip), port}, std::nullopt,
                                                HostPreference))
                hosts.append(*host);
        // Credentials and candidates may have been set before Start; their checks were held back
        // by SocketOpen and are queued now.
        core.KickChecksLocked();
    }
    for (const TelvoroIceCandidate &host : hosts)
        core.Raise(core.LocalCandidateHandler, host);
    // The lambda owns a reference to Core, so the state lasts until the loop has ended. The
    // requests queued above need no Wake, since the first pass services them before it polls.
    MediaThreads::Start([held = m_core] { held->RecvLoop(); });
}

void TelvoroIceAgent::SetRemoteCredentials(const QString &ufrag, const QString &pwd)
{
    bool queued;
    {
        std::lock_guard lock(m_core->Gate);
        m_core->RemoteUfragValue = ufrag;
        m_core->RemotePwdValue = pwd;
        queued = m_core->KickChecksLocked();
    }
    // Without the wake-up the new checks would wait for the current poll to end, up to 200 ms.
    if (queued)
        m_core->Wake();
}

void TelvoroIceAgent::AddRemoteHost(const UdpEndpoint &address)
{
    if (address.Address.protocol() != QAbstractSocket::IPv4Protocol)
        return;
    // The text form sends this address through the same parsing and duplicate test as any other
    // candidate. 2130706431 is 126 * 2^24 + 0xFFFFFF, the priority AddLocalLocked gives a host.
    AddRemoteSdp(QStringLiteral("candidate:sfu 1 udp 2130706431 %1 %2 typ host generation 0")
                     .arg(address.Address.toString())
                     .arg(address.Port));
}

void TelvoroIceAgent::AddRemoteSdp(const QString &sdp)
{
    auto candidate = TelvoroIceSdp::TryParseCandidateSdp(sdp);
    if (!candidate)
        return;
    bool wake = false;
    {
        Core &core = *m_core;
        std::lock_guard lock(core.Gate);
        const QString key = KeyOf(candidate->Address);
        if (core.RemoteKeys.contains(key))
            return;
        core.RemoteKeys.insert(key);
        core.Remote.append(*candidate);
        const qint64 now = core.Now();
        for (int s = 0; s < int(core.Turn.size()); ++s)
            core.EnsurePermissionLocked(s, candidate->Address.Address, now);
        // Wakes also when no check was queued but a TURN server exists, because
        // EnsurePermissionLocked may have queued a request. KickChecksLocked stands first so that
        // it always runs; behind the || it could be skipped.
        wake = core.KickChecksLocked() || !core.Turn.empty();
    }
    if (wake)
        m_core->Wake();
}

// False before a pair is selected and after Dispose; true means the system took the whole
// datagram, not that it arrived. The pair is copied under Gate and sent with it released.
bool TelvoroIceAgent::SendMedia(const QByteArray &payload)
{
    Core &core = *m_core;
    if (core.Disposed.load())
        return false;
    std::optional<SelectedPair> selected;
    UdpEndpoint server;
    {
        std::lock_guard lock(core.Gate);
        if (!core.Selected || !core.SocketOpen)
            return false;
        selected = core.Selected;
        if (selected->Path != Direct)
            server = core.Turn[selected->Path].Endpoint;
    }
    if (selected->Path == Direct)
        return core.SendTo(selected->Remote, payload);
    return core.SendTo(server, SendIndicationFor(selected->Remote, payload));
}

void TelvoroIceAgent::Dispose()
{
    // Only the first call goes on. It does not wait for the receive thread, so it may be called
    // from a handler that runs on that thread.
    if (m_core->Disposed.exchange(true))
        return;
    m_core->Wake();
}

} // namespace Quelvan::Core::Util
