#include "shell/pages/BaseAppVM.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/browser/BridgeGate.h"
#include "core/service/LocalServices.h"
#include "core/i18n/T.h"
#include "core/startup/App.h"
#include "core/utils/IocUtil.h"
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "shell/controls/popups/ErrorPopup.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/pages/AccountTranslation.h"
#include "shell/pages/PageHost.h"

#include <QThread>
#include <QWidget>

#include <exception>

namespace Corvanti::ViewModel {

using Core::Models::TranslateSettingModel;

BaseAppVM::BaseAppVM(std::shared_ptr<Core::Store::DocumentStore> store, QObject *parent,
                     std::shared_ptr<OpenAiChatVM> openAiChatVM)
    : ObservableObject(parent),
      m_translation(std::make_shared<AccountTranslation>(std::move(store), std::move(openAiChatVM)))
{
    // The translating calls read these off the UI thread: they get them from the translation's copy,
    // written here as soon as a property changes.
    connect(
        this, &ObservableObject::PropertyChanged, this,
        [this](const QString &name) {
            if (name == QLatin1String("ID"))
                m_translation->UpdateIdentity([&](AccountIdentity &id) { id.ID = ID(); });
            else if (name == QLatin1String("AppType"))
                m_translation->UpdateIdentity([&](AccountIdentity &id) { id.AppType = AppType(); });
            else if (name == QLatin1String("AppName"))
                m_translation->UpdateIdentity([&](AccountIdentity &id) { id.AppName = AppName(); });
            else if (name == QLatin1String("CurrentContact"))
                m_translation->UpdateIdentity([&](AccountIdentity &id) { id.CurrentContact = CurrentContact(); });
        },
        Qt::DirectConnection);
}

BaseAppVM::~BaseAppVM() = default;

PageHost *BaseAppVM::Host()
{
    if (!m_host)
        m_host = CreateHost();
    return m_host;
}

PageHost *BaseAppVM::CreateHost()
{
    return new PageHost(this);
}

template <typename F>
void BaseAppVM::onUiThread(F work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

bool BaseAppVM::HasCurrentUserConfig() const
{
    return m_translation->ExistingUserSetting(CurrentContact());
}

bool BaseAppVM::HasCurrentUserNoneConfig() const
{
    return !CurrentContact().isEmpty() && !m_translation->ExistingUserSetting(CurrentContact());
}

// ---- host functions ----

void BaseAppVM::CorvantiLoadFinished()
{
    onUiThread([this] {
        OnCurrentUserChange();
        UpdateSetting();
        OnPlaceholderChanged();
        setFinishLoadedApp(true);
    });
}

void BaseAppVM::CorvantiCurrentInfo(const QString &conversationId)
{
    onUiThread([this, &conversationId] {
        QMutexLocker lock(&currentContactLock);
        if (conversationId == CurrentContact())
            return;
        setCurrentContact(conversationId);
        UpdateSetting();
        OnPlaceholderChanged();
    });
}

void BaseAppVM::Corvanti_AIReply(const QString &text, const QString &translatedText)
{
    Q_UNUSED(translatedText);
    if (IsOpenAIReply())
        OnUserReciveMsg({text});
}

void BaseAppVM::Corvanti_ClearInputMessage()
{
    onUiThread([] {
        QWidget *window = Core::App::FindMainWindow();
        if (!window)
            return;
        // The workspace is the main window's view of class AppCenterView.
        const auto views = window->findChildren<QWidget *>();
        for (QWidget *view : views) {
            for (const QMetaObject *m = view->metaObject(); m; m = m->superClass()) {
                QString name = QString::fromLatin1(m->className());
                name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
                if (name == QLatin1String("AppCenterView")) {
                    QMetaObject::invokeMethod(view, "clearInputMessage");
                    return;
                }
            }
        }
    });
}

void BaseAppVM::ForbidChineseInfo(const QString &str)
{
    onUiThread([&str] { Controls::ErrorPopup::Show(str, nullptr); });
}

void BaseAppVM::TranslationFailedInfo(bool sending)
{
    const QString text = Core::Utils::T::L(QStringLiteral("ErrorPopup"),
                                           QString::fromUtf8(sending ? SendFailedText : TranslateFailedText));
    onUiThread([&text] { Controls::ErrorPopup::ShowNotice(text, nullptr); });
}

View::SendAfterConfirmTrans *BaseAppVM::ConfirmationWindow() const
{
    return static_cast<View::SendAfterConfirmTrans *>(m_confirmWindow.data());
}

void BaseAppVM::SendAfterConfirmationPopup(const QString &str)
{
    const qsizetype bytes = QStringView(str).toUtf8().size();
    if (bytes > Core::BridgeGate::MaxTextBytes)
        throw ArgumentException(QStringLiteral("the text to confirm is %1 bytes long; at most %2 are accepted")
                                    .arg(bytes)
                                    .arg(Core::BridgeGate::MaxTextBytes));
    onUiThread([this, &str] {
        QRect place;
        if (View::SendAfterConfirmTrans *waiting = ConfirmationWindow()) {
            const SendAfterConfirmTransVM *shown = waiting->DataContext();
            if (waiting->isVisible() && shown->Text() == str && shown->OriginContact() == CurrentContact()) {
                waiting->raise();
                waiting->activateWindow();
                return;
            }
            place = waiting->geometry();
            waiting->close(); // deletes itself
            m_confirmWindow = nullptr;
        }
        std::shared_ptr<SendAfterConfirmTransVM> confirm;
        try {
            confirm = Core::Utils::IocUtil::Instance().Resolve<SendAfterConfirmTransVM>();
        } catch (const InvalidOperationException &) {
            // the container is not built yet
        }
        if (!confirm)
            confirm = std::make_shared<SendAfterConfirmTransVM>();
        confirm->SetOrigin(this, str);
        confirm->setText(str);
        confirm->setlangTarget(SendLangTarget());
        confirm->setYouDao(true);
        confirm->setDeepL(true);
        confirm->setGoogle(true);
        confirm->setGpt5Mini(true);
        confirm->setGemini(true);
        auto *window = new View::SendAfterConfirmTrans(confirm);
        if (place.isValid())
            window->setGeometry(place);
        else
            Controls::CentreOnMainWindow(window);
        m_confirmWindow = window;
        window->show();
        // The keyboard goes with it, as a new window takes it under a window manager.
        window->activateWindow();
    });
}

QString BaseAppVM::Corvanti_GetMessageFromDB(const QString &text, const QString &conversationId, bool isGroup,
                                             bool isHistory, bool isSentByMe, bool forceReload)
{
    return GetMessageFromDB(QString(), text, conversationId, isGroup, isHistory, isSentByMe, forceReload);
}

QString BaseAppVM::GetMessageFromDB(const QString &messageId, const QString &text, const QString &conversationId,
                                    bool isGroup, bool isHistory, bool isSentByMe, bool forceReload)
{
    return waitInLocalLoop(
        m_translation->GetMessageFromDB(messageId, text, conversationId, isGroup, isHistory, isSentByMe, forceReload));
}

QString BaseAppVM::TranslateHackMessage(const QString &text)
{
    return waitInLocalLoop(m_translation->TranslateHackMessage(text));
}

QString BaseAppVM::TranslateBack(const QString &text)
{
    return waitInLocalLoop(m_translation->TranslateBack(text));
}

void BaseAppVM::AddTmpMessage(const QString &text, const QString &targetText)
{
    m_translation->AddTmpMessage(text, targetText);
}

void BaseAppVM::SaveTranslationSettingCurrentUser()
{
    onUiThread([this] {
        auto &settings = m_translation->Settings();
        TranslateSettingModel record = settings.AddTranslateSetting(ID(), CurrentContact());
        record.SendLangTarget = SendLangTarget();
        settings.UpdateTranslateSetting(record);
    });
}

void BaseAppVM::UpdateCurrentUser()
{
    onUiThread([this] {
        auto &accounts = m_translation->Accounts();
        std::optional<Core::Models::ChatListModel> row = accounts.GetChat(ID());
        if (!row)
            return;
        row->CurrentUser = CurrentUser();
        accounts.UpdateList({*row});
    });
}

// ---- settings ----

TranslateSettingModel BaseAppVM::GetTranslateSetting() const
{
    return m_translation->GetTranslateSetting();
}

TranslateSettingModel BaseAppVM::GetTranslateSetting(const QString &conversationId) const
{
    return m_translation->GetTranslateSetting(conversationId);
}

TranslateSettingModel BaseAppVM::GetGlobelTranslateSetting() const
{
    return m_translation->GetGlobelTranslateSetting();
}

QList<TranslateSettingModel> BaseAppVM::GetUserTranslateSetting() const
{
    return m_translation->GetUserTranslateSetting();
}

void BaseAppVM::UpdateSetting()
{
    const TranslateSettingModel s = GetTranslateSetting();
    setSendAfterConfirmation(s.SendAfterConfirmation);
    setSendInterceptChinese(s.SendInterceptChinese);
    setAutoTranslateReceive(s.AutoTranslateReceive);
    setTranslateSend(s.TranslateSend);
    setSendLangTarget(s.SendLangTarget);
    setLangTarget(s.LangTarget);
    setAutoTranslateGroupReceive(s.AutoTranslateGroupReceive);
    setTranslateHistory(s.TranslateHistory);
    setGroupMultiFunctional(s.GroupMultiFunctional);
    setFontColor(s.FontColor.isEmpty() ? QStringLiteral("#417505") : s.FontColor);
    setFontSize(s.FontSize <= 0 ? 14 : s.FontSize);
    setTransRoute(m_translation->GetLumero().TransRoute);
}

void BaseAppVM::TranslationSettings(const std::optional<QString> &userName, const QString &name, const QString &value)
{
    OnTranslationSettingsChanged({userName, name, value});
}

} // namespace Corvanti::ViewModel
