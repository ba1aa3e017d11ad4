#pragma once
// The rules of polls: validating a poll to send, accepting a received one, applying votes (the
// latest vote of each voter wins, by the voter's vote count), ending a poll, and the numbers the
// message view shows.

#include "client/core/models/MessageModels.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Quelvan::Core::Util::PollMath {

inline constexpr int MaxQuestionSend = 100;
inline constexpr int MaxQuestionReceive = 200;
inline constexpr int MinOptions = 2;
inline constexpr int MaxOptions = 10;
inline constexpr int MaxOptionChars = 100;

// Options typed one per line.
QStringList SplitOptions(const QString &text);
// Raises ArgumentException with a message meant for the user.
Models::PollInfo CreateForSend(const QString &question, bool allowMultiple, const QStringList &options);
std::optional<Models::PollInfo> FromInbound(const QString &question, bool allowMultiple, const QStringList &options);
QString FormatPreview(const QString &question);
Models::PollInfo ApplyVote(const Models::PollInfo &poll, const QString &voterAci, const QList<qint32> &optionIndexes,
                           qint32 voteCount);
Models::PollInfo Terminate(const Models::PollInfo &poll);

int Tally(const Models::PollInfo &poll, int optionIndex);
int VoterCount(const Models::PollInfo &poll);
double Bar(const Models::PollInfo &poll, int optionIndex);
qint32 NextVoteCount(const Models::PollInfo &poll, const QString &selfAci);
QList<qint32> NextIndexes(const Models::PollInfo &poll, const QString &selfAci, int clickedIndex);

} // namespace Quelvan::Core::Util::PollMath
