/*
 * Keeps the one table that ties a target's name to its functions, and answers lookups from it.
 * Listing, finding and releasing all read the same rows, so a target missing from the table can be
 * neither found by name nor released.
 */
#include "tests/fuzz/targets/FuzzTargets.h"

#include <span>

namespace Corvanti::Fuzz {

namespace {
// Fields are filled by position, and those left out stay null. A target with a Release but no
// Verify therefore has to write nullptr in between, as fallback_protocol does.
const FuzzTarget targets[] = {
    {"frames", RunFrames, FramesSeeds},
    {"content", RunContent, ContentSeeds, VerifyContent, ReleaseContent},
    {"rest_records", RunRestRecords, RestRecordsSeeds},
    {"link_preview", RunLinkPreview, LinkPreviewSeeds},
    {"event_stream", RunEventStream, EventStreamSeeds},
    {"backend_json", RunBackendJson, BackendJsonSeeds},
    {"wav", RunWav, WavSeeds},
    {"media_probe", RunMediaProbe, MediaProbeSeeds},
    {"spreadsheet", RunSpreadsheet, SpreadsheetSeeds},
    {"device_link", RunDeviceLink, DeviceLinkSeeds},
    {"backup_import", RunBackupImport, BackupImportSeeds, VerifyBackupImport, ReleaseBackupImport},
    {"announcement", RunAnnouncement, AnnouncementSeeds},
    {"csv", RunCsv, CsvSeeds},
    {"storage_sync", RunStorageSync, StorageSyncSeeds, VerifyStorageSync, ReleaseStorageSync},
    {"group_state", RunGroupState, GroupStateSeeds, VerifyGroupState, ReleaseGroupState},
    {"proxy_relay", RunProxyRelay, ProxyRelaySeeds},
    {"fallback_protocol", RunFallbackProtocol, FallbackProtocolSeeds, nullptr, ReleaseFallbackProtocol},
    {"images", RunImages, ImagesSeeds},
    {"sticker_pack", RunStickerPack, StickerPackSeeds},
    {"calls", RunCalls, CallsSeeds},
    {"call_media", RunCallMedia, CallMediaSeeds},
    {"h264_assembler", RunH264Assembler, H264AssemblerSeeds},
    {"stun_datagram", RunStunDatagram, StunDatagramSeeds},
    {"ice_lines", RunIceLines, IceLinesSeeds},
#ifndef CORVANTI_FUZZ_NO_PAGES
    {"agent_file", RunAgentFile, AgentFileSeeds},
    {"update_feed", RunUpdateFeed, UpdateFeedSeeds},
    {"preferences", RunPreferences, PreferencesSeeds},
    {"page_host", RunPageHost, PageHostSeeds, VerifyPageHost, ReleasePageHost},
#endif
};
} // namespace

// The span points at static storage, so it stays valid, and its length follows the rows compiled
// in.
std::span<const FuzzTarget> AllTargets()
{
    return targets;
}

void ReleaseAll()
{
    // Goes in table order and skips rows whose Release is null.
    for (const FuzzTarget &target : targets)
        if (target.Release)
            target.Release();
}

const FuzzTarget *FindTarget(QByteArrayView name)
{
    // Compares whole names, case included: "call" does not find "calls". An unknown name gives
    // null, which the caller must check.
    for (const FuzzTarget &target : targets)
        if (name == QByteArrayView(target.Name))
            return &target;
    return nullptr;
}

} // namespace Corvanti::Fuzz
