#pragma once
// The stored session of the fallback protocol with one remote device: a send half, made from the
// device's pre-key bundle, and a receive half, started by a pre-key message from that device. Each
// half is replaced on its own.
//
// Stored as compact JSON with the members' names in declaration order, bytes as padded Base64 and
// absent values as null, so the record starts with "{". The receive half's own members come last;
// readers that do not know them ignore them.

#include <QByteArray>
#include <QList>

#include <optional>

namespace Quelvan::LibRovozi::Managed {

// The message key of a counter a later message skipped over, kept until its own message arrives.
struct SkippedMessageKey {
    // The ephemeral key of the receive half it belongs to (32 raw bytes, top bit cleared).
    QByteArray RatchetKey{};
    qint32 Counter = 0;
    QByteArray MessageKey{};

    bool operator==(const SkippedMessageKey &) const = default;
};

struct SessionState {
    // Send half: the remote registration id (0 when no bundle was processed).
    qint32 RegistrationId = 0;
    QByteArray RootKey{};
    // Empty while there is no send half.
    QByteArray SendChainKey{};
    // Receive half: the chain key of message ReceiveCounter; absent while there is no receive half.
    std::optional<QByteArray> ReceiveChainKey{};
    qint32 SendCounter = 0;
    // The counter of the last received message plus 1.
    qint32 ReceiveCounter = 0;
    // The remote identity of the bundle (32 raw bytes).
    QByteArray TheirIdentityKey{};
    // The remote signed pre-key of the bundle (32 raw bytes).
    QByteArray TheirRatchetKey{};
    QByteArray OurEphemeralPrivate{};
    // 33 bytes.
    QByteArray OurEphemeralPublic{};
    quint32 TheirSignedPreKeyId = 0;
    std::optional<quint32> TheirPreKeyId{};
    // Set with the send half: its messages are pre-key messages.
    bool IsPreKeySession = false;
    QByteArray ReceiveRootKey{};
    // The remote ephemeral key that started the receive half (32 raw bytes).
    QByteArray ReceiveRatchetKey{};
    // The ephemeral keys of the last receive halves (32 raw bytes each), oldest first, the current one
    // included; a pre-key message carrying one of them again is a replay.
    QList<QByteArray> SeenBootstrapKeys{};
    // Keys of skipped counters, oldest first, of the current and earlier receive halves; each is
    // removed when its message is read, so a late message reads once.
    QList<SkippedMessageKey> SkippedMessageKeys{};

    static constexpr qsizetype SeenBootstrapKeysKept = 32;
    // As many as one message may skip; beyond that the oldest are dropped.
    static constexpr qsizetype SkippedMessageKeysKept = 2000;

    // The position of the kept key of (ratchetKey, counter), or -1.
    qsizetype FindSkippedKey(const QByteArray &ratchetKey, qint32 counter) const;

    bool HasSendHalf() const { return !SendChainKey.isEmpty(); }
    bool HasReceiveHalf() const { return ReceiveChainKey.has_value(); }

    bool operator==(const SessionState &) const = default;

    static QByteArray Encode(const SessionState &state);
    // The JSON null raises InvalidOperationException "Corrupt session"; text that is not JSON, or not
    // of this shape, raises the JSON reader's error.
    static SessionState Decode(const QByteArray &raw);
};

} // namespace Quelvan::LibRovozi::Managed
