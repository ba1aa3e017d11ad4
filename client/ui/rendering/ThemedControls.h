#pragma once
// The style's own controls (check boxes, scroll bars) take their fill from the widget palette, which
// the theme's colours never reach: in the dark theme they would stay light. A watched view gives
// every check box and scroll bar below it the dark palette's roles while the dark theme is in force
// and hands them back to the inherited ones in the light theme, so the light look stays the style's.
// Scroll bars take a look of their own in both themes (and on surfaces kept light): a flat groove
// and a handle that stands out, since the style's lighter handle on its darker groove reads upside
// down on the client's surfaces.

class QWidget;

namespace Quelvan::Controls::Rendering {

class ThemedControls {
public:
    // The controls below the root follow the theme from the time they are first shown.
    static void Watch(QWidget *root);
    // A surface that stays light in either theme: the controls below it keep the style's look.
    static void KeepLight(QWidget *surface);
};

} // namespace Quelvan::Controls::Rendering
