// The facade's group commands, each on the instance's thread through the group commands.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/groups/GroupCommands.h"

namespace Quelvan::Client {

// Runs group requests through one accessor, which throws if the group commands object is absent
// and otherwise returns a reference to it. The other methods capture their arguments by copy,
// start a lambda through onInstance and call the accessor inside that lambda. The lambda's own
// stop token goes on to the command. Creating a group, among the conversation commands, relies on
// the same accessor, so a change to its check affects that too.
Groups::GroupCommands &RovoziClientOrchestrator::groupCommands()
{
    // Tested on each call and not remembered, so commands started before and after the object is
    // set can end differently. Without the test, the line below would dereference a null pointer.
    if (!_groupCommands)
        throw Corvanti::InvalidOperationException(QStringLiteral("Group commands are not available"));
    // The reference is used at once within a single command; storing it elsewhere would bypass the
    // check above.
    return *_groupCommands;
}

QCoro::Task<Core::Models::GroupDetails> RovoziClientOrchestrator::GetGroupDetailsAsync(QString conversationId,
                                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        // Captured by copy where other facade methods move; QString is implicitly shared, so the
        // copy shares the text and costs little.
        return groupCommands().GetGroupDetailsAsync(conversationId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::UpdateGroupTitleAsync(QString conversationId, QString title,
                                                                  std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, title](std::stop_token command) {
        return groupCommands().UpdateGroupTitleAsync(conversationId, title, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::UpdateGroupDescriptionAsync(QString conversationId, QString description,
                                                                        std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, description](std::stop_token command) {
        // The description goes on as a plain string with no OrNone conversion, so an empty one
        // reaches the command as an empty string.
        return groupCommands().UpdateGroupDescriptionAsync(conversationId, description, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupAccessAsync(QString conversationId, bool attributesAdminsOnly,
                                                                bool addMembersAdminsOnly, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, attributesAdminsOnly, addMembersAdminsOnly](std::stop_token command) {
        // Two neighbouring bools keep the same order in the signature and in the call. With true,
        // false only the attributes are limited to admins; swapping them would compile and limit
        // adding members instead.
        return groupCommands().SetGroupAccessAsync(conversationId, attributesAdminsOnly, addMembersAdminsOnly, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::AddGroupMembersAsync(QString conversationId, QStringList memberServiceIds,
                                                                 std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, memberServiceIds](std::stop_token command) {
        // The list travels as one command. Empty lists and repeated ids are not filtered at this
        // level.
        return groupCommands().AddGroupMembersAsync(conversationId, memberServiceIds, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::RemoveGroupMemberAsync(QString conversationId, QString memberServiceId,
                                                                   std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, memberServiceId](std::stop_token command) {
        // Takes one member at a time, unlike adding. Removing three people means three commands,
        // and if the second fails, nothing here brings back the first.
        return groupCommands().RemoveGroupMemberAsync(conversationId, memberServiceId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupMemberAdminAsync(QString conversationId, QString memberServiceId,
                                                                     bool isAdmin, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, memberServiceId, isAdmin](std::stop_token command) {
        // Grants with true and withdraws with false, through the same command.
        return groupCommands().SetGroupMemberAdminAsync(conversationId, memberServiceId, isAdmin, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupInviteLinkAsync(QString conversationId, bool enabled,
                                                                    bool requireAdminApproval, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, enabled, requireAdminApproval](std::stop_token command) {
        // Both flags are always sent, even in combinations such as enabled false with approval
        // true; what the approval flag counts for then is settled by the command.
        return groupCommands().SetGroupInviteLinkAsync(conversationId, enabled, requireAdminApproval, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::ResetGroupInviteLinkAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        // The task carries no value, so a caller that wants to show the link after a reset has to
        // ask for it separately.
        return groupCommands().ResetGroupInviteLinkAsync(conversationId, command);
    });
}

QCoro::Task<Core::Models::GroupJoinPreview> RovoziClientOrchestrator::PreviewGroupInviteLinkAsync(QString url,
                                                                                                  std::stop_token ct)
{
    // Yields only a preview for the caller. Nothing from it is kept here for a later join, which
    // is given the URL again.
    return onInstance(
        ct, [this, url](std::stop_token command) { return groupCommands().PreviewGroupInviteLinkAsync(url, command); });
}

QCoro::Task<Core::Models::Conversation> RovoziClientOrchestrator::JoinGroupInviteLinkAsync(QString url,
                                                                                           std::stop_token ct)
{
    // Returns a Conversation, so the caller can go on with it without listing conversations again.
    return onInstance(
        ct, [this, url](std::stop_token command) { return groupCommands().JoinGroupInviteLinkAsync(url, command); });
}

QCoro::Task<void> RovoziClientOrchestrator::TerminateGroupAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId](std::stop_token command) {
        return groupCommands().TerminateGroupAsync(conversationId, command);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetGroupMemberLabelAsync(QString conversationId, QString label,
                                                                     std::stop_token ct)
{
    return onInstance(ct, [this, conversationId, label](std::stop_token command) {
        // There is no member id among the arguments, so this call cannot choose whose label is
        // set; that is decided by the command.
        return groupCommands().SetGroupMemberLabelAsync(conversationId, label, command);
    });
}

} // namespace Quelvan::Client
