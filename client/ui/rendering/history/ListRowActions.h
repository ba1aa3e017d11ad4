#pragma once
// What the list rows ask of the row view model they show, through interfaces the views know instead
// of the row's class. The callables are installed by the row's owner; an empty one is not offered.

#include <QCoro/QCoroTask>

#include <functional>

namespace Quelvan::Controls::Rendering {

// A conversation row: the chat list asks for its menu; other lists (the blocked contacts) copy the
// username or unblock.
class IConversationListItemActions {
public:
    virtual ~IConversationListItemActions() = default;

    virtual bool HasUsernameLine() const = 0;
    std::function<void()> CopyUsernameFromSettings;
    std::function<QCoro::Task<void>()> UnblockFromSettings;
    // Asks the owner to open the chat list's menu for this row; nothing while no owner listens.
    virtual void RequestListMenu() = 0;
};

// A row that shows a username and may copy it.
class IUsernameCopyActions {
public:
    virtual ~IUsernameCopyActions() = default;

    std::function<void()> CopyUsername;
};

} // namespace Quelvan::Controls::Rendering
