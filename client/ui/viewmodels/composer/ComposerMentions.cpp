/*
 * Drives the mention picker with stateless functions over the composer's text. MentionQuery
 * decides whether a mention is being typed, Candidates filters the members by that query, and
 * InsertMention replaces the typed part with the chosen name.
 */
#include "client/ui/viewmodels/composer/ComposerMentions.h"

#include "client/core/text/SearchMatching.h"

namespace Quelvan::Controls::ViewModels::ComposerMentions {

std::optional<QString> MentionQuery(const QString &text)
{
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    // "hi @an" gives the query "an", while "a@b" gives none, so a mail address opens no picker.
    if (at > 0 && !text.at(at - 1).isSpace())
        return std::nullopt;
    QString query = text.mid(at + 1);
    if (query.contains(u' ') || query.contains(u'\n') || query.contains(u'\t'))
        return std::nullopt;
    return query;
}

QString DisplayName(const Core::Models::ContactInfo &member)
{
    if (member.ProfileName && !member.ProfileName->trimmed().isEmpty())
        return *member.ProfileName;
    if (member.Number && !member.Number->trimmed().isEmpty())
        return *member.Number;
    return member.ServiceId;
}

QList<Core::Models::ContactInfo> Candidates(const QList<Core::Models::ContactInfo> &members, const QString &query)
{
    QList<Core::Models::ContactInfo> out;
    for (const auto &member : members) {
        if (out.size() >= MaxCandidates)
            break;
        const bool byName = DisplayName(member).contains(query, Qt::CaseInsensitive);
        // An empty query is contained in any name, so a lone "@" lists the first members without
        // the username test.
        const bool byUsername =
            !query.isEmpty() && Core::Util::GroupMemberSearch::MatchesUsername(member.Username.value_or(QString()), query);
        if (byName || byUsername)
            out << member;
    }
    return out;
}

QString InsertMention(const QString &text, const Core::Models::ContactInfo &member)
{
    // Whatever follows the last "@" is dropped: "hi @an" becomes "hi @Ann ".
    const qsizetype at = text.lastIndexOf(u'@');
    return (at < 0 ? text : text.left(at)) + u'@' + DisplayName(member) + u' ';
}

} // namespace Quelvan::Controls::ViewModels::ComposerMentions
