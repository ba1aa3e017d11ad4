#pragma once
// The sign-in window's own resources: its day and night sheets, the tray image and the pictures of
// the welcome area.

namespace Corvanti::SignIn {

// Registers them (once; safe to call often), with the controls' resources and fonts.
void EnsureSignInResources();

} // namespace Corvanti::SignIn
