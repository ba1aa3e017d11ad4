/*
 * Draws the toolbar glyphs of a message row and turns presses on them into requests to that row.
 * SetShown drives it: the first time it shows, BuildGlyphs makes the opacity effect and the
 * glyphs, and from then on showing and hiding change the opacity and whether the mouse gets
 * through. A left press goes from HoverGlyph to its stored action, which asks the row if it still
 * exists and is not in selection mode. Enter and leave are passed on as signals, so that whoever
 * shows the toolbar can follow the pointer.
 */
#include "client/ui/rendering/history/MessageHoverActions.h"

#include "client/ui/rendering/AppFonts.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/history/MessageItemParts.h"
#include "client/ui/rendering/emoji/EmojiImageLoader.h"
#include "client/ui/viewmodels/timeline/MessageItemViewModel.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

namespace Quelvan::Controls::Rendering {

namespace {

const QColor HoverFill(190, 230, 253);

// The glyph pictures, looked up once per glyph: every toolbar of every rebuild draws the same three.
QImage glyphImage(const QString &glyph)
{
    // A null picture is kept as well, so a glyph without one is not looked up again and stays
    // drawn as text.
    static QHash<QString, QImage> cache;
    auto found = cache.constFind(glyph);
    if (found == cache.constEnd())
        found = cache.insert(glyph, Emoji::EmojiImageLoader::GetImage(glyph));
    return *found;
}

} // namespace

HoverGlyph::HoverGlyph(const QString &glyph, Kind kind, double textSize, std::function<void()> action,
                       QWidget *parent)
    : QWidget(parent), m_glyph(glyph), m_kind(kind), m_textSize(textSize), m_action(std::move(action))
{
    setFixedSize(MessageHoverActions::Slot, MessageHoverActions::Slot);
    setObjectName(QStringLiteral("HoverGlyph"));
}

void HoverGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int icon = MessageHoverActions::Icon;
    // The icon is centred in its slot: (26 - 16) / 2 leaves 5 on each side. mousePressEvent tests
    // against the same square, so the two have to change together.
    const QRectF inner(5, 5, icon, icon);
    if (m_kind == Kind::Press && m_hover) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(HoverFill);
        painter.drawRoundedRect(inner, 4, 4);
    }
    const QImage image = m_kind == Kind::Press ? glyphImage(m_glyph) : QImage();
    if (!image.isNull()) {
        // Fitted whole and centred: a 72 by 36 picture becomes 16 by 8 and is drawn at x 5, y 9.
        const QSize fitted = image.size().scaled(icon, icon, Qt::KeepAspectRatio);
        const QRectF target(inner.center().x() - fitted.width() / 2.0, inner.center().y() - fitted.height() / 2.0,
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
        return;
    }
    QFont font;
    font.setFamilies({AppFonts::EmojiFontFamily});
    font.setPixelSize(int(m_textSize));
    painter.setFont(font);
    painter.setPen(Parts::ColourOf(AppTheme::Icon()));
    const QRectF box = m_kind == Kind::Press ? inner : QRectF(rect());
    painter.drawText(box, Qt::AlignCenter, Emoji::EmojiImageLoader::CanonicalGlyph(m_glyph));
}

void HoverGlyph::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hover = true;
    update();
}

void HoverGlyph::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hover = false;
    update();
}

void HoverGlyph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons do nothing; the toolbar's kind keeps them, a button lets them travel on.
        event->setAccepted(m_kind == Kind::Press);
        return;
    }
    event->accept();
    if (m_kind == Kind::Press) {
        // The border around the icon takes the press without acting: a press at (3, 3) is
        // accepted, so it does not reach the parent, but it runs nothing.
        const QRectF inner(5, 5, MessageHoverActions::Icon, MessageHoverActions::Icon);
        if (inner.contains(event->position()) && m_action)
            m_action();
        return;
    }
    m_pressed = true;
}

void HoverGlyph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Qt sends the release to the widget that was pressed even when the pointer has left it, hence
    // the check of the position.
    const bool click = m_kind == Kind::Click && m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) {
        emit clicked();
        if (m_action)
            m_action();
    }
}

MessageHoverActions::MessageHoverActions(ViewModels::MessageItemViewModel *row, QWidget *parent)
    : QWidget(parent), m_row(row)
{
    InitializeComponent();
}

void MessageHoverActions::InitializeComponent()
{
    setObjectName(QStringLiteral("MessageHoverActions"));
    // The three glyphs' place, kept whether they are made yet or not.
    setFixedSize(3 * Slot, Slot);
    // Matches m_shown being false at the start: SetShown returns early when nothing changes, so it
    // would not set this for a toolbar not shown yet.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize MessageHoverActions::sizeHint() const
{
    return {3 * Slot, Slot};
}

QSize MessageHoverActions::minimumSizeHint() const
{
    return sizeHint();
}

void MessageHoverActions::BuildGlyphs()
{
    // The effect doubles as the mark that the glyphs exist.
    if (m_effect)
        return;
    m_effect = new QGraphicsOpacityEffect(this);
    // Buttons can build the glyphs of a hidden toolbar, which then have to start at opacity 0.
    m_effect->setOpacity(m_shown ? 1 : 0);
    setGraphicsEffect(m_effect);
    // Only a message row that is not in selection mode is asked; the press is handled either way.
    const auto act = [this](auto action) {
        return [this, action] {
            if (m_row && !m_row->IsSelectionMode())
                action(*m_row);
        };
    };
    // ReactEmoji1 is read at the press, so a changed quick reaction needs no new glyphs.
    const struct {
        QString Glyph;
        std::function<void(ViewModels::MessageItemViewModel &)> Action;
    } buttons[] = {
        {QStringLiteral("…"), [](ViewModels::MessageItemViewModel &r) { r.RequestContextMenu(); }},
        {QStringLiteral("↩"), [](ViewModels::MessageItemViewModel &r) { r.RequestReply(); }},
        {QStringLiteral("♡"), [](ViewModels::MessageItemViewModel &r) { r.RequestReact(r.ReactEmoji1()); }},
    };
    // Side by side in their slots, without a layout: made while the pointer's press that showed the
    // toolbar is delivered, a layout's first pass would lay the row out again under the press.
    int x = 0;
    for (const auto &b : buttons) {
        auto *glyph = new HoverGlyph(b.Glyph, HoverGlyph::Kind::Press, Icon, act(b.Action), this);
        glyph->move(x, 0);
        x += Slot;
        // Qt does not show a child added to a parent that is already visible; with a hidden parent
        // the glyphs appear along with it.
        if (isVisible())
            glyph->show();
    }
}

void MessageHoverActions::SetShown(bool shown)
{
    if (shown == m_shown)
        return;
    // Set before BuildGlyphs, which takes the starting opacity from it.
    m_shown = shown;
    if (shown)
        BuildGlyphs();
    if (m_effect)
        m_effect->setOpacity(shown ? 1 : 0);
    // Opacity 0 alone would still leave the glyphs taking presses.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
}

double MessageHoverActions::Opacity() const
{
    // Without glyphs the toolbar draws nothing.
    return m_effect ? m_effect->opacity() : 0;
}

QList<QWidget *> MessageHoverActions::Buttons()
{
    BuildGlyphs();
    QList<QWidget *> list;
    // Direct children come in the order they were made: menu, reply, reaction.
    for (auto *glyph : findChildren<HoverGlyph *>(Qt::FindDirectChildrenOnly))
        list << glyph;
    return list;
}

void MessageHoverActions::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit PointerEntered();
}

void MessageHoverActions::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit PointerLeft();
}

} // namespace Quelvan::Controls::Rendering
