#pragma once
// One uncompressed picture on its way from a capture source to the engines, and the event the
// capture threads raise with it.

#include "common/ListenerEvent.h"

#include <QByteArray>

namespace Quelvan::Core::Util {

struct TelvoroVideoFrame {
    // 4 bytes a pixel, B, G, R, then A (or a byte without meaning), rows Stride bytes apart.
    QByteArray Bgra;
    qint32 Width = 0;
    qint32 Height = 0;
    // Negative for a bottom-up picture (the first row in Bgra is the bottom one). Consumers use the
    // larger of |Stride| and Width * 4 as the row pitch.
    qint32 Stride = 0;

    bool operator==(const TelvoroVideoFrame &) const = default;
};

// Raised on the capture thread with each picture.
using TelvoroFrameEvent = Corvanti::ListenerEvent<TelvoroVideoFrame>;

} // namespace Quelvan::Core::Util
