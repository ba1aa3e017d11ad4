/*
 * Runs a callback at once and again on matching change notices of the view model; ShowWhile is
 * Follow with a callback that passes the predicate's result to the widget's visibility function.
 */
#include "client/ui/views/composer/ComposerBindings.h"

#include "client/ui/overlays/Elements.h"

namespace Quelvan::Controls::Composer {

void Follow(QObject *owner, ViewModels::MainViewModel *viewModel, const QStringList &names,
            std::function<void()> apply)
{
    if (!owner || !viewModel || !apply)
        return;
    apply();
    // With owner as the context object, Qt drops the connection when owner is destroyed, so a
    // callback may capture owner's raw pointer.
    QObject::connect(viewModel, &Corvanti::ObservableObject::PropertyChanged, owner,
                     [names, apply](const QString &name) {
                         if (names.isEmpty() || names.contains(name))
                             apply();
                     });
}

void ShowWhile(QWidget *widget, ViewModels::MainViewModel *viewModel, const QStringList &names,
               std::function<bool()> shown)
{
    if (!widget)
        return;
    Follow(widget, viewModel, names, [want = Overlays::KeepVisibility(widget), shown] { want(shown()); });
}

} // namespace Quelvan::Controls::Composer
