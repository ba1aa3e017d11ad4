#pragma once
// The settings tab of one account's window: the navigation column (title, own-profile card, one
// entry per section, save and back) and the centred content column with the section title and
// the seven pages, of which only the selected one shows. The panel keeps no state: the section,
// its visibility and every value live in the view model, changed only through its methods and
// commands. Built once, while the view is built; nothing here outlives the build but the elements.

#include "client/ui/settings/SettingsRows.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include "common/viewmodel/ValueConverter.h"

#include <QString>

#include <functional>
#include <memory>

class QScrollArea;
class QWidget;

namespace Quelvan::Controls {
class RovoziAppView;
}

namespace Quelvan::Controls::Settings {

class SettingsPanel {
public:
    using MainViewModel = ViewModels::MainViewModel;
    using SettingsSection = ViewModels::SettingsSection;

    // The width of the navigation column and of the pages' column.
    static constexpr float SettingsNavWidth = 270;
    static constexpr float SettingsContentWidth = 560;

    // The privacy page and the preferred-reaction editor come from the view's own builders.
    explicit SettingsPanel(RovoziAppView &view);

    QWidget *BuildSettingsPanel();
    QWidget *BuildSettingsNavColumn();
    QWidget *BuildSettingsProfileCard();
    QWidget *BuildSettingsContentColumn();
    QWidget *SettingsNavItem(const QString &glyph, const QString &label, SettingsSection section,
                             const QString &selectedProperty);

    QWidget *BuildSettingsProfileSection();
    QWidget *BuildSettingsGeneralSection();
    QWidget *BuildSettingsAppearanceSection();
    QWidget *BuildSettingsChatsSection();
    QWidget *BuildSettingsNotificationsSection();
    QWidget *BuildSettingsDataUsageSection();

    // A boxed true: the theme's selected-row fill at the time of the conversion; else "Transparent".
    static std::shared_ptr<const Corvanti::IValueConverter> SelectionBackgroundConverter();
    // A 100 % scroller over one content: no horizontal bar, the vertical one when needed.
    static QScrollArea *ScrollViewer(Rendering::ZoomMetrics &zoom, QWidget *content);

private:
    // Runs the view model's command of that name (no parameter); unknown names fail while building.
    std::function<void()> command(const QString &name) const;
    // A left-button press on the element runs action; true from action marks the press handled.
    static void onLeftPress(QWidget *element, std::function<bool()> action);
    QWidget *buildUsernameEditor();
    QWidget *buildUsernameQrBlock();
    QWidget *buildPhoneBlock();
    QWidget *buildAccountsBlock();
    QWidget *buildZoomControl();
    QWidget *horizontalStack(float marginTop, float marginLeft = 0) const;

    RovoziAppView &m_view;
    MainViewModel &m_vm;
    Rendering::ZoomMetrics &m_zoom;
    SettingsRows m_rows;
};

} // namespace Quelvan::Controls::Settings
