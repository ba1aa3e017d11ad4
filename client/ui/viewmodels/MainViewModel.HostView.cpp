// What a host view reads of the session: the signed-in user.

#include "client/ui/viewmodels/MainViewModel.h"

namespace Quelvan::Controls::ViewModels {

std::optional<Core::Models::LoggedInUser> MainViewModel::TryGetCurrentUser() const
{
    if (!IsRegistered() || !m_selfServiceId || m_selfServiceId->trimmed().isEmpty())
        return std::nullopt;
    const auto present = [](const QString &value) -> std::optional<QString> {
        if (value.trimmed().isEmpty())
            return std::nullopt;
        return value.trimmed();
    };
    Core::Models::LoggedInUser user;
    user.ServiceId = *m_selfServiceId;
    user.Number = present(OwnPhoneNumber());
    user.Username = present(OwnUsernameCurrent());
    user.ProfileName = present(OwnSavedProfileName());
    return user;
}

} // namespace Quelvan::Controls::ViewModels
