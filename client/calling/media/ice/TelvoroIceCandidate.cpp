/*
 * Turns candidate lines and ICE server URLs into IPv4 UDP endpoints, and the parts of a candidate
 * into a line. The parsers narrow the text step by step and give none as soon as a part they check
 * does not fit. A server URL is split first and resolved after, and a name lookup happens only
 * when the host is not a dotted quad. No state is kept between calls.
 */
#include "client/calling/media/ice/TelvoroIceCandidate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace Quelvan::Core::Util {

namespace {

const char *KindWord(TelvoroIceCandidateKind kind)
{
    switch (kind) {
    case TelvoroIceCandidateKind::Srflx:
        return "srflx";
    case TelvoroIceCandidateKind::Relay:
        return "relay";
    case TelvoroIceCandidateKind::Host:
        break;
    }
    return "host";
}

bool AllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The length limit comes before the conversion: ten digits hold every 32-bit value and reach at
// most 9999999999, which 64 bits take without overflow. The range is checked on the wide value, so
// 4294967296 is refused rather than cut to 0.
std::optional<quint32> ParseUnsigned(QStringView text, quint64 max)
{
    // Digits only: the number forms libraries also take ("+5", " 5", "0x5") are not candidate grammar.
    if (!AllDigits(text) || text.size() > 10)
        return std::nullopt;
    const quint64 value = text.toULongLong();
    if (value > max)
        return std::nullopt;
    return quint32(value);
}

// Strict dotted-quad IPv4 only.
std::optional<QHostAddress> ParseIpv4Literal(const QString &text)
{
    in_addr address{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
        return std::nullopt;
    // inet_pton leaves the address in network order while QHostAddress takes host order; without
    // ntohl the four bytes would come out reversed on a little-endian machine.
    return QHostAddress(ntohl(address.s_addr));
}

} // namespace

QString TelvoroIceSdp::FormatCandidateSdp(const QString &foundation, quint32 priority, const UdpEndpoint &address,
                                          TelvoroIceCandidateKind kind, const std::optional<UdpEndpoint> &related)
{
    QString line = QStringLiteral("candidate:%1 1 udp %2 %3 %4 typ %5")
                       .arg(foundation)
                       .arg(priority)
                       .arg(address.Address.toString())
                       .arg(address.Port)
                       .arg(QLatin1String(KindWord(kind)));
    // A Host line drops a related address even when one is passed; another kind without one simply
    // gets no raddr part.
    if (related && kind != TelvoroIceCandidateKind::Host)
        line += QStringLiteral(" raddr %1 rport %2").arg(related->Address.toString()).arg(related->Port);
    line += QStringLiteral(" generation 0");
    return line;
}

std::optional<TelvoroIceCandidate> TelvoroIceSdp::TryParseCandidateSdp(const QString &sdp)
{
    QString text = sdp.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1String("a=")))
        text = text.mid(2);
    if (text.startsWith(QLatin1String("candidate:"), Qt::CaseInsensitive))
        text = text.mid(10);
    // With the prefixes gone the positions are fixed: 0 foundation, 2 transport, 3 priority, 4
    // address, 5 port, 7 kind. The kind is the last one read, hence at least eight pieces; raddr
    // and generation after it are ignored.
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 8)
        return std::nullopt;
    // Only UDP is carried; a TCP line (often "port 9 tcptype active") must not be sent to as UDP.
    if (pieces[2].compare(QLatin1String("udp"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const auto priority = ParseUnsigned(pieces[3], 0xFFFFFFFFull);
    // The socket is IPv4: an IPv6 line can never be checked, and a host name (mDNS) is not resolved.
    const auto ip = ParseIpv4Literal(pieces[4]);
    const auto port = ParseUnsigned(pieces[5], 65535);
    if (!priority || !ip || !port)
        return std::nullopt;
    TelvoroIceCandidate candidate;
    // Kind starts as Host, so "host" and a word not listed here, such as "prflx", both stay Host.
    if (pieces[7] == QLatin1String("srflx"))
        candidate.Kind = TelvoroIceCandidateKind::Srflx;
    else if (pieces[7] == QLatin1String("relay"))
        candidate.Kind = TelvoroIceCandidateKind::Relay;
    candidate.Address = {*ip, quint16(*port)};
    candidate.Priority = *priority;
    candidate.Foundation = pieces[0];
    candidate.Sdp = sdp;
    return candidate;
}

std::optional<TelvoroIceUrlParts> TelvoroIceSdp::SplitIceUrl(const QString &url)
{
    const QString text = url.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1String("turns:"), Qt::CaseInsensitive))
        return std::nullopt;
    TelvoroIceUrlParts parts;
    if (text.startsWith(QLatin1String("turn:"), Qt::CaseInsensitive))
        parts.Turn = true;
    else if (!text.startsWith(QLatin1String("stun:"), Qt::CaseInsensitive))
        return std::nullopt;
    QString rest = text.mid(text.indexOf(u':') + 1);
    const qsizetype query = rest.indexOf(u'?');
    if (query >= 0)
        rest.truncate(query);
    parts.Host = rest;
    // The last colon splits off a port only when a number follows. "turn:relay:3479?transport=udp"
    // has become "relay:3479" here and gives host relay, port 3479; "relay:x" stays whole as the
    // host, with the default port 3478.
    const qsizetype colon = rest.lastIndexOf(u':');
    if (colon >= 1) {
        bool ok = false;
        const int port = rest.mid(colon + 1).toInt(&ok);
        if (ok) {
            if (port < 0 || port > 65535)
                return std::nullopt;
            parts.Host = rest.left(colon);
            parts.Port = quint16(port);
        }
    }
    if (parts.Host.isEmpty())
        return std::nullopt;
    return parts;
}

std::optional<TelvoroIceUrl> TelvoroIceSdp::TryParseIceUrl(const QString &url, const std::optional<QString> &)
{
    const auto parts = SplitIceUrl(url);
    if (!parts)
        return std::nullopt;
    if (const auto literal = ParseIpv4Literal(parts->Host))
        return TelvoroIceUrl{{*literal, parts->Port}, parts->Turn};
    // An IPv6 literal cannot be reached from the IPv4 socket; a name gets its first IPv4 address.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(parts->Host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<TelvoroIceUrl> result;
    for (addrinfo *entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            const auto *v4 = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
            result = TelvoroIceUrl{{QHostAddress(ntohl(v4->sin_addr.s_addr)), parts->Port}, parts->Turn};
            // Leaving the loop instead of returning lets freeaddrinfo release the list on this
            // path too.
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

} // namespace Quelvan::Core::Util
