/*
 * Turns one gallery entry into a finished widget tree in a single pass. A full-width button holds
 * a layer panel, the panel carries the optional month label and the tile, and the tile's face
 * carries the picture or the label, with the badge on top. The entry's values are read once, while
 * the row is built, and nothing here binds to it afterwards. After that, the click handler is the
 * row's one way back to the entry.
 */
#include "client/ui/overlays/media/MediaGalleryListItem.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/viewmodels/timeline/MediaGalleryItemViewModel.h"

#include <QResizeEvent>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;
using ViewModels::MediaGalleryItemViewModel;

namespace {

// A label cut with an ellipsis to the width it is given; the whole text stays in FullText.
class ElidedText : public O::TextBlock {
public:
    ElidedText(Rendering::ZoomMetrics &zoom, const QString &text, float fontSize)
        : O::TextBlock(zoom, text, fontSize), m_full(text)
    {
        // The text on show is replaced at each resize, so the uncut string is kept as a property
        // beside it.
        setProperty("FullText", text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        O::TextBlock::resizeEvent(event);
        // Cuts from m_full and not from the text on show: after a narrow size that text has
        // already lost its end, and a wider label could not get it back. A text that fits comes
        // through unchanged.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

// Start on both axes turns the left and top margins into plain coordinates from the parent's top
// left corner.
void placeAt(QWidget *widget, Rendering::ZoomMetrics &zoom, float left, float top)
{
    O::Place(widget, zoom, [&](O::Placement &p) {
        p.Margin = QMarginsF(left, top, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
}

} // namespace

QWidget *MediaGalleryListItem::Build(const std::shared_ptr<MediaGalleryItemViewModel> &entry,
                                     Rendering::ZoomMetrics &zoom)
{
    const bool header = entry->ShowMonthHeader();
    auto *row = new O::ContentButton(zoom);
    row->setObjectName(QStringLiteral("MediaGalleryListItem"));
    row->setProperty("EntryId", entry->Id());
    // The heights follow from the tile's top margin below: with a heading 36 + 104 = 140, leaving
    // 8 of 148; without one 4 + 104 = 108, leaving 4 of 112. Change the margin, the tile size and
    // these together.
    O::SetSize(row, zoom, Length::Percent(100), Length::Px(header ? 148 : 112));
    row->SetBackground(QStringLiteral("Transparent"));
    row->SetBorderFill(QStringLiteral("Transparent"));
    row->SetPadding(QStringLiteral("0"));
    const std::weak_ptr<MediaGalleryItemViewModel> weak(entry);
    QObject::connect(row, &QAbstractButton::clicked, row, [weak] {
        // The locked pointer keeps the entry alive until Open returns, even if opening makes the
        // list let go of it.
        if (const auto item = weak.lock())
            item->Open();
    });

    QWidget *panel = O::LayerPanel();
    O::SetSize(panel, zoom, Length::Percent(100), Length::Percent(100));

    if (header) {
        auto *month = new O::TextBlock(zoom, entry->MonthLabel(), 15);
        month->setObjectName(QStringLiteral("MediaGalleryMonth"));
        month->SetBold(true);
        month->SetForeground(QStringLiteral("#1B1B1B"));
        placeAt(month, zoom, 8, 8);
        O::OverlayShell::AddContent(panel, month);
    }

    auto *tile = new O::BorderBox(zoom);
    tile->setObjectName(QStringLiteral("MediaGalleryTile"));
    O::Place(tile, zoom, [header](O::Placement &p) {
        p.Width = Length::Px(104);
        p.Height = Length::Px(104);
        p.Margin = QMarginsF(8, header ? 36 : 4, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    tile->SetCornerRadius(QStringLiteral("8"));
    tile->SetBackground(QStringLiteral("#F2F2F2"));
    tile->SetBorderStroke(QStringLiteral("0"));
    tile->SetClipToBounds(true);

    QWidget *face = O::LayerPanel();
    O::SetSize(face, zoom, Length::Px(104), Length::Px(104));
    if (entry->HasPreviewImage()) {
        auto *preview = new O::ImageBox;
        preview->setObjectName(QStringLiteral("MediaGalleryPreview"));
        O::SetSize(preview, zoom, Length::Px(104), Length::Px(104));
        preview->SetSource(entry->PreviewImage());
        O::OverlayShell::AddContent(face, preview);
    } else {
        auto *label = new ElidedText(zoom, entry->Label(), 13);
        label->setObjectName(QStringLiteral("MediaGalleryLabel"));
        label->SetForeground(QStringLiteral("#1B1B1B"));
        // This width is what the label is cut to: from 6 it ends at 102, just inside the 104 wide
        // face.
        O::SetWidth(label, zoom, Length::Px(96));
        placeAt(label, zoom, 6, 40);
        O::OverlayShell::AddContent(face, label);
    }
    // Added after the picture or label so that it lies above them, since later siblings stack
    // higher in Qt.
    if (entry->IsGif()) {
        auto *badge = new O::TextBlock(zoom, QStringLiteral("GIF"), 11);
        badge->setObjectName(QStringLiteral("MediaGalleryGif"));
        badge->SetForeground(QStringLiteral("#FFFFFF"));
        placeAt(badge, zoom, 64, 82);
        O::OverlayShell::AddContent(face, badge);
    }
    tile->SetChild(face);
    O::OverlayShell::AddContent(panel, tile);
    row->SetContent(panel);
    return row;
}

} // namespace Quelvan::Controls
