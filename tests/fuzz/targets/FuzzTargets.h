#pragma once
// The fuzz targets: each drives one outside input's real code path over arbitrary bytes. An input
// the code rejects with one of our own errors passes; a crash, a hang, a sanitizer report or any
// other escaping exception is a fault.
#include "common/Errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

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

// The declarations of every target (one source file each).
void RunFrames(QByteArrayView data);
QList<QByteArray> FramesSeeds();
void RunRestRecords(QByteArrayView data);
QList<QByteArray> RestRecordsSeeds();
void RunLinkPreview(QByteArrayView data);
QList<QByteArray> LinkPreviewSeeds();
void RunWav(QByteArrayView data);
QList<QByteArray> WavSeeds();
void RunBackupImport(QByteArrayView data);
QList<QByteArray> BackupImportSeeds();
void VerifyBackupImport();
void ReleaseBackupImport();
void RunContent(QByteArrayView data);
QList<QByteArray> ContentSeeds();
void VerifyContent();
void ReleaseContent();
void RunSpreadsheet(QByteArrayView data);
QList<QByteArray> SpreadsheetSeeds();
void RunDeviceLink(QByteArrayView data);
QList<QByteArray> DeviceLinkSeeds();
void RunEventStream(QByteArrayView data);
QList<QByteArray> EventStreamSeeds();
void RunBackendJson(QByteArrayView data);
QList<QByteArray> BackendJsonSeeds();
void RunAnnouncement(QByteArrayView data);
QList<QByteArray> AnnouncementSeeds();
void RunCsv(QByteArrayView data);
QList<QByteArray> CsvSeeds();
void RunStorageSync(QByteArrayView data);
QList<QByteArray> StorageSyncSeeds();
void VerifyStorageSync();
void ReleaseStorageSync();
void RunGroupState(QByteArrayView data);
QList<QByteArray> GroupStateSeeds();
void VerifyGroupState();
void ReleaseGroupState();
void RunFallbackProtocol(QByteArrayView data);
QList<QByteArray> FallbackProtocolSeeds();
void ReleaseFallbackProtocol();
void RunImages(QByteArrayView data);
QList<QByteArray> ImagesSeeds();
void RunStickerPack(QByteArrayView data);
QList<QByteArray> StickerPackSeeds();
void RunAgentFile(QByteArrayView data);
QList<QByteArray> AgentFileSeeds();
void RunUpdateFeed(QByteArrayView data);
QList<QByteArray> UpdateFeedSeeds();
void RunPreferences(QByteArrayView data);
QList<QByteArray> PreferencesSeeds();
void RunPageHost(QByteArrayView data);
QList<QByteArray> PageHostSeeds();
void VerifyPageHost();
void ReleasePageHost();

} // namespace Corvanti::Fuzz
