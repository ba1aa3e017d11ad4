#pragma once
// One ICE candidate of a call's media path, and the two text forms the agent reads: candidate lines
// and ICE server URLs. Only IPv4 over UDP is carried, so lines for IPv6 or TCP are not taken.

#include "client/core/calls/CallingSfu.h"

#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

enum class TelvoroIceCandidateKind : qint32 {
    Host = 0,
    Srflx = 1,
    Relay = 2,
};

struct TelvoroIceCandidate {
    TelvoroIceCandidateKind Kind = TelvoroIceCandidateKind::Host;
    UdpEndpoint Address;
    // Local server-reflexive: 0.0.0.0 and the socket's port; local relayed: the TURN server.
    // Always absent on remote candidates.
    std::optional<UdpEndpoint> Related;
    quint32 Priority = 0;
    QString Foundation;
    // The line as produced (local) or exactly as received (remote).
    QString Sdp;

    bool operator==(const TelvoroIceCandidate &) const = default;
};

// An ICE server URL split into its parts, before any name is looked up.
struct TelvoroIceUrlParts {
    QString Host;
    quint16 Port = 3478;
    bool Turn = false;

    bool operator==(const TelvoroIceUrlParts &) const = default;
};

struct TelvoroIceUrl {
    UdpEndpoint Endpoint;
    bool Turn = false;

    bool operator==(const TelvoroIceUrl &) const = default;
};

class TelvoroIceSdp {
public:
    // "candidate:<foundation> 1 udp <priority> <ip> <port> typ <kind>[ raddr <ip> rport <port>]
    // generation 0"; the related address is written for every kind but Host.
    static QString FormatCandidateSdp(const QString &foundation, quint32 priority, const UdpEndpoint &address,
                                      TelvoroIceCandidateKind kind, const std::optional<UdpEndpoint> &related);
    // A remote candidate line, with or without "a=", "candidate:" in any case; none for a line that
    // is not an IPv4 literal over "udp" (any case) with a valid priority and port.
    static std::optional<TelvoroIceCandidate> TryParseCandidateSdp(const QString &sdp);

    // "stun:" or "turn:" (any case), host, optional ":port", optional "?query" (dropped: every
    // server is used over UDP). "turns:" and anything else give none.
    static std::optional<TelvoroIceUrlParts> SplitIceUrl(const QString &url);
    // SplitIceUrl, then an IP literal as it stands or the first IPv4 address of a name lookup
    // (blocking). The server entry's host name plays no part.
    static std::optional<TelvoroIceUrl> TryParseIceUrl(const QString &url,
                                                       const std::optional<QString> &hostnameOverride = {});
};

} // namespace Quelvan::Core::Util
