#include "client/ui/viewmodels/stories/StoryListItem.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/AvatarPalette.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace Quelvan::Controls {

using Rendering::AppFonts;
using Rendering::AppTheme;

namespace {
// The row lies on the stories tab, white in either theme: it takes the light theme's colours.
QString OnWhite(const QString &name)
{
    return AppTheme::Colour(name, false);
}
} // namespace
using Rendering::AvatarPalette;

namespace {

QFont uiFont(int pixelSize, bool bold)
{
    QFont font(AppFonts::UiFontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A circle (or rounded square) in one fill and one stroke; the ring and the avatar disc.
class RoundShape : public QWidget {
public:
    RoundShape(QWidget *parent, qreal radius, QColor fill, QColor stroke, qreal strokeWidth)
        : QWidget(parent), m_radius(radius), m_fill(fill), m_stroke(stroke), m_strokeWidth(strokeWidth)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal inset = m_strokeWidth / 2;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setPen(m_strokeWidth > 0 ? QPen(m_stroke, m_strokeWidth) : QPen(Qt::NoPen));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(box, m_radius - inset, m_radius - inset);
    }

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_stroke;
    qreal m_strokeWidth;
};

// The image scaled to cover size, its middle kept, and its corners rounded by radius.
QPixmap coverPicture(const QImage &image, QSize size, qreal radius)
{
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QPoint offset((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2);
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(QPoint(0, 0), scaled, QRect(offset, size));
    return out;
}

QLabel *centredText(QWidget *parent, const QString &text, const QFont &font, const QString &colour)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    return label;
}

} // namespace

StoryListItem::StoryListItem(std::shared_ptr<ViewModels::StoryItemViewModel> story, QWidget *parent)
    : QWidget(parent), m_story(std::move(story))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(RowHeight + 2 * EndMargin);
    Build();
    Place();
}

void StoryListItem::Build()
{
    const auto &story = *m_story;
    m_panel = new QWidget(this);
    m_panel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_ringColour = story.Viewed() ? OnWhite(QStringLiteral("Border")) : Accent;
    m_ring = new RoundShape(m_panel, 22, Qt::transparent, QColor(m_ringColour), 2);
    m_ring->setGeometry(10, 10, 44, 44);

    const auto avatarColours = AvatarPalette::Pick(story.Title());
    const QString discFill = avatarColours.Background.isEmpty() ? OnWhite(QStringLiteral("Avatar")) : avatarColours.Background;
    m_disc = new RoundShape(m_panel, 18, QColor(discFill), Qt::transparent, 0);
    m_disc->setGeometry(14, 14, 36, 36);

    m_initial = centredText(m_disc, story.AvatarInitial(), uiFont(15, true),
                            avatarColours.Foreground.isEmpty() ? QStringLiteral("#FFFFFF") : avatarColours.Foreground);
    m_initial->setGeometry(0, 0, 36, 36);
    m_initial->setVisible(!story.HasAvatar());

    m_officialMark = centredText(m_disc, QStringLiteral("💬"), uiFont(20, false), QStringLiteral("#FFFFFF"));
    m_officialMark->setStyleSheet(
        QStringLiteral("color: #FFFFFF; background: %1; border-radius: 18px;").arg(Accent));
    m_officialMark->setGeometry(0, 0, 36, 36);
    m_officialMark->setVisible(story.IsOfficial());

    m_avatarPicture = new QLabel(m_disc);
    m_avatarPicture->setGeometry(0, 0, 36, 36);
    if (story.HasAvatar())
        m_avatarPicture->setPixmap(coverPicture(story.AvatarImage(), QSize(36, 36), 18));
    m_avatarPicture->setVisible(story.HasAvatar());

    m_titleLine = new QWidget(m_panel);
    auto *titleLayout = new QHBoxLayout(m_titleLine);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    m_titleText = new QLabel(story.Title(), m_titleLine);
    m_titleText->setFont(uiFont(14, true));
    m_titleText->setStyleSheet(QStringLiteral("color: %1;").arg(OnWhite(QStringLiteral("Text"))));
    titleLayout->addWidget(m_titleText, 0, Qt::AlignTop);
    // The badge sits 4 to the right of the title and 2 below its top.
    m_verifiedBadge = new QWidget(m_titleLine);
    m_verifiedBadge->setFixedSize(4 + 14, 2 + 14);
    auto *badgeDisc = new RoundShape(m_verifiedBadge, 7, QColor(Accent), Qt::transparent, 0);
    badgeDisc->setGeometry(4, 2, 14, 14);
    auto *tick = centredText(badgeDisc, QStringLiteral("✓"), uiFont(8, false), QStringLiteral("#FFFFFF"));
    tick->setGeometry(0, 0, 14, 14);
    m_verifiedBadge->setVisible(story.IsOfficial());
    titleLayout->addWidget(m_verifiedBadge, 0, Qt::AlignTop);
    titleLayout->addStretch(1);

    m_secondLine = new QWidget(m_panel);
    auto *secondLayout = new QHBoxLayout(m_secondLine);
    secondLayout->setContentsMargins(0, 0, 0, 0);
    secondLayout->setSpacing(0);
    m_replyBadge = new QLabel(story.ReplyBadgeLabel(), m_secondLine);
    m_replyBadge->setFont(uiFont(12, false));
    m_replyBadge->setStyleSheet(QStringLiteral("color: %1;").arg(Accent));
    m_replyBadge->setContentsMargins(0, 0, 6, 0);
    m_replyBadge->setVisible(story.HasReplyBadge());
    secondLayout->addWidget(m_replyBadge);
    m_timeText = new QLabel(story.TimeLabel(), m_secondLine);
    m_timeText->setFont(uiFont(12, false));
    m_timeText->setStyleSheet(QStringLiteral("color: %1;").arg(OnWhite(QStringLiteral("Muted"))));
    secondLayout->addWidget(m_timeText);
    secondLayout->addStretch(1);

    m_thumbnailFrame = new QWidget(m_panel);
    m_thumbnailFrame->setObjectName(QStringLiteral("thumbnailFrame"));
    m_thumbnailFrame->setAttribute(Qt::WA_StyledBackground);
    m_thumbnailFrame->setStyleSheet(QStringLiteral("#thumbnailFrame { background: %1; border: 1px solid %2; "
                                                   "border-radius: 4px; }")
                                        .arg(OnWhite(QStringLiteral("Input")), OnWhite(QStringLiteral("Border"))));
    m_previewText = new QLabel(story.Preview(), m_thumbnailFrame);
    m_previewText->setFont(uiFont(9, false));
    m_previewText->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(OnWhite(QStringLiteral("Muted"))));
    m_previewText->setAlignment(Qt::AlignCenter);
    m_previewText->setWordWrap(true);
    m_previewText->setVisible(!story.HasThumbnail());
    m_thumbnailPicture = new QLabel(m_thumbnailFrame);
    m_thumbnailPicture->setGeometry(0, 0, 32, 46);
    if (story.HasThumbnail())
        m_thumbnailPicture->setPixmap(coverPicture(story.ThumbnailImage(), QSize(32, 46), 4));
    m_thumbnailPicture->setVisible(story.HasThumbnail());
}

void StoryListItem::Place()
{
    const int panelWidth = qMax(0, width() - 2 * SideMargin);
    m_panel->setGeometry(SideMargin, EndMargin, panelWidth, RowHeight);
    const int lineWidth = qMax(0, panelWidth - 66 - 52);
    m_titleLine->setGeometry(66, 13, lineWidth, m_titleLine->sizeHint().height());
    m_secondLine->setGeometry(66, 35, lineWidth, m_secondLine->sizeHint().height());
    m_thumbnailFrame->setGeometry(panelWidth - 12 - 32, 9, 32, 46);
    // Vertically centred in the frame, the full width of it.
    const int previewHeight = qMin(46, m_previewText->heightForWidth(32) > 0 ? m_previewText->heightForWidth(32)
                                                                          : m_previewText->sizeHint().height());
    m_previewText->setGeometry(0, (46 - previewHeight) / 2, 32, previewHeight);
}

QSize StoryListItem::sizeHint() const { return {QWidget::sizeHint().width(), RowHeight + 2 * EndMargin}; }

void StoryListItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Place();
}

QString StoryListItem::Background() const
{
    if (m_selected)
        return OnWhite(QStringLiteral("RowSelected"));
    if (m_hovered)
        return OnWhite(QStringLiteral("RowHover"));
    return QStringLiteral("transparent");
}

void StoryListItem::SetSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void StoryListItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void StoryListItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void StoryListItem::paintEvent(QPaintEvent *)
{
    const QString background = Background();
    if (background == QStringLiteral("transparent"))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(background));
    painter.drawRoundedRect(QRectF(m_panel->geometry()), CornerRadius, CornerRadius);
}

} // namespace Quelvan::Controls
