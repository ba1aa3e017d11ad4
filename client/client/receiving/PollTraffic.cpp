// Votes on and endings of stored polls. A received vote is looked up only in the conversation the
// voter takes part in, on a poll of the author it must name; only the poll's author ends it.

#include "client/client/receiving/EnvelopeHandler.h"
#include "client/core/messages/PollMath.h"
#include "client/core/text/TextScan.h"
#include "client/storage/IMessageStore.h"

namespace Quelvan::Client::Handlers {

using Core::Models::ChatMessage;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;

namespace {

// A deleted poll fails this test, so a vote or ending that arrives after the deletion is logged as
// missed and changes nothing.
bool isPoll(const ChatMessage &message)
{
    return message.Poll.has_value() && !message.IsDeleted;
}

} // namespace

// Shared last step of voting and ending. The message is written first and then read back, so the
// event carries the row as storage returns it, not the argument. If the row can no longer be read,
// no event goes out.
QCoro::Task<void> EnvelopeHandler::rewriteAndAnnounceAsync(ChatMessage message, std::stop_token ct)
{
    auto writing = _messages->UpdateMessageAsync(message, ct);
    co_await std::move(writing);
    auto reading = _messages->GetMessageAsync(message.Id, ct);
    const std::optional<ChatMessage> stored = co_await std::move(reading);
    if (!stored)
        co_return;
    auto emitting = _state.EmitAsync(SidecarEvent::MessageUpdated{*stored}, ct);
    co_await std::move(emitting);
}

QCoro::Task<void> EnvelopeHandler::HandlePollVoteAsync(QString voter, rovoziservice::DataMessage_PollVote vote,
                                                       QString conversationHint, bool isOutgoing, std::stop_token ct)
{
    const qint64 targetTs = qint64(vote.targetsenttimestamp());
    // An unset protobuf timestamp also reads as 0, so a vote that names no target is dropped here
    // without a log line.
    if (targetTs == 0)
        co_return;
    // Only a null hint falls back to the voter's own id as the conversation; an empty but non-null
    // hint is used as it stands.
    const QString conversationId = conversationHint.isNull() ? voter : conversationHint;
    const std::string &binary = vote.targetauthoracibinary();
    const QString pollAuthor =
        binary.empty() ? QString() : ParseServiceIdBinary(QByteArrayView(binary.data(), qsizetype(binary.size())));
    // A received vote must name the poll's author. An outgoing one may leave it blank, and
    // ofPollAuthor then accepts a live poll by any author.
    if (!isOutgoing && IsBlank(pollAuthor)) {
        LogReceive(QStringLiteral("poll-vote missed ts=%1 from=%2").arg(targetTs).arg(voter));
        co_return;
    }
    const QString self = selfAci();
    const auto ofPollAuthor = [&](const ChatMessage &m) {
        return isPoll(m) && (IsBlank(pollAuthor) || MatchesAuthor(m, pollAuthor, self));
    };
    auto finding = findTargetAsync(conversationId, targetTs, ofPollAuthor, ct);
    std::optional<ChatMessage> target = co_await std::move(finding);
    // Only the account's own copies may name the chat loosely.
    if (!target && isOutgoing && !IsBlank(pollAuthor)) {
        // With voter A, a null hint and poll author B, an outgoing vote is looked up in A first
        // and then here in B, under the same timestamp and author test.
        auto again = findTargetAsync(pollAuthor, targetTs, ofPollAuthor, ct);
        target = co_await std::move(again);
    }
    if (!target) {
        LogReceive(QStringLiteral("poll-vote missed ts=%1 from=%2").arg(targetTs).arg(voter));
        co_return;
    }
    QList<qint32> indexes;
    for (const quint32 index : vote.optionindexes())
        indexes << qint32(index);
    // A vote without a count is passed on as 0.
    const qint32 voteCount = vote.has_votecount() ? qint32(vote.votecount()) : 0;
    ChatMessage copy = *target;
    copy.Poll = Core::Util::PollMath::ApplyVote(*target->Poll, voter, indexes, voteCount);
    auto rewriting = rewriteAndAnnounceAsync(copy, ct);
    co_await std::move(rewriting);
}

QCoro::Task<void> EnvelopeHandler::HandlePollTerminateAsync(QString conversationId,
                                                            rovoziservice::DataMessage_PollTerminate terminate,
                                                            QString author, std::stop_token ct)
{
    const qint64 targetTs = qint64(terminate.targetsenttimestamp());
    if (targetTs == 0)
        co_return;
    const QString self = selfAci();
    // The lambda holds author and self by reference; both live in this coroutine's frame, which
    // outlasts the awaited search. Unlike a vote, an ending gets no second lookup in another
    // conversation.
    auto finding = findTargetAsync(
        conversationId, targetTs, [&](const ChatMessage &m) { return isPoll(m) && MatchesAuthor(m, author, self); },
        ct);
    const std::optional<ChatMessage> target = co_await std::move(finding);
    if (!target) {
        LogReceive(QStringLiteral("poll-terminate missed ts=%1 conv=%2").arg(targetTs).arg(conversationId));
        co_return;
    }
    ChatMessage copy = *target;
    // Dereferencing Poll relies on isPoll having required a value during the search.
    copy.Poll = Core::Util::PollMath::Terminate(*target->Poll);
    auto rewriting = rewriteAndAnnounceAsync(copy, ct);
    co_await std::move(rewriting);
}

} // namespace Quelvan::Client::Handlers
