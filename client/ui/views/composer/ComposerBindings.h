#pragma once
// One-way ties of the composer's elements to view-model values the view model announces by name
// but does not publish as properties: the value is read through its getter at each notice.

#include "client/ui/viewmodels/MainViewModel.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace Quelvan::Controls::Composer {

// Runs apply now and after each change notice of one of names (no names: of any), while owner
// lives. Derived values whose notices are spread over the view model follow every notice.
void Follow(QObject *owner, ViewModels::MainViewModel *viewModel, const QStringList &names,
            std::function<void()> apply);
// Shows the widget while shown() is true, collapsed otherwise; checked at each notice of names.
void ShowWhile(QWidget *widget, ViewModels::MainViewModel *viewModel, const QStringList &names,
               std::function<bool()> shown);

} // namespace Quelvan::Controls::Composer
