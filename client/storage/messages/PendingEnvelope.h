#pragma once
// One received envelope the receive loop has taken over: written, decrypted, in the same transaction
// as the protocol state its decryption changed, before the service is told to delete it. The row
// then stays until what the envelope yields is handled and any delivery receipt it owes is sent; a
// handled row is kept as a marker without its content, so that the service offering the envelope
// again (its acknowledgement lost) is recognised and dropped quietly.

#include <QByteArray>
#include <QString>

namespace Quelvan::Storage {

enum class PendingEnvelopeState : qint32 {
    // Decrypted; the content is still to be handled.
    Decrypted = 0,
    // Handled; the delivery receipt for it is still to be sent.
    ReceiptOwed = 1,
    // Done, or deliberately dropped: only the key is kept.
    Handled = 2,
};

struct PendingEnvelope {
    // The server GUID, or "sha256:" and the hex digest of the ciphertext when there is none.
    QString Key;
    PendingEnvelopeState State = PendingEnvelopeState::Decrypted;
    QString SenderServiceId;
    qint32 SenderDeviceId = 0;
    // The envelope as received, without its ciphertext.
    QByteArray Envelope;
    // The unpadded plaintext content; empty once handled.
    QByteArray Content;
    qint64 ServerTimestampMs = 0;
    // Arrival order, given by the store.
    qint64 Sequence = 0;
};

} // namespace Quelvan::Storage
