#pragma once
// The keyboard shortcut guide: a read-only card over the account window listing every shortcut
// the client handles, in three sections. Built once with the window and shown while the view
// model's IsShortcutGuideOpen is true.

#include "client/ui/overlays/OverlayShape.h"

#include "common/viewmodel/ObservableObject.h"

#include <QString>

#include <utility>
#include <vector>

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}

namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Overlays {

class ShortcutGuide {
public:
    struct Section {
        QString Title;
        std::vector<std::pair<QString, QString>> Rows; // key text, description
    };
    // The client's one written list of its shortcuts, in display order.
    static const std::vector<Section> &Sections();

    // The guide's description, with the given list as its body.
    static OverlayShape Shape(QWidget *content);
    // The guide's layer; its backdrop closes it through the view model.
    static QWidget *BuildShortcutGuideOverlay(ViewModels::MainViewModel &viewModel, Rendering::ZoomMetrics &zoom);
    static QWidget *ShortcutGuideSection(const QString &title, Corvanti::ObservableObject *context,
                                         Rendering::ZoomMetrics &zoom);
    static QWidget *ShortcutGuideRow(const QString &keys, const QString &description,
                                     Corvanti::ObservableObject *context, Rendering::ZoomMetrics &zoom);

    // The main block's slash key and the keypad's divide key (both Qt::Key_Slash; the keypad one
    // carries KeypadModifier).
    static bool IsShortcutGuideSlashKey(int key);
    // The window's and the composer's rule: Ctrl with a slash key, without Shift and Alt, asks the
    // view model to open the guide; true when it did (the key is then handled).
    static bool HandleShortcutGuideKey(ViewModels::MainViewModel &viewModel, int key, Qt::KeyboardModifiers modifiers);
};

} // namespace Quelvan::Controls::Overlays
