#pragma once
// What the product scripts of an account's page reach through the page's script bridge: the host
// functions of the account's view model, by name, and its account id. Nothing else of the view model
// (its other properties, its slots) is published to the page.
//
// The bridge (core/browser/BridgeGate) calls these on the UI thread with arguments of the declared
// types, each text at most BridgeGate::MaxTextBytes long. The translating ones answer later: their
// work runs on the bridge's worker threads, several at a time, and the script's callback gets the
// text, or the bridge's error form when the work failed. The others answer null, or the error form
// when they failed (logged, never thrown into the channel).

#include "shell/pages/BaseAppVM.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace Corvanti::ViewModel {

class BaseAppVM;

class PageHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID NOTIFY IDChanged)
public:
    explicit PageHost(BaseAppVM *vm);
    ~PageHost() override = default;

    QString ID() const;

    Q_INVOKABLE QVariant CorvantiLoadFinished();
    Q_INVOKABLE QVariant CorvantiCurrentInfo(const QString &conversationId);
    Q_INVOKABLE QVariant Corvanti_AIReply(const QString &text, const QString &translatedText);
    Q_INVOKABLE bool Corvanti_SendInterceptChinese();
    Q_INVOKABLE QVariant Corvanti_ClearInputMessage();
    Q_INVOKABLE QVariant ForbidChineseInfo(const QString &str);
    Q_INVOKABLE QVariant TranslationFailedInfo(bool sending);
    Q_INVOKABLE QVariant SendAfterConfirmationPopup(const QString &str);
    Q_INVOKABLE virtual QFuture<QString> Corvanti_GetMessageFromDB(const QString &text, const QString &conversationId,
                                                                   bool isGroup, bool isHistory, bool isSentByMe,
                                                                   bool forceReload);
    Q_INVOKABLE virtual QFuture<QString> GetMessageFromDB(const QString &messageId, const QString &text,
                                                          const QString &conversationId, bool isGroup, bool isHistory,
                                                          bool isSentByMe, bool forceReload);
    Q_INVOKABLE virtual QFuture<QString> TranslateHackMessage(const QString &text);
    Q_INVOKABLE virtual QFuture<QString> TranslateBack(const QString &text);
    Q_INVOKABLE QVariant AddTmpMessage(const QString &text, const QString &targetText);
    Q_INVOKABLE QVariant UpdateSetting();
    Q_INVOKABLE QVariant SaveTranslationSettingCurrentUser();
    Q_INVOKABLE QVariant UpdateCurrentUser();

signals:
    void IDChanged();

protected:
    // Null once the view model is gone.
    BaseAppVM *vm() const { return m_vm; }

private:
    // Runs a host function of the view model, logging its failure and answering it in the bridge's
    // error form; null when it went through.
    template <typename F>
    QVariant guarded(const char *name, F work);

    QPointer<BaseAppVM> m_vm;
};

} // namespace Corvanti::ViewModel
