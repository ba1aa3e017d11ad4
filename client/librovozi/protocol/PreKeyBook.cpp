#include "client/librovozi/protocol/PreKeyBook.h"

#include "common/Errors.h"
#include "common/Json.h"

#include <algorithm>

CORVANTI_JSON_RECORD(Quelvan::LibRovozi::Protocol::PreKeyBook::Replaced, Kind, Ids, At)

namespace {

struct StoredBook {
    quint32 NextPreKeyId = 0;
    quint32 NextSignedPreKeyId = 0;
    quint32 NextKyberPreKeyId = 0;
    QList<Quelvan::LibRovozi::Protocol::PreKeyBook::Replaced> Current;
    QList<Quelvan::LibRovozi::Protocol::PreKeyBook::Replaced> Kept;
};

} // namespace

CORVANTI_JSON_RECORD(StoredBook, NextPreKeyId, NextSignedPreKeyId, NextKyberPreKeyId, Current, Kept)

namespace Quelvan::LibRovozi::Protocol {

namespace {

namespace Json = Corvanti::Json;
using Core::Abstractions::IProtocolStore;

QCoro::Task<std::optional<QByteArray>> loadRow(IProtocolStore &store, PreKeyBook::Kind kind, quint32 id,
                                               std::stop_token ct)
{
    switch (kind) {
    case PreKeyBook::Kind::Signed:
        co_return co_await store.LoadSignedPreKeyAsync(id, ct);
    case PreKeyBook::Kind::OneTime:
        co_return co_await store.LoadPreKeyAsync(id, ct);
    case PreKeyBook::Kind::Kyber:
    case PreKeyBook::Kind::LastResortKyber:
        break;
    }
    co_return co_await store.LoadKyberPreKeyAsync(id, ct);
}

QCoro::Task<void> removeRow(IProtocolStore &store, PreKeyBook::Kind kind, quint32 id, std::stop_token ct)
{
    switch (kind) {
    case PreKeyBook::Kind::Signed:
        co_await store.RemoveSignedPreKeyAsync(id, ct);
        co_return;
    case PreKeyBook::Kind::OneTime:
        co_await store.RemovePreKeyAsync(id, ct);
        co_return;
    case PreKeyBook::Kind::Kyber:
    case PreKeyBook::Kind::LastResortKyber:
        break;
    }
    co_await store.RemoveKyberPreKeyAsync(id, ct);
}

quint32 &counterOf(PreKeyBook &book, PreKeyBook::Kind kind)
{
    switch (kind) {
    case PreKeyBook::Kind::Signed:
        return book.NextSignedPreKeyId;
    case PreKeyBook::Kind::OneTime:
        return book.NextPreKeyId;
    case PreKeyBook::Kind::Kyber:
    case PreKeyBook::Kind::LastResortKyber:
        break;
    }
    return book.NextKyberPreKeyId;
}

bool valid(quint32 id)
{
    return id >= 1 && id <= PreKeyBook::MaxKeyId;
}

} // namespace

std::optional<PreKeyBook> PreKeyBook::Parse(const std::optional<QByteArray> &stored)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    const Json::Value j = Json::parse(*stored);
    if (!j.is_object())
        throw Json::JsonError("pre-key book: expected an object");
    const auto s = Json::read<StoredBook>(j, Json::Formats::ClientStored);
    PreKeyBook book;
    if (valid(s.NextPreKeyId))
        book.NextPreKeyId = s.NextPreKeyId;
    if (valid(s.NextSignedPreKeyId))
        book.NextSignedPreKeyId = s.NextSignedPreKeyId;
    if (valid(s.NextKyberPreKeyId))
        book.NextKyberPreKeyId = s.NextKyberPreKeyId;
    book.Current = s.Current;
    book.Kept = s.Kept;
    return book;
}

QByteArray PreKeyBook::Serialize() const
{
    return Json::toText(StoredBook{NextPreKeyId, NextSignedPreKeyId, NextKyberPreKeyId, Current, Kept},
                        Json::Formats::ClientStored);
}

QCoro::Task<PreKeyBook> PreKeyBook::LoadAsync(IProtocolStore &store, std::stop_token ct)
{
    const std::optional<QByteArray> stored = co_await store.LoadSignedPreKeyAsync(StoreId, ct);
    co_return Parse(stored).value_or(Earlier());
}

PreKeyBook PreKeyBook::Earlier()
{
    const auto range = [](quint32 first, quint32 last) {
        QList<quint32> ids;
        for (quint32 id = first; id <= last; ++id)
            ids.append(id);
        return ids;
    };
    PreKeyBook book;
    book.Current = {
        {qint32(Kind::Signed), {1, 1001}, 0},
        {qint32(Kind::OneTime), range(1, 100), 0},
        {qint32(Kind::Kyber), range(2, 101), 0},
        {qint32(Kind::LastResortKyber), {1, 2001}, 0},
    };
    return book;
}

QCoro::Task<void> PreKeyBook::SaveAsync(IProtocolStore &store, std::stop_token ct) const
{
    co_await store.SaveSignedPreKeyAsync(StoreId, Serialize(), ct);
}

QCoro::Task<void> PreKeyBook::BeginGenerationAsync(IProtocolStore &store, qint64 nowMs, std::stop_token ct)
{
    QList<Replaced> kept;
    for (const Replaced &entry : std::as_const(Kept)) {
        const auto kind = Kind(entry.Kind);
        if (nowMs - entry.At > KeepReplaced.count()) {
            for (quint32 id : entry.Ids)
                co_await removeRow(store, kind, id, ct);
            continue;
        }
        kept.append(entry);
    }
    for (Replaced entry : std::as_const(Current)) {
        entry.At = nowMs;
        kept.append(std::move(entry));
    }
    // Consumed one-time keys are gone already; the count of those left tells the refill what the
    // service still holds.
    for (Replaced &entry : kept) {
        if (Kind(entry.Kind) != Kind::OneTime)
            continue;
        QList<quint32> stored;
        for (quint32 id : std::as_const(entry.Ids))
            if (co_await loadRow(store, Kind::OneTime, id, ct))
                stored.append(id);
        entry.Ids = std::move(stored);
    }
    kept.removeIf([](const Replaced &entry) { return entry.Ids.isEmpty(); });
    Kept = std::move(kept);
    Current.clear();
}

QCoro::Task<quint32> PreKeyBook::TakeIdAsync(IProtocolStore &store, Kind kind, std::stop_token ct)
{
    quint32 &next = counterOf(*this, kind);
    quint32 id = valid(next) ? next : 1;
    // Every id still stored is skipped; a full round finds none only with the whole range stored.
    for (quint32 tried = 0; tried < MaxKeyId; ++tried, id = NextId(id)) {
        if (co_await loadRow(store, kind, id, ct))
            continue;
        next = NextId(id);
        auto it = std::find_if(Current.begin(), Current.end(),
                               [kind](const Replaced &entry) { return Kind(entry.Kind) == kind; });
        if (it == Current.end())
            it = Current.insert(Current.end(), Replaced{qint32(kind), {}, 0});
        it->Ids.append(id);
        co_return id;
    }
    throw Corvanti::InvalidOperationException(QStringLiteral("No free pre-key id"));
}

qint32 PreKeyBook::KeptOneTimeKeys() const
{
    qint32 count = 0;
    for (const Replaced &entry : Kept)
        if (Kind(entry.Kind) == Kind::OneTime)
            count += qint32(entry.Ids.size());
    return count;
}

bool PreKeyBook::IsLastResortKyber(quint32 id) const
{
    for (const QList<Replaced> *list : {&Current, &Kept})
        for (const Replaced &entry : *list)
            if (Kind(entry.Kind) == Kind::LastResortKyber && entry.Ids.contains(id))
                return true;
    return false;
}

} // namespace Quelvan::LibRovozi::Protocol
