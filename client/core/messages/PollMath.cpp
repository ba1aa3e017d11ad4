#include "client/core/messages/PollMath.h"

#include "client/core/text/TextScan.h"
#include "common/Errors.h"

#include <QRegularExpression>

#include <algorithm>

namespace Quelvan::Core::Util::PollMath {

using Models::PollInfo;
using Models::PollVoteInfo;

namespace {

const PollVoteInfo *findVote(const PollInfo &poll, const QString &voter)
{
    for (const PollVoteInfo &v : poll.Votes)
        if (TextScan::EqualsOrdinalIgnoreCase(v.AuthorServiceId, voter))
            return &v;
    return nullptr;
}

} // namespace

QStringList SplitOptions(const QString &text)
{
    if (TextScan::IsBlank(text))
        return {};
    QStringList options;
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    for (const QString &piece : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString option = piece.trimmed();
        if (!option.isEmpty())
            options.append(option);
    }
    return options;
}

PollInfo CreateForSend(const QString &question, bool allowMultiple, const QStringList &options)
{
    const QString q = question.trimmed();
    if (q.isEmpty())
        throw Corvanti::ArgumentException(QStringLiteral("请填写投票问题"), QStringLiteral("question"));
    if (q.size() > MaxQuestionSend)
        throw Corvanti::ArgumentException(QStringLiteral("问题最多 %1 字").arg(MaxQuestionSend),
                                          QStringLiteral("question"));
    QStringList kept;
    for (const QString &option : options) {
        const QString o = option.trimmed();
        if (!o.isEmpty())
            kept.append(o);
    }
    if (kept.size() < MinOptions || kept.size() > MaxOptions)
        throw Corvanti::ArgumentException(QStringLiteral("投票需要 %1 到 %2 个选项").arg(MinOptions).arg(MaxOptions),
                                          QStringLiteral("options"));
    for (const QString &o : std::as_const(kept))
        if (o.size() > MaxOptionChars)
            throw Corvanti::ArgumentException(QStringLiteral("每个选项最多 %1 字").arg(MaxOptionChars),
                                              QStringLiteral("options"));
    return {q, allowMultiple, kept, {}, false};
}

std::optional<PollInfo> FromInbound(const QString &question, bool allowMultiple, const QStringList &options)
{
    const QString q = question.trimmed().left(MaxQuestionReceive);
    if (q.isEmpty())
        return std::nullopt;
    QStringList kept;
    for (const QString &option : options) {
        if (kept.size() == MaxOptions)
            break;
        const QString o = option.trimmed();
        if (!o.isEmpty())
            kept.append(o.left(MaxOptionChars));
    }
    if (kept.size() < MinOptions)
        return std::nullopt;
    return PollInfo{q, allowMultiple, kept, {}, false};
}

QString FormatPreview(const QString &question)
{
    const QString q = question.trimmed();
    return q.isEmpty() ? QStringLiteral("[投票]") : QStringLiteral("[投票] ") + q;
}

PollInfo ApplyVote(const PollInfo &poll, const QString &voterAci, const QList<qint32> &optionIndexes, qint32 voteCount)
{
    const QString voter = voterAci.trimmed();
    if (poll.IsTerminated || voter.isEmpty())
        return poll;
    if (const PollVoteInfo *existing = findVote(poll, voter); existing && existing->VoteCount >= voteCount)
        return poll;
    QList<qint32> indexes;
    for (qint32 i : optionIndexes)
        if (i >= 0 && i < poll.Options.size() && !indexes.contains(i))
            indexes.append(i);
    if (!poll.AllowMultiple && indexes.size() > 1)
        indexes = indexes.first(1);
    PollInfo result = poll;
    const PollVoteInfo vote{voter, indexes, voteCount};
    for (PollVoteInfo &v : result.Votes) {
        if (TextScan::EqualsOrdinalIgnoreCase(v.AuthorServiceId, voter)) {
            v = vote;
            return result;
        }
    }
    result.Votes.append(vote);
    return result;
}

PollInfo Terminate(const PollInfo &poll)
{
    PollInfo result = poll;
    result.IsTerminated = true;
    return result;
}

int Tally(const PollInfo &poll, int optionIndex)
{
    return int(std::count_if(poll.Votes.cbegin(), poll.Votes.cend(),
                             [&](const PollVoteInfo &v) { return v.OptionIndexes.contains(optionIndex); }));
}

int VoterCount(const PollInfo &poll)
{
    return int(std::count_if(poll.Votes.cbegin(), poll.Votes.cend(),
                             [](const PollVoteInfo &v) { return !v.OptionIndexes.isEmpty(); }));
}

double Bar(const PollInfo &poll, int optionIndex)
{
    int largest = 0;
    for (int i = 0; i < poll.Options.size(); ++i)
        largest = std::max(largest, Tally(poll, i));
    if (largest == 0)
        return 0.0;
    return std::clamp(double(Tally(poll, optionIndex)) / largest, 0.0, 1.0);
}

qint32 NextVoteCount(const PollInfo &poll, const QString &selfAci)
{
    const PollVoteInfo *own = findVote(poll, selfAci.trimmed());
    return own ? own->VoteCount + 1 : 1;
}

QList<qint32> NextIndexes(const PollInfo &poll, const QString &selfAci, int clickedIndex)
{
    if (clickedIndex < 0 || clickedIndex >= poll.Options.size())
        return {};
    const PollVoteInfo *own = findVote(poll, selfAci.trimmed());
    QList<qint32> current = own ? own->OptionIndexes : QList<qint32>{};
    if (poll.AllowMultiple) {
        if (current.contains(clickedIndex))
            current.removeAll(clickedIndex);
        else
            current.append(clickedIndex);
        std::sort(current.begin(), current.end());
        return current;
    }
    if (current.size() == 1 && current.first() == clickedIndex)
        return {};
    return {clickedIndex};
}

} // namespace Quelvan::Core::Util::PollMath
