#pragma once
// How the sign-in window reaches the main window, which is built by its own module and registers
// here. The main window's class is named MainWindow; it emits Closed() once it has really closed
// (sign-out), and its "DialogResult" property, when it is the text "Close", asks the sign-in window
// to close too. Until a main window registers, a stand-in takes its place.

#include "common/viewmodel/ObservableObject.h"

#include <QWidget>

#include <functional>

namespace Corvanti::SignIn {

struct MainWindowHost {
    // The one main-window view model (its LightOrDark follows the sign-in window's); may be none.
    std::function<ObservableObject *()> ViewModel;
    // A new main window over that view model (data and command context set by the caller).
    std::function<QWidget *()> Create;

    static void Register(MainWindowHost host);
    static MainWindowHost Current();
};

namespace StandIn {

// Shows who is signed in and lets them sign out; stands in for the main window.
class MainWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant DialogResult MEMBER m_dialogResult)
public:
    explicit MainWindow(QWidget *parent = nullptr);

signals:
    void Closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QVariant m_dialogResult;
};

} // namespace StandIn

} // namespace Corvanti::SignIn
