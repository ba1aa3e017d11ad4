#pragma once
// The two boolean-to-visibility converters of the client's views: only a boolean true shows
// (BoolToVisibility), or hides (InverseBoolToVisibility); anything else gives the other answer.

#include "client/ui/overlays/Elements.h"

#include <QVariant>

#include <memory>

namespace Quelvan::Controls {

struct VisibilityConverters {
    static QVariant BoolToVisibility(const QVariant &value) { return Overlays::BoolToVisibility(value); }
    static QVariant InverseBoolToVisibility(const QVariant &value) { return Overlays::InverseBoolToVisibility(value); }
    // Each made once and shared by every binding.
    static std::shared_ptr<const Corvanti::IValueConverter> BoolToVisibilityConverter()
    {
        static const auto made = Overlays::VisibilityConverter(false);
        return made;
    }
    static std::shared_ptr<const Corvanti::IValueConverter> InverseBoolToVisibilityConverter()
    {
        static const auto made = Overlays::VisibilityConverter(true);
        return made;
    }
};

} // namespace Quelvan::Controls
