#pragma once
// Sent transcripts of the account's own stories, for its other devices.

#include "RovoziService.pb.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Quelvan::Schema {

// The id of the default story list, "My Story".
inline const QString kMyStoryListId = QStringLiteral("00000000-0000-0000-0000-000000000000");

// One recipient entry per audience id, in order, each allowed to reply as the story allows and
// carrying `distributionListId` when it is not blank (none for a group story).
rovoziservice::SyncMessage::Sent storySentTranscript(uint64_t timestamp, const rovoziservice::StoryMessage &story,
                                                     const QStringList &audienceIds, const QString &distributionListId);

// The deletion of an own story: only `timestamp` and `isRecipientUpdate`.
rovoziservice::SyncMessage::Sent storyDeletionTranscript(uint64_t timestamp);

} // namespace Quelvan::Schema
