#pragma once
// How a text story is shown, whatever a peer put into its `TextAttachment`.

#include "RovoziService.pb.h"

#include <cstdint>

namespace Quelvan::Schema {

inline constexpr uint32_t kStoryDefaultBackground = 0xFF1B1B1B;
inline constexpr uint32_t kStoryDefaultTextColor = 0xFFFFFFFF;

uint32_t storyBackgroundColor(const rovoziservice::TextAttachment &text);
uint32_t storyTextColor(const rovoziservice::TextAttachment &text);
// REGULAR unless the style is one of BOLD to CONDENSED (DEFAULT and unlisted numbers included).
rovoziservice::TextAttachment::Style storyTextStyle(const rovoziservice::TextAttachment &text);

} // namespace Quelvan::Schema
