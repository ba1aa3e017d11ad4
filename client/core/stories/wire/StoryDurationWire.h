#pragma once
// How long a story stays on screen, in milliseconds.

#include "client/core/models/StoryModels.h"

#include <QString>

#include <optional>

namespace Quelvan::Core::Util::StoryDurationWire {

inline constexpr int DefaultMs = 5000;
inline constexpr int MaxVideoMs = 30000;
inline constexpr int LinkPreviewExtraMs = 2000;
inline constexpr int CharsPerExtraSecond = 15;

int GraphemeCount(const QString &text);
// 5000 + (ceil(graphemes / 15) - 1) x 1000, plus 2000 with a link preview (an empty text: 4000).
int TextMs(const QString &text, bool hasLinkPreview);
// GIFs three times their length (5000 at least, 30000 at most); videos their length up to 30000.
int MediaMs(Models::StoryViewKind kind, const QString &contentType, std::optional<qint64> videoLengthMs);
int DurationMs(const std::optional<Models::StoryView> &view, std::optional<qint64> videoLengthMs);

} // namespace Quelvan::Core::Util::StoryDurationWire
