#pragma once
// The session view model with its real chat list, contact list, new-chat panel, group panel and
// safety-number overlay on the fake facade (the chat list's fixture), with builders of the
// contacts, members and group details the facade answers.

#include "tests/client/ui/chats/ChatsFixture.h"

#include "client/core/models/GroupModels.h"

namespace Quelvan::Testing {

using Core::Models::ContactInfo;
using Core::Models::GroupDetails;
using Core::Models::GroupMemberInfo;

// Lets the event loop run for a while (for checks that something did not happen).
inline void LetLoopRun(std::chrono::milliseconds span = std::chrono::milliseconds(60))
{
    Corvanti::Testing::waitUntil([] { return false; }, span);
}

inline ContactInfo Contact(const QString &id, const QString &name, const QString &number = QString(),
                           const QString &username = QString())
{
    ContactInfo c;
    c.ServiceId = id;
    c.ProfileName = name;
    if (!number.isEmpty())
        c.Number = number;
    if (!username.isEmpty())
        c.Username = username;
    return c;
}

inline GroupMemberInfo Member(const QString &id, const QString &name, bool admin = false, bool self = false,
                              const QString &username = QString())
{
    GroupMemberInfo m;
    m.ServiceId = id;
    m.DisplayName = name;
    m.IsAdministrator = admin;
    m.IsSelf = self;
    if (!username.isEmpty())
        m.Username = username;
    return m;
}

inline Conversation Group(const QString &id, const QString &title)
{
    Conversation c = Chat(id, title);
    c.ServiceId.reset();
    c.IsGroup = true;
    return c;
}

struct PeopleFixture : ChatsFixture {
    // Selects the row with that id (loaded before).
    void Select(const QString &id)
    {
        vm->setSelectedConversation(Row(id).get());
        ASSERT_EQ(Selected(), id);
    }
    // A loaded group "g" ("Team") whose details the facade answers, selected.
    void SelectGroup(const GroupDetails &details)
    {
        client->AnswerValue(QStringLiteral("GetGroupDetailsAsync"), details);
        Load({Group(QStringLiteral("g"), QStringLiteral("Team")), Group(QStringLiteral("h"), QStringLiteral("Other")),
              Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
        Select(QStringLiteral("g"));
    }
    void OpenPanel()
    {
        Corvanti::Testing::waitFor(vm->OpenGroupSettingsAsync());
        ASSERT_TRUE(vm->IsGroupSettingsOpen()) << vm->StatusText().toStdString();
    }
    // The names of the facade calls that change a group.
    QStringList GroupWrites() const
    {
        QStringList out;
        for (const QString &name : client->CallNames())
            if (name.startsWith(QLatin1String("UpdateGroup")) || name.startsWith(QLatin1String("SetGroup")) ||
                name == QLatin1String("AddGroupMembersAsync") || name == QLatin1String("RemoveGroupMemberAsync") ||
                name == QLatin1String("TerminateGroupAsync") || name == QLatin1String("ResetGroupInviteLinkAsync"))
                out << name;
        return out;
    }
    QStringList MemberIds() const
    {
        QStringList out;
        for (const auto &row : vm->GroupSettingsMembers())
            out << row->ServiceId();
        return out;
    }
};

inline GroupDetails TeamDetails(bool selfAdmin)
{
    GroupDetails d;
    d.ConversationId = QStringLiteral("g");
    d.Title = QStringLiteral("Team");
    d.Description = QStringLiteral("Our team");
    d.SelfIsAdministrator = selfAdmin;
    d.Members = {Member(QStringLiteral("aci-self"), QString(), selfAdmin, true),
                 Member(QStringLiteral("aci-ann"), QStringLiteral("Ann"), true, false, QStringLiteral("ann.11")),
                 Member(QStringLiteral("aci-bob"), QStringLiteral("Bob"), false, false, QStringLiteral("bob.22")),
                 Member(QStringLiteral("aci-cat"), QStringLiteral("Cat"), true)};
    return d;
}

} // namespace Quelvan::Testing
