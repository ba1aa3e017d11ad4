#pragma once
// The reading side of stories and what a viewer does with one: the story list with its reply flags,
// the replies of a story, opening a story (its media or link-preview image fetched on demand, the
// story marked viewed and the view receipt sent), a text reply, a one-emoji reaction, deleting an
// own story for everyone and deleting an own story reply.
//
// No lock of its own: each operation runs on the caller's task over the shared store and event
// channel; the recipients of a deletion are served one after another.

#include "client/client/lifecycle/ClientState.h"
#include "client/client/stories/StoryDelivery.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/core/models/MessageModels.h"
#include "client/core/models/StoryModels.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace rovoziservice {
class AttachmentPointer;
class StoryMessage;
} // namespace rovoziservice
namespace Quelvan::Storage {
class IMessageStore;
}
namespace Quelvan::Client::Sending {
class DataMessageSender;
}
namespace Quelvan::Client::Messages {
class MessageCommands;
}

namespace Quelvan::Client::Stories {

class StoryViewing {
public:
    static inline const QString NoPeerDevice = QStringLiteral("对方没有可用设备");

    using Clock = std::function<qint64()>; // Unix ms
    // Writes the pointer's plaintext into the folder under the stem plus an extension and answers
    // its path (blank: no file); a failure raises.
    using Download = std::function<QCoro::Task<QString>(rovoziservice::AttachmentPointer pointer, QString directory,
                                                        QString fileStem, std::stop_token ct)>;
    // Marks the built-in onboarding story read; empty: nothing is done for it.
    using OnboardingRead = std::function<QCoro::Task<void>(std::stop_token ct)>;

    struct Parts {
        Clock Now; // empty: the system clock
        OnboardingRead MarkOnboardingRead;
    };

    StoryViewing(std::shared_ptr<const Core::RovoziServerOptions> options,
                 std::shared_ptr<Storage::IMessageStore> store, Handlers::ClientState &state,
                 std::shared_ptr<IStoryDelivery> delivery, Sending::DataMessageSender &sender,
                 Messages::MessageCommands &messages, Download download, Parts parts = {});

    QCoro::Task<QList<Core::Models::StoryItem>> ListStoriesAsync(qint32 limit, std::stop_token ct = {});
    QCoro::Task<QList<Core::Models::ChatMessage>> ListStoryRepliesAsync(QString authorServiceId, qint64 timestampMs,
                                                                        qint32 limit, std::stop_token ct = {});
    // None for a story that is missing, expired or unreadable; a failed media download raises.
    QCoro::Task<std::optional<Core::Models::StoryView>> OpenStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                                       std::stop_token ct = {});
    QCoro::Task<Core::Models::ChatMessage> ReplyToStoryAsync(QString authorServiceId, qint64 timestampMs, QString body,
                                                             std::stop_token ct = {});
    QCoro::Task<void> ReactToStoryAsync(QString authorServiceId, qint64 timestampMs, QString emoji,
                                        std::stop_token ct = {});
    // An own story, for everyone who received it.
    QCoro::Task<void> DeleteStoryAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct = {});
    QCoro::Task<void> DeleteStoryReplyAsync(QString conversationId, QString messageId, std::stop_token ct = {});

    // The folder of downloaded story media.
    QString StoriesFolder() const;

private:
    QCoro::Task<std::optional<Core::Models::StoryView>> open(QString authorServiceId, qint64 timestampMs,
                                                             std::stop_token ct);
    QCoro::Task<Core::Models::ChatMessage> reply(QString authorServiceId, qint64 timestampMs, QString body,
                                                 std::stop_token ct);
    QCoro::Task<void> react(QString authorServiceId, qint64 timestampMs, QString emoji, std::stop_token ct);
    QCoro::Task<void> deleteStory(QString authorServiceId, qint64 timestampMs, std::stop_token ct);
    QCoro::Task<void> deleteReply(QString conversationId, QString messageId, std::stop_token ct);
    QCoro::Task<void> MarkOpenedStoryAsync(Core::Models::StoryItem item, std::stop_token ct);
    QCoro::Task<void> TrySendStoryViewedAsync(Core::Models::StoryItem item, std::stop_token ct);
    QCoro::Task<std::optional<QString>> TryDownloadStoryPreviewImageAsync(const rovoziservice::StoryMessage &story,
                                                                          Core::Models::StoryItem item,
                                                                          std::stop_token ct);
    // Who gets the delete of an own direct story: those it was sent to, else the current audience.
    QCoro::Task<QStringList> DeleteRecipientsAsync(Core::Models::StoryItem item, QString selfAci, std::stop_token ct);
    QCoro::Task<void> writeAndAnnounce(Core::Models::ChatMessage message, bool added, std::stop_token ct);
    Handlers::ClientState::AccountPtr accountOrThrow() const;

    std::shared_ptr<const Core::RovoziServerOptions> _options;
    std::shared_ptr<Storage::IMessageStore> _store;
    Handlers::ClientState &_state;
    std::shared_ptr<IStoryDelivery> _delivery;
    Sending::DataMessageSender &_sender;
    Messages::MessageCommands &_messages;
    Download _download;
    Parts _parts;
};

} // namespace Quelvan::Client::Stories
