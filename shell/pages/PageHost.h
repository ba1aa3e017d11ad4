#pragma once
// What the product scripts of an account's page reach through the page's script bridge: the host
// functions of the account's view model, by name, and its account id. Nothing else of the view model
// (its other properties, its slots) is published to the page.
//
// The channel calls these on the UI thread. The translating ones answer later: their work runs on
// the bridge's worker threads, several at a time, and the script's callback gets the text, or null
// when the work failed. A failure of the others is logged, never thrown into the channel.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

namespace Corvanti::ViewModel {

class BaseAppVM;

class PageHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID NOTIFY IDChanged)
public:
    explicit PageHost(BaseAppVM *vm);
    ~PageHost() override = default;

    QString ID() const;

    Q_INVOKABLE void CorvantiLoadFinished();
    Q_INVOKABLE void CorvantiCurrentInfo(const QString &conversationId);
    Q_INVOKABLE void Corvanti_AIReply(const QString &text, const QString &translatedText);
    Q_INVOKABLE bool Corvanti_SendInterceptChinese();
    Q_INVOKABLE void Corvanti_ClearInputMessage();
    Q_INVOKABLE void ForbidChineseInfo(const QString &str);
    Q_INVOKABLE void SendAfterConfirmationPopup(const QString &str);
    Q_INVOKABLE virtual QFuture<QString> Corvanti_GetMessageFromDB(const QString &text, const QString &conversationId,
                                                                   bool isGroup, bool isHistory, bool isSentByMe,
                                                                   bool forceReload);
    Q_INVOKABLE virtual QFuture<QString> GetMessageFromDB(const QString &messageId, const QString &text,
                                                          const QString &conversationId, bool isGroup, bool isHistory,
                                                          bool isSentByMe, bool forceReload);
    Q_INVOKABLE virtual QFuture<QString> TranslateHackMessage(const QString &text);
    Q_INVOKABLE virtual QFuture<QString> TranslateBack(const QString &text);
    Q_INVOKABLE void AddTmpMessage(const QString &text, const QString &targetText);
    Q_INVOKABLE void UpdateSetting();
    Q_INVOKABLE void SaveTranslationSettingCurrentUser();
    Q_INVOKABLE void UpdateCurrentUser();

signals:
    void IDChanged();

protected:
    // Null once the view model is gone.
    BaseAppVM *vm() const { return m_vm; }

private:
    // Runs a host function of the view model on the UI thread, logging its failure.
    template <typename F>
    void guarded(const char *name, F work);

    QPointer<BaseAppVM> m_vm;
};

} // namespace Corvanti::ViewModel
