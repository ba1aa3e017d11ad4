#pragma once
// The pages of the settings panel; the int values are what the views bind to (SettingsSection).

namespace Quelvan::Controls::ViewModels {

enum class SettingsSection : int { Profile = 0, General = 1, Appearance = 2, Chats = 3, Notifications = 4, Privacy = 5, DataUsage = 6 };

} // namespace Quelvan::Controls::ViewModels
