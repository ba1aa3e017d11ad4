#pragma once
// What the main view model's call members share: another participant as the overlay names
// them, and how a video picture is decoded.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <functional>

namespace Quelvan::Controls::ViewModels {

// Who else is in the call: found, label and demux id.
struct CallPeer {
    bool Found = false;
    QString Label;
    quint32 DemuxId = 0;
};

// How a video picture is decoded: a pool thread by default (a test may decode in place).
using DecodePictureFunction = std::function<QCoro::Task<QImage>(QByteArray jpeg)>;

} // namespace Quelvan::Controls::ViewModels
