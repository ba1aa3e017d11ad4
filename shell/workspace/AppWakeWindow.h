#pragma once
// The wake-all window: lays every account page out briefly, one after the other, so that pages
// never opened start loading, with the progress shown and a cancel.

#include "common/viewmodel/ObservableObject.h"
#include "shell/workspace/AppCenterView.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <chrono>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Corvanti::View {
class AppCenterView;
}

namespace Corvanti::ViewModel {

class AppWakeWindowVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Progress READ Progress WRITE setProgress)
    Q_PROPERTY(QString ProgressPercent READ ProgressPercent WRITE setProgressPercent)
    Q_PROPERTY(QString StatusText READ StatusText WRITE setStatusText)
    CORVANTI_OBSERVABLE(int, Progress)
    CORVANTI_OBSERVABLE(QString, ProgressPercent)
    CORVANTI_OBSERVABLE(QString, StatusText)
public:
    AppWakeWindowVM();

    // The pauses: before the first page, while a page is laid out, and after it.
    std::chrono::milliseconds StartPause{2000};
    std::chrono::milliseconds ShownPause{100};
    std::chrono::milliseconds AfterPause{2000};

    QCoro::Task<void> OneKeyWake(QWidget *window, View::AppCenterView *view);
    void OneKeyClose();

private:
    bool _cancelOneKeyWake = false;
};

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class AppWakeWindow : public QDialog {
    Q_OBJECT
public:
    explicit AppWakeWindow(ViewModel::AppWakeWindowVM *vm, QWidget *parent = nullptr);

    // Opens the window over the workspace, modally.
    static void Open(AppCenterView *view, QWidget *parent);

    AppCenterView *appCenterView() const { return m_AppCenterView; }
    void setAppCenterView(AppCenterView *view) { m_AppCenterView = view; }

private:
    ViewModel::AppWakeWindowVM *m_vm;
    QPointer<AppCenterView> m_AppCenterView;
    QLabel *m_percent = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_wake = nullptr;
};

} // namespace Corvanti::View
