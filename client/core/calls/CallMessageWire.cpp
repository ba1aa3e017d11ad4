#include "client/core/calls/CallMessageWire.h"

namespace Quelvan::Core::Util {

using rovoziservice::CallMessage;
using rovoziservice::Content;

namespace {

std::string bytesOf(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

Content withCall(CallMessageWire::Destination destination, CallMessage *&call)
{
    Content content;
    call = content.mutable_callmessage();
    if (destination)
        call->set_destinationdeviceid(*destination);
    return content;
}

} // namespace

Content CallMessageWire::Hangup(quint64 callId, qint32 hangupType, quint32 localDeviceId,
                                Destination destinationDeviceId)
{
    CallMessage *call = nullptr;
    Content content = withCall(destinationDeviceId, call);
    CallMessage::Hangup *hangup = call->mutable_hangup();
    hangup->set_id(callId);
    hangup->set_type(hangupType);
    hangup->set_deviceid(localDeviceId);
    return content;
}

Content CallMessageWire::Busy(quint64 callId, Destination destinationDeviceId)
{
    CallMessage *call = nullptr;
    Content content = withCall(destinationDeviceId, call);
    call->mutable_busy()->set_id(callId);
    return content;
}

Content CallMessageWire::Offer(quint64 callId, Models::DirectCallMediaKind media, const QByteArray &opaque,
                               Destination destinationDeviceId)
{
    CallMessage *call = nullptr;
    Content content = withCall(destinationDeviceId, call);
    CallMessage::Offer *offer = call->mutable_offer();
    offer->set_id(callId);
    offer->set_type(media == Models::DirectCallMediaKind::Video ? CallMessage::Offer::OFFER_VIDEO_CALL
                                                                : CallMessage::Offer::OFFER_AUDIO_CALL);
    offer->set_opaque(bytesOf(opaque));
    return content;
}

Content CallMessageWire::Answer(quint64 callId, const QByteArray &opaque, Destination destinationDeviceId)
{
    CallMessage *call = nullptr;
    Content content = withCall(destinationDeviceId, call);
    CallMessage::Answer *answer = call->mutable_answer();
    answer->set_id(callId);
    answer->set_opaque(bytesOf(opaque));
    return content;
}

Content CallMessageWire::IceUpdate(quint64 callId, const std::optional<QList<QByteArray>> &opaques,
                                   Destination destinationDeviceId)
{
    CallMessage *call = nullptr;
    Content content = withCall(destinationDeviceId, call);
    if (opaques) {
        for (const QByteArray &opaque : *opaques) {
            CallMessage::IceUpdate *update = call->add_iceupdate();
            update->set_id(callId);
            update->set_opaque(bytesOf(opaque));
        }
    }
    return content;
}

Content CallMessageWire::FromEngineSetupMessage(const TelvoroSetupMessage &message, quint32 localDeviceId)
{
    const Destination destination =
        !message.Broadcast && message.RemoteDeviceId > 0 ? Destination(quint32(message.RemoteDeviceId)) : std::nullopt;
    const QByteArray opaque = message.Opaque.value_or(QByteArray());
    switch (message.Kind) {
    case TelvoroSetupKind::Answer:
        return Answer(message.CallId, opaque, destination);
    case TelvoroSetupKind::Ice:
        return IceUpdate(message.CallId, message.IceOpaques.value_or(QList<QByteArray>()), destination);
    case TelvoroSetupKind::Hangup:
        return Hangup(message.CallId, message.HangupType, localDeviceId, destination);
    case TelvoroSetupKind::Busy:
        return Busy(message.CallId, destination);
    case TelvoroSetupKind::Offer:
        break;
    }
    const auto media = message.OfferType == 1 ? Models::DirectCallMediaKind::Video : Models::DirectCallMediaKind::Audio;
    return Offer(message.CallId, media, opaque, destination);
}

Models::DirectCallMediaKind CallMessageWire::MediaFromOffer(const CallMessage::Offer &offer)
{
    return offer.type() == CallMessage::Offer::OFFER_VIDEO_CALL ? Models::DirectCallMediaKind::Video
                                                                : Models::DirectCallMediaKind::Audio;
}

Content CallMessageWire::OpaqueDroppable(const QByteArray &data)
{
    Content content;
    CallMessage::Opaque *opaque = content.mutable_callmessage()->mutable_opaque();
    opaque->set_data(bytesOf(data));
    opaque->set_urgency(CallMessage::Opaque::DROPPABLE);
    return content;
}

bool CallMessageWire::IsDirectRovozi(const CallMessage &call)
{
    return call.has_offer() || call.has_answer() || call.has_hangup() || call.has_busy() || call.has_opaque() ||
           call.iceupdate_size() > 0;
}

} // namespace Quelvan::Core::Util
