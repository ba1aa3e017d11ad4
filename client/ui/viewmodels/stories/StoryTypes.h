#pragma once
// What the main view model's story members share: the row handles of the list and the composer's
// targets, the playback clock, a chat message's quote of a story, and the list's size and tick.

#include "client/ui/viewmodels/stories/StoryRows.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Controls::ViewModels {

using StoryRow = std::shared_ptr<StoryItemViewModel>;
using StoryTarget = StoryComposerTargetViewModel;
// The playback clock: monotonic milliseconds (never the wall clock, which may jump).
using MonotonicClock = std::function<qint64()>;

// A chat message's quote of the story it answers: its label and the story's picture, if any.
struct StoryReplyQuote {
    QString Label;
    std::optional<QString> ThumbnailPath;
};

inline constexpr int ListedStories = 50;
inline constexpr int StoryTickMs = 50;

} // namespace Quelvan::Controls::ViewModels
