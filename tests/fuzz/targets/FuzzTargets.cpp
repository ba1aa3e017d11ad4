#include "tests/fuzz/targets/FuzzTargets.h"

#include <array>

namespace Corvanti::Fuzz {

namespace {
const std::array<FuzzTarget, 10> targets{{
    {"frames", RunFrames, FramesSeeds},
    {"content", RunContent, ContentSeeds, VerifyContent, ReleaseContent},
    {"rest_records", RunRestRecords, RestRecordsSeeds},
    {"link_preview", RunLinkPreview, LinkPreviewSeeds},
    {"event_stream", RunEventStream, EventStreamSeeds},
    {"backend_json", RunBackendJson, BackendJsonSeeds},
    {"wav", RunWav, WavSeeds},
    {"spreadsheet", RunSpreadsheet, SpreadsheetSeeds},
    {"device_link", RunDeviceLink, DeviceLinkSeeds},
    {"backup_import", RunBackupImport, BackupImportSeeds, VerifyBackupImport, ReleaseBackupImport},
}};
} // namespace

std::span<const FuzzTarget> AllTargets()
{
    return targets;
}

void ReleaseAll()
{
    for (const FuzzTarget &target : targets)
        if (target.Release)
            target.Release();
}

const FuzzTarget *FindTarget(QByteArrayView name)
{
    for (const FuzzTarget &target : targets)
        if (name == QByteArrayView(target.Name))
            return &target;
    return nullptr;
}

} // namespace Corvanti::Fuzz
