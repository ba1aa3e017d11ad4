/*
 * Turns a comma-separated text of peaks into bar rectangles and paints them. SetPeaksCsv hands a
 * changed text to Rebuild, which sizes each piece through BarHeight and keeps the results in
 * m_bars, so painting and sizeHint only read that list. A piece that decimalText refuses still
 * gives a bar of the lowest height, so bars and pieces stay equal in number. The colour is kept in
 * the palette alone, and its changes are announced from changeEvent.
 */
#include "client/ui/rendering/history/VoiceWaveformBar.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace Quelvan::Controls::Rendering {

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= 0x09 && u <= 0x0D);
}

// A plain decimal number: an optional sign, digits with at most one point (at least one digit), an
// optional exponent. No "nan", "inf" or hexadecimal forms, which the library readers would take.
// Returns the ASCII form from_chars reads (without a leading "+"), or nothing.
std::optional<std::string> decimalText(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    std::string out;
    qsizetype i = start;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            out += '-';
        ++i;
    }
    // Digits before and after the point are counted together, so ".5" and "5." pass while "."
    // alone does not.
    int digits = 0;
    bool point = false;
    for (; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            ++digits;
            out += char(c);
        } else if (c == u'.' && !point) {
            point = true;
            out += '.';
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        out += 'e';
        ++i;
        if (i < end && (text[i] == u'+' || text[i] == u'-'))
            out += char(text[i++].unicode());
        int exponentDigits = 0;
        for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i, ++exponentDigits)
            out += char(text[i].unicode());
        // An exponent mark without digits, as in "1e", refuses the whole text instead of reading
        // it as 1.
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Anything left over refuses the text: "0.5.1" stops at its second point and ends here.
    if (i != end)
        return std::nullopt;
    return out;
}

} // namespace

VoiceWaveformBar::VoiceWaveformBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(RowHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Mouse presses pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VoiceWaveformBar::SetPeaksCsv(const QString &peaks)
{
    // The same text again causes neither a rebuild nor a signal.
    if (peaks == m_peaksCsv)
        return;
    m_peaksCsv = peaks;
    Rebuild();
    emit PeaksCsvChanged();
}

QString VoiceWaveformBar::Foreground() const
{
    return palette().color(foregroundRole()).name(QColor::HexRgb).toUpper();
}

void VoiceWaveformBar::SetForeground(const QString &colour)
{
    const QColor parsed = QColor::fromString(colour);
    // A text that is no colour leaves the current one in place.
    if (!parsed.isValid())
        return;
    QPalette p = palette();
    p.setColor(foregroundRole(), parsed);
    // A changed palette brings a PaletteChange event, and changeEvent emits ForegroundChanged from
    // there, so no signal is sent here.
    setPalette(p);
}

int VoiceWaveformBar::BarHeight(QStringView piece)
{
    float value = 0.0f;
    if (const auto text = decimalText(piece)) {
        float parsed = 0.0f;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
        // Out of range (beyond the largest float, or below the smallest) counts as 0 too.
        if (error == std::errc() && end == text->data() + text->size() && std::isfinite(parsed))
            value = parsed;
    }
    value = std::clamp(value, 0.0f, 1.0f);
    const float scaled = value * 20.0f; // single precision, as the heights are pinned
    // A peak of 0.5 gives 10 + 4 = 14. A peak of 0.125 gives 2.5, which rounds to the even 2 in
    // the default rounding mode, so 6.
    return int(std::nearbyint(scaled)) + 4;
}

void VoiceWaveformBar::Rebuild()
{
    m_bars.clear();
    // Splitting an empty text would give one empty piece, and so one stray bar.
    if (!m_peaksCsv.isEmpty()) {
        // Empty pieces are kept: "1,,0" gives three bars, 24, 4 and 4 high.
        const QList<QStringView> pieces = QStringView(m_peaksCsv).split(u',');
        m_bars.reserve(pieces.size());
        int x = 0;
        for (const QStringView piece : pieces) {
            Bar bar;
            bar.Height = BarHeight(piece);
            // Puts the bar on the bottom edge: a height of 14 starts at 14 and ends at 28.
            bar.TopMargin = RowHeight - bar.Height;
            bar.Rect = QRect(x, bar.TopMargin, BarWidth, bar.Height);
            m_bars.append(bar);
            x += BarWidth + BarGap;
        }
    }
    // The size hint depends on the number of bars, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize VoiceWaveformBar::sizeHint() const
{
    // The gap after the last bar is counted too: 3 bars make 12, not 11.
    return {int(m_bars.size()) * (BarWidth + BarGap), RowHeight};
}

void VoiceWaveformBar::changeEvent(QEvent *event)
{
    // A new foreground recolours every bar.
    if (event->type() == QEvent::PaletteChange) {
        update();
        emit ForegroundChanged();
    }
    QWidget::changeEvent(event);
}

void VoiceWaveformBar::paintEvent(QPaintEvent *)
{
    if (m_bars.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(foregroundRole()));
    for (const Bar &bar : m_bars)
        painter.drawRoundedRect(QRectF(bar.Rect), 1.0, 1.0);
}

} // namespace Quelvan::Controls::Rendering
