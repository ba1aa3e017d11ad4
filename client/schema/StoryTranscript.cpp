#include "StoryTranscript.h"

namespace Quelvan::Schema {

rovoziservice::SyncMessage::Sent storySentTranscript(uint64_t timestamp, const rovoziservice::StoryMessage &story,
                                                     const QStringList &audienceIds, const QString &distributionListId)
{
    rovoziservice::SyncMessage::Sent sent;
    sent.set_timestamp(timestamp);
    *sent.mutable_storymessage() = story;
    const std::string listId = distributionListId.trimmed().toStdString();
    for (const QString &id : audienceIds) {
        auto *recipient = sent.add_storymessagerecipients();
        recipient->set_destinationserviceid(id.toStdString());
        if (!listId.empty())
            recipient->add_distributionlistids(listId);
        recipient->set_isallowedtoreply(story.allowsreplies());
    }
    return sent;
}

rovoziservice::SyncMessage::Sent storyDeletionTranscript(uint64_t timestamp)
{
    rovoziservice::SyncMessage::Sent sent;
    sent.set_timestamp(timestamp);
    sent.set_isrecipientupdate(true);
    return sent;
}

} // namespace Quelvan::Schema
