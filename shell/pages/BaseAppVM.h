#pragma once
// The view model of one hosted account: the data context of its page, whose product scripts call its
// host functions by name through its PageHost (the page's script bridge, in the application world only).
//
// This holds the account's state and the effective translation settings of the open conversation,
// and translates what the page shows and sends (AccountTranslation). The page's calls come in on
// the UI thread; the translating ones run on the bridge's worker threads, several at a time, and
// the functions that touch windows hand their work to the UI thread.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"
#include "core/models/enumAppType.h"

#include <QMutex>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace Corvanti::Core::Store {
class DocumentStore;
}
namespace Corvanti::View {
class SendAfterConfirmTrans;
}
namespace Corvanti::ViewModel {

class AccountTranslation;
class OpenAiChatVM;
class PageHost;

struct TranslationSettingsChangedEventArgs {
    std::optional<QString> UserName; // absent: the whole account
    QString Name;
    QString Value;
};

struct UserReciveMsgEventArgs {
    QString Text;
};

class BaseAppVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(int AppOrder READ AppOrder WRITE setAppOrder)
    Q_PROPERTY(Corvanti::ViewModel::enumAppType AppType READ AppType WRITE setAppType)
    Q_PROPERTY(QString AppGroup READ AppGroup WRITE setAppGroup)
    Q_PROPERTY(QString AppName READ AppName WRITE setAppName)
    Q_PROPERTY(QString CurrentUser READ CurrentUser WRITE setCurrentUser)
    Q_PROPERTY(QString ProxyIP READ ProxyIP WRITE setProxyIP)
    Q_PROPERTY(QString CurrentContact READ CurrentContact WRITE setCurrentContact)
    Q_PROPERTY(bool IsOpenAIReply READ IsOpenAIReply WRITE setIsOpenAIReply)
    Q_PROPERTY(QString TransRoute READ TransRoute WRITE setTransRoute)
    Q_PROPERTY(bool SendInterceptChinese READ SendInterceptChinese WRITE setSendInterceptChinese)
    Q_PROPERTY(bool AutoTranslateReceive READ AutoTranslateReceive WRITE setAutoTranslateReceive)
    Q_PROPERTY(bool TranslateSend READ TranslateSend WRITE setTranslateSend)
    Q_PROPERTY(bool SendAfterConfirmation READ SendAfterConfirmation WRITE setSendAfterConfirmation)
    Q_PROPERTY(bool AutoTranslateGroupReceive READ AutoTranslateGroupReceive WRITE setAutoTranslateGroupReceive)
    Q_PROPERTY(bool TranslateHistory READ TranslateHistory WRITE setTranslateHistory)
    Q_PROPERTY(bool GroupMultiFunctional READ GroupMultiFunctional WRITE setGroupMultiFunctional)
    Q_PROPERTY(QString LangTarget READ LangTarget WRITE setLangTarget)
    Q_PROPERTY(QString SendLangTarget READ SendLangTarget WRITE setSendLangTarget)
    Q_PROPERTY(QString FontColor READ FontColor WRITE setFontColor)
    Q_PROPERTY(int FontSize READ FontSize WRITE setFontSize)
    Q_PROPERTY(bool FinishLoadedApp READ FinishLoadedApp WRITE setFinishLoadedApp)
    Q_PROPERTY(bool HasCurrentUserConfig READ HasCurrentUserConfig)
    Q_PROPERTY(bool HasCurrentUserNoneConfig READ HasCurrentUserNoneConfig)
    CORVANTI_OBSERVABLE(QString, ID)
    CORVANTI_OBSERVABLE(int, AppOrder)
    CORVANTI_OBSERVABLE(Corvanti::ViewModel::enumAppType, AppType)
    CORVANTI_OBSERVABLE(QString, AppGroup)
    CORVANTI_OBSERVABLE(QString, AppName)
    CORVANTI_OBSERVABLE(QString, CurrentUser)
    CORVANTI_OBSERVABLE(QString, ProxyIP)
    CORVANTI_OBSERVABLE(QString, CurrentContact)
    CORVANTI_OBSERVABLE(bool, IsOpenAIReply)
    CORVANTI_OBSERVABLE(QString, TransRoute)
    CORVANTI_OBSERVABLE(bool, SendInterceptChinese)
    CORVANTI_OBSERVABLE(bool, AutoTranslateReceive)
    CORVANTI_OBSERVABLE(bool, TranslateSend)
    CORVANTI_OBSERVABLE(bool, SendAfterConfirmation)
    CORVANTI_OBSERVABLE(bool, AutoTranslateGroupReceive)
    CORVANTI_OBSERVABLE(bool, TranslateHistory)
    CORVANTI_OBSERVABLE(bool, GroupMultiFunctional)
    CORVANTI_OBSERVABLE(QString, LangTarget)
    CORVANTI_OBSERVABLE(QString, SendLangTarget)
    CORVANTI_OBSERVABLE(QString, FontColor)
    CORVANTI_OBSERVABLE(int, FontSize)
    CORVANTI_OBSERVABLE(bool, FinishLoadedApp)
public:
    // Without a store or a chat view model, the process's are taken from the service container.
    explicit BaseAppVM(std::shared_ptr<Core::Store::DocumentStore> store = nullptr, QObject *parent = nullptr,
                       std::shared_ptr<OpenAiChatVM> openAiChatVM = nullptr);
    ~BaseAppVM() override;

    // What the translating host functions work on; the bridge's workers hold it while they run.
    std::shared_ptr<AccountTranslation> Translation() const { return m_translation; }

    bool HasCurrentUserConfig() const;
    bool HasCurrentUserNoneConfig() const;

    // What the page's product scripts reach; made on first use, owned by the view model.
    PageHost *Host();

    // ---- host functions ----
    // Any thread may call these. Those that touch the view model's state or windows run on the UI
    // thread, the caller waiting; the translating ones block the calling thread (never call them
    // on the UI thread) until the translation is done, and fail when it fails.

    // The page scripts are ready: CurrentUserChange, settings re-read, PlaceholderChanged, finished.
    void CorvantiLoadFinished();
    // The page shows another conversation: its settings are read and PlaceholderChanged is raised.
    void CorvantiCurrentInfo(const QString &conversationId);
    // UserReciveMsg with the text, on the calling thread, while AI replies are on.
    void Corvanti_AIReply(const QString &text, const QString &translatedText);
    bool Corvanti_SendInterceptChinese() const { return SendInterceptChinese(); }
    // Empties the composer of the open main window's workspace; nothing without one.
    void Corvanti_ClearInputMessage();
    // The blocked-Chinese pop-up; InvalidOperationException "需要有主窗体" without a window.
    void ForbidChineseInfo(const QString &str);
    // The same pop-up telling that a translation failed (the translation service could not be
    // reached, or refused): for a send (the text was not sent and stays where it was typed), or for
    // a translation the user asked for. In the interface's language.
    void TranslationFailedInfo(bool sending);
    static constexpr const char *SendFailedText = "翻译失败，消息未发送，请检查网络后重试。";
    static constexpr const char *TranslateFailedText = "翻译失败，请检查网络后重试。";
    // Opens the send-confirmation window for the text, into SendLangTarget on every route; returns
    // at once. The account has one such window: a new text takes the place (and the spot on screen)
    // of the one waiting, the same text again brings the waiting window to the front. A text longer
    // than the bridge carries (BridgeGate::MaxTextBytes) is refused (ArgumentException).
    void SendAfterConfirmationPopup(const QString &str);
    // The confirmation window open for the account, if any.
    View::SendAfterConfirmTrans *ConfirmationWindow() const;
    QString Corvanti_GetMessageFromDB(const QString &text, const QString &conversationId, bool isGroup, bool isHistory,
                                      bool isSentByMe, bool forceReload);
    // The line under a shown message (see AccountTranslation::GetMessageFromDB).
    QString GetMessageFromDB(const QString &messageId, const QString &text, const QString &conversationId, bool isGroup,
                             bool isHistory, bool isSentByMe, bool forceReload);
    QString TranslateHackMessage(const QString &text);
    QString TranslateBack(const QString &text);
    void AddTmpMessage(const QString &text, const QString &targetText);
    // Copies the effective settings of the open conversation into the properties.
    void UpdateSetting();
    // The open contact's settings record (made when missing) takes SendLangTarget.
    void SaveTranslationSettingCurrentUser();
    // The stored account row takes CurrentUser.
    void UpdateCurrentUser();

    // ---- settings ----
    // The effective settings of the open conversation (a working copy, not stored).
    Core::Models::TranslateSettingModel GetTranslateSetting() const;
    Core::Models::TranslateSettingModel GetTranslateSetting(const QString &conversationId) const;
    // The account's own record and all records of the account.
    Core::Models::TranslateSettingModel GetGlobelTranslateSetting() const;
    QList<Core::Models::TranslateSettingModel> GetUserTranslateSetting() const;

    // Raised by the settings panels; the workspace forwards it to the page.
    void TranslationSettings(const std::optional<QString> &userName, const QString &name, const QString &value);

signals:
    void CurrentUserChange();
    void PlaceholderChanged();
    void TranslationSettingsChanged(const Corvanti::ViewModel::TranslationSettingsChangedEventArgs &args);
    void UserReciveMsg(const Corvanti::ViewModel::UserReciveMsgEventArgs &args);

protected:
    virtual PageHost *CreateHost();

    void OnCurrentUserChange() { emit CurrentUserChange(); }
    void OnPlaceholderChanged() { emit PlaceholderChanged(); }
    void OnTranslationSettingsChanged(const TranslationSettingsChangedEventArgs &args)
    {
        emit TranslationSettingsChanged(args);
    }
    void OnUserReciveMsg(const UserReciveMsgEventArgs &args) { emit UserReciveMsg(args); }

private:
    // Runs `work` on the view model's thread, the caller waiting; its failure reaches the caller.
    template <typename F>
    void onUiThread(F work);

    std::shared_ptr<AccountTranslation> m_translation;
    QMutex currentContactLock;
    PageHost *m_host = nullptr;
    QPointer<QObject> m_confirmWindow; // a View::SendAfterConfirmTrans
};

} // namespace Corvanti::ViewModel
