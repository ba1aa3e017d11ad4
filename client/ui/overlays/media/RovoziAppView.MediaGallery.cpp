// The media gallery page over the chat thread: the back button, the four tabs and the sort toggle,
// the note of an empty tab, and the entries the view model filtered and ordered, one row each.

#include "client/ui/views/RovoziAppView.h"

#include "client/ui/overlays/BoundElements.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/overlays/media/MediaGalleryListItem.h"
#include "client/ui/overlays/OverlayShell.h"
#include "client/ui/rendering/ThemedControls.h"

#include <memory>

namespace Quelvan::Controls {

namespace O = Overlays;
using O::Length;

namespace {

// A square button without visible fill or border, for the header's back and sort signs. The signs
// are plain text, so the font size sets how large they look while the 36 by 36 press area stays
// the same.
O::ContentButton *plainButton(const QString &text, float fontSize, Rendering::ZoomMetrics &zoom)
{
    return O::TextButton(text,
                         O::ButtonLook{.Width = 36,
                                       .Height = 36,
                                       .Background = QStringLiteral("Transparent"),
                                       .Foreground = QStringLiteral("#1B1B1B"),
                                       .BorderFill = QStringLiteral("Transparent"),
                                       .FontSize = fontSize},
                         zoom);
}

} // namespace

// Builds the page once and returns its layer. From then on bindings carry the view model's state
// to the widgets: the chosen tab's fill, the empty note, the rows and whether the layer shows.
// Clicks go the other way, as commands or as a new GalleryTab, and never change the widgets
// directly. The view model must already be set, because it is dereferenced for the close action.
QWidget *RovoziAppView::BuildMediaGalleryOverlay()
{
    auto *vm = _viewModel.data();
    // The click and row handlers run long after this function has returned, so they hold this
    // guarded pointer, which turns null if the view model is destroyed.
    QPointer<ViewModels::MainViewModel> model(vm);
    auto page = std::make_unique<O::BorderBox>(_zoom);
    page->setObjectName(QStringLiteral("MediaGalleryPage"));
    O::SetSize(page.get(), _zoom, Length::Percent(100), Length::Percent(100));
    page->SetBackground(QStringLiteral("#FFFFFF"));
    // White in either theme, and so is its list's scroll bar.
    Rendering::ThemedControls::KeepLight(page.get());
    page->SetBorderStroke(QStringLiteral("0"));
    // The order of adding matters here: the header and then the note dock to the top, and the
    // list, which has no dock side, takes the space they leave and so comes last.
    QWidget *dock = O::DockPanel();
    O::SetSize(dock, _zoom, Length::Percent(100), Length::Percent(100));

    QWidget *header = O::LayerPanel();
    header->setObjectName(QStringLiteral("MediaGalleryHeader"));
    O::SetSize(header, _zoom, Length::Percent(100), Length::Px(52));
    O::SetDock(header, _zoom, O::DockSide::Top);

    auto *back = plainButton(QStringLiteral("‹"), 22, _zoom);
    back->setObjectName(QStringLiteral("MediaGalleryBack"));
    O::Place(back, _zoom, [](O::Placement &p) {
        p.Margin = QMarginsF(8, 8, 0, 0);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    O::RunOnClick(back, CommandAction(QStringLiteral("CloseMediaGalleryCommand")));
    O::OverlayShell::AddContent(header, back);

    QWidget *tabs = O::StackPanel(Qt::Horizontal);
    tabs->setObjectName(QStringLiteral("MediaGalleryTabs"));
    O::Place(tabs, _zoom, [](O::Placement &p) {
        // The back button ends at 8 + 36 = 44, so the tabs begin 4 after it. Both are layers of
        // the same header panel, and only these margins keep them apart.
        p.Margin = QMarginsF(48, 0, 0, 0);
        p.Height = Length::Px(52);
        p.Horizontal = O::Align::Start;
        p.Vertical = O::Align::Start;
    });
    // Makes one tab button. The flag names the property that tells whether this tab is the chosen
    // one, and the number is what a click writes. Capturing by reference is fine for the helper
    // itself, which is called only within this function; the handlers it creates outlive it and
    // therefore copy what they need.
    const auto tab = [&](const QString &label, const QString &flag, int number) {
        auto *button = O::TextButton(label,
                                     O::ButtonLook{.Height = 32,
                                                   .Background = QStringLiteral("Transparent"),
                                                   .Foreground = QStringLiteral("#1B1B1B"),
                                                   .BorderFill = QStringLiteral("Transparent"),
                                                   .CornerRadius = QStringLiteral("16"),
                                                   .FontSize = 14},
                                     _zoom);
        button->setObjectName(QStringLiteral("MediaGalleryTab%1").arg(number));
        button->SetPadding(QStringLiteral("14,0,14,0"));
        O::Place(button, _zoom, [](O::Placement &p) {
            // 10 above the 32 high button leaves 10 below it in the 52 high header, which centres
            // it.
            p.Margin = QMarginsF(6, 10, 0, 0);
            p.Vertical = O::Align::Start;
        });
        // The converter turns the flag into a colour name before the setter sees it, hence
        // toString: true gives the grey fill, false none.
        O::BindValue(
            button, vm, flag, [button](const QVariant &v) { button->SetBackground(v.toString()); },
            ColourWhenTrueConverter(QStringLiteral("#E7E7E7"), QStringLiteral("Transparent")));
        // The tab number's setter rebuilds the list for the tab.
        O::RunOnClick(button, [model, number] {
            // The property is set by name, so a misspelt name would still build: Qt would store a
            // dynamic property of that name and the tab would not change.
            if (model)
                model->setProperty("GalleryTab", number);
        });
        return button;
    };
    // Flag and number must belong to the same tab. A click on the third button writes 2, and its
    // fill follows IsGalleryLinksTab; a mismatched pair would light up another tab than the one
    // pressed.
    O::OverlayShell::AddContent(tabs, tab(QStringLiteral("媒体"), QStringLiteral("IsGalleryMediaTab"), 0));
    O::OverlayShell::AddContent(tabs, tab(QStringLiteral("音频"), QStringLiteral("IsGalleryAudioTab"), 1));
    O::OverlayShell::AddContent(tabs, tab(QStringLiteral("链接"), QStringLiteral("IsGalleryLinksTab"), 2));
    O::OverlayShell::AddContent(tabs, tab(QStringLiteral("文件"), QStringLiteral("IsGalleryFilesTab"), 3));
    O::OverlayShell::AddContent(header, tabs);

    auto *sort = plainButton(QStringLiteral("↑↓"), 16, _zoom);
    sort->setObjectName(QStringLiteral("MediaGallerySort"));
    O::Place(sort, _zoom, [](O::Placement &p) {
        // The margins run left, top, right, bottom, so with End alignment the 12 is the gap to the
        // header's right edge.
        p.Margin = QMarginsF(0, 8, 12, 0);
        p.Horizontal = O::Align::End;
        p.Vertical = O::Align::Start;
    });
    O::RunOnClick(sort, CommandAction(QStringLiteral("ToggleGallerySortCommand")));
    O::OverlayShell::AddContent(header, sort);
    O::OverlayShell::AddContent(dock, header);

    auto *empty = O::Text(QStringLiteral("这里还没有内容"), 14, QStringLiteral("#8E8E8E"), _zoom);
    empty->setObjectName(QStringLiteral("MediaGalleryEmpty"));
    O::SetMargin(empty, _zoom, 20, 24, 0, 0);
    O::SetDock(empty, _zoom, O::DockSide::Top);
    // The final true reverses the binding: the note shows while there are no filtered items.
    O::BindVisibility(empty, vm, QStringLiteral("HasFilteredMediaItems"), true);
    O::OverlayShell::AddContent(dock, empty);

    // One MediaGalleryListItem per filtered entry, rebuilt with every new list.
    auto *list = new O::BoundRows(
        vm, {QStringLiteral("FilteredMediaItems")},
        [model, this](QWidget *rows) {
            // Without a view model the rows stay empty. The rows keep the order of the view
            // model's list, so sorting is not done here.
            if (model)
                for (const auto &entry : model->FilteredMediaItems())
                    O::OverlayShell::AddContent(rows, MediaGalleryListItem::Build(entry, _zoom));
        },
        _zoom);
    list->setObjectName(QStringLiteral("MediaGalleryList"));
    list->Rows()->setObjectName(QStringLiteral("MediaGalleryRows"));
    O::SetSize(list, _zoom, Length::Percent(100), Length::Percent(100));
    O::OverlayShell::AddContent(dock, list);
    page->SetChild(dock);

    // The media player's shape has 90, above this 54, so the player lies over the gallery when
    // both are open. No backdrop is set, as the page fills its layer with opaque white.
    const O::OverlayShape shape{
        .Id = OverlayId::MediaGallery,
        .VisibleProperty = QStringLiteral("IsMediaGalleryOpen"),
        .ZIndex = 54,
        .Content = page.get(),
    };
    QWidget *layer = O::OverlayShell::Build(
        &shape,
        O::CloseOverlayAction(*vm, OverlayId::MediaGallery), vm, _zoom);
    // The page stays owned here until Build has returned, so an exception before that still frees
    // it. Once it sits in the layer it must be released, or it would be deleted when this function
    // ends.
    page.release();
    layer->setObjectName(QStringLiteral("MediaGalleryOverlay"));
    return layer;
}

} // namespace Quelvan::Controls
