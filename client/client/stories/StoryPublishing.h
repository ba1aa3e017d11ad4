#pragma once
// Posting own stories: a text story or one image or video, to My Story, one custom list or one
// group. Every post ends in the same broadcast: the story is stored and announced first, then sent
// to each recipient on its own as a story message with a send state per recipient, and one sync
// copy goes to the account's other devices. A recipient whose send fails is recorded as Failed and
// does not stop the others; the result counts the recipients that were sent to.
//
// No state of its own; each operation runs on the caller's task, recipients one after another.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/stories/StoryDelivery.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/MessageModels.h"
#include "client/core/models/StoryModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace rovoziservice {
class StoryMessage;
class TextAttachment;
} // namespace rovoziservice
namespace Quelvan::Net::Http {
struct AttachmentUploadResult;
}
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Client::Handlers {
class IGroupRefresh;
}

namespace Quelvan::Client::Stories {

class StoryPublishing {
public:
    using UploadFunction =
        std::function<QCoro::Task<Net::Http::AttachmentUploadResult>(QByteArray ciphertext, std::stop_token ct)>;
    using PreviewFetch =
        std::function<QCoro::Task<std::optional<Core::Models::LinkPreview>>(QString text, std::stop_token ct)>;
    // Writes the fetched preview (its image uploaded) into the text story.
    using PreviewApply =
        std::function<QCoro::Task<void>(rovoziservice::TextAttachment &attachment,
                                        std::optional<Core::Models::LinkPreview> preview, std::stop_token ct)>;
    using GroupRefreshSource = std::function<std::shared_ptr<Handlers::IGroupRefresh>()>;

    struct Steps {
        UploadFunction Upload;
        PreviewFetch FetchPreview;   // empty: no link preview
        PreviewApply ApplyPreview;   // empty: no link preview
        GroupRefreshSource Groups;   // empty or none: a group without members is not refreshed
        std::function<qint64()> Now; // Unix ms; empty: the clock
    };

    // Conversations read to find the audience.
    static constexpr qint32 ConversationScanLimit = 2000;

    StoryPublishing(std::shared_ptr<const Core::RovoziServerOptions> options,
                    std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                    std::shared_ptr<IStoryDelivery> send, Steps steps);

    QCoro::Task<qint32> PublishTextStoryAsync(
        QString text, std::stop_token ct = {}, std::optional<QString> groupConversationId = std::nullopt,
        std::optional<QString> distributionListId = std::nullopt,
        Core::Models::StoryTextStyle textStyle = Core::Models::StoryTextStyle::Regular, qint32 background = 0,
        Core::Models::StoryTextBackground textBackground = Core::Models::StoryTextBackground::None);
    QCoro::Task<qint32> PublishFileStoryAsync(QString filePath, std::stop_token ct = {},
                                              std::optional<QString> groupConversationId = std::nullopt,
                                              std::optional<QString> distributionListId = std::nullopt,
                                              std::optional<QString> caption = std::nullopt);

    // The shared broadcast behind both posts. Without destinations it goes to all connections;
    // the own ACI among them gets nothing and no send state, but is named in the sync copy.
    QCoro::Task<qint32> BroadcastMyStoryAsync(rovoziservice::StoryMessage story, std::optional<QString> localPath,
                                              std::stop_token ct, std::optional<qint64> timestamp,
                                              std::optional<QStringList> destinations, QString distributionListId);

private:
    struct ResolvedList {
        QString Id;
        bool AllowsReplies = false;
        QStringList Recipients;
    };
    struct ResolvedGroup {
        QByteArray MasterKey;
        quint32 Revision = 0;
        QStringList Recipients;
    };

    void commonChecks() const;
    // onStored runs once the story row is written: from then on the row may point at the local copy.
    QCoro::Task<qint32> broadcast(rovoziservice::StoryMessage story, std::optional<QString> localPath,
                                  std::stop_token ct, std::optional<qint64> timestamp,
                                  std::optional<QStringList> destinations, QString distributionListId,
                                  std::function<void()> onStored = {});
    QCoro::Task<qint32> publishText(QString text, std::stop_token ct, std::optional<QString> groupConversationId,
                                    std::optional<QString> distributionListId, Core::Models::StoryTextStyle textStyle,
                                    qint32 background, Core::Models::StoryTextBackground textBackground);
    QCoro::Task<qint32> publishFile(QString filePath, std::stop_token ct, std::optional<QString> groupConversationId,
                                    std::optional<QString> distributionListId, std::optional<QString> caption);
    QCoro::Task<qint32> BroadcastPreparedStoryAsync(rovoziservice::StoryMessage story, std::optional<QString> localPath,
                                                    std::stop_token ct, std::optional<QString> groupConversationId,
                                                    std::optional<QString> distributionListId,
                                                    std::optional<qint64> timestamp,
                                                    std::function<void()> onStored = {});
    QCoro::Task<ResolvedList> ResolveDistributionListAsync(QString listId, std::stop_token ct);
    QCoro::Task<ResolvedGroup> ResolveGroupStoryAsync(QString conversationId, std::stop_token ct);
    QCoro::Task<QStringList> blockedDirectIdsAsync(std::stop_token ct);
    QString storiesFolder() const;
    qint64 now() const;

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<IStoryDelivery> _send;
    Steps _steps;
};

} // namespace Quelvan::Client::Stories
