/*
 * Keeps style ranges in step with a text while it is styled, edited, trimmed or converted between
 * mention forms. Each operation works out new half-open ranges and passes them through Merge,
 * which restores the normal form, so the intermediate lists may be unsorted or overlapping.
 * AdjustForEdit finds the changed stretch by common prefix and suffix, then applies AfterDelete
 * and AfterInsert. The mention conversions go through RemapByIndexMap with a map from
 * MentionCodec.
 */
#include "client/core/text/TextStyleCodec.h"

#include <algorithm>
#include <limits>

namespace Quelvan::Core::Util::TextStyleCodec {

using Models::MessageTextStyle;

namespace {

// Ends are capped here so that they still fit the 32-bit fields when range narrows them.
constexpr qint64 MaxPosition = std::numeric_limits<qint32>::max();

// Ends are computed in 64 bits so that a huge start and length cannot wrap around.
qint64 endOf(const MessageTextStyle &s)
{
    return std::min(qint64(s.Start) + s.Length, MaxPosition);
}

MessageTextStyle range(qint64 start, qint64 end, Kind kind)
{
    return {qint32(start), qint32(end - start), kind};
}

} // namespace

Styles Merge(const Styles &styles)
{
    Styles kept;
    // A range with a negative start is dropped whole, not shortened. Clamp therefore cuts ranges
    // to the body before it calls Merge.
    for (const MessageTextStyle &s : styles)
        if (s.Length > 0 && s.Start >= 0)
            kept.append(s);
    if (kept.isEmpty())
        return {};
    // Sorting by kind and then start puts ranges that can join next to each other, so one pass
    // with a single open range is enough.
    std::stable_sort(kept.begin(), kept.end(), [](const MessageTextStyle &a, const MessageTextStyle &b) {
        if (a.Kind != b.Kind)
            return int(a.Kind) < int(b.Kind);
        return a.Start < b.Start;
    });
    Styles merged;
    MessageTextStyle current = kept.first();
    qint64 currentEnd = endOf(current);
    for (qsizetype i = 1; i < kept.size(); ++i) {
        const MessageTextStyle &x = kept[i];
        // Touching ranges join too: bold 0 to 3 and 3 to 5 become 0 to 5. Taking the larger end
        // keeps a short range inside a long one from shortening it.
        if (x.Kind == current.Kind && x.Start <= currentEnd) {
            currentEnd = std::max(currentEnd, endOf(x));
            continue;
        }
        merged.append(range(current.Start, currentEnd, current.Kind));
        current = x;
        currentEnd = endOf(x);
    }
    // A range is written out only when the next one does not join it, so the last open one is
    // still pending here.
    merged.append(range(current.Start, currentEnd, current.Kind));
    return merged;
}

Styles Normalize(const Styles &styles)
{
    return Merge(styles);
}

Styles Clamp(const Styles &styles, qint32 bodyLength)
{
    if (styles.isEmpty() || bodyLength <= 0)
        return {};
    Styles cut;
    for (const MessageTextStyle &s : styles) {
        if (s.Length <= 0)
            continue;
        // Start -2 with length 5 becomes 0 to 3. A range wholly past the body has both ends moved
        // to bodyLength, so it is empty and is left out.
        const qint64 start = std::clamp<qint64>(s.Start, 0, bodyLength);
        const qint64 end = std::clamp<qint64>(endOf(s), 0, bodyLength);
        if (end > start)
            cut.append(range(start, end, s.Kind));
    }
    return Merge(cut);
}

bool Covers(const Styles &styles, qint32 index, Kind kind)
{
    if (styles.isEmpty() || index < 0)
        return false;
    for (const MessageTextStyle &s : styles)
        if (s.Kind == kind && s.Start <= index && index < endOf(s))
            return true;
    return false;
}

Styles Toggle(const Styles &styles, qint32 start, qint32 length, Kind kind)
{
    if (length <= 0 || start < 0)
        return Merge(styles);
    const qint64 end = qint64(start) + length;
    Styles same;
    Styles others;
    for (const MessageTextStyle &s : styles) {
        if (s.Length <= 0)
            continue;
        (s.Kind == kind ? same : others).append(s);
    }
    // One range has to cover the whole span. Neighbours that cover it only together do not count,
    // so the result depends on whether the list was merged beforehand.
    const bool covered = std::any_of(same.cbegin(), same.cend(),
                                     [&](const MessageTextStyle &s) { return s.Start <= start && endOf(s) >= end; });
    Styles result = others;
    if (covered) {
        for (const MessageTextStyle &s : std::as_const(same)) {
            const qint64 sEnd = endOf(s);
            // Cuts the span out and keeps what sticks out on either side: bold 0 to 10 toggled
            // over 3 to 6 leaves 0 to 3 and 6 to 10.
            if (start < sEnd && s.Start < end) {
                if (s.Start < start)
                    result.append(range(s.Start, start, kind));
                if (sEnd > end)
                    result.append(range(end, sEnd, kind));
            } else {
                result.append(s);
            }
        }
    } else {
        result.append(same);
        result.append({start, length, kind});
    }
    return Merge(result);
}

// Take a range 5 to 10. Deleting 4 units at 2 gives 2 to 6, deleting 10 at 7 gives 5 to 7, and
// deleting 3 at 0 gives 2 to 7. Deleting all of it gives an empty pair, which the caller must
// discard.
std::pair<qint32, qint32> AfterDelete(qint32 start, qint32 end, qint32 at, qint32 length)
{
    if (length <= 0 || at >= end)
        return {start, end};
    const qint64 deleteEnd = qint64(at) + length;
    if (start < deleteEnd)
        return {std::min(start, at), end > deleteEnd ? qint32(end - length) : at};
    return {start - length, end - length};
}

// Text inserted strictly inside the range takes on its style; text at either edge does not. For 2
// to 5 and 3 new units, inserting at 3 gives 2 to 8, at 2 gives 5 to 8, and at 5 changes nothing.
std::pair<qint32, qint32> AfterInsert(qint32 start, qint32 end, qint32 at, qint32 length)
{
    if (length <= 0 || at >= end)
        return {start, end};
    const auto grow = [length](qint32 v) { return qint32(std::min(qint64(v) + length, MaxPosition)); };
    if (start < at)
        return {start, grow(end)};
    return {grow(start), grow(end)};
}

qint32 CommonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return qint32(i);
}

qint32 CommonSuffix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return qint32(i);
}

Styles AdjustForEdit(const Styles &styles, const QString &oldText, const QString &newText)
{
    if (styles.isEmpty())
        return {};
    if (oldText == newText)
        return Merge(styles);
    const qint32 p = CommonPrefix(oldText, newText);
    // The suffix is measured only after the prefix, so the two cannot overlap. From "aa" to "aaa"
    // the prefix is 2 and the suffix 0, giving 0 deleted and 1 inserted; on the full texts the
    // suffix would be 2 and the deleted count -2.
    const qint32 s = CommonSuffix(QStringView(oldText).mid(p), QStringView(newText).mid(p));
    const qint32 deleted = qint32(oldText.size()) - p - s;
    const qint32 inserted = qint32(newText.size()) - p - s;
    Styles moved;
    for (const MessageTextStyle &style : styles) {
        // The deletion goes first, since the insertion point p refers to the text with the old
        // middle already removed. A range whose whole text is replaced becomes empty here and is
        // dropped, so the new text does not inherit its style.
        auto [start, end] = AfterDelete(style.Start, qint32(endOf(style)), p, deleted);
        if (end <= start)
            continue;
        std::tie(start, end) = AfterInsert(start, end, p, inserted);
        if (end <= start)
            continue;
        moved.append(range(start, end, style.Kind));
    }
    return Merge(moved);
}

Styles ForTrimmed(const Styles &styles, const QString &untrimmed, const QString &trimmed)
{
    if (styles.isEmpty())
        return {};
    if (untrimmed == trimmed)
        return Merge(styles);
    // Offsets come from counting white space in the untrimmed text; the trimmed argument serves
    // only for the equality check above. For "  hi " the kept part is 2 to 4, so a range 0 to 3
    // becomes 0 to 1.
    qint64 lead = 0;
    while (lead < untrimmed.size() && untrimmed[lead].isSpace())
        ++lead;
    qint64 end = untrimmed.size();
    while (end > lead && untrimmed[end - 1].isSpace())
        --end;
    if (end - lead < 1)
        return {};
    Styles cut;
    for (const MessageTextStyle &s : styles) {
        const qint64 a = std::max<qint64>(s.Start, lead);
        const qint64 b = std::min(endOf(s), end);
        if (b > a)
            cut.append(range(a - lead, b - lead, s.Kind));
    }
    return Clamp(Merge(cut), qint32(end - lead));
}

Styles RemapByIndexMap(const Styles &styles, const MentionCodec::IndexMap &map, qint32 destinationLength)
{
    if (styles.isEmpty() || map.isEmpty())
        return {};
    // The map has one element more than the source has positions, so its last index is the source
    // end. Positions beyond it are clamped there.
    const qint64 last = map.size() - 1;
    Styles mapped;
    for (const MessageTextStyle &s : styles) {
        if (s.Length <= 0)
            continue;
        const qint64 a = map[std::clamp<qint64>(s.Start, 0, last)];
        qint64 b = map[std::clamp<qint64>(qint64(s.Start) + s.Length, 0, last)];
        // Several source positions can share one destination, which may leave the range empty. It
        // is then widened to one unit if there is room: with the map 0, 0, 0, 1 a range 0 to 2
        // becomes 0 to 1.
        if (b <= a)
            b = std::min<qint64>(a + 1, destinationLength);
        if (a < b)
            mapped.append(range(a, b, s.Kind));
    }
    return Clamp(Merge(mapped), destinationLength);
}

Styles RemapTypedToWire(const Styles &styles, const QString &typed, const MentionCodec::MemberList &members)
{
    // Map and wire text come from the same encoding run, so the length passed on agrees with the
    // map.
    const MentionCodec::EncodedMentions encoded = MentionCodec::EncodeCore(typed, members);
    return RemapByIndexMap(styles, encoded.TypedToWire, qint32(encoded.Wire.size()));
}

Styles RemapWireToDisplay(const Styles &styles, const QString &wire, const QList<Models::MessageMention> &mentions,
                          const MentionCodec::NameResolver &displayName)
{
    // The names are resolved separately for the map and for the text, so the resolver must give
    // the same answers both times for the positions and the length to agree.
    return RemapByIndexMap(styles, MentionCodec::WireToDisplayMap(wire, mentions, displayName),
                           qint32(MentionCodec::FormatForDisplay(wire, mentions, displayName).size()));
}

} // namespace Quelvan::Core::Util::TextStyleCodec
