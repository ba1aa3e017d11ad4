#pragma once
// One row of the media gallery: the month heading when the entry starts a month, and the grey tile
// with the entry's preview picture, or its label cut to the tile, and a "GIF" badge. A click
// anywhere on the row opens the entry through its own Open.

#include "client/ui/rendering/ZoomMetrics.h"

#include <QWidget>

#include <memory>

namespace Quelvan::Controls::ViewModels {
class MediaGalleryItemViewModel;
}

namespace Quelvan::Controls {

struct MediaGalleryListItem {
    // The row keeps only a weak hold on the entry: a click after the gallery dropped it does nothing.
    static QWidget *Build(const std::shared_ptr<ViewModels::MediaGalleryItemViewModel> &entry,
                          Rendering::ZoomMetrics &zoom);
};

} // namespace Quelvan::Controls
