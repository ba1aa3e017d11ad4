#include "client/ui/rendering/text/SearchHighlightLabel.h"

#include "client/core/text/SearchMatching.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace Quelvan::Controls::Rendering {

namespace Highlight = Core::Util::ChatSearchHighlight;

SearchHighlightLabel::SearchHighlightLabel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SearchHighlightLabel::SetText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Rebuild();
}

void SearchHighlightLabel::SetQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Rebuild();
}

double SearchHighlightLabel::FontSize() const
{
    const QFont f = font();
    return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
}

void SearchHighlightLabel::SetFontSize(double size)
{
    if (!std::isfinite(size) || size <= 0)
        return;
    const int pixels = std::max(1, int(std::lround(size)));
    if (font().pixelSize() == pixels)
        return;
    QFont f = font();
    f.setPixelSize(pixels);
    setFont(f);
    Rebuild();
}

QString SearchHighlightLabel::FontFamily() const
{
    return font().family();
}

void SearchHighlightLabel::SetFontFamily(const QString &family)
{
    QFont f = font();
    f.setFamilies({family});
    setFont(f);
}

QString SearchHighlightLabel::Foreground() const
{
    return palette().color(foregroundRole()).name(QColor::HexArgb).toUpper();
}

void SearchHighlightLabel::SetForeground(const QString &colour)
{
    const QColor parsed = QColor::fromString(colour.trimmed());
    if (!parsed.isValid() || parsed == palette().color(foregroundRole()))
        return;
    QPalette p = palette();
    p.setColor(foregroundRole(), parsed);
    setPalette(p);
    Rebuild();
}

SearchHighlightLabel::Run SearchHighlightLabel::MakeRun(const QString &text, bool highlighted) const
{
    Run run;
    run.Text = text;
    run.Highlighted = highlighted;
    run.Font = font();
    run.Foreground = highlighted ? QColor::fromString(HighlightForeground) : palette().color(foregroundRole());
    run.Background = highlighted ? QColor::fromString(HighlightBackground) : QColor(Qt::transparent);
    return run;
}

void SearchHighlightLabel::Rebuild()
{
    m_runs.clear();
    if (!m_text.isEmpty()) {
        const QList<Highlight::Range> ranges = Highlight::FindRanges(m_text, m_query);
        if (ranges.isEmpty()) {
            m_runs.append(MakeRun(m_text, false));
        } else {
            qsizetype pos = 0;
            for (const Highlight::Range &range : ranges) {
                if (pos < range.Start)
                    m_runs.append(MakeRun(m_text.mid(pos, range.Start - pos), false));
                m_runs.append(MakeRun(m_text.mid(range.Start, range.Length), true));
                pos = qsizetype(range.Start) + range.Length;
            }
            if (pos < m_text.size())
                m_runs.append(MakeRun(m_text.mid(pos), false));
        }
    }
    // The runs stand side by side on one line, each as wide as its text.
    qreal x = 0;
    qreal height = 0;
    for (Run &run : m_runs) {
        const QFontMetricsF metrics(run.Font);
        run.Rect = QRectF(x, 0, metrics.horizontalAdvance(run.Text), metrics.height());
        x += run.Rect.width();
        height = std::max(height, run.Rect.height());
    }
    if (m_runs.isEmpty())
        height = QFontMetricsF(font()).height();
    m_contentSize = QSize(int(std::ceil(x)), int(std::ceil(height)));
    updateGeometry();
    update();
}

QSize SearchHighlightLabel::sizeHint() const
{
    if (m_contentSize.isEmpty())
        return {m_contentSize.width(), int(std::ceil(QFontMetricsF(font()).height()))};
    return m_contentSize;
}

QSize SearchHighlightLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void SearchHighlightLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    for (const Run &run : m_runs) {
        if (run.Rect.left() >= width())
            break;
        if (run.Highlighted)
            painter.fillRect(run.Rect, run.Background);
        painter.setFont(run.Font);
        painter.setPen(run.Foreground);
        painter.drawText(run.Rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, run.Text);
    }
}

} // namespace Quelvan::Controls::Rendering
