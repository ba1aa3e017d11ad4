// Kept apart from the palette, which needs nothing of the view models.
#include "client/ui/rendering/AppTheme.h"

#include "client/ui/viewmodels/MainViewModel.h"

#include <QPointer>

namespace Quelvan::Controls::Rendering {

void AppTheme::Follow(ViewModels::MainViewModel &viewModel)
{
    // The palette answers for the process-wide flag, whatever the view model's own value.
    viewModel.SetThemeColours([](const QString &name, bool) { return Colour(name); });
    QPointer<ViewModels::MainViewModel> vm(&viewModel);
    // The flag is set as the view model's IsDarkTheme changes, before it raises its theme colours.
    QObject::connect(&viewModel, &Corvanti::ObservableObject::PropertyChanged, &viewModel, [vm](const QString &name) {
        if (vm && name == QLatin1String("IsDarkTheme"))
            SetIsDark(vm->IsDarkTheme(), vm);
    });
    QObject::connect(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged, &viewModel,
                     [vm](bool, QObject *source) {
                         if (vm && source != vm)
                             vm->RaiseThemeColours();
                     });
}

} // namespace Quelvan::Controls::Rendering
