#include "shell/pages/PageHost.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/browser/BridgeGate.h"
#include "shell/pages/AccountTranslation.h"
#include "shell/pages/BaseAppVM.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace Corvanti::ViewModel {

namespace {

// The bridge's workers: the translating host functions of every page, each blocking its worker
// until its translation is done.
QThreadPool *bridgeWorkers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(8);
        return p;
    }();
    return pool;
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return describeException(e);
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// Starts `work` (a task of text on the translation) on a worker; the future has its text, or its
// failure, which the channel hands to the script as null. A failure the page does not tell is
// told on the console (`toUser`, with the failure for %1).
template <typename Work>
QFuture<QString> onWorker(const char *name, const char *toUser, std::shared_ptr<AccountTranslation> translation,
                          Work work)
{
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    if (!translation) {
        promise->addResult(QString());
        promise->finish();
        return future;
    }
    bridgeWorkers()->start([name, toUser, translation, work, promise] {
        try {
            promise->addResult(waitInLocalLoop(work(*translation)));
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            Log::warning(QStringLiteral("%1: %2").arg(QLatin1String(name), failureText(failure)));
            if (toUser)
                Log::tellUser(QString::fromUtf8(toUser).arg(failureText(failure)));
            promise->setException(failure);
        }
        promise->finish();
    });
    return future;
}

} // namespace

PageHost::PageHost(BaseAppVM *vm) : QObject(vm), m_vm(vm)
{
    connect(vm, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("ID"))
            emit IDChanged();
    });
}

template <typename F>
QVariant PageHost::guarded(const char *name, F work)
{
    if (!m_vm)
        return Core::BridgeGate::Error(QStringLiteral("the account's page is closed"));
    try {
        work(*m_vm);
    } catch (const std::exception &e) {
        const QString reason = describeException(e);
        Log::warning(QStringLiteral("%1: %2").arg(QLatin1String(name), reason));
        return Core::BridgeGate::Error(reason);
    }
    return QVariant();
}

QString PageHost::ID() const
{
    return m_vm ? m_vm->ID() : QString();
}

QVariant PageHost::CorvantiLoadFinished()
{
    return guarded("CorvantiLoadFinished", [](BaseAppVM &vm) { vm.CorvantiLoadFinished(); });
}

QVariant PageHost::CorvantiCurrentInfo(const QString &conversationId)
{
    return guarded("CorvantiCurrentInfo", [&](BaseAppVM &vm) { vm.CorvantiCurrentInfo(conversationId); });
}

QVariant PageHost::Corvanti_AIReply(const QString &text, const QString &translatedText)
{
    return guarded("Corvanti_AIReply", [&](BaseAppVM &vm) { vm.Corvanti_AIReply(text, translatedText); });
}

bool PageHost::Corvanti_SendInterceptChinese()
{
    return m_vm && m_vm->Corvanti_SendInterceptChinese();
}

QVariant PageHost::Corvanti_ClearInputMessage()
{
    return guarded("Corvanti_ClearInputMessage", [](BaseAppVM &vm) { vm.Corvanti_ClearInputMessage(); });
}

QVariant PageHost::ForbidChineseInfo(const QString &str)
{
    return guarded("ForbidChineseInfo", [&](BaseAppVM &vm) { vm.ForbidChineseInfo(str); });
}

QVariant PageHost::TranslationFailedInfo(bool sending)
{
    return guarded("TranslationFailedInfo", [&](BaseAppVM &vm) { vm.TranslationFailedInfo(sending); });
}

QVariant PageHost::SendAfterConfirmationPopup(const QString &str)
{
    return guarded("SendAfterConfirmationPopup", [&](BaseAppVM &vm) { vm.SendAfterConfirmationPopup(str); });
}

QFuture<QString> PageHost::Corvanti_GetMessageFromDB(const QString &text, const QString &conversationId, bool isGroup,
                                                     bool isHistory, bool isSentByMe, bool forceReload)
{
    return GetMessageFromDB(QString(), text, conversationId, isGroup, isHistory, isSentByMe, forceReload);
}

QFuture<QString> PageHost::GetMessageFromDB(const QString &messageId, const QString &text,
                                            const QString &conversationId, bool isGroup, bool isHistory,
                                            bool isSentByMe, bool forceReload)
{
    // Without a translation the page offers to translate the message again, and says no more.
    return onWorker("GetMessageFromDB", "A message on an account's page was not translated: %1.",
                    m_vm ? m_vm->Translation() : nullptr, [=](AccountTranslation &t) {
        return t.GetMessageFromDB(messageId, text, conversationId, isGroup, isHistory, isSentByMe, forceReload);
    });
}

QFuture<QString> PageHost::TranslateHackMessage(const QString &text)
{
    // The page keeps the text and says the translation failed.
    return onWorker("TranslateHackMessage", nullptr, m_vm ? m_vm->Translation() : nullptr,
                    [=](AccountTranslation &t) { return t.TranslateHackMessage(text); });
}

QFuture<QString> PageHost::TranslateBack(const QString &text)
{
    return onWorker("TranslateBack", "A text sent from an account's page was not translated back: %1.",
                    m_vm ? m_vm->Translation() : nullptr,
                    [=](AccountTranslation &t) { return t.TranslateBack(text); });
}

QVariant PageHost::AddTmpMessage(const QString &text, const QString &targetText)
{
    return guarded("AddTmpMessage", [&](BaseAppVM &vm) { vm.AddTmpMessage(text, targetText); });
}

QVariant PageHost::UpdateSetting()
{
    return guarded("UpdateSetting", [](BaseAppVM &vm) { vm.UpdateSetting(); });
}

QVariant PageHost::SaveTranslationSettingCurrentUser()
{
    return guarded("SaveTranslationSettingCurrentUser", [](BaseAppVM &vm) { vm.SaveTranslationSettingCurrentUser(); });
}

QVariant PageHost::UpdateCurrentUser()
{
    return guarded("UpdateCurrentUser", [](BaseAppVM &vm) { vm.UpdateCurrentUser(); });
}

} // namespace Corvanti::ViewModel
