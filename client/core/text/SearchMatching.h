#pragma once
// Text matching of the client's searches: in-chat hit ranges and hit navigation, global search
// snippets with spoilers masked, the contact, member and chat-picker filters, and whether the
// message database's full-text index can serve a query. "Contains" is ordinal, ignoring case.

#include "client/core/models/MessageModels.h"

#include <QList>
#include <QString>

namespace Quelvan::Core::Util {

namespace ChatSearchHighlight {

struct Range {
    int Start = 0;
    int Length = 0;
    bool operator==(const Range &) const = default;
};

inline constexpr int MaxRanges = 64;

// Non-overlapping hits of the trimmed query, at most 64.
QList<Range> FindRanges(const QString &body, const QString &query);
bool Covers(const QList<Range> &ranges, int index);

} // namespace ChatSearchHighlight

namespace ChatSearchNav {
// Hits are ordered oldest to newest; without a current hit the newest is next.
int NextIndex(int current, int count, bool towardNewer);
QString FormatLabel(int oneBasedIndex, int count);
} // namespace ChatSearchNav

namespace SearchSnippet {
inline constexpr int Radius = 36;
inline constexpr int MaxPlain = 88;
inline constexpr char16_t SpoilerMask[] = u"•••";

QString Format(const QString &body, const QString &query, const QList<Models::MessageTextStyle> &styles);
// Every merged spoiler range becomes one "•••".
QString MaskSpoilers(const QString &body, const QList<Models::MessageTextStyle> &styles);
} // namespace SearchSnippet

namespace ContactSearch {
bool Matches(const QString &query, const QString &displayName, const QString &number, const QString &serviceId,
             const QString &username);
bool Contains(const QString &value, const QString &query);
} // namespace ContactSearch

namespace GroupMemberSearch {
bool Matches(const QString &query, const QString &displayName, const QString &serviceId, const QString &label,
             bool isAdministrator, const QString &username);
bool MatchesUsername(const QString &username, const QString &query);
bool Contains(const QString &value, const QString &query);
} // namespace GroupMemberSearch

namespace ConversationPickSearch {
bool Matches(const QString &query, const QString &title, const QString &serviceId, const QString &username,
             bool isGroup);
} // namespace ConversationPickSearch

namespace MessageFtsQuery {
inline constexpr int MinTrigramLength = 3;
// At least three characters (code points) once trimmed; shorter queries use a substring scan.
bool CanUseFts(const QString &query);
// One FTS5 phrase: the trimmed query without double quotes, in double quotes.
QString Quote(const QString &query);
} // namespace MessageFtsQuery

} // namespace Quelvan::Core::Util
