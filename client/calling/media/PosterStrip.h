#pragma once
// The media probe's conversion of a few rows of a decoded picture into 32-bit BGRA through the
// system's scaler. Internal to MediaFoundationAudio.cpp; declared here for its tests.

#include <QtGlobal>

#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace Quelvan::Core::Util::PosterStrip {

// The distance in bytes between two converted rows of `width` pixels.
qsizetype Stride(int width);
// The bytes a buffer for `rows` converted rows must hold.
qsizetype BufferBytes(int width, int rows);
// Rows first .. first + rows - 1 of the picture as B, G, R, A pixels into `out` (BufferBytes(width,
// rows) bytes), one row every Stride(width) bytes. `context` is made, or remade for another shape,
// as needed (the caller frees it). False when the scaler refuses the picture.
bool Convert(SwsContext *&context, const AVFrame &frame, int first, int rows, uint8_t *out);

} // namespace Quelvan::Core::Util::PosterStrip
