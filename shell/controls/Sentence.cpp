#include "shell/controls/Sentence.h"

namespace Corvanti::Controls {

namespace {

// Chinese and Japanese run their words together; a space stands between pieces only where a
// language that spaces its words meets them, and never before what follows a word closely
// ("'s", ": ").
bool closedUp(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

bool spaced(const QString &before, const QString &after)
{
    if (before.isEmpty() || after.isEmpty() || before.back().isSpace() || !after.front().isLetterOrNumber())
        return false;
    return !closedUp(before.back()) && !closedUp(after.front());
}

} // namespace

Sentence::Sentence(QWidget *parent) : TextBlock(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
}

TextBlock *Sentence::AddPiece(const QString &text, bool bold)
{
    auto *piece = new TextBlock(text, this);
    piece->setTextFormat(Qt::PlainText);
    piece->hide();
    m_pieces.append({piece, bold});
    connect(piece, &TextBlock::TextChanged, this, &Sentence::compose);
    compose();
    return piece;
}

QString Sentence::PlainText() const
{
    QString plain;
    for (const auto &[piece, bold] : m_pieces) {
        const QString part = piece->text();
        if (part.isEmpty())
            continue;
        if (spaced(plain, part))
            plain += QLatin1Char(' ');
        plain += part;
    }
    return plain;
}

void Sentence::compose()
{
    QString html, plain;
    for (const auto &[piece, bold] : m_pieces) {
        const QString part = piece->text();
        if (part.isEmpty())
            continue;
        if (spaced(plain, part)) {
            plain += QLatin1Char(' ');
            html += QLatin1Char(' ');
        }
        plain += part;
        html += bold ? QStringLiteral("<b>%1</b>").arg(part.toHtmlEscaped()) : part.toHtmlEscaped();
    }
    setText(html);
}

} // namespace Corvanti::Controls
