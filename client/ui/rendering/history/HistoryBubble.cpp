#include "client/ui/rendering/history/HistoryBubble.h"

#include "client/ui/overlays/RoundedFill.h"
#include "client/ui/rendering/text/EmojiTextBlock.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace Quelvan::Controls::Rendering {

namespace {
// The fill's margin around the bubble and the padding inside it.
const QMargins BubbleMargin(16, 2, 16, 2);
const QMargins BubblePadding(9, 5, 9, 5);
} // namespace

BubbleText::BubbleText(ViewModels::MessageItemViewModel *row, QWidget *parent)
    : QWidget(parent), m_row(row), m_document(std::make_unique<QTextDocument>())
{
    setObjectName(QStringLiteral("BubbleText"));
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // The heights found hold for the text they were found for.
    connect(m_document.get(), &QTextDocument::contentsChanged, this, [this] {
        m_naturalWidth = -1;
        m_heights.clear();
    });
}

BubbleText::~BubbleText() = default;

void BubbleText::SetMaxWidth(double width)
{
    m_maxWidth = width;
    // Set before the text goes in: the text is laid out once, as it is filled, at the widest.
    layoutTo(width);
    Changed();
}

void BubbleText::Changed()
{
    m_naturalWidth = -1;
    m_heights.clear();
    updateGeometry();
    update();
}

void BubbleText::layoutTo(double width) const
{
    // The document keeps its layout up to date at its width through every edit; setting the same
    // width again would lay the whole text out anew.
    if (std::abs(width - m_document->textWidth()) < 0.5)
        return;
    m_document->setTextWidth(width);
}

void BubbleText::measure() const
{
    if (m_naturalWidth >= 0)
        return;
    layoutTo(m_maxWidth);
    m_naturalWidth = std::min(m_maxWidth, std::ceil(m_document->idealWidth()));
    m_naturalHeight = int(std::ceil(m_document->size().height()));
    // Left to right and at the left, a line stands where it stands whatever the width past it.
    m_leftAligned = true;
    const Qt::Alignment byDefault = m_document->defaultTextOption().alignment();
    for (QTextBlock block = m_document->begin(); block.isValid() && m_leftAligned; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const Qt::Alignment horizontal =
            (format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment() : byDefault) &
            Qt::AlignHorizontal_Mask;
        m_leftAligned = block.textDirection() == Qt::LeftToRight &&
                        (horizontal & ~(Qt::AlignLeft | Qt::AlignAbsolute)) == 0;
    }
}

double BubbleText::layoutWidthFor(double width) const
{
    measure();
    // Between its natural width and the widest, the text breaks where it broke at the widest (its
    // widest line fits, and no line took more there): laid out at any width in that span, it draws
    // the same.
    const double at = m_document->textWidth();
    if (m_leftAligned && width + 0.5 >= m_naturalWidth && at + 0.5 >= m_naturalWidth && at <= m_maxWidth + 0.5)
        return at;
    return width;
}

QSize BubbleText::sizeHint() const
{
    measure();
    return {int(m_naturalWidth), heightForWidth(int(m_naturalWidth))};
}

QSize BubbleText::minimumSizeHint() const
{
    return {std::min(40, int(m_maxWidth)), 0};
}

int BubbleText::heightForWidth(int width) const
{
    const int at = int(std::min<double>(width, m_maxWidth));
    measure();
    // Narrower than the widest down to its natural width, the text keeps the height it has there.
    if (at + 0.5 >= m_naturalWidth)
        return m_naturalHeight;
    // The layouts ask at several widths in one pass (the minimum's and the one given); each width
    // lays the text out once, not at every question.
    for (const auto &[known, height] : m_heights)
        if (known == at)
            return height;
    layoutTo(at);
    const int height = int(std::ceil(m_document->size().height()));
    if (m_heights.size() >= 4)
        m_heights.removeFirst();
    m_heights.append({at, height});
    return height;
}

void BubbleText::paintEvent(QPaintEvent *)
{
    layoutTo(layoutWidthFor(std::min<double>(width(), m_maxWidth)));
    QPainter painter(this);
    m_document->drawContents(&painter, QRectF(rect()));
}

void BubbleText::mousePressEvent(QMouseEvent *event)
{
    // A left press on a spoiler's mark reveals it; every other press travels on.
    event->ignore();
    if (event->button() != Qt::LeftButton || !m_row)
        return;
    layoutTo(layoutWidthFor(std::min<double>(width(), m_maxWidth)));
    const int position = m_document->documentLayout()->hitTest(event->position(), Qt::ExactHit);
    if (position < 0)
        return;
    for (const int at : {position, position + 1}) {
        QTextCursor cursor(m_document.get());
        cursor.setPosition(at);
        const QTextCharFormat format = cursor.charFormat();
        if (format.objectType() == EmojiTextBlock::RevealObjectType) {
            event->accept();
            m_row->RevealSpoiler(format.property(EmojiTextBlock::SpoilerIndexProperty).toInt());
            return;
        }
    }
}

HistoryBubble::HistoryBubble(ViewModels::MessageItemViewModel *row, double bodyWidth, QWidget *parent)
    : QWidget(parent), m_row(row), m_bodyWidth(bodyWidth), m_layout(new QVBoxLayout(this)),
      m_text(new BubbleText(row, this))
{
    setObjectName(QStringLiteral("Bubble"));
    setMouseTracking(true);
    m_layout->setContentsMargins(BubbleMargin + BubblePadding);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    const double textWidth = std::max(20.0, bodyWidth - BubblePadding.left() - BubblePadding.right());
    m_text->SetMaxWidth(textWidth);
    m_layout->addWidget(m_text);
    setMaximumWidth(int(std::ceil(bodyWidth)) + BubbleMargin.left() + BubbleMargin.right());
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void HistoryBubble::Clear()
{
    // A new bubble's document is empty already; clearing it would rebuild its formats for nothing.
    if (!std::exchange(m_pristine, false))
        m_text->Document().clear();
    m_text->Changed();
    for (QWidget *slot : findChildren<QWidget *>(QStringLiteral("TranslationSlot"), Qt::FindDirectChildrenOnly))
        delete slot;
    UsedStyles.clear();
    FillKey.clear();
}

void HistoryBubble::AddTranslationSlot(QWidget *line)
{
    auto *slot = new QWidget(this);
    slot->setObjectName(QStringLiteral("TranslationSlot"));
    slot->setMouseTracking(true);
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    line->setParent(slot);
    line->setMouseTracking(true);
    for (QWidget *part : line->findChildren<QWidget *>())
        part->setMouseTracking(true);
    layout->addWidget(line, 0, Qt::AlignLeft);
    m_layout->addWidget(slot);
}

int HistoryBubble::TranslationLineCount() const
{
    return int(findChildren<QWidget *>(QStringLiteral("TranslationLine")).size());
}

void HistoryBubble::SetBackground(const QString &colour)
{
    if (colour == m_background)
        return;
    m_background = colour;
    update();
}

void HistoryBubble::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
    if (event->button() != Qt::RightButton || !m_row || m_row->IsSelectionMode())
        return;
    event->accept();
    m_row->RequestContextMenu();
}

void HistoryBubble::paintEvent(QPaintEvent *)
{
    const QRectF fill = QRectF(rect().marginsRemoved(BubbleMargin));
    if (fill.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(fill, Overlays::RoundedFill(m_background, Radius).CreateBrush(fill, float(devicePixelRatioF())));
}

} // namespace Quelvan::Controls::Rendering
