#pragma once
// What the receiving side asks of the group, storage-service and profile handlers: refreshing
// groups from the groups service, the storage-service contact sync and the account settings it
// pushes there, the details of a stored group, and refreshing the stored profiles.

#include "client/core/models/CallModels.h"
#include "client/core/models/GroupModels.h"
#include "client/core/models/StoryModels.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <stop_token>

namespace Quelvan::Client::Handlers {

class IGroupRefresh {
public:
    virtual ~IGroupRefresh() = default;
    // Without force, a group whose last refresh started less than 10 minutes ago is skipped.
    // Raises on failure.
    virtual QCoro::Task<void> RefreshAsync(QString conversationId, bool force, std::stop_token ct) = 0;
    virtual QCoro::Task<void> RefreshAllAsync(std::stop_token ct) = 0;
};

class IGroupDetails {
public:
    virtual ~IGroupDetails() = default;
    virtual QCoro::Task<Core::Models::GroupDetails> GetDetailsAsync(QString conversationId, std::stop_token ct) = 0;
};

class IStorageContactsSync {
public:
    virtual ~IStorageContactsSync() = default;
    // Raises on failure.
    virtual QCoro::Task<void> SyncContactsAsync(QByteArray masterKey, std::stop_token ct) = 0;
};

// The account-wide settings the storage service keeps. Each push reports whether the service took it.
class IStorageSettingsPush {
public:
    virtual ~IStorageSettingsPush() = default;
    virtual QCoro::Task<bool> TryPushConversationAttributesAsync(QString conversationId, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushPhoneNumberPrivacyAsync(bool share, bool discoverable, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushReadReceiptsAsync(bool enabled, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushTypingIndicatorsAsync(bool enabled, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushLinkPreviewsAsync(bool enabled, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushUniversalExpireTimerAsync(qint32 seconds, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushKeepMutedChatsArchivedAsync(bool enabled, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushSealedSenderIndicatorsAsync(bool enabled, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushStoriesDisabledAsync(bool disabled, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushHasViewedOnboardingStoryAsync(bool viewed, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushHasSetMyStoriesPrivacyAsync(bool set, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushStoryViewReceiptsAsync(bool enabled, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushPreferredReactionEmojiAsync(QStringList emoji, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushUsernameAsync(QString username, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushStickerPositionsAsync(std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushCallLinkAsync(Core::Models::CallLinkRow callLink, std::stop_token ct) = 0;
    virtual QCoro::Task<bool> TryPushStoryDistributionListAsync(Core::Models::StoryDistributionList list,
                                                                std::stop_token ct) = 0;
};

class IProfileRefresh {
public:
    virtual ~IProfileRefresh() = default;
    // Every stored profile; raises on failure.
    virtual QCoro::Task<void> RefreshAllAsync(std::stop_token ct) = 0;
};

} // namespace Quelvan::Client::Handlers
