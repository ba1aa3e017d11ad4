#pragma once
// Which pre-key ids this device gave out, and which of its stored keys the service no longer hands
// out. Both protocols make their key batches through it, so that every key gets an id of its own:
// a refill never overwrites a private key whose public half the service may still hand out, and a
// consumed key's removal can only ever remove that key.
//
// Ids are counted per table (one-time, signed, Kyber) from 1 up to MaxKeyId and wrap there; an id
// whose row is still stored is skipped, so an id comes back only after the whole range went round
// and its key was consumed or dropped. The counters start above the fixed ids earlier versions
// used (signed 1 and 1001, one-time 1-100, Kyber 1-101 and 2001).
//
// Keep rule: an upload replaces on the service the signed pre-key, the last-resort key and all
// one-time keys of the previous upload. A peer builds on a bundle at once or within the few minutes
// its copy is cached, and the service keeps a message for an offline device for at most 30 days.
// So a replaced key stays stored for KeepReplaced (30 days) after the upload that replaced it and is
// removed at the first key generation after that; no bundle can name it any more by then. A message
// naming a key removed by this rule is refused as naming an unknown key.
//
// Stored form: compact JSON under the signed pre-key id StoreId (0, an id no key is given); a store
// without it is one of an earlier version, whose counters start as said above.

#include "client/core/abstractions/IProtocolStore.h"

#include <QCoro/QCoroTask>

#include <QList>

#include <chrono>
#include <optional>
#include <stop_token>

namespace Quelvan::LibRovozi::Protocol {

class PreKeyBook {
public:
    static constexpr quint32 StoreId = 0;
    static constexpr quint32 MaxKeyId = 0xFFFFFF;
    static constexpr std::chrono::milliseconds KeepReplaced = std::chrono::hours(24 * 30);

    enum class Kind : qint32 { Signed = 0, OneTime = 1, Kyber = 2, LastResortKyber = 3 };

    // Keys of one kind that the service no longer hands out since At (ms since the epoch).
    struct Replaced {
        qint32 Kind = 0;
        QList<quint32> Ids;
        qint64 At = 0;
    };

    quint32 NextPreKeyId = 101;
    quint32 NextSignedPreKeyId = 2;
    quint32 NextKyberPreKeyId = 102;
    // What the last generation made (the keys the service holds once it was uploaded), by kind.
    QList<Replaced> Current;
    QList<Replaced> Kept;

    // The book in the store, or a new one for a store without it. A stored book that cannot be read
    // raises the JSON reader's error: starting the counters again could overwrite live keys.
    static QCoro::Task<PreKeyBook> LoadAsync(Core::Abstractions::IProtocolStore &store, std::stop_token ct = {});
    QCoro::Task<void> SaveAsync(Core::Abstractions::IProtocolStore &store, std::stop_token ct = {}) const;
    static std::optional<PreKeyBook> Parse(const std::optional<QByteArray> &stored);
    // The book of a store without one: the fixed ids of earlier versions as the current keys, so
    // that the first generation keeps them by the rule above and then drops them.
    static PreKeyBook Earlier();
    QByteArray Serialize() const;

    // Starts a generation at nowMs: removes the kept keys past the keep rule, and moves what the
    // last generation made to the kept keys (the one-time ones still stored only).
    QCoro::Task<void> BeginGenerationAsync(Core::Abstractions::IProtocolStore &store, qint64 nowMs,
                                           std::stop_token ct = {});
    // A fresh id of the kind (skipping ids still stored), noted as made by this generation.
    QCoro::Task<quint32> TakeIdAsync(Core::Abstractions::IProtocolStore &store, Kind kind, std::stop_token ct = {});

    // Replaced one-time keys still stored: the stored count less these is what the service holds.
    qint32 KeptOneTimeKeys() const;
    // Whether the Kyber id is one of a last-resort key (current or kept), which using it never spends.
    bool IsLastResortKyber(quint32 id) const;

    static quint32 NextId(quint32 id) { return id >= MaxKeyId || id == 0 ? 1 : id + 1; }
};

} // namespace Quelvan::LibRovozi::Protocol
