#pragma once
// What the call engine asks to be sent to the peer over the messaging service.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util {

enum class TelvoroSetupKind : qint32 {
    Offer = 0,
    Answer = 1,
    Ice = 2,
    Hangup = 3,
    Busy = 4,
};

struct TelvoroSetupMessage {
    TelvoroSetupKind Kind = TelvoroSetupKind::Offer;
    QString RemoteUserId;
    // The peer device to address; 0 or less means none.
    qint32 RemoteDeviceId = 0;
    quint64 CallId = 0;
    // To every device of the peer (no destination device).
    bool Broadcast = false;
    std::optional<QByteArray> Opaque;
    std::optional<QList<QByteArray>> IceOpaques;
    // 1 for a video offer, 0 for audio.
    qint32 OfferType = 0;
    qint32 HangupType = 0;

    bool operator==(const TelvoroSetupMessage &) const = default;
};

} // namespace Quelvan::Core::Util
