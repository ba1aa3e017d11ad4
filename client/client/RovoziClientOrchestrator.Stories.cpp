// The facade's story commands: the audiences of own stories, posting, and reading, opening,
// replying to, reacting to and deleting stories.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/RovoziClientOrchestrator.Support.h"
#include "client/client/stories/StoryDistributionLists.h"
#include "client/client/stories/StoryPublishing.h"
#include "client/client/stories/StoryViewing.h"
#include "client/storage/IMessageStore.h"

namespace Quelvan::Client {

using Facade::EmptyWhenNone;

// Routes story commands to three story objects and, for plain reads, straight to the message
// store. Changes to audiences go through _storyLists, posting through _storyPublishing, and
// listing, opening, replying, reacting and deleting through _storyViewing, while single records,
// viewers and send states are read from _messages. Each call passes through onInstance, whose own
// token replaces the caller's inside the lambda. Lookups of one record go through EmptyWhenNone,
// so a miss comes back as a default-built value and not as an error.
QCoro::Task<Core::Models::StoryDistributionList>
RovoziClientOrchestrator::SaveStoryDistributionListAsync(QString id, QString name, QString membersText,
                                                         bool allowsReplies, bool isBlockList, std::stop_token ct)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        return _storyLists->SaveStoryDistributionListAsync(id, name, membersText, allowsReplies, isBlockList, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteStoryDistributionListAsync(QString id, std::stop_token ct)
{
    // The id is copied into the lambda, since the parameter is gone once this plain function has
    // returned its task.
    return onInstance(
        ct, [this, id](std::stop_token command) { return _storyLists->DeleteStoryDistributionListAsync(id, command); });
}

// The token stands before the optional arguments here, unlike in most commands of the facade, so
// the call below has to pass it second as well.
QCoro::Task<qint32> RovoziClientOrchestrator::PublishTextStoryAsync(QString text, std::stop_token ct,
                                                                    std::optional<QString> groupConversationId,
                                                                    std::optional<QString> distributionListId,
                                                                    Core::Models::StoryTextStyle textStyle,
                                                                    qint32 background,
                                                                    Core::Models::StoryTextBackground textBackground)
{
    return onInstance(ct, [=, this](std::stop_token command) {
        // The group id and the list id have the same type, so swapping them would still compile;
        // keep their order in step with the operation's signature. Either may be std::nullopt and
        // is handed on as such, without a choice between them being made here.
        return _storyPublishing->PublishTextStoryAsync(text, command, groupConversationId, distributionListId,
                                                       textStyle, background, textBackground);
    });
}

QCoro::Task<qint32> RovoziClientOrchestrator::PublishFileStoryAsync(QString filePath, std::stop_token ct,
                                                                    std::optional<QString> groupConversationId,
                                                                    std::optional<QString> distributionListId,
                                                                    std::optional<QString> caption)
{
    // Only the path is captured, not the file's content, so the file has to be still there when
    // the operation gets to read it.
    return onInstance(ct, [=, this](std::stop_token command) {
        return _storyPublishing->PublishFileStoryAsync(filePath, command, groupConversationId, distributionListId,
                                                       caption);
    });
}

QCoro::Task<QList<Core::Models::StoryItem>> RovoziClientOrchestrator::ListStoriesAsync(qint32 limit, std::stop_token ct)
{
    // The limit is passed on as given; no range is checked and no default is put in at this level.
    return onInstance(
        ct, [this, limit](std::stop_token command) { return _storyViewing->ListStoriesAsync(limit, command); });
}

QCoro::Task<Core::Models::StoryItem> RovoziClientOrchestrator::GetStoryAsync(QString authorServiceId,
                                                                             qint64 timestampMs, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        // The store answers an optional. For an author and timestamp it has no story for,
        // std::nullopt becomes StoryItem{} through value_or, so a caller has to recognise a miss
        // by the empty record. A failure of the read itself is still raised through the task.
        return EmptyWhenNone(_messages->GetStoryAsync(authorServiceId, timestampMs, command));
    });
}

QCoro::Task<Core::Models::StoryView> RovoziClientOrchestrator::OpenStoryAsync(QString authorServiceId,
                                                                              qint64 timestampMs, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        // Goes through the viewing object and not the store, because opening is more than a read:
        // for the onboarding sender it also marks the slides read. A story that is not found gives
        // an empty StoryView.
        return EmptyWhenNone(_storyViewing->OpenStoryAsync(authorServiceId, timestampMs, command));
    });
}

QCoro::Task<QList<Core::Models::StoryDistributionList>>
RovoziClientOrchestrator::ListStoryDistributionListsAsync(std::stop_token ct)
{
    // Reads the lists directly from the store, whereas saving and deleting them go through
    // _storyLists.
    return onInstance(ct,
                      [this](std::stop_token command) { return _messages->ListStoryDistributionListsAsync(command); });
}

QCoro::Task<QList<Core::Models::StoryViewer>>
RovoziClientOrchestrator::ListStoryViewersAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        // Author and timestamp together name the story, as in the other story commands here; the
        // timestamp is in milliseconds and is not converted on the way.
        return _messages->ListStoryViewersAsync(authorServiceId, timestampMs, command);
    });
}

QCoro::Task<QList<Core::Models::StorySendState>>
RovoziClientOrchestrator::ListStorySendStatesAsync(QString authorServiceId, qint64 timestampMs, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        // An answer that is a list needs no EmptyWhenNone: having nothing to report already has a
        // form, the empty list.
        return _messages->ListStorySendStatesAsync(authorServiceId, timestampMs, command);
    });
}

QCoro::Task<QList<Core::Models::ChatMessage>> RovoziClientOrchestrator::ListStoryRepliesAsync(QString authorServiceId,
                                                                                              qint64 timestampMs,
                                                                                              qint32 limit,
                                                                                              std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs, limit](std::stop_token command) {
        // Replies are chat messages, and the viewing object finds them from the story's author and
        // timestamp, so the caller needs no conversation id for this.
        return _storyViewing->ListStoryRepliesAsync(authorServiceId, timestampMs, limit, command);
    });
}

QCoro::Task<Core::Models::StoryDistributionList>
RovoziClientOrchestrator::GetStoryDistributionListAsync(QString id, std::stop_token ct)
{
    return onInstance(ct, [this, id](std::stop_token command) {
        // An unknown id yields StoryDistributionList{} and no exception; check the record's id
        // before using the rest of it.
        return EmptyWhenNone(_messages->GetStoryDistributionListAsync(id, command));
    });
}

QCoro::Task<Core::Models::ChatMessage> RovoziClientOrchestrator::ReplyToStoryAsync(QString authorServiceId,
                                                                                   qint64 timestampMs, QString body,
                                                                                   std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs, body](std::stop_token command) {
        // The result is the ChatMessage of the reply, handed back as the viewing object returns
        // it. No empty value stands in for a failure: that is raised when the task is awaited.
        return _storyViewing->ReplyToStoryAsync(authorServiceId, timestampMs, body, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                             std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs](std::stop_token command) {
        return _storyViewing->DeleteStoryAsync(authorServiceId, timestampMs, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ReactToStoryAsync(QString authorServiceId, qint64 timestampMs,
                                                              QString emoji, std::stop_token ct)
{
    return onInstance(ct, [this, authorServiceId, timestampMs, emoji](std::stop_token command) {
        // The emoji is passed as it came; nothing is trimmed or checked before the viewing object
        // sees it.
        return _storyViewing->ReactToStoryAsync(authorServiceId, timestampMs, emoji, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::DeleteStoryReplyAsync(QString conversationId, QString messageId,
                                                                  std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, messageId](std::stop_token command) {
        // A reply is addressed as a message, by conversation and message id, and not by the author
        // and timestamp that name a story. Both are plain strings, so their order matters.
        return _storyViewing->DeleteStoryReplyAsync(conversationId, messageId, command);
    });
}

} // namespace Quelvan::Client
