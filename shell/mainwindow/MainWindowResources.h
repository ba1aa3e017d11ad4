#pragma once
// The main window's style sheets and pictures (res://Corvanti/View/MainWindow.*.css and the
// pictures of the title bar, the left column and the home page).

namespace Corvanti::View {

// Registers them (once; safe to call often), with the controls' resources and fonts.
void EnsureMainWindowResources();

} // namespace Corvanti::View
