/*
 * Holds one receive key per sender and opens frames with it, moving the key forward when a frame's
 * ratchet counter is ahead. TryOpen steps a copy and stores it only after decryption succeeds, all
 * under one lock.
 */
#include "client/calling/media/srtp/ParticipantMessageKeys.h"

#include "client/calling/media/srtp/TelvoroFrameCrypto.h"

namespace Quelvan::Core::Util {

void ParticipantMessageKeys::AddReceiveSecret(quint32 demuxId, quint8 ratchet, QByteArrayView secret)
{
    if (demuxId == 0 || secret.size() != TelvoroFrameCrypto::SecretLength)
        return;
    std::lock_guard lock(m_gate);
    Sender &sender = m_senders[demuxId];
    // Compared with the announced pair, not the current one: a key announced at 3 and stepped to 5
    // keeps its place and frame count when 3 is announced again.
    if (!sender.AnnouncedSecret.isEmpty() && sender.AnnouncedRatchet == ratchet && sender.AnnouncedSecret == secret)
        return;
    sender = Sender{ratchet, secret.toByteArray(), ratchet, secret.toByteArray(), std::nullopt};
}

std::optional<QByteArray> ParticipantMessageKeys::TryOpen(quint32 demuxId, QByteArrayView frame)
{
    if (frame.size() < TelvoroFrameCrypto::FooterLength)
        return std::nullopt;
    const quint8 wanted = quint8(frame[frame.size() - TelvoroFrameCrypto::FooterLength]);
    std::lock_guard lock(m_gate);
    const auto found = m_senders.find(demuxId);
    if (found == m_senders.end())
        return std::nullopt;
    Sender &sender = found->second;
    QByteArray key = sender.Secret;
    int counter = sender.Ratchet;
    int steps = 0;
    // From 3, a wanted 5 takes two steps; 12 stops at 11 and is refused, as is 2, since the
    // counter does not wrap.
    while (counter < wanted && steps < MaxRatchetSteps) {
        key = TelvoroFrameCrypto::Ratchet(key);
        ++counter;
        ++steps;
    }
    if (counter != wanted)
        return std::nullopt;
    QByteArray plaintext;
    quint8 ratchet = 0;
    quint32 frameCounter = 0;
    if (!TelvoroFrameCrypto::TryDecrypt(key, frame, plaintext, ratchet, frameCounter))
        return std::nullopt;
    if (steps > 0) {
        sender.Secret = key;
        sender.Ratchet = wanted;
        sender.HighestFrame.reset();
    } else if (sender.HighestFrame && frameCounter <= *sender.HighestFrame) {
        return std::nullopt;
    }
    sender.HighestFrame = frameCounter;
    return plaintext;
}

} // namespace Quelvan::Core::Util
