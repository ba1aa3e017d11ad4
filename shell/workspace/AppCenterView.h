#pragma once
// The workspace of the main window: one hosted page per saved account, the tab list of the entry
// selected in the left column (a service kind or an account group), exactly the selected account's
// page visible, the composer below, and the background loop.

#include "core/models/LocalModels.h"
#include "core/models/enumAppType.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Corvanti::Controls {
class ElButton;
class ElSelect;
class ElTextBox;
class FaButton;
class ListBox;
} // namespace Corvanti::Controls
namespace Corvanti::ViewModel {
class AppItemVM;
class BaseAppVM;
class LumeroVM;
class MainWindowVM;
class OpenAiChatVM;
struct TranslationSettingsChangedEventArgs;
struct UserReciveMsgEventArgs;
} // namespace Corvanti::ViewModel
namespace Corvanti::Core::Service {
class ITranslateService;
}
namespace Corvanti::Platform {
class IVoiceRecorder;
}

namespace Corvanti::View {

class BaseApp;
class PageEntry;
struct VoiceRecording;
class WorkspaceLoop;

struct AppChangedEventArgs {
    QString id;
};

class AppCenterView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool IsSendMode READ IsSendMode WRITE setIsSendMode)
    Q_PROPERTY(QString CurrentContact READ CurrentContact WRITE setCurrentContact)
    Q_PROPERTY(QString TranslateSettingSource READ TranslateSettingSource WRITE setTranslateSettingSource)
    Q_PROPERTY(bool HasCurrentContact READ HasCurrentContact)
    Q_PROPERTY(bool ShowOrHide READ ShowOrHide WRITE setShowOrHide)
    Q_PROPERTY(int LeftWidth READ LeftWidth)
    Q_PROPERTY(bool IsLoading READ IsLoading WRITE setIsLoading)
public:
    static constexpr int ExpandedWidth = 140;
    static constexpr int CollapsedWidth = 60;
    static constexpr int TopBarHeight = 58;

    // Makes the page of an account; none when the kind has no page here.
    using PageFactory = std::function<std::unique_ptr<BaseApp>(ViewModel::enumAppType type, const QString &id)>;

    // The pages are made by the service pages' factory unless `pageFactory` is given.
    explicit AppCenterView(ViewModel::MainWindowVM *mainVm, QWidget *parent = nullptr, PageFactory pageFactory = {});
    ~AppCenterView() override;

    // ---- the entry filter ----
    // Whether a page belongs to the tab list of a left-column entry (none: no page does).
    static bool BelongsTo(const ViewModel::AppItemVM *entry, const BaseApp *page);
    // A group text that names no group: null and empty alike.
    static bool IsUngrouped(const QString &group) { return group.isEmpty(); }

    // ---- state ----
    // Every account's page, in the order of the main view model's accounts.
    const QList<BaseApp *> &AppList() const { return m_AppList; }
    // The tab list: the pages of CurrentAppType, by AppOrder.
    const QList<BaseApp *> &AppListHeader() const { return m_AppListHeader; }
    ViewModel::AppItemVM *CurrentAppType() const;
    void setCurrentAppType(ViewModel::AppItemVM *entry);
    BaseApp *CurrentApp() const;
    ViewModel::BaseAppVM *CurrentAppVM() const;
    void setCurrentAppVM(ViewModel::BaseAppVM *vm);
    ViewModel::MainWindowVM *MainVM() const;

    bool IsSendMode() const { return m_IsSendMode; }
    void setIsSendMode(bool value);
    QString CurrentContact() const { return m_CurrentContact; }
    void setCurrentContact(const QString &value);
    QString TranslateSettingSource() const { return m_TranslateSettingSource; }
    void setTranslateSettingSource(const QString &value);
    bool HasCurrentContact() const { return !m_CurrentContact.isEmpty(); }
    bool ShowOrHide() const { return m_ShowOrHide; }
    void setShowOrHide(bool value);
    int LeftWidth() const { return m_ShowOrHide ? ExpandedWidth : CollapsedWidth; }
    bool IsLoading() const { return m_IsLoading; }
    void setIsLoading(bool value);

    // ---- building and selection ----
    // Builds every account's page and selects the first tab; run once, by the constructor.
    void TabControlItems();
    // Refills the tab list for the selected entry.
    void InitTabControlItems();
    // The tab list chose another page.
    void SelectedItem(BaseApp *page);
    void UpdateTranslateSettingSource();

    // ---- accounts ----
    // The add-account buttons: the dialog for the selected entry's kind (or group).
    Q_INVOKABLE void AddChat(QObject *obj = nullptr, const QVariant &eventArgs = {});
    // The entry's edit button: the remark (and proxy) dialog; the name applies when it closes.
    Q_INVOKABLE void EditChat(QObject *sender, const QVariant &e);
    // A stored account row was added: its page joins the lists (not as the current page).
    void OnAddChat(const Core::Models::ChatListModel &model);
    // ---- the sign-out's steps, in this order ----
    // The background loop stops for good.
    void StopBackgroundLoop();
    // Every account's own client ends; returns once all have ended.
    QCoro::Task<void> EndClientsAsync();
    // Every page's browser closes; returns once the engine has written what their profiles held.
    QCoro::Task<void> ClosePagesAsync();
    // Every page goes, with the tab lists' entries and the handlers bound to the accounts' view
    // models; the loop stops first. False when there were no pages. Also run by the destructor.
    bool Close();
    Q_INVOKABLE void clearInputMessage();
    Q_INVOKABLE void ClickShowOrHide(QObject *obj = nullptr, const QVariant &eventArgs = {});

    // ---- account commands (the entries call them by name; the sender's Tag is the account id) ----
    Q_INVOKABLE void MoveUp(QObject *sender, const QVariant &e);
    Q_INVOKABLE void MoveDown(QObject *sender, const QVariant &e);
    void ExchangeUp(const QString &AppType, int start);
    void ExchangeDown(const QString &AppType, int start);
    Q_INVOKABLE void DropExchange(QString targetid, QString sourceid);
    Q_INVOKABLE void DeleteChat(QObject *sender, const QVariant &e);
    Q_INVOKABLE void Sleep(QObject *sender, const QVariant &e);
    void AddPage(BaseApp *tabItem, int index);

    // ---- layout and composer ----
    // Writes the layout choice (true: account column on the left) and stores it for the user.
    void SwitchLayout(bool landscape);
    // The composer's translate-then-send step (the Enter key and the send button).
    virtual QCoro::Task<void> TransMsg();
    // An incoming message of the current account: an AI reply suggestion arms the composer.
    void OnUserReciveMsg(const ViewModel::UserReciveMsgEventArgs &e);
    // The reply suggestion kept back because the operator was typing (empty: none).
    QString PendingReply() const { return m_pendingReply; }
    // Puts the kept-back suggestion into the composer and arms it.
    Q_INVOKABLE void TakePendingReply();

    // What the composer calls: the AI facade, the AI panel's choices and the translation history.
    struct ComposerServices {
        std::shared_ptr<ViewModel::OpenAiChatVM> openAiChat;
        std::shared_ptr<ViewModel::LumeroVM> lumero;
        std::shared_ptr<Core::Service::ITranslateService> translate;
        static ComposerServices FromContainer();
    };
    void SetComposerServices(ComposerServices services);
    ViewModel::LumeroVM *Lumero();
    // The two reply prompts, with "{{lang}}", "{{langTarget}}", "{{ReplyTone}}" and "{{input}}".
    static const QString prompt;
    static const QString prompt2;
    // What Enter says when the current page cannot take a message (offline or not signed in).
    static constexpr const char *PageOfflineText = "当前账号页面离线或未登录，消息未发送";

    // ---- voice input ----
    using RecorderFactory = std::function<std::unique_ptr<Platform::IVoiceRecorder>()>;
    void SetRecorderFactory(RecorderFactory factory);
    // Press of the voice button: records until the release, then places the recognised text.
    QCoro::Task<void> AudioMsg();
    Q_INVOKABLE void CancelAudioMsg(QObject *obj = nullptr, const QVariant &eventArgs = {});
    void StopAudio() { CancelAudioMsg(); }
    // Root mean square of 16-bit samples scaled to [-1, 1].
    static double CalculateRms(const qint16 *samples, int count);
    // A mono 16-bit PCM WAV file in memory.
    static QByteArray CreateWav(const QByteArray &pcmData, int sampleRate);
    // Where the background loop runs; made from the process's services on first use.
    WorkspaceLoop *BackgroundLoop();
    void SetBackgroundLoop(WorkspaceLoop *loop);
    void StartBackgroundThread();

signals:
    void PropertyChanged(const QString &name);
    void AppChanged(const Corvanti::View::AppChangedEventArgs &args);

protected:
    void OnAppChanged(const QString &id);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Page creation shared by building, adding and sleeping.
    BaseApp *CreatePage(ViewModel::BaseAppVM *vm, const QString &proxyIP);
    void OnCurrentUserChange(ViewModel::BaseAppVM *vm);
    void OnPlaceholderChangede(ViewModel::BaseAppVM *vm);
    void OnTranslationSettingsChanged(ViewModel::BaseAppVM *vm,
                                      const ViewModel::TranslationSettingsChangedEventArgs &e);
    void CurrentAppVM_PropertyChanged(const QString &name);
    BaseApp *PageOf(const QString &id) const;
    // Makes the page the current one (none: no page), for this view and the selected-account holder.
    void showCurrent(BaseApp *page);
    void clearCurrent();
    // The holder's loaded id: the current page's once it has finished loading, else empty.
    void reportLoaded(BaseApp *page);
    void collapse(BaseApp *page);
    QList<BaseApp *> filtered() const;
    void sortHeader();
    void setHeader(QList<BaseApp *> pages);
    // Puts the pages in the order of the main view model's accounts.
    void followAccountOrder();
    void removePage(BaseApp *page);
    QString kindName(const ViewModel::BaseAppVM *vm) const;
    void notify(const char *name) { emit PropertyChanged(QString::fromLatin1(name)); }

    void InitializeComponent();
    void applyLayout();
    void refreshTabLists();
    void refreshComposer();
    void refreshContactLine();
    QWidget *CreateAccountColumn();
    QWidget *CreateAccountBar();
    QWidget *CreateMainArea();
    QWidget *CreateComposer();

    QPointer<ViewModel::MainWindowVM> m_mainVm;
    PageFactory m_pageFactory;
    QList<BaseApp *> m_AppList;
    QList<BaseApp *> m_AppListHeader;
    QHash<BaseApp *, PageEntry *> m_entries;
    QPointer<ViewModel::AppItemVM> m_CurrentAppType;
    QPointer<BaseApp> m_CurrentApp;
    QPointer<ViewModel::BaseAppVM> m_CurrentAppVM;
    QList<QMetaObject::Connection> m_vmConnections;
    QHash<ViewModel::BaseAppVM *, QList<QMetaObject::Connection>> m_pageHandlers;
    bool m_IsSendMode = false;
    QString m_CurrentContact;
    QString m_TranslateSettingSource;
    bool m_ShowOrHide = true;
    bool m_IsLoading = false;
    bool m_built = false;
    bool m_syncingSelection = false;
    QPointer<WorkspaceLoop> m_loop;
    std::optional<ComposerServices> m_composer;
    QString m_pendingReply;
    QString m_pendingReplyText;
    RecorderFactory m_recorderFactory;
    std::shared_ptr<VoiceRecording> m_recording;
    QWidget *m_voicePopup = nullptr;
    QLabel *m_replySuggestion = nullptr;

    ComposerServices &composer();
    QCoro::Task<void> ReplyAsync(QString text, qint64 receivedAt);
    void ShowVoicePopup(QWidget *audio);
    void finishBusy(bool focus);

    QGridLayout *m_root = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_bar = nullptr;
    QWidget *m_appContent = nullptr;
    QVBoxLayout *m_appContentLayout = nullptr;
    QLabel *m_headerName = nullptr;
    Controls::FaButton *m_showOrHide = nullptr;
    Controls::ElButton *m_addButton = nullptr;
    Controls::ListBox *m_tabList = nullptr;
    Controls::ListBox *m_tabListTop = nullptr;
    Controls::ElTextBox *m_msgInput = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_contactName = nullptr;
    QLabel *m_settingSource = nullptr;
    Controls::ElSelect *m_sendLang = nullptr;
    Controls::ElSelect *m_transRoute = nullptr;
};

} // namespace Corvanti::View
