/*
 * Swaps typed @names for single placeholder characters plus a mention list, and swaps them back to
 * names for display. EncodeCore does the outgoing pass and records where each typed position lands
 * on the wire; FormatForDisplay and WireToDisplayMap cover the way back as text and as positions.
 * Those two must agree on name lengths, so both go through FormatMentionName, and text positions
 * count UTF-16 units throughout.
 */
#include "client/core/text/MentionCodec.h"

#include "client/core/text/TextScan.h"

#include <algorithm>

namespace Quelvan::Core::Util::MentionCodec {

using Models::MessageMention;

namespace {

// FindMember takes the first fit, so longer names must come first: with "Ann" ahead of "Ann Lee",
// typing "@Ann Lee" would mention Ann. Blank names are dropped because an empty name would match
// after any @.
MemberList rankedCandidates(const MemberList &members)
{
    MemberList ranked;
    for (const Member &m : members)
        if (!TextScan::IsBlank(m.first) && !TextScan::IsBlank(m.second))
            ranked.append({m.first.trimmed(), m.second.trimmed()});
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Member &a, const Member &b) { return a.second.size() > b.second.size(); });
    return ranked;
}

// Holds n + 1 entries so that the position after the last character can be mapped too.
IndexMap identityMap(qsizetype n)
{
    IndexMap map(n + 1);
    for (qsizetype i = 0; i <= n; ++i)
        map[i] = qint32(i);
    return map;
}

// The sum is widened to 64 bits before the comparison, so a huge Start or Length from a message
// cannot wrap round and pass.
bool isUsable(const MessageMention &m, qsizetype bodyLength)
{
    return m.Start >= 0 && m.Length > 0 && qint64(m.Start) + m.Length <= bodyLength;
}

QString replaceUnknown(QString body)
{
    return body.replace(QChar(Placeholder), QString::fromUtf16(UnknownMention));
}

} // namespace

bool IsNameContinue(QChar c)
{
    return TextScan::IsLetterOrDecimalDigit(c.unicode()) || c == u'-' || c == u'_';
}

// Expects the order made by rankedCandidates. A name must also end where the typed word ends:
// "Ann" fits "Ann, hi" but not "Annie", since i continues the word. After such a miss the shorter
// candidates are still tried.
std::optional<Member> FindMember(QStringView afterAt, const MemberList &rankedCandidates)
{
    for (const Member &candidate : rankedCandidates) {
        const QString &name = candidate.second;
        if (name.size() > afterAt.size())
            continue;
        if (!TextScan::StartsWithOrdinalIgnoreCase(afterAt, name))
            continue;
        if (afterAt.size() == name.size() || !IsNameContinue(afterAt[name.size()]))
            return candidate;
    }
    return std::nullopt;
}

// With member Ann, "hi @Ann!" becomes "hi ", the placeholder and "!", with one mention at 3. Typed
// positions 3 to 6 all map to 3, the "!" at 7 maps to 4, and the end at 8 maps to 5.
EncodedMentions EncodeCore(const QString &typed, const MemberList &members)
{
    const qsizetype n = typed.size();
    if (n == 0 || members.isEmpty())
        return {typed.isNull() ? QStringLiteral("") : typed, {}, identityMap(n)};
    const MemberList ranked = rankedCandidates(members);
    EncodedMentions out;
    out.TypedToWire = IndexMap(n + 1);
    QString &wire = out.Wire;
    wire.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // An @ inside a word, as in a mail address, starts no mention; it must open the text or
        // follow white space.
        if (typed[i] == u'@' && (i == 0 || typed[i - 1].isSpace())) {
            if (const auto match = FindMember(QStringView(typed).mid(i + 1), ranked)) {
                const qint32 p = qint32(wire.size());
                wire.append(QChar(Placeholder));
                out.Mentions.append({p, 1, match->first});
                // The extra 1 is the @ itself, which is swallowed together with the name.
                const qsizetype consumed = 1 + match->second.size();
                for (qsizetype k = 0; k < consumed; ++k)
                    out.TypedToWire[i + k] = p;
                i += consumed;
                continue;
            }
        }
        out.TypedToWire[i] = qint32(wire.size());
        wire.append(typed[i]);
        ++i;
    }
    out.TypedToWire[n] = qint32(wire.size());
    return out;
}

std::pair<QString, QList<MessageMention>> Encode(const QString &typed, const MemberList &members)
{
    EncodedMentions e = EncodeCore(typed, members);
    return {std::move(e.Wire), std::move(e.Mentions)};
}

IndexMap TypedToWireMap(const QString &typed, const MemberList &members)
{
    return EncodeCore(typed, members).TypedToWire;
}

QString FormatMentionName(const QString &aci, const NameResolver &displayName)
{
    QString name = displayName(aci);
    if (TextScan::IsBlank(name)) {
        name = aci.isNull() ? QStringLiteral("") : aci;
        // With no name to show, the first eight characters of the id stand in for it.
        if (name.size() > 8)
            name.truncate(8);
    }
    return name.startsWith(u'@') ? name : u'@' + name;
}

QString FormatForDisplay(const QString &wire, const QList<MessageMention> &mentions, const NameResolver &displayName)
{
    QString body = wire.isNull() ? QStringLiteral("") : wire;
    if (body.isEmpty())
        return body;
    if (mentions.isEmpty())
        return replaceUnknown(body);
    QList<MessageMention> ordered = mentions;
    // Replacing from the back keeps the remaining offsets valid: a name put in at 5 does not move
    // a mention at 0.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const MessageMention &a, const MessageMention &b) { return a.Start > b.Start; });
    for (const MessageMention &m : std::as_const(ordered)) {
        if (!isUsable(m, body.size()))
            continue;
        body.replace(m.Start, m.Length, FormatMentionName(m.Aci, displayName));
    }
    return replaceUnknown(body);
}

// If a mention at 0 shows as "@Ann" and the wire goes on with " hi", the map is 0, 4, 5, 6, 7: the
// one placeholder takes four places on screen and the rest shifts by three.
IndexMap WireToDisplayMap(const QString &wire, const QList<MessageMention> &mentions, const NameResolver &displayName)
{
    const qsizetype n = wire.size();
    IndexMap map(n + 1, 0);
    if (n == 0)
        return map;
    QList<MessageMention> usable;
    for (const MessageMention &m : mentions)
        if (isUsable(m, n))
            usable.append(m);
    // Ascending here, unlike in FormatForDisplay, because the walk below goes forward with a
    // single cursor into the list.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const MessageMention &a, const MessageMention &b) { return a.Start < b.Start; });
    const qint32 unknownLength = qint32(QStringView(UnknownMention).size());
    qint32 p = 0;
    qsizetype next = 0;
    qsizetype i = 0;
    while (i < n) {
        if (next < usable.size() && usable[next].Start == i) {
            const MessageMention &m = usable[next];
            // Positions inside a mention all map to the start of the displayed name.
            for (qsizetype k = 0; k < m.Length; ++k)
                map[i + k] = p;
            p += qint32(FormatMentionName(m.Aci, displayName).size());
            i += m.Length;
            ++next;
            continue;
        }
        map[i] = p;
        // A placeholder without a mention is displayed as the unknown text, so it must advance by
        // the length that replaceUnknown inserts.
        p += wire[i] == QChar(Placeholder) ? unknownLength : 1;
        ++i;
    }
    map[n] = p;
    return map;
}

} // namespace Quelvan::Core::Util::MentionCodec
