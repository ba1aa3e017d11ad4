/*
 * Turns one contact or group-member model into the ready-made strings of a list row. Each
 * constructor moves the model in, then derives the name, the username line and the initial from
 * it; the name comes first because the initial is cut from it. Searches are handed to the shared
 * matchers, with absent optional fields passed as empty strings.
 */
#include "client/ui/viewmodels/chats/PeopleRowViewModels.h"

#include "client/core/identity/Usernames.h"
#include "client/core/text/SearchMatching.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

namespace Quelvan::Controls::ViewModels {

using Row = ConversationItemViewModel;

ContactItemViewModel::ContactItemViewModel(Core::Models::ContactInfo model, QObject *parent)
    : ObservableObject(parent), m_model(std::move(model))
{
    // The first field that is present wins: with no nickname, a profile name "Ann" and a number,
    // the row shows "Ann". The service id closes the chain.
    m_displayName = m_model.Nickname      ? *m_model.Nickname
                    : m_model.ProfileName ? *m_model.ProfileName
                    : m_model.Number      ? *m_model.Number
                                          : m_model.ServiceId;
    m_usernameLine = Core::Util::ConversationUsername::ForListRow(m_model.Username.value_or(QString()), m_displayName);
    m_initial = Row::Initial(Row::WithoutLeadingAt(m_displayName));
}

bool ContactItemViewModel::Matches(const QString &query) const
{
    return Core::Util::ContactSearch::Matches(query, m_displayName, m_model.Number.value_or(QString()),
                                              m_model.ServiceId, m_model.Username.value_or(QString()));
}

GroupMemberItemViewModel::GroupMemberItemViewModel(Core::Models::GroupMemberInfo model, QObject *parent)
    : ObservableObject(parent), m_model(std::move(model))
{
    // An empty display name stands for none.
    m_chatName = m_model.DisplayName.isEmpty() ? m_model.ServiceId : m_model.DisplayName;
    // The suffixes go on this copy only, so m_chatName stays the bare name. "Ann" with label "Ops"
    // and the administrator flag gives "Ann · Ops · 管理员".
    m_displayName = m_chatName;
    if (m_model.Label && !m_model.Label->trimmed().isEmpty())
        m_displayName += QStringLiteral(" · ") + *m_model.Label;
    if (m_model.IsAdministrator)
        m_displayName += QStringLiteral(" · 管理员");
    // Takes the model's own name, not the service id fallback or the decorated text, so a nameless
    // member passes an empty string here.
    m_usernameLine =
        Core::Util::ConversationUsername::ForListRow(m_model.Username.value_or(QString()), m_model.DisplayName);
    m_initial = Row::Initial(Row::WithoutLeadingAt(m_chatName));
}

bool GroupMemberItemViewModel::Matches(const QString &query) const
{
    // Label and administrator flag go in as separate arguments, not as the decorated display name.
    return Core::Util::GroupMemberSearch::Matches(query, m_model.DisplayName, m_model.ServiceId,
                                                  m_model.Label.value_or(QString()), m_model.IsAdministrator,
                                                  m_model.Username.value_or(QString()));
}

} // namespace Quelvan::Controls::ViewModels
