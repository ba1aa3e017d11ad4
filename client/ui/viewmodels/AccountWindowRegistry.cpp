/*
 * Maps each session's view model to its top-level window and shows, restores or closes that
 * window. Present reveals a stored window or has Factory make one. The map holds guarded pointers,
 * so a window destroyed elsewhere counts as not stored and the next Present replaces it.
 */
#include "client/ui/viewmodels/AccountWindowRegistry.h"

#include "common/Errors.h"

#include <QWidget>

namespace Quelvan::Controls::ViewModels {

void AccountWindowRegistry::Register(MainViewModel *viewModel, QWidget *window)
{
    m_windows.insert(viewModel, window);
}

void AccountWindowRegistry::Unregister(MainViewModel *viewModel)
{
    m_windows.remove(viewModel);
}

QWidget *AccountWindowRegistry::WindowOf(MainViewModel *viewModel) const
{
    return m_windows.value(viewModel).data();
}

bool AccountWindowRegistry::TryReveal(MainViewModel *viewModel)
{
    QWidget *window = WindowOf(viewModel);
    if (!window)
        return false;
    window->show();
    // Also drops the maximised and full-screen states, so a revealed window comes back at its
    // normal size.
    window->setWindowState((window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized |
                                                       Qt::WindowFullScreen)) |
                           Qt::WindowActive);
    window->raise();
    window->activateWindow();
    window->setFocus();
    return true;
}

void AccountWindowRegistry::Present(MainViewModel *viewModel)
{
    if (TryReveal(viewModel))
        return;
    if (!Factory)
        throw Corvanti::InvalidOperationException(QStringLiteral("Account window factory is not set."));
    QWidget *window = Factory(viewModel);
    Register(viewModel, window);
    if (window)
        window->show();
}

void AccountWindowRegistry::Activate(MainViewModel *viewModel)
{
    if (!TryReveal(viewModel))
        Present(viewModel);
}

void AccountWindowRegistry::Close(MainViewModel *viewModel)
{
    // Taken out of the map before closing, so code run by the close already finds no window for
    // this view model.
    const QPointer<QWidget> window = m_windows.take(viewModel);
    if (window)
        window->close();
}

} // namespace Quelvan::Controls::ViewModels
