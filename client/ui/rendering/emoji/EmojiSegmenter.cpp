/*
 * Sorts the grapheme clusters of a text into emoji and plain text by looking at their code points.
 * Split walks the clusters, asks LooksLikeEmoji about each, and gathers the others in a buffer
 * that FlushText turns into one segment. ContainsImageableEmoji builds on Split and asks the image
 * loader, which in turn uses CodePoints for its file names.
 */
#include "client/ui/rendering/emoji/EmojiSegmenter.h"

#include "client/ui/rendering/emoji/EmojiImageLoader.h"

#include <QTextBoundaryFinder>

namespace Quelvan::Controls::Rendering::Emoji {

QList<char32_t> CodePoints(QStringView text)
{
    QList<char32_t> points;
    points.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A pair is read as one code point and its second half skipped: D83D DD04 gives U+1F504.
        // The bounds test comes first, so a high surrogate at the end is not read past.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            points.append(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else if (c.isSurrogate()) {
            points.append(U'\uFFFD');
        } else {
            points.append(c.unicode());
        }
    }
    return points;
}

QList<EmojiSegment> EmojiSegmenter::Split(const QString &text)
{
    QList<EmojiSegment> segments;
    if (text.isEmpty())
        return segments;
    QString textBuf;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at 0, so the first call already gives the end of the first cluster; after
    // the last boundary it returns -1, which ends the loop.
    for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        start = end;
        if (LooksLikeEmoji(cluster)) {
            // The text gathered so far must go in before the emoji, or the segments would lose the
            // order of the text.
            FlushText(segments, textBuf);
            segments.append({EmojiSegmentKind::Emoji, cluster});
        } else {
            textBuf += cluster;
        }
    }
    // The boundaries cover the whole text; whatever a finder might leave is text.
    if (start < text.size())
        textBuf += text.mid(start);
    FlushText(segments, textBuf);
    return segments;
}

bool EmojiSegmenter::ContainsImageableEmoji(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Stops at the first image found; the look-up decodes that file if it was not decoded before.
    for (const EmojiSegment &segment : Split(text))
        if (segment.Kind == EmojiSegmentKind::Emoji && !EmojiImageLoader::GetImage(segment.Value).isNull())
            return true;
    return false;
}

bool EmojiSegmenter::LooksLikeEmoji(const QString &cluster)
{
    if (cluster.isEmpty())
        return false;
    const QList<char32_t> points = CodePoints(cluster);
    for (char32_t cp : points)
        if (IsEmojiCodepoint(cp) || (cp >= 0x1F1E6 && cp <= 0x1F1FF) || cp == 0x20E3)
            return true;
    // Symbols outside the emoji ranges count only with the emoji selector: U+203C alone is text,
    // 203C FE0F is an emoji.
    if (!points.contains(U'\uFE0F'))
        return false;
    for (char32_t cp : points)
        if (IsEmojiCodepoint(cp) || IsSymbolLikelyEmoji(cp))
            return true;
    return false;
}

bool EmojiSegmenter::IsEmojiCodepoint(char32_t cp)
{
    // Both ends of each range are included. Regional indicators fall between the last two ranges,
    // which is why LooksLikeEmoji tests them itself.
    return (cp >= 0x2300 && cp <= 0x23FF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF) ||
           cp == 0x3030 || cp == 0x303D || cp == 0x3297 || cp == 0x3299 || (cp >= 0x1F004 && cp <= 0x1F0CF) ||
           (cp >= 0x1F300 && cp <= 0x1FAFF);
}

bool EmojiSegmenter::IsSymbolLikelyEmoji(char32_t cp)
{
    switch (cp) {
    case 0x203C:
    case 0x2049:
    case 0x2660:
    case 0x2663:
    case 0x2665:
    case 0x2666:
    case 0x2714:
    case 0x2716:
    case 0x2753:
    case 0x2757:
    case 0x2764:
        return true;
    default:
        return false;
    }
}

void EmojiSegmenter::FlushText(QList<EmojiSegment> &segments, QString &textBuf)
{
    // Two emoji in a row, or an emoji at either end, leave the buffer empty here; no segment is
    // made for it.
    if (textBuf.isEmpty())
        return;
    segments.append({EmojiSegmentKind::Text, textBuf});
    textBuf.clear();
}

} // namespace Quelvan::Controls::Rendering::Emoji
