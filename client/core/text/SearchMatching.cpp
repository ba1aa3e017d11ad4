/*
 * Decides what a search query hits and how a hit is shown. The highlight and snippet code work on
 * positions in a message body, while the contact, member and chat filters test several fields in
 * turn and stop at the first that contains the trimmed query. These filters share containsQuery
 * and usernameMatches, and the case-insensitive comparison comes from TextScan. The functions hold
 * no state.
 */
#include "client/core/text/SearchMatching.h"

#include "client/core/identity/Usernames.h"
#include "client/core/text/TextScan.h"

#include <algorithm>

namespace Quelvan::Core::Util {

namespace ChatSearchHighlight {

QList<Range> FindRanges(const QString &body, const QString &query)
{
    // The blank check also protects the loop: an empty needle is found at once at position 0, and
    // the scan would then never move forward.
    if (body.isEmpty() || TextScan::IsBlank(query))
        return {};
    const QString q = query.trimmed();
    QList<Range> ranges;
    qsizetype from = 0;
    while (from < body.size() && ranges.size() < MaxRanges) {
        const qsizetype hit = TextScan::IndexOfOrdinalIgnoreCase(QStringView(body).mid(from), q);
        if (hit < 0)
            break;
        // The hit is relative to the remaining slice, so the offset is added back. The search
        // resumes after the whole hit: "aa" in "aaaa" gives starts 0 and 2, not 1.
        ranges.append({int(from + hit), int(q.size())});
        from += hit + q.size();
    }
    return ranges;
}

bool Covers(const QList<Range> &ranges, int index)
{
    // The end is exclusive and is summed in 64 bits, so a large start plus length cannot overflow
    // int.
    return std::any_of(ranges.cbegin(), ranges.cend(),
                       [index](const Range &r) { return r.Start <= index && index < qint64(r.Start) + r.Length; });
}

} // namespace ChatSearchHighlight

namespace ChatSearchNav {

// Steps through the hits and wraps at both ends. With 3 hits, going newer from 2 gives 0 and going
// older from 0 gives 2. A current index out of range, such as -1, gives 2 in either direction, and
// no hits give -1.
int NextIndex(int current, int count, bool towardNewer)
{
    if (count <= 0)
        return -1;
    if (current < 0 || current >= count)
        return count - 1;
    if (towardNewer)
        return current + 1 == count ? 0 : current + 1;
    return current == 0 ? count - 1 : current - 1;
}

QString FormatLabel(int oneBasedIndex, int count)
{
    if (count <= 0)
        return QStringLiteral("0");
    return QStringLiteral("%1 / %2").arg(oneBasedIndex > 0 ? oneBasedIndex : 0).arg(count);
}

} // namespace ChatSearchNav

namespace SearchSnippet {
namespace {

// Cut positions never split a surrogate pair.
qsizetype safeEnd(const QString &text, qsizetype end)
{
    // Moving the end back drops the split pair whole; safeStart also moves back, which keeps its
    // pair whole.
    if (end > 0 && end < text.size() && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        return end - 1;
    return end;
}

qsizetype safeStart(const QString &text, qsizetype start)
{
    if (start > 0 && start < text.size() && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
        return start - 1;
    return start;
}

} // namespace

QString MaskSpoilers(const QString &body, const QList<Models::MessageTextStyle> &styles)
{
    if (body.isNull())
        return QStringLiteral("");
    if (body.isEmpty() || styles.isEmpty())
        return body;
    struct Span {
        qint64 start, end;
    };
    QList<Span> spans;
    const qint64 length = body.size();
    for (const Models::MessageTextStyle &s : styles) {
        if (s.Kind != Models::MessageTextStyleKind::Spoiler || s.Length <= 0)
            continue;
        // Ranges are cut to the body before use, as sliced needs valid bounds. Start -2 with
        // length 5 covers 0 to 3. The computed start is the lower limit for the end, so the end
        // cannot fall before it.
        const qint64 start = std::clamp<qint64>(s.Start, 0, length);
        const qint64 end = std::clamp<qint64>(qint64(s.Start) + s.Length, start, length);
        if (end > start)
            spans.append({start, end});
    }
    if (spans.isEmpty())
        return body;
    // The merge below compares each span only with the last merged one, which works only when
    // spans are ordered by start.
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Span> merged{spans.first()};
    for (qsizetype i = 1; i < spans.size(); ++i) {
        // Touching spans join as well: 2 to 5 and 5 to 8 become one mask instead of two in a row.
        if (spans[i].start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, spans[i].end);
        else
            merged.append(spans[i]);
    }
    QString out;
    qint64 at = 0;
    for (const Span &span : std::as_const(merged)) {
        out += QStringView(body).sliced(at, span.start - at);
        // The mask has a fixed length, so it does not show how long the hidden text is.
        out += QStringView(SpoilerMask);
        at = span.end;
    }
    out += QStringView(body).sliced(at);
    return out;
}

QString Format(const QString &body, const QString &query, const QList<Models::MessageTextStyle> &styles)
{
    // Masking comes before the search and before any change of length. Style positions refer to
    // the original body, and hidden words can then neither produce a hit nor appear in the
    // snippet.
    QString text = MaskSpoilers(body, styles);
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    text = text.trimmed();
    if (text.isEmpty())
        return QStringLiteral("");
    // An empty query would be found at position 0, so it is turned into "no hit" and gets the
    // plain shortened text.
    const qsizetype hit = query.isEmpty() ? -1 : TextScan::IndexOfOrdinalIgnoreCase(text, query);
    const QString ellipsis = QStringLiteral("…");
    if (hit < 0) {
        if (text.size() <= MaxPlain)
            return text;
        return text.left(safeEnd(text, MaxPlain)) + ellipsis;
    }
    // Keeps up to 36 code units on each side of the hit. For a hit at 50 with a 4-unit query in a
    // text of 200, the snippet runs from 14 to 90 and gets an ellipsis at both ends.
    const qsizetype start = safeStart(text, std::max<qsizetype>(hit - Radius, 0));
    const qsizetype end = safeEnd(text, std::min<qsizetype>(hit + query.size() + Radius, text.size()));
    QString snippet = text.mid(start, end - start);
    if (start > 0)
        snippet.prepend(ellipsis);
    if (end < text.size())
        snippet.append(ellipsis);
    return snippet;
}

} // namespace SearchSnippet

namespace {

bool containsQuery(const QString &value, QStringView query)
{
    return !TextScan::IsBlank(value) && TextScan::ContainsOrdinalIgnoreCase(value, query);
}

// The username step: the username line contains the query, or the line without "@" contains the
// query without its leading "@".
bool usernameMatches(const QString &username, QStringView q)
{
    const auto full = UsernameNickname::TryNormalizeFull(username);
    if (!full)
        return false;
    // The line with "@" is tried first, so "@al" matches "@alice". The second try drops the
    // leading "@", which lets "@lic" match through "lic" although "@lic" is not in the line.
    const QString line = u'@' + *full;
    if (TextScan::ContainsOrdinalIgnoreCase(line, q))
        return true;
    while (q.startsWith(u'@'))
        q = q.mid(1);
    return TextScan::ContainsOrdinalIgnoreCase(*full, q);
}

} // namespace

namespace ContactSearch {

bool Contains(const QString &value, const QString &query)
{
    return containsQuery(value, query);
}

bool Matches(const QString &query, const QString &displayName, const QString &number, const QString &serviceId,
             const QString &username)
{
    // A blank query filters nothing out, so every contact passes.
    if (TextScan::IsBlank(query))
        return true;
    const QString q = query.trimmed();
    if (containsQuery(displayName, q) || containsQuery(number, q) || containsQuery(serviceId, q))
        return true;
    return usernameMatches(username, q);
}

} // namespace ContactSearch

namespace GroupMemberSearch {

bool Contains(const QString &value, const QString &query)
{
    return containsQuery(value, query);
}

bool MatchesUsername(const QString &username, const QString &query)
{
    // Unlike Matches, a blank query is no match here, so a caller can tell a real username hit
    // from an unfiltered list.
    if (TextScan::IsBlank(query))
        return false;
    return usernameMatches(username, QStringView(query).trimmed());
}

bool Matches(const QString &query, const QString &displayName, const QString &serviceId, const QString &label,
             bool isAdministrator, const QString &username)
{
    if (TextScan::IsBlank(query))
        return true;
    const QString q = query.trimmed();
    if (containsQuery(displayName, q) || containsQuery(serviceId, q) || containsQuery(label, q) ||
        usernameMatches(username, q))
        return true;
    // The role word is searched for the query, so part of it, such as "管理", already finds
    // administrators.
    return isAdministrator && TextScan::ContainsOrdinalIgnoreCase(u"管理员", q);
}

} // namespace GroupMemberSearch

namespace ConversationPickSearch {

bool Matches(const QString &query, const QString &title, const QString &serviceId, const QString &username,
             bool isGroup)
{
    if (TextScan::IsBlank(query))
        return true;
    const QString q = query.trimmed();
    if (containsQuery(title, q) || containsQuery(serviceId, q))
        return true;
    // The username is consulted for one-to-one chats only; a group matches by title or service id.
    return !isGroup && usernameMatches(username, q);
}

} // namespace ConversationPickSearch

namespace MessageFtsQuery {

bool CanUseFts(const QString &query)
{
    if (TextScan::IsBlank(query))
        return false;
    const QString q = query.trimmed();
    qsizetype codePoints = 0;
    // The low half of a surrogate pair is not counted. Two emoji outside the basic plane take four
    // code units but count as 2, which is below the minimum of 3.
    for (qsizetype i = 0; i < q.size(); ++i)
        if (!(q[i].isLowSurrogate() && i > 0 && q[i - 1].isHighSurrogate()))
            ++codePoints;
    return codePoints >= MinTrigramLength;
}

QString Quote(const QString &query)
{
    QString q = query.trimmed();
    // A double quote inside would end the phrase early and let the rest be read as query syntax.
    // The query a"b c becomes "ab c" in quotes.
    q.remove(u'"');
    return u'"' + q + u'"';
}

} // namespace MessageFtsQuery

} // namespace Quelvan::Core::Util
