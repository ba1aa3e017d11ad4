#pragma once
// Cuts a text into runs of plain text and single emoji, one extended grapheme cluster at a time.
// Keeps no state.

#include <QList>
#include <QString>

namespace Quelvan::Controls::Rendering::Emoji {

enum class EmojiSegmentKind { Text = 0, Emoji = 1 };

struct EmojiSegment {
    EmojiSegmentKind Kind = EmojiSegmentKind::Text;
    QString Value;

    friend bool operator==(const EmojiSegment &, const EmojiSegment &) = default;
};

class EmojiSegmenter {
public:
    // Joined in order the values give back the text; a Text segment is never empty and never next to
    // another; an Emoji segment is exactly one grapheme cluster.
    static QList<EmojiSegment> Split(const QString &text);
    // Whether some emoji of the text has an image in the application's emoji folder.
    static bool ContainsImageableEmoji(const QString &text);

    static bool LooksLikeEmoji(const QString &cluster);
    static bool IsEmojiCodepoint(char32_t codepoint);
    static bool IsSymbolLikelyEmoji(char32_t codepoint);
    static void FlushText(QList<EmojiSegment> &segments, QString &textBuf);
};

// The code points of a text in order; an unpaired surrogate reads as U+FFFD.
QList<char32_t> CodePoints(QStringView text);

} // namespace Quelvan::Controls::Rendering::Emoji
