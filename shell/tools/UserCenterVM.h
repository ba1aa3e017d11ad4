#pragma once
// The user centre's state: the local translation history, the sub-accounts of the signed-in user
// (created, reset and deleted on the route server) and the user's quick replies.

#include "common/viewmodel/ObservableObject.h"
#include "core/backend/Models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Corvanti::Core::Service {
class ITranslateService;
}
namespace Corvanti::SupabaseClient::Service {
class IQuickReplyService;
class IUserProfilesService;
} // namespace Corvanti::SupabaseClient::Service

namespace Corvanti::Tools {

// One history row: a snapshot of one stored translation taken when the query ran.
struct UserCenterTranslateHistoryItemVM {
    QString AppType;
    QString AppName;
    QString CustomerName;
    QString TranslationRoute;
    QString SourceLanguage;
    QString TargetLanguage;
    QString OriginalText;
    QString TranslatedText;
    int SourceCharCount = 0;
    int TargetCharCount = 0;
    int Tokens = 0;
    qint64 ElapsedMilliseconds = 0;
    QString createdAt;
    QString Succeeded;
};

// What the user centre talks to; the default constructor of UserCenterVM takes each from the
// service container and the signed-in state.
struct UserCenterServices {
    std::shared_ptr<Core::Service::ITranslateService> translate;
    std::shared_ptr<SupabaseClient::Service::IQuickReplyService> quickReplies;
    std::shared_ptr<SupabaseClient::Service::IUserProfilesService> profiles;
    std::function<QString()> routeUrl;    // base address of the chosen route server
    std::function<QString()> accessToken; // of the backend session; empty without one
    std::function<QString()> userId;      // of the signed-in user
    QString subAccountDomain;             // the domain sub-account login names carry after "@"

    static UserCenterServices FromContainer();
};

struct CreateResult {
    bool Ok = false;
    QString Error;
};

class UserCenterVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString QueryAppName READ QueryAppName WRITE setQueryAppName)
    Q_PROPERTY(bool QuerySuccess READ QuerySuccess WRITE setQuerySuccess)
    Q_PROPERTY(bool QueryFailure READ QueryFailure WRITE setQueryFailure)
    Q_PROPERTY(QString QueryQuickReplyName READ QueryQuickReplyName WRITE setQueryQuickReplyName)
    Q_PROPERTY(QString QueryQuickReplyLabel READ QueryQuickReplyLabel WRITE setQueryQuickReplyLabel)
    Q_PROPERTY(bool QueryQuickReplyIsPublic READ QueryQuickReplyIsPublic WRITE setQueryQuickReplyIsPublic)
    CORVANTI_OBSERVABLE(QString, QueryAppName)
    CORVANTI_OBSERVABLE(bool, QuerySuccess)
    CORVANTI_OBSERVABLE(bool, QueryFailure)
    CORVANTI_OBSERVABLE(QString, QueryQuickReplyName)
    CORVANTI_OBSERVABLE(QString, QueryQuickReplyLabel)
    CORVANTI_OBSERVABLE(bool, QueryQuickReplyIsPublic)
public:
    using QuickReplyModel = SupabaseClient::Models::QuickReplyModel;
    using UserProfilesModel = SupabaseClient::Models::UserProfilesModel;

    // Starts the three loads: the history at once, quick replies and sub-accounts later.
    explicit UserCenterVM(UserCenterServices services, QObject *parent = nullptr);
    UserCenterVM();

    const QList<UserCenterTranslateHistoryItemVM> &TranslateHistoryItems() const { return m_history; }
    const std::optional<QList<UserProfilesModel>> &UserProfiles() const { return m_profiles; }
    const QList<QuickReplyModel> &QuickReplyItems() const { return m_quickReplies; }

    void QueryTranslateHistory();

    // Reloads UserProfiles in the background; a failed load keeps the previous rows.
    void UserProfilesByParentId(const QString &parentId);
    QCoro::Task<void> UserProfilesByParentIdAsync(QString parentId);
    QCoro::Task<CreateResult> TryCreateSubAccountAsync(QString displayName, QString password, bool showSuccessMessage,
                                                       bool showErrorMessage);
    QCoro::Task<bool> CreateSubAccountAsync(QString displayName, QString password);
    // The answer's body on success, nothing on a failed exchange.
    QCoro::Task<std::optional<QString>> DeleteSubAccount(QString id);
    QCoro::Task<std::optional<QString>> ResetSubAccountPassword(QString id, QString Password);

    QCoro::Task<void> QueryQuickReplyList();
    // Both change the caller's record in place (trimmed texts, default type, owner) and report by message.
    QCoro::Task<bool> SaveQuickReplyAsync(QuickReplyModel *quickReply);
    QCoro::Task<bool> DeleteQuickReplyAsync(const QuickReplyModel *quickReply);

    const UserCenterServices &Services() const { return m_services; }

signals:
    void TranslateHistoryItemsChanged();
    void UserProfilesChanged();
    void QuickReplyItemsChanged();

private:
    QCoro::Task<std::optional<QString>> postRoute(QString path, QList<QPair<QString, QString>> query, QByteArray body,
                                                  QString *failure);

    UserCenterServices m_services;
    QList<UserCenterTranslateHistoryItemVM> m_history;
    std::optional<QList<UserProfilesModel>> m_profiles;
    QList<QuickReplyModel> m_quickReplies;
};

} // namespace Corvanti::Tools
