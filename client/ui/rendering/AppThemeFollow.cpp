// Kept apart from the palette, which needs nothing of the view models.
#include "client/ui/rendering/AppTheme.h"

#include "client/ui/viewmodels/MainViewModel.h"

namespace Quelvan::Controls::Rendering {

namespace {
// The connections of one followed view model hang on this child of it: they go with the view model,
// and a second Follow (a view built again) finds them instead of adding another set.
const QString FollowerName = QStringLiteral("AppThemeFollower");
} // namespace

void AppTheme::Follow(ViewModels::MainViewModel &viewModel)
{
    if (viewModel.findChild<QObject *>(FollowerName, Qt::FindDirectChildrenOnly))
        return;
    auto *follower = new QObject(&viewModel);
    follower->setObjectName(FollowerName);
    // The palette answers for the process-wide flag, whatever the view model's own value.
    viewModel.SetThemeColours([](const QString &name, bool) { return Colour(name); });
    ViewModels::MainViewModel *vm = &viewModel;
    // The flag is set as the view model's IsDarkTheme changes, before it raises its theme colours.
    QObject::connect(vm, &Corvanti::ObservableObject::PropertyChanged, follower, [vm](const QString &name) {
        if (name == QLatin1String("IsDarkTheme"))
            SetIsDark(vm->IsDarkTheme(), vm);
    });
    QObject::connect(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged, follower,
                     [vm](bool, QObject *source) {
                         if (source != vm)
                             vm->RaiseThemeColours();
                     });
}

} // namespace Quelvan::Controls::Rendering
