/*
 * Lays character formats over the plain text of a document without changing that text. Apply
 * stores the ranges and rehighlights; Qt then calls highlightBlock block by block, which asks
 * formatOf about each offset and hands runs of equal format to setFormat. FormatAt reads the
 * result back from the block layouts, so it reports what was last highlighted, not the stored
 * lists.
 */
#include "client/ui/views/composer/ComposeTextBox.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"

#include <QTextBlock>
#include <QTextLayout>

namespace Quelvan::Controls::Composer {

using Core::Models::MessageTextStyleKind;
using Rendering::AppFonts;

ComposeLook::ComposeLook(QTextDocument *document) : QSyntaxHighlighter(document) {}

// The ranges are offsets into the text as it stands at the call. An edit does not shift them, yet
// Qt rehighlights the edited blocks with them, so a caller applies anew after each text change.
void ComposeLook::Apply(const QList<Core::Models::MessageTextStyle> &styles, const QList<QPair<int, int>> &emoji)
{
    m_styles = styles;
    m_emoji = emoji;
    m_applied = !styles.isEmpty() || !emoji.isEmpty();
    rehighlight();
}

void ComposeLook::Clear()
{
    if (!m_applied && m_styles.isEmpty() && m_emoji.isEmpty())
        return;
    m_styles.clear();
    m_emoji.clear();
    m_applied = false;
    rehighlight();
}

QTextCharFormat ComposeLook::formatOf(int offset) const
{
    QTextCharFormat format;
    for (const auto &style : m_styles) {
        // The range is half open: Start 3 with Length 2 covers offsets 3 and 4, not 5. Styles that
        // overlap add up, since each kind sets its own property.
        if (offset < style.Start || offset >= style.Start + style.Length)
            continue;
        switch (style.Kind) {
        case MessageTextStyleKind::Bold:
            format.setFontWeight(QFont::Bold);
            break;
        case MessageTextStyleKind::Italic:
            format.setFontItalic(true);
            break;
        case MessageTextStyleKind::Strikethrough:
            format.setFontStrikeOut(true);
            break;
        case MessageTextStyleKind::Monospace:
            format.setFontFamilies(QStringList{AppFonts::MonospaceFontFamily});
            break;
        case MessageTextStyleKind::Spoiler:
            // Shown with its tint while writing, never masked.
            format.setBackground(QColor::fromString(Rendering::EmojiTextBlock::SpoilerTint));
            break;
        default:
            break;
        }
    }
    // Emoji come after the styles, so their font family replaces the monospace one while bold,
    // italic and background stay.
    for (const auto &[start, length] : m_emoji)
        if (offset >= start && offset < start + length)
            // The colour-emoji font the image set is drawn from: the glyph looks as the image does.
            format.setFontFamilies(QStringList{AppFonts::EmojiFontFamily});
    return format;
}

QTextCharFormat ComposeLook::FormatAt(int offset) const
{
    const QTextBlock block = document()->findBlock(offset);
    if (!block.isValid() || !block.layout())
        return {};
    // Layout ranges count from the start of their block: in a block at position 10, offset 12 is
    // local 2.
    const int local = offset - block.position();
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (local >= range.start && local < range.start + range.length)
            return range.format;
    return {};
}

void ComposeLook::highlightBlock(const QString &text)
{
    if (!m_applied)
        return;
    const int base = currentBlock().position();
    int runStart = 0;
    QTextCharFormat run = formatOf(base);
    for (int i = 1; i <= text.size(); ++i) {
        const QTextCharFormat next = i < text.size() ? formatOf(base + i) : QTextCharFormat();
        // At i == text.size() this test fails, so the last run is written too. With "abcd" and
        // bold on offsets 1 and 2, the plain run at 0 has no properties and is skipped, i = 3
        // writes setFormat(1, 2, bold), and i = 4 skips the plain tail.
        if (i < text.size() && next == run)
            continue;
        if (!run.properties().isEmpty())
            setFormat(runStart, i - runStart, run);
        runStart = i;
        run = next;
    }
}

// The look is a child of the document, which deletes it; the box only keeps the pointer.
ComposeTextBox::ComposeTextBox(QWidget *parent) : QPlainTextEdit(parent), m_look(new ComposeLook(document()))
{
    setObjectName(QStringLiteral("ComposeTextBox"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, QColor::fromString(QStringLiteral("#1B1B1B")));
    setPalette(p);
    setBackgroundVisible(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString ComposeTextBox::Foreground() const
{
    // Read from the palette, so a text colour set there later is what comes back. name() gives
    // lower-case digits, hence toUpper.
    return palette().color(QPalette::Text).name(QColor::HexRgb).toUpper();
}

} // namespace Quelvan::Controls::Composer
