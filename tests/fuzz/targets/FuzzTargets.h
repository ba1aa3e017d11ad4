#pragma once
// The fuzz targets: each drives one outside input's real code path over arbitrary bytes. An input
// the code rejects with one of our own errors passes; a crash, a hang, a sanitizer report or any
// other escaping exception is a fault.
#include "common/Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <span>

namespace Corvanti::Fuzz {

struct FuzzTarget {
    const char *Name;
    void (*Run)(QByteArrayView data);
    // Valid inputs of every kind, made by the same builders the tests use: the seed corpus.
    QList<QByteArray> (*Seeds)();
    // For a target that stores: proves the store sound after the runs (none for the others).
    void (*Verify)() = nullptr;
    // Ends what the runs kept (their store, their client instance) while the application still runs.
    void (*Release)() = nullptr;
};

// Release of every target.
void ReleaseAll();

std::span<const FuzzTarget> AllTargets();
const FuzzTarget *FindTarget(QByteArrayView name);

// Runs body; our own errors are the clean rejection of a bad input and are swallowed.
template <typename F>
void RejectingCleanly(F &&body)
{
    try {
        body();
    } catch (const Corvanti::Exception &) {
    }
}

// A target's one harness (its store, its client instance): made on first use and ended by the
// target's Release while the application still runs, since its end waits for what it holds.
template <typename H>
class HarnessSlot {
public:
    static H &get()
    {
        if (!s_held)
            s_held = std::make_unique<H>();
        return *s_held;
    }
    static void reset() { s_held.reset(); }

private:
    static inline std::unique_ptr<H> s_held;
};

// Reads the input front to back: small choices first, the rest as a payload.
class InputReader {
public:
    explicit InputReader(QByteArrayView data) : m_data(data) {}
    bool atEnd() const { return m_pos >= m_data.size(); }
    quint8 byte() { return atEnd() ? 0 : quint8(m_data[m_pos++]); }
    QByteArray take(qsizetype n)
    {
        n = qMin(n, m_data.size() - m_pos);
        const QByteArray out = m_data.sliced(m_pos, n).toByteArray();
        m_pos += n;
        return out;
    }
    QByteArray rest() { return take(m_data.size() - m_pos); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

// The declarations of a target (one source file each): Run<Name> and <Name>Seeds, and for a target
// that stores, Verify<Name> and Release<Name> too.
#define CORVANTI_FUZZ_TARGET(Name)                                                                                     \
    void Run##Name(QByteArrayView data);                                                                               \
    QList<QByteArray> Name##Seeds();
#define CORVANTI_FUZZ_STORING_TARGET(Name)                                                                             \
    CORVANTI_FUZZ_TARGET(Name)                                                                                         \
    void Verify##Name();                                                                                               \
    void Release##Name();

CORVANTI_FUZZ_TARGET(Frames)
CORVANTI_FUZZ_TARGET(RestRecords)
CORVANTI_FUZZ_TARGET(LinkPreview)
CORVANTI_FUZZ_TARGET(Wav)
CORVANTI_FUZZ_TARGET(MediaProbe)
CORVANTI_FUZZ_STORING_TARGET(BackupImport)
CORVANTI_FUZZ_STORING_TARGET(Content)
CORVANTI_FUZZ_TARGET(Spreadsheet)
CORVANTI_FUZZ_TARGET(DeviceLink)
CORVANTI_FUZZ_TARGET(EventStream)
CORVANTI_FUZZ_TARGET(BackendJson)
CORVANTI_FUZZ_TARGET(Announcement)
CORVANTI_FUZZ_TARGET(Csv)
CORVANTI_FUZZ_STORING_TARGET(StorageSync)
CORVANTI_FUZZ_STORING_TARGET(GroupState)
CORVANTI_FUZZ_TARGET(ProxyRelay)
CORVANTI_FUZZ_TARGET(FallbackProtocol)
void ReleaseFallbackProtocol();
CORVANTI_FUZZ_TARGET(Images)
CORVANTI_FUZZ_TARGET(StickerPack)
CORVANTI_FUZZ_TARGET(Calls)
CORVANTI_FUZZ_TARGET(CallMedia)
CORVANTI_FUZZ_TARGET(H264Assembler)
CORVANTI_FUZZ_TARGET(AgentFile)
CORVANTI_FUZZ_TARGET(UpdateFeed)
CORVANTI_FUZZ_TARGET(Preferences)
CORVANTI_FUZZ_STORING_TARGET(PageHost)
CORVANTI_FUZZ_TARGET(StunDatagram)
CORVANTI_FUZZ_TARGET(IceLines)

} // namespace Corvanti::Fuzz
