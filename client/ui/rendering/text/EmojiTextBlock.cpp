/*
 * Turns a message text into one QTextDocument and measures, paints and hit-tests it as a widget. A
 * changed setter marks the document dirty, and the next measuring, painting or hit test rebuilds
 * it through Render, which cuts the text into emoji segments, then style runs, then highlight
 * pieces, then link parts. Style ranges, search hits and links are all tested against UTF-16
 * offsets in the whole text, whereas clicks work with document positions, which differ because an
 * emoji or hidden spoiler shrinks to one character. The document's width is shared state:
 * measuring leaves it at the width last asked for, so painting and hit-testing set it again first.
 */
#include "client/ui/rendering/text/EmojiTextBlock.h"

#include "client/core/links/LinkPreviewParser.h"
#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/history/MessageViewInterfaces.h"
#include "client/ui/rendering/emoji/EmojiImageLoader.h"
#include "client/ui/rendering/emoji/EmojiSegmenter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Quelvan::Controls::Rendering {

using Core::Models::MessageTextStyle;
using Core::Models::MessageTextStyleKind;
namespace Highlight = Core::Util::ChatSearchHighlight;

namespace {

// Keeps the emoji's own text on its image format, so that Pieces can hand it back. The number must
// stay apart from SpoilerIndexProperty and RunStartProperty, which use +17 and +18.
constexpr int EmojiGlyphProperty = QTextFormat::UserProperty + 19;
constexpr int RevealFontPixelSize = 12;
constexpr double RevealPaddingX = 8;
constexpr double RevealPaddingY = 2;
// Part of the mark's width but left unpainted, so that the character after it does not touch the
// box.
constexpr double RevealRightMargin = 2;
constexpr double RevealCornerRadius = 6;
// The widest text width sizeHint asks for while no content maximum is set; longer text wraps.
constexpr double FillHintWidth = 640;

// Rounds halves away from zero, so 14.5 gives 15, and lifts tiny sizes such as 0.3 to 1, because a
// QFont pixel size must be above zero.
int pixelSizeOf(double fontSize)
{
    return std::max(1, int(std::lround(fontSize)));
}

// Measuring and drawing share this font; if they used different ones, the marks would no longer
// fit their boxes.
QFont revealFont()
{
    QFont font;
    font.setFamilies({AppFonts::UiFontFamily});
    font.setPixelSize(RevealFontPixelSize);
    return font;
}

// Draws the "•••" marks of a document's unrevealed spoilers.
class RevealMarkHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static RevealMarkHandler *Instance()
    {
        // Lives as long as the process: every block's document refers to it.
        static auto *handler = new RevealMarkHandler;
        return handler;
    }

    // The layout reserves this space in the line: the text's advance plus 8 on each side plus the
    // gap of 2, and the font's height plus 4. drawObject takes the gap off again, so the two must
    // change together.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &) override
    {
        const QFontMetricsF metrics(revealFont());
        return {metrics.horizontalAdvance(EmojiTextBlock::RevealText) + 2 * RevealPaddingX + RevealRightMargin,
                metrics.height() + 2 * RevealPaddingY};
    }

    // Paints inside the rectangle the layout reserved. The text colour comes from the format that
    // insertReveal wrote, so a mark follows the message's foreground. The save and restore keep
    // the pen, brush and font from leaking into the text drawn after it.
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        const QRectF box(rect.left(), rect.top(), rect.width() - RevealRightMargin, rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromString(EmojiTextBlock::RevealBackground));
        painter->drawRoundedRect(box, RevealCornerRadius, RevealCornerRadius);
        painter->setPen(format.foreground().color());
        painter->setFont(revealFont());
        painter->drawText(box, Qt::AlignCenter, EmojiTextBlock::RevealText);
        painter->restore();
    }
};

// Emoji images scaled once per glyph and side, shared by every document (UI thread only).
QImage scaledEmoji(const QString &glyph, const QImage &image, int side)
{
    static QHash<QString, QImage> cache;
    // The side is part of the key, since one glyph may be needed at several font sizes or pixel
    // ratios.
    const QString key = glyph + u'@' + QString::number(side);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The whole cache is dropped once it has passed 2048 entries, which bounds it without tracking
    // use. Documents already built keep their pictures, because QImage shares its pixels by
    // reference count.
    if (cache.size() > 2048)
        cache.clear();
    cache.insert(key, scaled);
    return scaled;
}

// Adds the picture to the document as a resource and inserts an image that refers to it by name.
// The picture takes one character in the document, however many UTF-16 units the glyph has.
void insertEmoji(QTextCursor &cursor, const QString &glyph, const QImage &image, double side)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Scales to device pixels so that the picture stays sharp: a side of 18 at a ratio of 1.5
    // gives 27 pixels, which are still laid out 18 wide.
    const int pixels = std::max(1, int(std::ceil(side * ratio)));
    // The pixel count in the name lets one document hold the same emoji at two sizes without one
    // resource replacing the other.
    const QString name = QStringLiteral("quelvan-emoji:%1@%2")
                             .arg(Emoji::EmojiImageLoader::ToCodepointKey(glyph, false))
                             .arg(pixels);
    QImage shown = scaledEmoji(glyph, image, pixels);
    // Changes this copy alone: QImage detaches on writing, so the cached image keeps its own
    // ratio.
    shown.setDevicePixelRatio(ratio);
    cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), shown);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(side);
    format.setHeight(side);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setProperty(EmojiGlyphProperty, glyph);
    cursor.insertImage(format);
}

// Puts a single object character in place of the run's whole text. The hidden words, and any link
// in them, never enter the document, so they cannot be found there through its text or anchors.
void insertReveal(QTextCursor &cursor, const StyleRun &run, int runStart, const QColor &foreground)
{
    // Only a document with a mark needs the mark's handler.
    EmojiTextBlock::PrepareDocument(*cursor.document());
    QTextCharFormat format;
    format.setObjectType(EmojiTextBlock::RevealObjectType);
    // The index names a range in the resolved style list; a click reads it back from here and
    // passes it to the reveal target.
    format.setProperty(EmojiTextBlock::SpoilerIndexProperty, run.SpoilerIndex);
    // Two marks side by side stay two objects (and two click targets).
    format.setProperty(EmojiTextBlock::RunStartProperty, runStart);
    format.setForeground(foreground);
    format.setFontFamilies(QStringList{AppFonts::UiFontFamily});
    format.setProperty(QTextFormat::FontPixelSize, RevealFontPixelSize);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
}

// Builds the look of one piece. A search hit wins over the spoiler tint, and the tint appears only
// where hiding is switched off: a spoiler revealed while hiding is on is drawn like ordinary text.
QTextCharFormat textFormat(const StyleRun &run, bool highlighted, const EmojiTextContent &content)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList{run.Monospace ? AppFonts::MonospaceFontFamily : AppFonts::UiFontFamily});
    format.setProperty(QTextFormat::FontPixelSize, pixelSizeOf(content.FontSize));
    const int flags = EmojiTextBlock::FontFlags(run.Bold, run.Italic);
    format.setFontWeight(flags & EmojiTextBlock::FontStyleBold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(flags & EmojiTextBlock::FontStyleItalic);
    format.setFontStrikeOut(run.Strikethrough);
    format.setForeground(highlighted ? QColor::fromString(EmojiTextBlock::HighlightForeground) : content.Foreground);
    if (highlighted)
        format.setBackground(QColor::fromString(EmojiTextBlock::HighlightBackground));
    else if (run.Spoiler && !content.HideUnrevealedSpoilers)
        format.setBackground(QColor::fromString(EmojiTextBlock::SpoilerTint));
    return format;
}

// Writes a piece of text that starts at offset of the whole text; its parts inside a link carry
// the link's address as their anchor, underlined in the text's own colour (readable on either
// bubble).
void insertLinked(QTextCursor &cursor, const QString &text, qsizetype offset, const QTextCharFormat &format,
                  const QList<Core::Util::LinkPreviewParser::TextLink> &links)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype at = offset + i;
        const Core::Util::LinkPreviewParser::TextLink *inside = nullptr;
        qsizetype next = offset + text.size();
        for (const auto &link : links) {
            if (at >= link.Start && at < link.Start + link.Length) {
                inside = &link;
                break;
            }
            if (link.Start > at)
                next = std::min(next, link.Start);
        }
        // Lies beyond i on every pass, since both a link's end and the next link's start are
        // greater than the current place; the loop therefore ends.
        const qsizetype end = std::min(text.size(), (inside ? inside->Start + inside->Length : next) - offset);
        QTextCharFormat part = format;
        if (inside) {
            part.setAnchor(true);
            part.setAnchorHref(inside->Url);
            part.setFontUnderline(true);
        }
        cursor.insertText(text.mid(i, end - i), part);
        i = end;
    }
}

// Received ranges may start or end between the two halves of a surrogate pair; a half alone draws
// as a replacement glyph. A pair stays in the run of its first half.
template <typename Item> QList<Item> keepPairsWhole(QList<Item> items)
{
    for (qsizetype i = 0; i + 1 < items.size();) {
        QString &first = items[i].Text;
        QString &next = items[i + 1].Text;
        if (!first.isEmpty() && first.back().isHighSurrogate() && !next.isEmpty() && next.front().isLowSurrogate()) {
            first += next.front();
            next.remove(0, 1);
            if (next.isEmpty()) {
                items.removeAt(i + 1);
                continue;
            }
        }
        ++i;
    }
    return items;
}

} // namespace

EmojiTextBlock::EmojiTextBlock(QWidget *parent) : QWidget(parent), m_document(std::make_unique<QTextDocument>())
{
    m_document->setUndoRedoEnabled(false);
    // Without a margin the document starts exactly at the contents margins' corner, which
    // painting, revealAt and LinkAt rely on when they convert points.
    m_document->setDocumentMargin(0);
    PrepareDocument(*m_document);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

EmojiTextBlock::~EmojiTextBlock() = default;

void EmojiTextBlock::SetText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    invalidate();
}

// The signature's content is not read when the document is built; its change is what triggers the
// rebuild. That is how ranges given to SetTextStyles come to be drawn.
void EmojiTextBlock::SetTextStyleSignature(const QString &signature)
{
    if (signature == m_signature)
        return;
    m_signature = signature;
    invalidate();
}

void EmojiTextBlock::SetHideUnrevealedSpoilers(bool hide)
{
    if (hide == m_hideSpoilers)
        return;
    m_hideSpoilers = hide;
    invalidate();
}

void EmojiTextBlock::SetSearchHighlightQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    invalidate();
}

// NaN, infinite, zero and negative sizes are ignored and the last good size stays.
void EmojiTextBlock::SetFontSize(double size)
{
    if (!std::isfinite(size) || size <= 0 || size == m_fontSize)
        return;
    m_fontSize = size;
    invalidate();
}

// An unreadable colour leaves the last good one in place. The text is compared, not the colour, so
// the same colour spelt differently rebuilds once more.
void EmojiTextBlock::SetForeground(const QString &colour)
{
    const QColor parsed = QColor::fromString(colour.trimmed());
    if (!parsed.isValid() || colour == m_foregroundText)
        return;
    m_foregroundText = colour;
    m_foreground = parsed;
    invalidate();
}

void EmojiTextBlock::SetDataContext(QObject *context)
{
    if (context == m_context)
        return;
    // Held in a QPointer, which turns null when the context is destroyed; the casts on it then
    // fail and the block falls back to its own styles, with nothing revealed. That destruction
    // alone does not rebuild the document.
    m_context = context;
    // The pointer over a link shows a hand.
    setMouseTracking(dynamic_cast<const ITextLinkTarget *>(context) != nullptr);
    invalidate();
}

// The document itself stays valid, since the maximum changes where lines break but not what they
// hold. The natural width is kept too, as it is measured without any limit.
void EmojiTextBlock::UseContentWidth(double maxWidth)
{
    m_contentMaxWidth = maxWidth;
    m_heightByWidth.clear(); // heights were measured at the old maximum
    setMaximumWidth(std::max(0, int(std::ceil(maxWidth))));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateGeometry();
}

double EmojiTextBlock::EmojiSize(double fontSize)
{
    return std::max(14.0, fontSize + 3);
}

// An empty list from the context counts as none, so the block's own ranges apply. Spoiler indexes
// are positions in the list returned here, and the context receives them in IsSpoilerRevealed and
// RevealSpoiler, so the order of that list matters.
QList<MessageTextStyle> EmojiTextBlock::ResolveStyles() const
{
    if (const auto *source = dynamic_cast<const IEmojiTextStyleSource *>(m_context.data()))
        if (!source->TextStyles().isEmpty())
            return source->TextStyles();
    return m_ownStyles.value_or(QList<MessageTextStyle>{});
}

bool EmojiTextBlock::IsSpoilerRevealed(int index) const
{
    if (const auto *target = dynamic_cast<const ISpoilerRevealTarget *>(m_context.data()))
        return target->IsSpoilerRevealed(index);
    return false;
}

int EmojiTextBlock::FontFlags(bool bold, bool italic)
{
    return (bold ? FontStyleBold : 0) | (italic ? FontStyleItalic : 0);
}

// Overlapping ranges add up, so bold and italic over one character give both. Where spoilers
// overlap, the last one in the list gives the index: with spoilers over 0 to 10 and 5 to 10,
// character 6 gets index 1.
StyleMask EmojiTextBlock::MaskAt(qint64 index, const QList<MessageTextStyle> &styles)
{
    StyleMask mask;
    for (qsizetype i = 0; i < styles.size(); ++i) {
        const MessageTextStyle &style = styles[i];
        // Received ranges: in 64 bits, so that no start and length overflows; empty when not positive.
        const qint64 start = style.Start;
        const qint64 length = style.Length;
        if (length <= 0 || index < start || index >= start + length)
            continue;
        switch (style.Kind) {
        case MessageTextStyleKind::Bold:
            mask.Bold = true;
            break;
        case MessageTextStyleKind::Italic:
            mask.Italic = true;
            break;
        case MessageTextStyleKind::Spoiler:
            mask.Spoiler = true;
            mask.SpoilerIndex = int(i);
            break;
        case MessageTextStyleKind::Strikethrough:
            mask.Strikethrough = true;
            break;
        case MessageTextStyleKind::Monospace:
            mask.Monospace = true;
            break;
        }
    }
    return mask;
}

// Joins neighbouring characters with equal masks. For "abcd" with bold at start 1 and length 2,
// the mask changes at 1 and 3 and the runs are "a", bold "bc" and "d". The spoiler index is part
// of the comparison, so two adjoining spoilers stay separate runs with a mark each. The offset is
// the place of this text in the whole message.
QList<StyleRun> EmojiTextBlock::SplitByStyle(const QString &text, const QList<MessageTextStyle> &styles, int offset)
{
    QList<StyleRun> runs;
    if (text.isEmpty())
        return runs;
    if (styles.isEmpty()) {
        runs.append(StyleRun{text});
        return runs;
    }
    const qsizetype length = text.size();
    StyleMask current = MaskAt(offset, styles);
    qsizetype runStart = 0;
    for (qsizetype i = 1; i <= length; ++i) {
        // At the end there is no further character to test; the last run is closed by the length
        // check.
        const StyleMask next = i == length ? current : MaskAt(qint64(offset) + i, styles);
        if (i == length || next != current) {
            runs.append(StyleRun{text.mid(runStart, i - runStart), current.Bold, current.Italic, current.Spoiler,
                                 current.Strikethrough, current.Monospace, current.SpoilerIndex});
            runStart = i;
            current = next;
        }
    }
    return runs;
}

// The ranges were found in the whole text, so a hit that crosses a style change is highlighted in
// both runs. Joined together, the pieces give back the text unchanged.
QList<HighlightPiece> EmojiTextBlock::SplitByHighlight(const QString &text, const QList<Highlight::Range> &ranges,
                                                       int offset)
{
    QList<HighlightPiece> pieces;
    if (text.isEmpty())
        return pieces;
    if (ranges.isEmpty()) {
        pieces.append({text, false});
        return pieces;
    }
    const qsizetype length = text.size();
    bool current = Highlight::Covers(ranges, offset);
    qsizetype pieceStart = 0;
    for (qsizetype i = 1; i <= length; ++i) {
        const bool next = i == length ? current : Highlight::Covers(ranges, int(offset + i));
        if (i == length || next != current) {
            pieces.append({text.mid(pieceStart, i - pieceStart), current});
            pieceStart = i;
            current = next;
        }
    }
    return pieces;
}

// Handlers belong to the document's layout, not to its content, so clearing the document keeps
// them, while a document given another layout needs this call again.
void EmojiTextBlock::PrepareDocument(QTextDocument &document)
{
    // Each registration connects the handler to the layout once more: register only once.
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    RevealMarkHandler *handler = RevealMarkHandler::Instance();
    if (layout->handlerForObject(RevealObjectType) != static_cast<QTextObjectInterface *>(handler))
        layout->registerHandler(RevealObjectType, handler);
}

// An empty text leaves the cursor and document untouched. Styles, highlights and links are looked
// up by offset, which requires the segments to join up to the full text in order.
void EmojiTextBlock::Render(QTextCursor &cursor, const EmojiTextContent &content)
{
    const QString &text = content.Text;
    if (text.isEmpty())
        return;
    const double emojiSide = EmojiSize(content.FontSize);
    const QList<Highlight::Range> ranges = Highlight::FindRanges(text, content.SearchHighlightQuery);
    const QList<Core::Util::LinkPreviewParser::TextLink> links =
        content.Links ? Core::Util::LinkPreviewParser::FindHttpUrls(text) : QList<Core::Util::LinkPreviewParser::TextLink>();
    const auto revealed = [&content](int index) {
        return content.IsSpoilerRevealed ? content.IsSpoilerRevealed(index) : false;
    };
    // One edit: the document lays its text out once at the end, not after every piece.
    cursor.beginEditBlock();
    // Counts UTF-16 units of the message, not document positions. In "Hi 😀 x" the emoji starts at
    // 3 and advances the offset by 2, so " x" is tested from 5, although the picture fills one
    // document character.
    int offset = 0;
    for (const Emoji::EmojiSegment &segment : Emoji::EmojiSegmenter::Split(text)) {
        // A picture ignores styles, spoilers and highlights: it stays visible inside a spoiler.
        if (segment.Kind == Emoji::EmojiSegmentKind::Emoji) {
            const QImage image = Emoji::EmojiImageLoader::GetImage(segment.Value);
            // An emoji without a picture falls through and is written as text, and then styles,
            // spoilers and highlights do apply to it.
            if (!image.isNull()) {
                insertEmoji(cursor, segment.Value, image, emojiSide);
                offset += int(segment.Value.size());
                continue;
            }
        }
        int runOffset = offset;
        for (const StyleRun &run : keepPairsWhole(SplitByStyle(segment.Value, content.Styles, offset))) {
            if (content.HideUnrevealedSpoilers && run.Spoiler && !revealed(run.SpoilerIndex)) {
                insertReveal(cursor, run, runOffset, content.Foreground);
            } else {
                qsizetype pieceOffset = runOffset;
                for (const HighlightPiece &piece : SplitByHighlight(run.Text, ranges, runOffset)) {
                    insertLinked(cursor, piece.Text, pieceOffset, textFormat(run, piece.Highlighted, content), links);
                    pieceOffset += piece.Text.size();
                }
            }
            runOffset += int(run.Text.size());
        }
        offset += int(segment.Value.size());
    }
    cursor.endEditBlock();
}

// Does no building itself, so several setters in a row cost one rebuild, made when the block is
// next measured, painted or queried.
void EmojiTextBlock::invalidate()
{
    m_dirty = true;
    updateGeometry();
    update();
}

void EmojiTextBlock::ensureBuilt() const
{
    if (m_dirty)
        const_cast<EmojiTextBlock *>(this)->Rebuild();
}

// Takes a snapshot of the current settings and context and writes it through Render. The cached
// widths and heights belong to the old text and go at the end.
void EmojiTextBlock::Rebuild()
{
    m_dirty = false;
    ++m_rebuilds;
    m_document->clear();
    // No layout while the pieces go in; the width is set again when the block is measured or drawn.
    m_document->setPageSize(QSizeF(0, 0));
    // Gives an empty text the height of a line in the message's size.
    QFont font;
    font.setFamilies({AppFonts::UiFontFamily});
    font.setPixelSize(pixelSizeOf(m_fontSize));
    m_document->setDefaultFont(font);
    PrepareDocument(*m_document);
    EmojiTextContent content;
    content.Text = m_text;
    content.FontSize = m_fontSize;
    content.Foreground = m_foreground;
    content.HideUnrevealedSpoilers = m_hideSpoilers;
    content.SearchHighlightQuery = m_query;
    content.Styles = ResolveStyles();
    content.IsSpoilerRevealed = [this](int index) { return IsSpoilerRevealed(index); };
    content.Links = dynamic_cast<const ITextLinkTarget *>(m_context.data()) != nullptr;
    QTextCursor cursor(m_document.get());
    Render(cursor, content);
    m_naturalWidth.reset();
    m_heightByWidth.clear();
}

// Caps the width at the content maximum, even when the widget is wider. Setting a new width lays
// the whole text out again, so an unchanged one is skipped.
void EmojiTextBlock::layoutTo(double width) const
{
    if (m_contentMaxWidth)
        width = std::min(width, *m_contentMaxWidth);
    if (m_document->textWidth() != width)
        m_document->setTextWidth(width);
}

// The width of the longest line when nothing wraps: a text width of -1 switches wrapping off for
// the measurement, and the earlier width is put back after it. The result holds until the next
// rebuild.
double EmojiTextBlock::naturalWidth() const
{
    ensureBuilt();
    if (!m_naturalWidth) {
        const double kept = m_document->textWidth();
        m_document->setTextWidth(-1);
        m_naturalWidth = m_document->idealWidth();
        m_document->setTextWidth(kept);
    }
    return *m_naturalWidth;
}

// Subtracts the side margins: a widget 200 wide with margins of 10 leaves 180. It stops at 0,
// because a negative text width would mean no wrapping at all.
double EmojiTextBlock::textWidth(int width) const
{
    const QMargins m = contentsMargins();
    return std::max(0, width - m.left() - m.right());
}

// Leaves the document laid out at the asked width, which need not be the widget's; whoever reads
// positions afterwards must call layoutTo again, as Document and paintEvent do. The cache is keyed
// by the full widget width, margins included, so it has to be cleared when the margins or the
// content maximum change.
int EmojiTextBlock::heightForWidth(int width) const
{
    ensureBuilt();
    if (const auto found = m_heightByWidth.constFind(width); found != m_heightByWidth.constEnd())
        return *found;
    layoutTo(textWidth(width));
    const QMargins m = contentsMargins();
    const int height = int(std::ceil(m_document->size().height())) + m.top() + m.bottom();
    m_heightByWidth.insert(width, height);
    return height;
}

QSize EmojiTextBlock::sizeHint() const
{
    // Filling its row, the block asks for no more than a comfortable line; its row decides.
    double width = std::min(std::ceil(naturalWidth()), m_contentMaxWidth ? *m_contentMaxWidth : FillHintWidth);
    const QMargins m = contentsMargins();
    const int w = std::max(0, int(std::ceil(width))) + m.left() + m.right();
    return {w, heightForWidth(w)};
}

QSize EmojiTextBlock::minimumSizeHint() const
{
    // The height of the text at its preferred width: layouts ask heightForWidth for the width they
    // give, and the height at the narrowest width would make every window tall.
    const QSize hint = sizeHint();
    return {std::min(40, hint.width()), hint.height()};
}

const QTextDocument &EmojiTextBlock::Document() const
{
    ensureBuilt();
    layoutTo(textWidth(width()));
    return *m_document;
}

// Goes through Document first, because the marks' rectangles need lines laid out at the widget's
// current width.
QList<EmojiTextBlock::Piece> EmojiTextBlock::Pieces() const
{
    const QTextDocument &document = Document();
    QList<Piece> pieces;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QTextImageFormat image = format.toImageFormat();
                // Qt joins neighbours of equal format into one fragment, so the same emoji twice
                // in a row arrives as one fragment of length 2 and is split into two pieces here.
                for (int i = 0; i < fragment.length(); ++i) {
                    Piece piece;
                    piece.Kind = PieceKind::Image;
                    piece.Text = image.property(EmojiGlyphProperty).toString();
                    piece.Format = format;
                    piece.ImageSize = QSizeF(image.width(), image.height());
                    piece.Position = fragment.position() + i;
                    pieces.append(piece);
                }
            } else if (format.objectType() == RevealObjectType) {
                for (int i = 0; i < fragment.length(); ++i) {
                    const int inBlock = fragment.position() + i - block.position();
                    const QTextLine line = layout->lineForTextPosition(inBlock);
                    // Stays empty when the position has no line, and an empty rectangle contains
                    // no point, so such a mark cannot be hit.
                    QRectF rect;
                    if (line.isValid()) {
                        const qreal x1 = line.cursorToX(inBlock);
                        const qreal x2 = line.cursorToX(inBlock + 1);
                        const QPointF origin = layout->position();
                        // Adds the block's place in the document to the line's place in the block.
                        // The contents margins are not included; revealAt subtracts them from the
                        // point instead.
                        rect = QRectF(origin.x() + x1, origin.y() + line.y(), x2 - x1, line.height());
                    }
                    Piece piece;
                    piece.Kind = PieceKind::Reveal;
                    piece.Text = RevealText;
                    piece.Format = format;
                    piece.SpoilerIndex = format.property(SpoilerIndexProperty).toInt();
                    piece.Rect = rect;
                    piece.Position = fragment.position() + i;
                    pieces.append(piece);
                }
            } else {
                Piece piece;
                piece.Text = fragment.text();
                piece.Format = format;
                piece.Position = fragment.position();
                pieces.append(piece);
            }
        }
    }
    return pieces;
}

// Returns the mark's document position rather than its spoiler index, since one spoiler cut by a
// style change has several marks with the same index. -1 means no mark.
int EmojiTextBlock::revealAt(const QPointF &point) const
{
    const QPointF inText = point - QPointF(contentsMargins().left(), contentsMargins().top());
    for (const Piece &piece : Pieces())
        if (piece.Kind == PieceKind::Reveal && piece.Rect.contains(inText))
            return piece.Position;
    return -1;
}

void EmojiTextBlock::paintEvent(QPaintEvent *event)
{
    ensureBuilt();
    layoutTo(textWidth(width()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPoint origin(contentsMargins().left(), contentsMargins().top());
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, m_foreground);
    // The exposed area is moved into document coordinates to match the translated painter.
    context.clip = event->rect().translated(-origin);
    m_document->documentLayout()->draw(&painter, context);
}

bool EmojiTextBlock::event(QEvent *event)
{
    // New contents margins: the heights measured inside the old ones no longer hold.
    if (event->type() == QEvent::ContentsRectChange) {
        m_heightByWidth.clear();
        updateGeometry();
    }
    return QWidget::event(event);
}

void EmojiTextBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

// Anchors are looked up in the laid-out lines, so the layout must match the widget's width;
// Document sees to that.
QString EmojiTextBlock::LinkAt(const QPointF &point) const
{
    const QTextDocument &document = Document();
    const QPointF inText = point - QPointF(contentsMargins().left(), contentsMargins().top());
    return document.documentLayout()->anchorAt(inText);
}

namespace {
// A row being picked for a selection takes the click itself, links and all.
bool selecting(const QObject *context)
{
    const auto *actions = dynamic_cast<const IMessageItemActions *>(context);
    return actions && actions->IsSelectionMode();
}
} // namespace

void EmojiTextBlock::mouseMoveEvent(QMouseEvent *event)
{
    // Tracking is switched on in SetDataContext for contexts that open links, so it serves here as
    // the test for one.
    if (hasMouseTracking()) {
        if (!LinkAt(event->position()).isEmpty() && !selecting(m_context))
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }
    event->ignore();
}

void EmojiTextBlock::mousePressEvent(QMouseEvent *event)
{
    // A mark takes precedence over a link. Both fields are set anew on each press, which clears
    // anything left from an earlier one.
    m_pressedReveal = event->button() == Qt::LeftButton ? revealAt(event->position()) : -1;
    m_pressedLink.clear();
    if (m_pressedReveal < 0 && event->button() == Qt::LeftButton &&
        dynamic_cast<ITextLinkTarget *>(m_context.data()) && !selecting(m_context))
        m_pressedLink = LinkAt(event->position());
    // Only the reveal marks and the links take clicks; the rest of the text lets them through to
    // the row.
    if (m_pressedReveal >= 0 || !m_pressedLink.isEmpty())
        event->accept();
    else
        event->ignore();
}

void EmojiTextBlock::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is taken out of the fields before any return, so no path leaves it behind for a
    // later release.
    const int pressed = m_pressedReveal;
    m_pressedReveal = -1;
    const QString link = std::exchange(m_pressedLink, QString());
    if (event->button() == Qt::LeftButton && !link.isEmpty()) {
        event->accept();
        // Opened where the press was let go on the same link, as a button is clicked.
        if (LinkAt(event->position()) == link)
            if (auto *target = dynamic_cast<ITextLinkTarget *>(m_context.data()))
                target->OpenTextLink(link);
        return;
    }
    if (event->button() != Qt::LeftButton || pressed < 0) {
        event->ignore();
        return;
    }
    event->accept();
    // Letting go anywhere but on the pressed mark cancels the reveal.
    if (revealAt(event->position()) != pressed)
        return;
    QTextCursor cursor(m_document.get());
    // A cursor's charFormat describes the character before it, so reading the mark at the pressed
    // position needs the cursor one place further on.
    cursor.setPosition(pressed + 1);
    const int index = cursor.charFormat().property(SpoilerIndexProperty).toInt();
    if (auto *target = dynamic_cast<ISpoilerRevealTarget *>(m_context.data()); target && index >= 0)
        target->RevealSpoiler(index);
}

} // namespace Quelvan::Controls::Rendering

#include "EmojiTextBlock.moc"
