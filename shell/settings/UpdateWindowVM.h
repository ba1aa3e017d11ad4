/*
 * Publishes the update's state as named string and number properties and keeps the handles needed
 * to run, stop and undo one download at a time. The window finds the properties by name, so
 * renaming one here also means changing the strings there.
 */
#pragma once
// The view model of the update window: the offer, the download with its progress, and the hand-over
// to the updater, which installs a verified package and restarts the program.

#include "common/viewmodel/ObservableObject.h"
#include "core/state/UpdateManager.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>

namespace Corvanti::Settings {

// The two panel properties hold "Visible" or "Hidden" and are switched as a pair, so that one
// panel shows at a time.
class UpdateWindowVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString UpdatePanelVisibility READ UpdatePanelVisibility WRITE setUpdatePanelVisibility)
    Q_PROPERTY(QString DownloadPanelVisibility READ DownloadPanelVisibility WRITE setDownloadPanelVisibility)
    Q_PROPERTY(QString CurrentVersion READ CurrentVersion WRITE setCurrentVersion)
    Q_PROPERTY(QString NewVersion READ NewVersion WRITE setNewVersion)
    Q_PROPERTY(qint64 DownLoadCount READ DownLoadCount WRITE setDownLoadCount)
    Q_PROPERTY(double DownLoadProcess READ DownLoadProcess WRITE setDownLoadProcess)
    Q_PROPERTY(QString DownLoadRatio READ DownLoadRatio WRITE setDownLoadRatio)
    Q_PROPERTY(QString DownloadStatus READ DownloadStatus WRITE setDownloadStatus)
    CORVANTI_OBSERVABLE(QString, UpdatePanelVisibility)
    CORVANTI_OBSERVABLE(QString, DownloadPanelVisibility)
    CORVANTI_OBSERVABLE(QString, CurrentVersion)
    CORVANTI_OBSERVABLE(QString, NewVersion)
    CORVANTI_OBSERVABLE(qint64, DownLoadCount)
    CORVANTI_OBSERVABLE(double, DownLoadProcess)
    CORVANTI_OBSERVABLE(QString, DownLoadRatio)
    CORVANTI_OBSERVABLE(QString, DownloadStatus)
public:
    explicit UpdateWindowVM(QObject *parent = nullptr);
    UpdateWindowVM(std::shared_ptr<Core::Utils::IUpdateManager> updateManager,
                   std::optional<Core::Utils::UpdateInfo> updateInfo, QObject *parent = nullptr);
    ~UpdateWindowVM() override;

    void SetUpdateInfo(std::shared_ptr<Core::Utils::IUpdateManager> updateManager,
                       std::optional<Core::Utils::UpdateInfo> updateInfo);

    // The widget serves as parent for prompts and is the one window left visible during the
    // download.
    QCoro::Task<void> UpdateDataClick(QWidget *wind);
    QCoro::Task<void> CancelUpdateDataClick(QWidget *wind);

    void ResetDownloadState();
    void HideOtherWindows(QWidget *currentWindow);
    void RestoreHiddenWindows();

    // The updater's progress report; from any thread, applied here before it returns.
    void ReportProgress(int percent);

    bool IsDownloading() const { return m_downloading; }

private:
    // Must run on this object's thread; ReportProgress sees to that.
    void applyProgress(int percent);

    std::shared_ptr<Core::Utils::IUpdateManager> m_manager;
    // Empty means no update is known, and the next update click checks again.
    std::optional<Core::Utils::UpdateInfo> m_info;
    // Present from the start of an update until the reset.
    std::unique_ptr<std::stop_source> m_cancel;
    bool m_downloading = false;
    // Guarded pointers, as a hidden window may be destroyed before it is restored.
    QList<QPointer<QWidget>> m_hidden;
    // Shared with running coroutines and progress callbacks; the destructor sets it to false.
    std::shared_ptr<bool> m_alive;
};

} // namespace Corvanti::Settings
