#include "shell/pages/AccountTranslation.h"

#include "common/Errors.h"
#include "core/service/LocalServices.h"
#include "core/state/Globals.h"
#include "core/utils/IdGeneratorUtil.h"
#include "core/utils/IocUtil.h"
#include "shell/assistant/OpenAiChatVM.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace Corvanti::ViewModel {

using Core::Models::LumeroModel;
using Core::Models::TranslateHistoryListModel;
using Core::Models::TranslateSettingModel;

const QString AccountTranslation::ForcedRoute = QStringLiteral("GPT-5 mini");

namespace {

const QString Translated = QStringLiteral("译文：");
const QString Source = QStringLiteral("原文：");
const QString ManualMarker = QStringLiteral("手动翻译");
const QString GroupMarker = QStringLiteral("群消息不翻译");
const QString HistoryMarker = QStringLiteral("历史消息不翻译");

template <typename Service>
std::unique_ptr<Service> open(const std::shared_ptr<Core::Store::DocumentStore> &store)
{
    return store ? std::make_unique<Service>(store) : std::make_unique<Service>();
}

// The container's chat view model; none while the container has none.
std::shared_ptr<OpenAiChatVM> resolveChat()
{
    try {
        return Core::Utils::IocUtil::Instance().Resolve<OpenAiChatVM>();
    } catch (const InvalidOperationException &) {
        return nullptr; // the container is not built yet
    }
}

// A record that was stored with a marker answer holds no translation either way.
bool holdsNoTranslation(const TranslateHistoryListModel &record)
{
    return record.TranslatedText.isEmpty() && record.TranslateTextBack.isEmpty();
}

} // namespace

AccountTranslation::AccountTranslation(std::shared_ptr<Core::Store::DocumentStore> store,
                                       std::shared_ptr<OpenAiChatVM> chat)
    : translateService(open<Core::Service::TranslateService>(store)),
      transServices(open<Core::Service::LumeroServices>(store)),
      chatListService(open<Core::Service::ChatListService>(store)),
      openAiChatVM(chat ? std::move(chat) : resolveChat())
{}

AccountTranslation::~AccountTranslation() = default;

AccountIdentity AccountTranslation::Identity() const
{
    std::lock_guard lock(m_identityMutex);
    return m_identity;
}

// ---- settings ----

bool AccountTranslation::ExistingUserSetting(const QString &contact) const
{
    return !contact.isEmpty() && translateService->ExistingUserSetting(Identity().ID, contact);
}

TranslateSettingModel AccountTranslation::GetTranslateSetting() const
{
    const AccountIdentity id = Identity();
    TranslateSettingModel setting;
    if (ExistingUserSetting(id.CurrentContact)) {
        setting = translateService->GetTranslateSetting(id.ID, id.CurrentContact);
        const TranslateSettingModel account = translateService->GetGlobelTranslateSetting(id.ID);
        setting.SendAfterConfirmation = account.SendAfterConfirmation;
        setting.FontColor = account.FontColor;
        setting.FontSize = account.FontSize;
    } else {
        setting = translateService->GetGlobelTranslateSetting(id.ID);
    }
    const TranslateSettingModel all = translateService->GetGlobelTranslateSetting(QString());
    setting.SendTranslationSettings = all.SendTranslationSettings;
    setting.AssistantTranslationSettings = all.AssistantTranslationSettings;
    return setting;
}

TranslateSettingModel AccountTranslation::GetTranslateSetting(const QString &conversationId) const
{
    const QString account = Identity().ID;
    TranslateSettingModel setting = ExistingUserSetting(conversationId)
                                        ? translateService->GetTranslateSetting(account, conversationId)
                                        : translateService->GetGlobelTranslateSetting(account);
    const TranslateSettingModel all = translateService->GetGlobelTranslateSetting(QString());
    setting.SendTranslationSettings = all.SendTranslationSettings;
    setting.AssistantTranslationSettings = all.AssistantTranslationSettings;
    return setting;
}

TranslateSettingModel AccountTranslation::GetGlobelTranslateSetting() const
{
    return translateService->GetGlobelTranslateSetting(Identity().ID);
}

QList<TranslateSettingModel> AccountTranslation::GetUserTranslateSetting() const
{
    return translateService->GetUserTranslateSetting(Identity().ID);
}

LumeroModel AccountTranslation::GetLumero() const
{
    const AccountIdentity id = Identity();
    try {
        return transServices->GetLumero(id.ID, id.CurrentContact);
    } catch (const InvalidOperationException &e) {
        // A key another contact holds: read as a contact without AI choices.
        Log::warning(QStringLiteral("GetLumero: ") + e.message());
        return LumeroModel{};
    }
}

QString AccountTranslation::GetTransRoute(const QString &sendRoute, const QString &aiRoute, bool outgoing) const
{
    const LumeroModel assistant = GetLumero();
    return (outgoing ? assistant.AssistantTranslateSend : assistant.AssistantTranslateReceive) ? aiRoute : sendRoute;
}

// ---- remembered pairs ----

std::optional<QString> AccountTranslation::tmpValue(const QString &key) const
{
    std::lock_guard lock(m_tmpMutex);
    const auto it = tmpMessage.constFind(key);
    if (it == tmpMessage.constEnd())
        return std::nullopt;
    return *it;
}

void AccountTranslation::removeTmp(const QString &key)
{
    std::lock_guard lock(m_tmpMutex);
    dropTmp(key);
}

void AccountTranslation::dropTmp(const QString &key)
{
    const auto it = tmpMessage.find(key);
    if (it == tmpMessage.end())
        return;
    tmpChars -= key.size() + it->size();
    tmpMessage.erase(it);
    tmpOrder.erase(std::find(tmpOrder.begin(), tmpOrder.end(), key));
}

void AccountTranslation::AddTmpMessage(const QString &text, const QString &targetText)
{
    std::lock_guard lock(m_tmpMutex);
    QString key;
    if (!targetText.isNull() && !tmpMessage.contains(targetText))
        key = targetText;
    else if (!tmpMessage.contains(text))
        key = text;
    else
        return;
    tmpMessage.insert(key, text);
    tmpOrder.push_back(key);
    tmpChars += key.size() + text.size();
    // A page that remembers pairs and never shows their lines fills nothing beyond the bounds.
    while (qsizetype(tmpOrder.size()) > MaxTmpMessages || (tmpChars > MaxTmpChars && tmpOrder.size() > 1))
        dropTmp(tmpOrder.front());
}

QHash<QString, QString> AccountTranslation::TmpMessages() const
{
    std::lock_guard lock(m_tmpMutex);
    return tmpMessage;
}

// ---- translation ----

std::shared_ptr<OpenAiChatVM> AccountTranslation::chat()
{
    std::lock_guard lock(m_chatMutex);
    if (!openAiChatVM)
        openAiChatVM = resolveChat();
    if (!openAiChatVM)
        throw InvalidOperationException(QStringLiteral("no AI chat view model is registered"));
    return openAiChatVM;
}

QCoro::Task<QString> AccountTranslation::TranslateByAi(QString text, QString langTarget, QString model,
                                                       std::stop_token stop)
{
    const std::shared_ptr<OpenAiChatVM> vm = chat();
    const enumAppType type = Identity().AppType;
    QCoro::Task<QString> answer = vm->CompletionJson(model, type, langTarget, text, std::move(stop));
    QString translation = co_await std::move(answer);
    co_return translation;
}

QCoro::Task<QString> AccountTranslation::GetMessageFromDB(QString messageId, QString text, QString conversationId,
                                                          bool isGroup, bool isHistory, bool isSentByMe,
                                                          bool forceReload, std::stop_token stop)
{
    // Kept alive by the frame while it waits for the gateway.
    const std::shared_ptr<AccountTranslation> self = shared_from_this();
    QElapsedTimer elapsed;
    elapsed.start();
    const TranslateSettingModel setting = GetTranslateSetting(conversationId);
    if (text.isNull())
        co_return QString();
    const AccountIdentity id = Identity();
    if (messageId.isEmpty())
        messageId =
            Core::Utils::Globals::GenerateHash((isSentByMe ? setting.SendLangTarget : setting.LangTarget) + text);

    TranslateHistoryListModel record;
    record.ID = QString::number(Core::Utils::IdGeneratorUtil::NextId());
    record.AppId = id.ID;
    record.AppType = EnumAppTypeName(id.AppType);
    record.AppName = id.AppName;
    record.ConversationId = conversationId;
    record.IsGroup = isGroup;
    record.IsSentByMe = isSentByMe;
    record.MessageHash = messageId;
    record.LangTarget = setting.LangTarget;
    record.Succeeded = true;
    const auto finish = [&](TranslateHistoryListModel &r) {
        r.CreatedAt = QDateTime::currentMSecsSinceEpoch();
        r.ElapsedMilliseconds = elapsed.elapsed();
    };

    // A text the host sent itself: its line shows what the user typed, without the history.
    if (isSentByMe) {
        if (const std::optional<QString> counterpart = tmpValue(text)) {
            record.Message = *counterpart;
            QString result = Source + *counterpart;
            if (setting.TranslateBack) {
                QCoro::Task<QString> pending = TranslateByAi(text, setting.LangTarget, ForcedRoute, stop);
                const QString back = co_await std::move(pending);
                record.TranslateTextBack = back;
                result = Translated + back;
            }
            removeTmp(text);
            record.TranslatedText = text;
            record.TranslationRoute = setting.TranslateBack ? ForcedRoute : setting.SendTranslationSettings;
            finish(record);
            translateService->AddTranslateHistory(record);
            co_return result;
        }
    }

    const QString route =
        GetTransRoute(setting.SendTranslationSettings, setting.AssistantTranslationSettings, isSentByMe);

    // The history: a record without translation (a marker was answered) is judged again below.
    std::optional<TranslateHistoryListModel> found = translateService->GetTranslateHistory(id.ID, messageId);
    if (found && (forceReload || !holdsNoTranslation(*found))) {
        TranslateHistoryListModel stored = *found;
        if (!isSentByMe && !forceReload)
            co_return Translated + stored.TranslatedText;
        if (!isSentByMe) {
            QCoro::Task<QString> pending = TranslateByAi(stored.Message, setting.LangTarget, ForcedRoute, stop);
            const QString translation = co_await std::move(pending);
            stored.TranslatedText = translation;
            translateService->UpdateTranslateHistory(stored);
            co_return Translated + translation;
        }
        if (!forceReload && !setting.TranslateBack)
            co_return Source + stored.Message;
        if (!forceReload && !stored.TranslateTextBack.isEmpty())
            co_return Translated + stored.TranslateTextBack;
        QCoro::Task<QString> pending = TranslateByAi(text, setting.LangTarget, ForcedRoute, stop);
        const QString back = co_await std::move(pending);
        stored.TranslateTextBack = back;
        translateService->UpdateTranslateHistory(stored);
        co_return Translated + back;
    }

    if (found)
        record = *found; // filled in and written back in place
    record.Message = text;
    QString result;
    QString made; // the route of the translation made, if one was
    if (!isSentByMe && !isGroup && !setting.AutoTranslateReceive) {
        result = ManualMarker;
    } else if (!isSentByMe && isGroup && !setting.AutoTranslateGroupReceive) {
        result = GroupMarker;
    } else if (!isSentByMe) {
        QCoro::Task<QString> pending = TranslateByAi(text, setting.LangTarget, route, stop);
        const QString translation = co_await std::move(pending);
        record.TranslatedText = translation;
        result = Translated + translation;
        made = route;
    } else if (forceReload && setting.TranslateBack) {
        QCoro::Task<QString> pending = TranslateByAi(text, setting.LangTarget, ForcedRoute, stop);
        const QString back = co_await std::move(pending);
        record.TranslateTextBack = back;
        result = Translated + back;
        made = ForcedRoute;
    } else if (forceReload) {
        QCoro::Task<QString> pending = TranslateByAi(text, setting.SendLangTarget, route, stop);
        const QString translation = co_await std::move(pending);
        record.TranslatedText = translation;
        result = Source + text;
        made = route;
    } else if (isHistory && !setting.TranslateHistory) {
        result = HistoryMarker;
    } else {
        QCoro::Task<QString> pending = TranslateByAi(text, setting.LangTarget, route, stop);
        const QString translation = co_await std::move(pending);
        record.TranslatedText = translation;
        result = Source + translation;
        if (setting.TranslateBack) {
            record.TranslateTextBack = translation;
            result = Translated + translation;
        }
        made = route;
    }
    if (found && made.isEmpty())
        co_return result; // a marker again: the record already says so
    record.TranslationRoute = made.isEmpty() ? setting.SendTranslationSettings : made;
    finish(record);
    if (found)
        translateService->UpdateTranslateHistory(record);
    else
        translateService->AddTranslateHistory(record);
    co_return result;
}

QCoro::Task<QString> AccountTranslation::TranslateHackMessage(QString text)
{
    const std::shared_ptr<AccountTranslation> self = shared_from_this();
    if (text.isNull())
        text = QLatin1String("");
    const TranslateSettingModel setting = GetTranslateSetting();
    if (!setting.TranslateSend)
        co_return text;
    if (const std::optional<QString> counterpart = tmpValue(text)) {
        if (*counterpart != text)
            co_return text; // a translation the host made: it goes as it is
        // A text put into the page untranslated: its line will show it in the user's language.
        removeTmp(text);
        QCoro::Task<QString> pending = TranslateByAi(text, setting.LangTarget, setting.AssistantTranslationSettings);
        const QString mine = co_await std::move(pending);
        AddTmpMessage(mine, text);
        co_return text;
    }
    QCoro::Task<QString> pending = TranslateByAi(text, setting.SendLangTarget, setting.AssistantTranslationSettings);
    const QString translation = co_await std::move(pending);
    AddTmpMessage(text, translation);
    co_return translation;
}

QCoro::Task<QString> AccountTranslation::TranslateBack(QString text)
{
    const std::shared_ptr<AccountTranslation> self = shared_from_this();
    if (text.isNull())
        text = QLatin1String("");
    const TranslateSettingModel setting = GetTranslateSetting();
    QCoro::Task<QString> pending = TranslateByAi(text, setting.LangTarget, setting.AssistantTranslationSettings);
    QString translation = co_await std::move(pending);
    co_return translation;
}

} // namespace Corvanti::ViewModel
