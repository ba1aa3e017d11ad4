#pragma once
// The eight backgrounds of a text story: five solid colours and three gradients.

#include <QString>

#include <array>

namespace rovoziservice {
class TextAttachment;
}

namespace Quelvan::Core::Util::StoryBackgroundWire {

inline constexpr int Count = 8;
inline constexpr std::array<float, 4> GradientPositions{0.0f, 0.33f, 0.66f, 1.0f};
inline constexpr quint32 GradientAngle = 180;

// Indexes outside 0..7 become 0.
int Normalize(int index);
// (index + 1) mod 8; 1 for an index outside 0..7.
int Next(int index);
// "背景：" and the normalised index + 1.
QString Label(int index);
bool IsGradient(int index);
// The solid colour, or a gradient's first colour.
quint32 DisplayColor(int index);
QString Brush(int index);
// "#" and the low 24 bits as six upper-case hex digits (alpha dropped).
QString ToBrush(quint32 argb);
// Writes the background's solid colour or gradient into the text attachment.
void Apply(rovoziservice::TextAttachment &text, int index);

} // namespace Quelvan::Core::Util::StoryBackgroundWire
