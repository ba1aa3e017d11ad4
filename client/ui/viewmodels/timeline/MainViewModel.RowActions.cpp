// What a timeline row asks of the chat that the facade serves directly: its links, deleting and
// reacting, voting in and ending a poll, and the quote of the story a reply answers.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/messages/PollMath.h"

namespace Quelvan::Controls::ViewModels {

void MainViewModel::OpenChatOrHttpUrl(const std::optional<QString> &url)
{
    if (url && TryOpenRovoziAppLink(*url))
        return;
    // A browser that could not be started is said, as a file that could not be opened is.
    if (const QString failed = MessageItemViewModel::OpenExternalHttpUrl(url); !failed.isEmpty())
        setStatusText(failed);
}

// Each action awaits one facade call and then reports; a view model gone meanwhile reports nothing.
QCoro::Task<void> MainViewModel::DeleteMessageFromRowAsync(QString conversationId, QString messageId)
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto deleting = client()->DeleteMessageAsync(conversationId, messageId);
        co_await std::move(deleting);
        if (!alive.expired())
            setStatusText(QStringLiteral("已删除消息"));
    } catch (const std::exception &ex) {
        if (!alive.expired())
            setStatusText(QStringLiteral("删除失败：") + RootMessage(ex));
    }
}

QCoro::Task<void> MainViewModel::ReactToMessageAsync(QString conversationId, QString messageId, QString emoji)
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto reacting = client()->SendReactionAsync(conversationId, messageId, emoji);
        co_await std::move(reacting);
        if (!alive.expired())
            setStatusText(QStringLiteral("已发送反应 ") + emoji);
    } catch (const std::exception &ex) {
        if (!alive.expired())
            setStatusText(QStringLiteral("反应失败：") + RootMessage(ex));
    }
}

QCoro::Task<void> MainViewModel::VotePollAsync(Core::Models::ChatMessage message, int optionIndex)
{
    if (!message.Poll || message.Poll->IsTerminated)
        co_return;
    // The own option set after this click, from the poll as the row was bound.
    const QList<qint32> indexes =
        Core::Util::PollMath::NextIndexes(*message.Poll, m_selfServiceId.value_or(QString()), optionIndex);
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto voting = client()->SendPollVoteAsync(message.ConversationId, message.Id, indexes);
        co_await std::move(voting);
        if (!alive.expired())
            setStatusText(indexes.isEmpty() ? QStringLiteral("已取消投票") : QStringLiteral("已投票"));
    } catch (const std::exception &ex) {
        if (!alive.expired())
            setStatusText(QStringLiteral("投票失败：") + RootMessage(ex));
    }
}

QCoro::Task<void> MainViewModel::EndPollAsync(QString conversationId, QString messageId)
{
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto ending = client()->SendPollTerminateAsync(conversationId, messageId);
        co_await std::move(ending);
        if (!alive.expired())
            setStatusText(QStringLiteral("已结束投票"));
    } catch (const std::exception &ex) {
        if (!alive.expired())
            setStatusText(QStringLiteral("结束投票失败：") + RootMessage(ex));
    }
}

QCoro::Task<void> MainViewModel::HydrateStoryReplyQuoteAsync(std::weak_ptr<MessageItemViewModel> row)
{
    Core::Models::ChatMessage message;
    if (const auto shared = row.lock())
        message = shared->Model();
    else
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    auto resolving = ResolveStoryReplyQuoteAsync(message);
    const std::optional<StoryReplyQuote> quote = co_await std::move(resolving);
    // The row may have been replaced while the story was read: then nobody shows it any more.
    const auto target = row.lock();
    if (!quote || alive.expired() || !target)
        co_return;
    target->ApplyStoryReplyQuote(quote->Label, quote->ThumbnailPath.value_or(QString()));
}

void MainViewModel::setMessageDetailsText(const QString &text)
{
    set(m_messageDetailsText, text, "MessageDetailsText");
}

} // namespace Quelvan::Controls::ViewModels
