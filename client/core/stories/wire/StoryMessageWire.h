#pragma once
// Outgoing text and media stories, the stored item of a sent or received story, and the model the
// story viewer shows.

#include "client/core/conversations/GroupConversationIds.h"
#include "client/core/models/StoryModels.h"

#include "RovoziService.pb.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Quelvan::Core::Util::StoryMessageWire {

// None for a blank author, a timestamp <= 0 or a story without attachment. Group stories are
// filed under the group conversation id (see GroupConversationIds::FromMasterKey).
std::optional<Models::StoryItem> TryCreate(const rovoziservice::StoryMessage &story, const QString &authorServiceId,
                                           qint64 timestampMs, bool isOutgoing, const QString &localAci,
                                           const GroupConversationIds::GroupIdDeriver &deriveGroupId = {});

// None when there is neither text nor a preview with a url.
std::optional<rovoziservice::StoryMessage> CreateOutgoingText(const QString &text, const QByteArray &profileKey,
                                                              bool allowsReplies, Models::StoryTextStyle textStyle,
                                                              const std::optional<rovoziservice::Preview> &preview,
                                                              int backgroundIndex,
                                                              Models::StoryTextBackground textBackground);

// None unless the uploaded pointer is a story media type with a 64-byte key, a size and a CDN id or key.
std::optional<rovoziservice::StoryMessage> CreateOutgoingFile(const rovoziservice::AttachmentPointer *pointer,
                                                              const QByteArray &profileKey, bool allowsReplies,
                                                              const QString &caption);

// The story with its group context; none without a story or with a key that is not 32 bytes.
std::optional<rovoziservice::StoryMessage> AttachGroup(std::optional<rovoziservice::StoryMessage> story,
                                                       const QByteArray &masterKey, quint32 revision);

std::optional<Models::StoryView> TryView(const rovoziservice::StoryMessage &story,
                                         const std::optional<QString> &localPath);

std::optional<rovoziservice::StoryMessage> TryParse(QByteArrayView payload);

// The colour a gradient is shown by: its first colour, else its start colour, else 0xFF1B1B1B.
quint32 GradientStart(const rovoziservice::TextAttachment::Gradient *gradient);

// The item's local image when its story is an image story.
std::optional<QString> TryQuoteImagePath(const std::optional<Models::StoryItem> &item);

// The list text of a story.
QString Preview(const rovoziservice::StoryMessage &story);

std::optional<QString> TryGroupConversationId(const rovoziservice::StoryMessage &story,
                                              const GroupConversationIds::GroupIdDeriver &deriveGroupId = {});

} // namespace Quelvan::Core::Util::StoryMessageWire
