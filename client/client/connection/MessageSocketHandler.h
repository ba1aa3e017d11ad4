#pragma once
// The receiving side of one client instance: keeps the authenticated message connection open,
// hands its envelopes one at a time, in arrival order, to the envelope handler, and acknowledges
// each only after its handling. A lost connection is reopened after 1 s, doubling to 30 s, back to
// 1 s after a successful reconnect; the interface hears of it through link events and notices.
// A connection the service refuses (401 or 403: the credentials are not the account's) is no
// network failure: it is told once as an AUTH_REFUSED error and not retried until the next start.
//
// Each start makes a run of its own (stop source and connection); a later start or disposal stops
// the earlier run, which ends at its next await and touches only its own connection. Starts and
// disposal are serialised. Lives on the instance's thread.

#include "client/client/connection/MessageConnection.h"
#include "client/client/groups/GroupChangeResult.h"
#include "client/client/receiving/GroupServices.h"
#include "client/client/receiving/ReceiveOutcome.h"
#include "client/core/config/RovoziServerOptions.h"
#include "common/AsyncSemaphore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
class ICredentialStore;
} // namespace Quelvan::Storage

namespace Quelvan::Client {
class TaskGroup;
}
namespace Quelvan::Client::Groups {
class GroupV2CreateHandler;
class GroupV2ManageHandler;
} // namespace Quelvan::Client::Groups

namespace Quelvan::Client::Handlers {

class ClientState;
class PreKeyManager;

class MessageSocketHandler {
public:
    static constexpr std::chrono::milliseconds FirstReconnectDelay{1000};
    static constexpr std::chrono::milliseconds MaxReconnectDelay{30000};
    static inline const QString LinkRestoredNotice = QStringLiteral("消息连接已恢复");
    static inline const QString LinkLostNotice = QStringLiteral("消息连接已断开，正在重连…");

    // A wait that ends early with OperationCanceled when the token stops.
    using DelayFunction = std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)>;
    using EnvelopeHandler = std::function<QCoro::Task<void>(const Net::Messaging::IncomingEnvelope &, std::stop_token)>;

    // tasks: where the loop and the side work it starts run; its token stops them all.
    MessageSocketHandler(std::shared_ptr<const Core::RovoziServerOptions> options,
                         std::shared_ptr<Storage::IMessageStore> messages,
                         std::shared_ptr<Storage::ICredentialStore> credentials, ClientState &state,
                         PreKeyManager &preKeys, std::shared_ptr<Net::Http::RovoziRestClient> rest,
                         MessageConnectionFactory connections, DelayFunction delay, TaskGroup &tasks);
    ~MessageSocketHandler();
    MessageSocketHandler(const MessageSocketHandler &) = delete;
    MessageSocketHandler &operator=(const MessageSocketHandler &) = delete;

    // Decrypts, dispatches and stores one envelope. Without one, envelopes are left unacknowledged
    // for a later connection.
    EnvelopeHandler HandleEnvelope;

    // The receive path of a real instance, used instead of HandleEnvelope when bound: a run of the
    // envelopes already queued (up to MaxRunLength) is taken over at once (one outcome each, in
    // order), the loop acknowledges each by AcknowledgementRule and reads the next run, while one
    // task of the group handles the pending content, oldest first (the rows of earlier connections
    // and processes first). After an envelope that must come again, the connection ends so that it
    // comes again before the ones behind it.
    using RunHandler = std::function<QCoro::Task<QList<ReceiveOutcome>>(QList<Net::Messaging::IncomingEnvelope>,
                                                                        std::stop_token)>;
    static constexpr qsizetype MaxRunLength = 100;
    RunHandler DecryptRun;
    std::function<QCoro::Task<void>(std::stop_token)> HandlePending;

    // The group and storage handlers the receiving side refreshes through; none until bound.
    std::shared_ptr<IGroupRefresh> Groups;
    std::shared_ptr<IGroupDetails> GroupManage;
    // The group creation and change handlers the group forwarders below reach.
    std::shared_ptr<Groups::GroupV2CreateHandler> GroupCreate;
    std::shared_ptr<Groups::GroupV2ManageHandler> GroupChanges;
    std::shared_ptr<IStorageContactsSync> StorageSync;
    std::shared_ptr<IStorageSettingsPush> StoragePush;
    std::shared_ptr<IProfileRefresh> Profiles;
    // Runs after a successful storage sync, before the groups are refreshed.
    std::function<QCoro::Task<void>(std::stop_token)> AfterStorageSync;

    // Starts the throttled refresh of one group without awaiting it.
    void ScheduleGroupRefresh(QString conversationId, std::stop_token ct);
    // Never fail: a failure, a cancellation included, is written to the receive log.
    QCoro::Task<void> RefreshGroupSafeAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<void> RefreshGroupsSafeAsync(std::stop_token ct);
    // Never fails: a failing sync skips the hook, and the groups are refreshed either way.
    QCoro::Task<void> SyncStorageThenRefreshGroupsAsync(QByteArray masterKey, std::stop_token ct);
    // A forced refresh first (its failure is only logged), then the stored details.
    QCoro::Task<Core::Models::GroupDetails> GetGroupDetailsAsync(QString conversationId, std::stop_token ct = {});

    // The facade reaches the group, storage and profile handlers through these: each hands its
    // arguments unchanged to one handler operation and fails exactly as that operation does (with
    // InvalidOperationException when no handler is bound).
    QCoro::Task<void> RefreshProfilesAsync(std::stop_token ct = {});
    QCoro::Task<void> RefreshGroupsAsync(std::stop_token ct = {});
    QCoro::Task<void> RefreshGroupAsync(QString conversationId, bool force, std::stop_token ct = {});
    QCoro::Task<bool> PushConversationAttributesAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<bool> PushPhoneNumberPrivacyAsync(bool share, bool discoverable, std::stop_token ct = {});
    QCoro::Task<bool> PushReadReceiptsAsync(bool enabled, std::stop_token ct = {});
    QCoro::Task<bool> PushTypingIndicatorsAsync(bool enabled, std::stop_token ct = {});
    QCoro::Task<bool> PushLinkPreviewsAsync(bool enabled, std::stop_token ct = {});
    QCoro::Task<bool> PushUniversalExpireTimerAsync(qint32 seconds, std::stop_token ct = {});
    QCoro::Task<bool> PushKeepMutedChatsArchivedAsync(bool enabled, std::stop_token ct = {});
    QCoro::Task<bool> PushSealedSenderIndicatorsAsync(bool enabled, std::stop_token ct = {});
    QCoro::Task<bool> PushStoriesDisabledAsync(bool disabled, std::stop_token ct = {});
    QCoro::Task<bool> PushHasViewedOnboardingStoryAsync(bool viewed, std::stop_token ct = {});
    QCoro::Task<bool> PushHasSetMyStoriesPrivacyAsync(bool set, std::stop_token ct = {});
    QCoro::Task<bool> PushStoryViewReceiptsAsync(bool enabled, std::stop_token ct = {});
    QCoro::Task<bool> PushPreferredReactionEmojiAsync(QStringList emoji, std::stop_token ct = {});
    QCoro::Task<bool> PushUsernameAsync(QString username, std::stop_token ct = {});
    QCoro::Task<bool> PushStickerPositionsAsync(std::stop_token ct = {});
    QCoro::Task<bool> PushCallLinkAsync(Core::Models::CallLinkRow callLink, std::stop_token ct = {});
    QCoro::Task<bool> PushStoryDistributionListAsync(Core::Models::StoryDistributionList list, std::stop_token ct = {});
    QCoro::Task<Core::Models::Conversation> CreateGroupV2Async(QString title, QStringList memberServiceIds,
                                                               std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> UpdateGroupTitleAsync(QString conversationId, QString title,
                                                                 std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> UpdateGroupDescriptionAsync(QString conversationId, QString description,
                                                                       std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly,
                                                               bool addMembersAdminsOnly, std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds,
                                                                std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> RemoveGroupMemberAsync(QString conversationId, QString memberServiceId,
                                                                  std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId,
                                                                    bool isAdmin, std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> SetGroupInviteLinkAsync(QString conversationId, bool enabled,
                                                                   bool requireAdminApproval, bool rotatePassword,
                                                                   std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> ResetGroupInviteLinkAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<Core::Models::GroupJoinPreview> PreviewGroupInviteLinkAsync(QString url, std::stop_token ct = {});
    QCoro::Task<Groups::GroupJoinOutcome> JoinGroupInviteLinkAsync(QString url, std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> TerminateGroupAsync(QString conversationId, std::stop_token ct = {});
    QCoro::Task<Groups::GroupChangeResult> SetGroupMemberLabelAsync(QString conversationId, QString label,
                                                                    std::stop_token ct = {});

    // Drops the current connection and loop, connects, and starts a new loop; completes once the
    // first connect attempt is over. Nothing without an account.
    QCoro::Task<void> StartAsync(std::stop_token ct = {});
    // Stops the loop and closes the connection; a second call finds nothing to do.
    QCoro::Task<void> DisposeAsync();

    bool Connected() const;
    // Where the account is saved; the sync handling stores received keys there.
    const std::shared_ptr<Storage::ICredentialStore> &Credentials() const { return _credentials; }

private:
    struct Run;
    QCoro::Task<void> startAsync(std::stop_token ct);
    QCoro::Task<void> connectSocketAsync(std::shared_ptr<Run> run, Core::Models::AccountCredentials account,
                                         std::stop_token ct);
    QCoro::Task<void> disposeSocketAsync(std::shared_ptr<Run> run);
    QCoro::Task<void> consumeAndReconnectAsync(std::shared_ptr<Run> run);
    QCoro::Task<void> consumeEnvelopesAsync(std::shared_ptr<Run> run);
    QCoro::Task<void> tellRefusedAsync(QString refusal, std::stop_token ct);
    // False when the connection should end (an envelope must come again).
    QCoro::Task<bool> consumeRunAsync(std::shared_ptr<IMessageConnection> socket, Net::Messaging::IncomingEnvelope first,
                                      std::stop_token ct);
    // Fails only when cancelled; other failures are logged and the rows wait for the next call.
    QCoro::Task<void> handlePendingAsync(std::stop_token ct);
    // Has the pending rows handled by one task of the group, again while new ones come.
    void kickPending();
    QCoro::Task<void> pumpPendingAsync();
    void logReceive(const QString &text) const;
    // The handler's own task, awaited with the handler kept alive until it ends.
    template <typename Handler, typename R>
    static QCoro::Task<R> forward(std::shared_ptr<Handler> handler, QCoro::Task<R> task);
    template <typename Handler>
    static std::shared_ptr<Handler> bound(const std::shared_ptr<Handler> &handler);

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    std::shared_ptr<Storage::ICredentialStore> _credentials;
    ClientState &_state;
    PreKeyManager &_preKeys;
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    MessageConnectionFactory _connections;
    DelayFunction _delay;
    TaskGroup &_tasks;
    std::shared_ptr<Run> _current;
    Corvanti::AsyncSemaphore _startGate{1, 1};
    // The one task handling pending rows, and whether rows came since it last listed them.
    bool _pumping = false;
    bool _pendingAgain = false;
};

} // namespace Quelvan::Client::Handlers
