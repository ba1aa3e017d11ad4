#pragma once
// The composer's mention picker: the query after the last '@', the members it shows and the text
// after one is picked.

#include "client/core/models/ContactModels.h"

#include <QList>
#include <QString>

#include <optional>

namespace Quelvan::Controls::ViewModels::ComposerMentions {

inline constexpr int MaxCandidates = 8;

// The text after the last '@' when that '@' starts the text or follows white space and the rest has
// no space, line feed or tab; an empty query is valid. None otherwise.
std::optional<QString> MentionQuery(const QString &text);
// Profile name, else phone number, else service id.
QString DisplayName(const Core::Models::ContactInfo &member);
// The first eight members, in member order, whose name holds the query or whose username matches it.
QList<Core::Models::ContactInfo> Candidates(const QList<Core::Models::ContactInfo> &members, const QString &query);
// The text cut at its last '@' (whole when none), then "@", the member's name and one space.
QString InsertMention(const QString &text, const Core::Models::ContactInfo &member);

} // namespace Quelvan::Controls::ViewModels::ComposerMentions
