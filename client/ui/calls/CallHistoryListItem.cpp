/*
 * Builds one row of the call history as a button with a time label, a title and a preview line.
 * The texts and the preview's colour are read from the row's data once, in the constructor, and
 * don't follow later changes; CallHistoryList makes new items when its list changes. After
 * construction SetSelected is what changes the row's look, by swapping its fill. The title
 * shortens itself whenever its width changes.
 */
#include "client/ui/calls/CallHistoryListItem.h"

#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/AppTheme.h"

#include <QResizeEvent>

namespace Quelvan::Controls::Calls {

using namespace Overlays;

namespace {

// A contact's name, as in the chat list: cut with an ellipsis where it is longer than the room left
// of the time, whole in its tooltip.
class TrimmedName : public TextBlock {
public:
    // The full text is kept in m_full because text() holds the shortened form once the name has
    // been cut.
    TrimmedName(ZoomMetrics &zoom, const QString &text, float fontSize)
        : TextBlock(zoom, text, fontSize), m_full(text)
    {
        setProperty("TrimmedByDesign", true);
    }
    // A minimum width of 0 lets the layout make the label narrower than its text; otherwise there
    // would be nothing to cut.
    QSize minimumSizeHint() const override { return {0, TextBlock::minimumSizeHint().height()}; }
    QSize sizeHint() const override
    {
        // Measured from m_full, not from the text shown: a hint taken from the cut text would keep
        // the label narrow even after the row had grown.
        return {fontMetrics().horizontalAdvance(m_full) + 2, TextBlock::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TextBlock::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
        // Setting the text can ask for a new layout and so lead to another resize; skipping an
        // unchanged text ends that circle.
        if (shown != text())
            setText(shown);
        setToolTip(shown == m_full ? QString() : m_full);
    }

private:
    QString m_full;
};

} // namespace

QVariant CallHistoryListItem::UnseenToPreviewColor(const QVariant &unseen)
{
    // The type is checked as well as the value, because toBool() would also turn the number 1 or
    // the text "true" into true; those give the grey.
    const bool on = unseen.typeId() == QMetaType::Bool && unseen.toBool();
    return on ? QStringLiteral("#C33B3B") : QStringLiteral("#8E8E8E");
}

CallHistoryListItem::CallHistoryListItem(ViewModels::CallHistoryRow row, ZoomMetrics &zoom, QWidget *parent)
    : ContentButton(zoom, parent), m_row(std::move(row))
{
    setObjectName(QStringLiteral("callHistoryItem"));
    SetSize(this, zoom, Length::Percent(100), Length::Px(56));
    SetMargin(this, zoom, 8, 1, 8, 1);
    SetBackground(QStringLiteral("Transparent"));
    SetBorderFill(QStringLiteral("Transparent"));
    SetCornerRadius(QStringLiteral("10"));
    // On the calls tab, white in either theme.
    SetHoverBackground(Rendering::AppTheme::Colour(QStringLiteral("RowHover"), false));

    QWidget *content = DockPanel();
    SetSize(content, zoom, Length::Percent(100), Length::Percent(100));
    // The argument has been moved into m_row by now, so from here on the data is read from the
    // member. It is dereferenced without a check: the row must not be empty.
    auto *time = new TextBlock(zoom, m_row->TimeLabel(), 11);
    time->setObjectName(QStringLiteral("time"));
    time->SetForeground(QStringLiteral("#8E8E8E"));
    SetMargin(time, zoom, 0, 20, 12, 0);
    SetDock(time, zoom, DockSide::Right);
    OverlayShell::AddContent(content, time);

    QWidget *texts = StackPanel(Qt::Vertical);
    // Apart from the time by a gap, so that a long name never runs into it.
    SetMargin(texts, zoom, 12, 10, 8, 0);
    Place(texts, zoom, [](Placement &p) { p.Horizontal = Align::Start; });
    auto *title = new TrimmedName(zoom, m_row->Title(), 14);
    title->setObjectName(QStringLiteral("title"));
    title->SetBold(true);
    title->SetForeground(QStringLiteral("#1B1B1B"));
    OverlayShell::AddContent(texts, title);
    auto *preview = new TextBlock(zoom, m_row->Preview(), 12);
    preview->setObjectName(QStringLiteral("preview"));
    preview->SetForeground(UnseenToPreviewColor(m_row->Unseen()).toString());
    SetMargin(preview, zoom, 0, 2, 0, 0);
    OverlayShell::AddContent(texts, preview);
    OverlayShell::AddContent(content, texts);
    SetContent(content);
}

void CallHistoryListItem::SetSelected(bool selected)
{
    m_selected = selected;
    // Deselecting goes back to the transparent fill that the constructor set.
    SetBackground(selected ? Rendering::AppTheme::Colour(QStringLiteral("RowSelected"), false)
                           : QStringLiteral("Transparent"));
    update();
}

} // namespace Quelvan::Controls::Calls
