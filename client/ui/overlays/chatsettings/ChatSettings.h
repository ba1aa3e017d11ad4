#pragma once
// The open chat's settings page: it covers the whole message area (no card) with the chat's avatar
// letter and title, four quick actions (video and voice call, mute, search), the disappearing-
// message timer with its choices, the contact's nickname, chat colour, media, safety number,
// common groups and the block and report lines. Built once with the thread column and shown while
// the view model's IsChatSettingsOpen is true; it keeps its white page in the dark theme.

#include "client/ui/overlays/OverlayShape.h"

#include <QString>

#include <functional>

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

class ContentButton;

class ChatSettings {
public:
    using Action = std::function<void()>;

    // The page's description, with the page as its body.
    static OverlayShape Shape(QWidget *page);
    // The page's layer; closing it goes through the view model's overlay registry.
    static QWidget *BuildChatSettingsOverlay(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);

    // One of the quick actions: a 72 x 64 button with a glyph over its label (bound to
    // labelProperty when given, else label).
    static ContentButton *ActionButton(const QString &glyph, const QString &label, const QString &labelProperty,
                                       Action click, ViewModels::MainViewModel &viewModel,
                                       Rendering::ZoomMetrics &zoom);
    // One line of the page: icon, title (bound to titleBinding when given) and an optional subtitle
    // and trailing element; a left press anywhere on it runs click.
    static QWidget *SettingsLine(const QString &icon, const QString &title, const QString &subtitle, Action click,
                                 ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom,
                                 QWidget *trailing = nullptr, const QString &foreground = QStringLiteral("#1B1B1B"),
                                 const QString &titleBinding = {});
};

} // namespace Quelvan::Controls::Overlays
