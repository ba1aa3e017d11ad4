#pragma once
// Small rules of stories: expiry, the My Story id, send-state order, text style and text background.

#include "client/core/models/StoryModels.h"

#include <QString>

#include <optional>

namespace rovoziservice {
class TextAttachment;
}

namespace Quelvan::Core::Util {

namespace StoryExpire {
inline constexpr qint64 LifetimeMs = 86'400'000;
inline constexpr qint64 DurationMs = LifetimeMs;
// The timestamp plus 24 hours; 0 (never) for a timestamp of 0 or less.
qint64 ExpiresAt(qint64 timestampMs);
bool IsExpired(qint64 expiresAtMs, qint64 nowMs);
} // namespace StoryExpire

namespace StorySend {
inline constexpr QLatin1StringView MyStoryId{"00000000-0000-0000-0000-000000000000"};
// A blank id, or the My Story id with white space around it in any letter case.
bool IsMyStoryId(const QString &id);
} // namespace StorySend

namespace StorySendStateWire {
// Whether a stored send state `current` may be replaced by `next`: states only move forward,
// Failed replaces only Pending, and any success replaces Failed.
bool CanUpgrade(Models::StorySendStatus current, Models::StorySendStatus next);
} // namespace StorySendStateWire

namespace StoryTextStyleWire {
// Bold..Condensed are kept; every other value is Regular.
Models::StoryTextStyle Normalize(Models::StoryTextStyle style);
// Regular, Bold, Serif, Script, Condensed and back to Regular.
Models::StoryTextStyle Next(Models::StoryTextStyle style);
QString Label(Models::StoryTextStyle style);
QString FontFamily(Models::StoryTextStyle style);
bool IsBold(Models::StoryTextStyle style);
// The wire number of the style (Bold..Condensed kept, else REGULAR) and back.
int ToProto(Models::StoryTextStyle style);
Models::StoryTextStyle FromProto(int wireStyle);
} // namespace StoryTextStyleWire

namespace StoryTextBackgroundWire {
inline constexpr quint32 White = 0xFFFBFBFB;
inline constexpr quint32 Black = 0xFF000000;
// Background and Inverse are kept; every other value is None.
Models::StoryTextBackground Normalize(Models::StoryTextBackground mode);
// None, Background, Inverse and back to None.
Models::StoryTextBackground Next(Models::StoryTextBackground mode);
QString Label(Models::StoryTextBackground mode);
// The text colour the mode writes.
quint32 Foreground(Models::StoryTextBackground mode);
// The colour of the box behind the text; none for no box.
std::optional<quint32> Chip(Models::StoryTextBackground mode);
// Brush texts ("#RRGGBB") of the two colours; "Transparent" without a chip.
QString ForegroundBrush(Models::StoryTextBackground mode);
QString ChipBrush(Models::StoryTextBackground mode);
// Writes the mode's text colour and chip colour (cleared without a chip).
void Apply(rovoziservice::TextAttachment &text, Models::StoryTextBackground mode);
} // namespace StoryTextBackgroundWire

} // namespace Quelvan::Core::Util
