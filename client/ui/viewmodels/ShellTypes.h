#pragma once
// The tabs of the main navigation; the int values are what the views bind to (MainNavTab).

namespace Quelvan::Controls::ViewModels {

enum class MainNavTab : int { Chats = 0, Calls = 1, Stories = 2 };

} // namespace Quelvan::Controls::ViewModels
