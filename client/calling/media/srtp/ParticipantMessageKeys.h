#pragma once
// The media keys of the other devices of a group call, and the opening of the participant messages
// they send through the SFU. The SFU sees every frame and could send one again (a remote mute, a
// leaving notice), so per sender only frames with a frame counter above the highest one accepted under
// the current key get through; a frame at or below it is dropped after its MAC checks and before
// anything acts on it. A new key, or a step of the sender's ratchet, starts that count afresh. The same
// key announced again (the key is sent again after every peek) keeps it.
//
// Threads: AddReceiveSecret comes from the owner's thread, TryOpen from the receive thread; one lock
// of this object guards the keys.

#include <QByteArray>
#include <QByteArrayView>

#include <mutex>
#include <optional>
#include <unordered_map>

namespace Quelvan::Core::Util {

class ParticipantMessageKeys {
public:
    // How far a sender's ratchet may be ahead of the key held for it.
    static constexpr int MaxRatchetSteps = 8;

    // Ignored for demux id 0 and for a secret that is not 32 bytes; otherwise a copy replaces the key
    // held for that device.
    void AddReceiveSecret(quint32 demuxId, quint8 ratchet, QByteArrayView secret);
    // The plaintext of a frame of that sender, or none: no key for the sender, a frame shorter than the
    // trailer, a ratchet counter behind the key or more than 8 steps ahead, a MAC that fails, or a
    // frame counter not above the highest accepted. A failing frame changes nothing.
    std::optional<QByteArray> TryOpen(quint32 demuxId, QByteArrayView frame);

private:
    struct Sender {
        quint8 AnnouncedRatchet = 0;
        QByteArray AnnouncedSecret;
        quint8 Ratchet = 0;
        QByteArray Secret;
        std::optional<quint32> HighestFrame;
    };

    std::mutex m_gate;
    std::unordered_map<quint32, Sender> m_senders;
};

} // namespace Quelvan::Core::Util
