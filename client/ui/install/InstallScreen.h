#pragma once
// The install screen of an account that is neither registered nor linked: the link panel (QR code,
// instructions, device name) and the register panel (phone number, captcha, code and the
// registration-lock PIN). Built once over the account's view model; afterwards it changes only
// through bindings to the view model's properties and runs only its commands. Colours are fixed
// literals, sizes unscaled pixels under the view's zoom. Opening the captcha page, and the rule for
// which address it may be, stay in the view model (MainViewModel.Registration.cpp).

#include <QString>

class QWidget;

namespace Quelvan::Controls::ViewModels {
class MainViewModel;
}
namespace Quelvan::Controls::Rendering {
class ZoomMetrics;
}

namespace Quelvan::Controls::Install {

class InstallScreen {
public:
    using MainViewModel = ViewModels::MainViewModel;
    using ZoomMetrics = Rendering::ZoomMetrics;

    // A 100 % panel holding the link panel and then the register panel (one of them shows).
    static QWidget *BuildInstallScreen(MainViewModel &vm, ZoomMetrics &zoom);

    // The link panel and its parts.
    static QWidget *BuildLinkInstallPanel(MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildInstallModeToggle(MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildQrColumn(MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildInstructionsColumn(MainViewModel &vm, ZoomMetrics &zoom);

    // The register panel and its parts.
    static QWidget *BuildRegisterPanel(MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildPhoneNumberField(MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildCountryChevron(ZoomMetrics &zoom);
    static QWidget *BuildSendSmsButton(MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildRegisterFollowUpSteps(MainViewModel &vm, ZoomMetrics &zoom);
    static QWidget *BuildRegistrationLockPanel(MainViewModel &vm, ZoomMetrics &zoom);

    // The server line under the instructions, from the profile name the view model shows: the
    // official or staging line for those names in any letter case, the self-hosted line for any
    // other name, none included.
    static QString ServerLineText(const QString &profileDisplay);
};

} // namespace Quelvan::Controls::Install
