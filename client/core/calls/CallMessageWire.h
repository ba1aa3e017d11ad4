#pragma once
// Service contents carrying a call message, built from single parameters or from what the call
// engine asks to send, and the classification of received call messages. Every builder returns a
// new Content whose alternative is callMessage; a destination device, when given, is written to
// destinationDeviceId, otherwise that field stays unset.

#include "client/core/calls/TelvoroSetupMessage.h"
#include "client/core/models/CallModels.h"

#include "RovoziService.pb.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace Quelvan::Core::Util {

class CallMessageWire {
public:
    using Destination = std::optional<quint32>;

    // Id, type and device id all written as present.
    static rovoziservice::Content Hangup(quint64 callId, qint32 hangupType, quint32 localDeviceId,
                                         Destination destinationDeviceId);
    static rovoziservice::Content Busy(quint64 callId, Destination destinationDeviceId);
    // The offer's type is always written: video for Video, audio otherwise.
    static rovoziservice::Content Offer(quint64 callId, Models::DirectCallMediaKind media, const QByteArray &opaque,
                                        Destination destinationDeviceId);
    static rovoziservice::Content Answer(quint64 callId, const QByteArray &opaque, Destination destinationDeviceId);
    // One ICE update per payload, in order; none for a missing list.
    static rovoziservice::Content IceUpdate(quint64 callId, const std::optional<QList<QByteArray>> &opaques,
                                            Destination destinationDeviceId);
    // The destination is the message's device unless it is broadcast or the device is 0 or less.
    static rovoziservice::Content FromEngineSetupMessage(const TelvoroSetupMessage &message, quint32 localDeviceId);
    // Video only for an offer typed as a video call; an absent type reads as audio.
    static Models::DirectCallMediaKind MediaFromOffer(const rovoziservice::CallMessage::Offer &offer);
    // Only an opaque, droppable, without a destination: group-call messages.
    static rovoziservice::Content OpaqueDroppable(const QByteArray &data);
    // Any of offer, answer, hangup, busy or opaque set, or at least one ICE update.
    static bool IsDirectRovozi(const rovoziservice::CallMessage &call);
};

} // namespace Quelvan::Core::Util
