#include "core/service/LocalServices.h"

#include "common/Logging.h"
#include "core/store/ProtectedText.h"

#include <atomic>

namespace Corvanti::Core::Service {

using Store::DuplicateKeyException;
using Store::FieldCondition;

namespace {
const QString Globel = QStringLiteral("globel");

// Stores a new setting under its key; when another caller stored one at the same moment, theirs wins.
TranslateSettingModel addOrTakeStored(Store::Repository<TranslateSettingModel> &settings,
                                      const TranslateSettingModel &setting, const QString &key)
{
    try {
        settings.Add(setting);
    } catch (const DuplicateKeyException &) {
        if (auto stored = settings.FindByID(key))
            return *stored;
        throw;
    }
    return setting;
}
} // namespace

TranslateService::TranslateService() : TranslateService(Utils::IocUtil::Instance().Resolve<DocumentStore>()) {}

TranslateService::TranslateService(std::shared_ptr<DocumentStore> store) : m_history(store), m_settings(store)
{
    m_history.EnsureIndex(QStringLiteral("MessageHash"));
    // The columns QueryTranslateHistory filters by.
    m_history.EnsureIndex(QStringLiteral("AppName"));
    m_history.EnsureIndex(QStringLiteral("Succeeded"));
    protectStoredHistory();
}

void TranslateService::protectStoredHistory()
{
    // Rows written before the texts were protected hold them in clear: they are rewritten once, through
    // the record's own mapping, which protects them.
    const auto clear = [](const Json::Value &document) {
        for (const char *field : HistoryTextFields) {
            const auto text = Store::DocumentStore::FieldText(document, QString::fromLatin1(field));
            if (text && !Store::IsProtectedText(*text))
                return true;
        }
        return false;
    };
    try {
        int rewritten = 0;
        m_history.collection().Migrate(QStringLiteral("ProtectedHistoryTexts"), m_history.Name(),
                                       [&](const Json::Value &document) -> std::optional<Json::Value> {
                                           if (!clear(document))
                                               return std::nullopt;
                                           ++rewritten;
                                           return Repository<TranslateHistoryListModel>::toDocument(
                                               Repository<TranslateHistoryListModel>::fromDocument(document));
                                       });
        // The clear texts would stay in the file's free space and in the WAL.
        if (rewritten > 0) {
            m_history.collection().Compact();
            Log::info(QStringLiteral("%1 translation history rows protected").arg(rewritten));
        }
    } catch (const std::exception &e) {
        // The clear rows still read; the change is tried again at the next start.
        Log::tellUser(
            QStringLiteral("The stored translation history could not be protected: %1.").arg(describeException(e)));
    }
}

QString TranslateService::GlobelKey(const QString &appId)
{
    return appId.isEmpty() ? Globel : appId;
}

QString TranslateService::ContactKey(const QString &appId, const QString &userName)
{
    // A blank contact would make the override key equal to the account default's key, and an
    // empty account id plus the contact "globel" would hit the all-accounts default.
    if (userName.trimmed().isEmpty())
        return QString();
    return GlobelKey(appId) + userName;
}

TranslateSettingModel TranslateService::GetGlobelTranslateSetting(const QString &appId)
{
    const QString key = GlobelKey(appId);
    if (auto stored = m_settings.FindByID(key))
        return *stored;
    TranslateSettingModel setting;
    setting.ID = key;
    setting.AppId = key;
    setting.TranslateSend = true;
    setting.AutoTranslateReceive = true;
    setting.AutoTranslateGroupReceive = false;
    setting.TranslateHistory = false;
    setting.SendInterceptChinese = false;
    setting.SendAfterConfirmation = false;
    setting.GroupMultiFunctional = false;
    setting.FontColor = QStringLiteral("#67C23A");
    setting.FontSize = 14;
    setting.SendTranslationSettings = QStringLiteral("自动");
    setting.AssistantTranslationSettings = QStringLiteral("自动");
    return addOrTakeStored(m_settings, setting, key);
}

QList<TranslateSettingModel> TranslateService::GetUserTranslateSetting(const QString &appId)
{
    return m_settings.FindAll({{QStringLiteral("AppId"), appId}});
}

TranslateSettingModel TranslateService::GetTranslateSetting(const QString &appId, const QString &userName)
{
    const QString key = ContactKey(appId, userName);
    if (key.isEmpty())
        return GetGlobelTranslateSetting(appId);
    if (auto stored = m_settings.FindByID(key))
        return *stored;
    TranslateSettingModel setting = GetGlobelTranslateSetting(appId);
    setting.ID = key;
    setting.AppId = appId;
    setting.UserName = userName;
    return setting;
}

TranslateSettingModel TranslateService::AddTranslateSetting(const QString &appId, const QString &userName)
{
    const QString key = ContactKey(appId, userName);
    if (key.isEmpty())
        return GetGlobelTranslateSetting(appId);
    if (auto stored = m_settings.FindByID(key))
        return *stored;
    return addOrTakeStored(m_settings, GetTranslateSetting(appId, userName), key);
}

bool TranslateService::UpdateTranslateSetting(const TranslateSettingModel &setting)
{
    return m_settings.Update(setting);
}

void TranslateService::AddTranslateHistory(const TranslateHistoryListModel &history)
{
    m_history.Add(history);
    // Every page adds a record per message shown: the oldest make room (record keys grow with time).
    static std::atomic<quint64> added{0};
    if (added.fetch_add(1) % HistoryTrimEvery == 0)
        m_history.TrimToNewest(MaxTranslateHistory);
}

bool TranslateService::UpdateTranslateHistory(const TranslateHistoryListModel &history)
{
    return m_history.Update(history);
}

std::optional<TranslateHistoryListModel> TranslateService::GetTranslateHistory(const QString &appId,
                                                                               const QString &messageHash)
{
    return m_history.FindOne({{QStringLiteral("MessageHash"), messageHash}, {QStringLiteral("AppId"), appId}});
}

QList<TranslateHistoryListModel> TranslateService::QueryTranslateHistory(const QString &appName, bool succeeded,
                                                                         bool failed)
{
    const bool byName = !appName.trimmed().isEmpty();
    auto wanted = [&](const TranslateHistoryListModel &h) {
        if (byName && (h.AppName.isEmpty() || !h.AppName.contains(appName, Qt::CaseSensitive)))
            return false;
        if (succeeded && !failed)
            return h.Succeeded;
        if (failed && !succeeded)
            return !h.Succeeded;
        return true;
    };
    // The store narrows the documents by their columns, so that only candidates are read. The
    // narrowing keeps every document that may be wanted (a flag's stored text is read leniently: "1"
    // or a missing value is true), and the rule above decides.
    using Match = FieldCondition::Match;
    QList<FieldCondition> conditions;
    if (byName)
        conditions.append({QStringLiteral("AppName"), appName, false, Match::Contains});
    if (succeeded != failed) {
        const FieldCondition flag{QStringLiteral("Succeeded"),
                                  succeeded ? QStringLiteral("false") : QStringLiteral("true"), false, Match::Differs};
        // Failures are few: that index goes first; successes are most documents: the name goes first.
        if (failed)
            conditions.prepend(flag);
        else
            conditions.append(flag);
    }
    QList<TranslateHistoryListModel> out;
    for (TranslateHistoryListModel &h : m_history.FindAll(conditions))
        if (wanted(h))
            out.append(std::move(h));
    return out;
}

bool TranslateService::ExistingUserSetting(const QString &appId, const QString &userName)
{
    if (userName.trimmed().isEmpty())
        return false;
    return m_settings.FindOne({{QStringLiteral("AppId"), appId}, {QStringLiteral("UserName"), userName}}).has_value();
}

void TranslateService::DeleteTranslateSetting(const QString &appId, const QString &userName)
{
    const QString key = ContactKey(appId, userName);
    if (!key.isEmpty())
        m_settings.Delete(key);
}

} // namespace Corvanti::Core::Service
