#pragma once
// How the sign-in window reaches the main window (shell/mainwindow). The main window emits Closed()
// once it has really closed (sign-out), and its "DialogResult" property, when it is the text
// "Close", asks the sign-in window to close too. Another host may be registered in its place.

#include "common/viewmodel/ObservableObject.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

namespace Corvanti::SignIn {

struct MainWindowHost {
    // The main-window view model (its LightOrDark follows the sign-in window's): the open main
    // window's, else the one the next window will take over.
    std::function<ObservableObject *()> ViewModel;
    // A new main window over that view model (data and command context set by the caller).
    std::function<QWidget *()> Create;

    static void Register(MainWindowHost host);
    static MainWindowHost Current();

    // A sign-out still ends its accounts' clients and closes its pages; the next main window opens
    // once it has (the clients' folders are the next sign-in's).
    static bool SignOutRunning();
    static QCoro::Task<void> UntilSignedOut();
};

} // namespace Corvanti::SignIn
