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
    EmojiTextBlock::PrepareDocument(*m_document);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
}

BubbleText::~BubbleText() = default;

void BubbleText::SetMaxWidth(double width)
{
    m_maxWidth = width;
    Changed();
}

void BubbleText::Changed()
{
    m_laidOutWidth = -1;
    m_naturalWidth = -1;
    updateGeometry();
    update();
}

void BubbleText::layoutTo(double width) const
{
    if (std::abs(width - m_laidOutWidth) < 0.5)
        return;
    m_document->setTextWidth(width);
    m_laidOutWidth = width;
}

QSize BubbleText::sizeHint() const
{
    if (m_naturalWidth < 0) {
        layoutTo(m_maxWidth);
        m_naturalWidth = std::min(m_maxWidth, std::ceil(m_document->idealWidth()));
    }
    return {int(m_naturalWidth), heightForWidth(int(m_naturalWidth))};
}

QSize BubbleText::minimumSizeHint() const
{
    return {std::min(40, int(m_maxWidth)), 0};
}

int BubbleText::heightForWidth(int width) const
{
    layoutTo(std::min<double>(width, m_maxWidth));
    return int(std::ceil(m_document->size().height()));
}

void BubbleText::paintEvent(QPaintEvent *)
{
    layoutTo(std::min<double>(width(), m_maxWidth));
    QPainter painter(this);
    m_document->drawContents(&painter, QRectF(rect()));
}

void BubbleText::mousePressEvent(QMouseEvent *event)
{
    // A left press on a spoiler's mark reveals it; every other press travels on.
    event->ignore();
    if (event->button() != Qt::LeftButton || !m_row)
        return;
    layoutTo(std::min<double>(width(), m_maxWidth));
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
