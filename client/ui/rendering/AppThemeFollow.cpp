// Kept apart from the palette, which needs nothing of the view models.
#include "client/ui/rendering/AppTheme.h"

#include "client/ui/viewmodels/MainViewModel.h"

#include <QPointer>

namespace Quelvan::Controls::Rendering {

namespace {
// The connections of one followed view model hang on this child of it: they go with the view model,
// and a second Follow (a view built again) finds them instead of adding another set.
const QString FollowerName = QStringLiteral("AppThemeFollower");

// Every followed view model. The palette is the process's (every window and pop-up of every account
// reads it), so the theme is one setting for all of them: each one's IsDarkTheme shows it.
QList<QPointer<ViewModels::MainViewModel>> &followed()
{
    static QList<QPointer<ViewModels::MainViewModel>> models;
    return models;
}

bool anotherIsDark(const ViewModels::MainViewModel *vm)
{
    for (const auto &other : followed())
        if (other && other.data() != vm && other->IsDarkTheme())
            return true;
    return false;
}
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
    followed().removeAll(nullptr);
    followed() << vm;
    // A client made while another account's shows the dark theme shows it too (its own preferences
    // are read later and keep it, below).
    if (IsDark() && anotherIsDark(vm))
        vm->TakeSharedTheme(true, false);
    // The flag is set as the view model's IsDarkTheme changes, before it raises its theme colours.
    QObject::connect(vm, &Corvanti::ObservableObject::PropertyChanged, follower, [vm](const QString &name) {
        if (name != QLatin1String("IsDarkTheme"))
            return;
        // Preferences read at a start never turn back the dark theme another account already
        // shows: the accounts agree on dark when any of them kept it, whichever loads first.
        if (!vm->IsDarkTheme() && vm->IsLoadingSettings() && anotherIsDark(vm)) {
            vm->TakeSharedTheme(true, false);
            return;
        }
        SetIsDark(vm->IsDarkTheme(), vm);
    });
    // A switch made in another window: this one's box shows it and its preferences keep it.
    // (Not while the view model goes: its follower is still connected as it announces its end.)
    QObject::connect(&AppThemeNotice::Instance(), &AppThemeNotice::IsDarkChanged, follower,
                     [alive = QPointer<ViewModels::MainViewModel>(vm)](bool dark, QObject *source) {
                         if (alive && source != alive.data())
                             alive->TakeSharedTheme(dark, !alive->IsLoadingSettings());
                     });
    // With the last client gone (a sign-out), the next user's accounts start from the light default.
    QObject::connect(follower, &QObject::destroyed, [] {
        followed().removeAll(nullptr);
        if (followed().isEmpty())
            SetIsDark(false);
    });
}

} // namespace Quelvan::Controls::Rendering
