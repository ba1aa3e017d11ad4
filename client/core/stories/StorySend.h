#pragma once
// Who receives a story: the content rules of a story, My Story and custom distribution lists,
// group stories, the storage-service form of the lists and the privacy choices of My Story.
// Service ids are compared ordinally ignoring letter case; de-duplication keeps the first.

#include "client/core/models/MessageModels.h"
#include "client/core/models/StoryModels.h"
#include "client/core/stories/StoryRules.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace rovoziservice {
class StoryDistributionListRecord;
class StoryMessage;
class SyncMessage_Sent;
} // namespace rovoziservice

namespace Quelvan::Core::Util::StorySend {

inline constexpr int MaxTextChars = 700;
inline constexpr int MaxListNameChars = 128;
inline constexpr quint32 DefaultBackground = 0xFF688BD4;
inline constexpr quint32 DefaultForeground = 0xFFFFFFFF;

// Content rules.
// None for a blank text, else trimmed and cut to 700 code units.
std::optional<QString> TryNormalizeText(const QString &text);
// image/* (but not image/svg+xml), video/mp4, video/quicktime or video/webm.
bool IsMediaContentType(const QString &contentType);
bool IsGif(const QString &contentType);

// The stories switch.
bool AreStoriesEnabled(bool storiesDisabled);
// Raises InvalidOperationException "已关闭动态" when stories are off.
void ThrowIfDisabled(bool storiesDisabled);

// Ids.
// The canonical service id of a text (an ACI, or "PNI:" and the UUID), or of 16 or 17 bytes when
// the text is blank.
std::optional<QString> TryParseServiceId(const QString &text, QByteArrayView bytes = {});
std::optional<QString> TryParseListId(QByteArrayView bytes);
std::optional<QByteArray> TryIdBytes(const QString &id);

// Audiences.
bool IsMyStoryDestination(const Models::Conversation &conversation, const QString &localAci);
bool IsMyStoryDestination(const QString &id, const QString &serviceId, bool isGroup, bool isBlocked,
                          bool isMessageRequest, const QString &localAci);
// Every My Story candidate's service id (or id), trimmed, in order.
QStringList Recipients(const QList<Models::Conversation> &conversations, const QString &localAci);
bool IsGroupStoryTarget(const Models::Conversation &conversation);
bool IsGroupStoryTarget(const QString &id, const QString &serviceId, bool isGroup, bool isBlocked);
QStringList BlockedDirectIds(const QList<Models::Conversation> &conversations);
bool IsActiveCustomList(const Models::StoryDistributionList &list);
// The list is My Story and not deleted.
bool ActiveMyStory(const std::optional<Models::StoryDistributionList> &list);
// The members that are ACIs, not the local ACI and not blocked, in order as passed.
QStringList GroupRecipients(const QStringList &members, const QString &localAci, const QStringList &blockedIds = {});
QStringList RecipientsForList(const QStringList &members, const QString &localAci, const QStringList &blockedIds = {});
QStringList RecipientsForMyStory(const QList<Models::Conversation> &conversations, const QString &localAci,
                                 const std::optional<Models::StoryDistributionList> &myStory);

// The sync copy of a sent story for the account's other devices: one recipient entry per
// destination, tagged with the list id when there is one.
rovoziservice::SyncMessage_Sent CreateSent(const rovoziservice::StoryMessage &story, quint64 timestamp,
                                           const QList<std::optional<QString>> &destinations,
                                           const QString &distributionListId);

// Editing lists.
std::optional<QString> TryNormalizeListName(const QString &name, bool required);
QStringList ParseMembers(const QString &text, const QString &localAci);
QString FormatMembers(const QStringList &members);
Models::StoryDistributionList CreateCustom(const QString &name, const QStringList &members, bool allowsReplies);
Models::StoryDistributionList Tombstone(const QString &id, qint64 deletedAtMs);

// The storage-service record.
std::optional<rovoziservice::StoryDistributionListRecord> ToStorageRecord(const Models::StoryDistributionList &list);
std::optional<Models::StoryDistributionList> TryFromStorage(const rovoziservice::StoryDistributionListRecord &record);
bool StorageRecordsEqual(const rovoziservice::StoryDistributionListRecord *left,
                         const rovoziservice::StoryDistributionListRecord *right);

// The conversation hides the stories of the story's conversation.
bool HidesInboundStory(const Models::Conversation &conversation, const QString &storyConversationId);

} // namespace Quelvan::Core::Util::StorySend

namespace Quelvan::Core::Util::StoryPrivacyWire {

enum class StoryPrivacyMode : int {
    AllConnections = 0,
    HideFrom = 1,
    OnlyShareWith = 2,
};

inline constexpr QStringView ChooseWhoCanView = u"选择谁可以看";
inline constexpr QStringView GateMessage = u"请先选择谁可以看 My Story";

bool NeedsFirstPost(bool hasSetMyStoryPrivacy);
bool IsMyStorySend(const QString &groupConversationId, const QString &distributionListId);
bool ShouldGateSend(bool hasSetMyStoryPrivacy, const QString &groupConversationId, const QString &distributionListId);
StoryPrivacyMode Mode(bool isBlockList, int memberCount);
QString Label(StoryPrivacyMode mode);
QString Label(bool isBlockList, int memberCount);

} // namespace Quelvan::Core::Util::StoryPrivacyWire
