/*
 * Drives an update from the offer through check, download and hand-over, and puts everything back
 * when that ends early. UpdateDataClick is the main path: it suspends while the update manager
 * works, and ReportProgress brings the percentages to the object's thread in the meantime.
 * CancelUpdateDataClick only signals the stop source; the running coroutine notices and cleans up
 * through ResetDownloadState. As the object can be destroyed during a wait, coroutine and progress
 * callback share a life flag with it and test it before touching members.
 */
#include "shell/settings/UpdateWindowVM.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/state/Globals.h"
#include "shell/settings/SettingsPrompts.h"

#include <QApplication>
#include <QThread>

namespace Corvanti::Settings {

using Core::Utils::Globals;
using Core::Utils::NotInstalledException;

UpdateWindowVM::UpdateWindowVM(QObject *parent) : ObservableObject(parent), m_alive(std::make_shared<bool>(true))
{
    setUpdatePanelVisibility(QStringLiteral("Visible"));
    setDownloadPanelVisibility(QStringLiteral("Hidden"));
    setCurrentVersion(QStringLiteral("0.0"));
    setNewVersion(QStringLiteral("0.0"));
    setDownLoadRatio(QStringLiteral("0/0"));
    setDownloadStatus(Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("等待下载")));
}

// Delegates first, so that the life flag and the default texts exist before SetUpdateInfo
// overwrites some of them.
UpdateWindowVM::UpdateWindowVM(std::shared_ptr<Core::Utils::IUpdateManager> updateManager,
                               std::optional<Core::Utils::UpdateInfo> updateInfo, QObject *parent)
    : UpdateWindowVM(parent)
{
    SetUpdateInfo(std::move(updateManager), std::move(updateInfo));
}

UpdateWindowVM::~UpdateWindowVM()
{
    *m_alive = false;
    // Comes after the flag is cleared: request_stop runs registered stop callbacks at once, and
    // whatever they wake must already find the object marked as gone.
    if (m_cancel)
        m_cancel->request_stop();
}

// Without an update info only the current version is refreshed and the other texts keep their
// values. The info stays empty, which makes UpdateDataClick check for itself.
void UpdateWindowVM::SetUpdateInfo(std::shared_ptr<Core::Utils::IUpdateManager> updateManager,
                                   std::optional<Core::Utils::UpdateInfo> updateInfo)
{
    m_manager = std::move(updateManager);
    m_info = std::move(updateInfo);
    setCurrentVersion(QString::fromLatin1(Globals::SOFTWARE_VERSION));
    if (!m_info)
        return;
    setNewVersion(m_info->Version);
    setDownLoadCount(m_info->DownloadSize);
    setDownLoadRatio(QStringLiteral("0%"));
}

QCoro::Task<void> UpdateWindowVM::UpdateDataClick(QWidget *wind)
{
    // The flag is raised before the first wait, so a second click during a check or download does
    // nothing. ResetDownloadState lowers it; after a successful hand-over it stays up.
    if (m_downloading)
        co_return;
    setUpdatePanelVisibility(QStringLiteral("Hidden"));
    setDownloadPanelVisibility(QStringLiteral("Visible"));
    setDownLoadProcess(0);
    setDownLoadRatio(QStringLiteral("0%"));
    setDownloadStatus(Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("正在下载")));
    m_downloading = true;
    m_cancel = std::make_unique<std::stop_source>();
    const std::stop_token stop = m_cancel->get_token();
    // A local copy, because after a wait the member itself may no longer exist.
    std::shared_ptr<bool> alive = m_alive;
    QPointer<QWidget> window(wind);

    // The handlers below write only to these locals, since an exception can arrive after the
    // object is gone. Members and prompts are left until the life flag has been tested.
    enum class Outcome { Done, Latest, Canceled, NotInstalled, Failed } outcome = Outcome::Done;
    QString failure;
    try {
        // An offer passed in beforehand skips the check. Otherwise a new manager is created and
        // asked, and an empty answer ends as Latest.
        if (!m_manager || !m_info) {
            m_manager = Globals::CreateUpdateManager();
            std::shared_ptr<Core::Utils::IUpdateManager> manager = m_manager;
            QCoro::Task<std::optional<Core::Utils::UpdateInfo>> checking = manager->CheckForUpdatesAsync();
            std::optional<Core::Utils::UpdateInfo> found = co_await std::move(checking);
            if (!*alive)
                co_return;
            m_info = found;
        }
        if (!m_info) {
            outcome = Outcome::Latest;
        } else {
            HideOtherWindows(window);
            // Manager and info are held by the coroutine, so a SetUpdateInfo call or the object's
            // end during the download can't pull them away.
            std::shared_ptr<Core::Utils::IUpdateManager> manager = m_manager;
            Core::Utils::UpdateInfo info = *m_info;
            std::function<void(int)> progress = [this, alive](int p) {
                if (*alive)
                    ReportProgress(p);
            };
            QCoro::Task<void> downloading = manager->DownloadUpdatesAsync(info, progress, stop);
            co_await std::move(downloading);
            if (!*alive)
                co_return;
            // A download may return normally although a stop was asked for. Without this test a
            // cancelled update would still be installed.
            if (stop.stop_requested())
                throw OperationCanceled();
            setDownLoadProcess(100);
            setDownLoadRatio(QStringLiteral("100%"));
            setDownloadStatus(
                Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("正在安装，程序将自动重启")));
            manager->ApplyUpdatesAndRestart(info);
        }
    } catch (const OperationCanceled &) {
        outcome = Outcome::Canceled;
    } catch (const NotInstalledException &) {
        outcome = Outcome::NotInstalled;
    } catch (const std::exception &e) {
        outcome = Outcome::Failed;
        failure = describeException(e);
    }
    if (!*alive)
        co_return;
    switch (outcome) {
    case Outcome::Done:
        break;
    case Outcome::Latest:
        SettingsPrompts::Show(Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("当前已经是最新版本。")),
                              Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("提示")), window);
        // The object may have gone while the prompt was up, so the flag is read again.
        if (*alive)
            ResetDownloadState();
        break;
    case Outcome::Canceled:
        ResetDownloadState();
        break;
    case Outcome::NotInstalled:
        // Reset comes before the prompt here and in the Failed case, so no member is touched once
        // the prompt returns.
        ResetDownloadState();
        SettingsPrompts::Show(Core::Utils::T::L(QStringLiteral("UpdateWindow"),
                                                QStringLiteral("当前程序不是通过安装包安装，无法自动升级。")),
                              Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("提示")), window);
        break;
    case Outcome::Failed:
        ResetDownloadState();
        SettingsPrompts::Show(Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("更新失败：")) + failure,
                              Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("提示")), window);
        break;
    }
}

// Stops nothing until the user confirms. Then it signals the download, if there is one, and closes
// the window without waiting for the download to end.
QCoro::Task<void> UpdateWindowVM::CancelUpdateDataClick(QWidget *wind)
{
    QPointer<QWidget> window(wind);
    if (!SettingsPrompts::Ask(Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("您确定取消更新吗？")),
                              Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("提示")), window))
        co_return;
    // Null before the first download and after a reset; then only the window is closed.
    if (m_cancel)
        m_cancel->request_stop();
    if (window)
        window->close();
    co_return;
}

// Returns to the offer after an early end. Manager and info are kept, so a retry after a failed
// download goes straight to downloading without a new check.
void UpdateWindowVM::ResetDownloadState()
{
    m_downloading = false;
    m_cancel.reset();
    setDownloadStatus(Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("等待下载")));
    setDownLoadProcess(0);
    setDownLoadRatio(QStringLiteral("0%"));
    setUpdatePanelVisibility(QStringLiteral("Visible"));
    setDownloadPanelVisibility(QStringLiteral("Hidden"));
    RestoreHiddenWindows();
}

void UpdateWindowVM::HideOtherWindows(QWidget *currentWindow)
{
    // A filled list means the windows are already hidden; it stays as it is until
    // RestoreHiddenWindows empties it.
    if (!m_hidden.isEmpty())
        return;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Windows that were already hidden are not recorded, or the restore would bring up ones
        // that were not showing before.
        if (w == currentWindow || !w->isVisible() || !w->isWindow())
            continue;
        m_hidden.append(QPointer<QWidget>(w));
        w->hide();
    }
}

void UpdateWindowVM::RestoreHiddenWindows()
{
    // The list is emptied before any window is shown, so code run by show() finds nothing left to
    // restore. Windows destroyed meanwhile read as null and are skipped.
    const QList<QPointer<QWidget>> hidden = m_hidden;
    m_hidden.clear();
    for (const QPointer<QWidget> &w : hidden)
        if (w)
            w->show();
}

void UpdateWindowVM::ReportProgress(int percent)
{
    // A blocking queued call to the object's own thread would deadlock, so there the value is
    // applied directly.
    if (QThread::currentThread() == thread()) {
        applyProgress(percent);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, percent] { applyProgress(percent); }, Qt::BlockingQueuedConnection);
}

// For 37 the bar goes to 37, the ratio to "37%" and the status stays at downloading; from 100 on
// the status changes to ready to install.
void UpdateWindowVM::applyProgress(int percent)
{
    setDownLoadProcess(percent);
    setDownLoadRatio(QString::number(percent) + QLatin1Char('%'));
    setDownloadStatus(percent >= 100 ? Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("准备安装"))
                                     : Core::Utils::T::L(QStringLiteral("UpdateWindow"), QStringLiteral("正在下载")));
}

} // namespace Corvanti::Settings
