#pragma once
// Implementations of the backend services over the shared client.

#include "core/backend/Services.h"

#include <memory>

namespace Corvanti::SupabaseClient::Service::impl {

class AuthService : public IAuthService {
public:
    explicit AuthService(std::shared_ptr<BackendClient> client) : m_client(std::move(client)) {}
    QCoro::Task<Session> SignIn(QString email, QString password) override;
    QCoro::Task<bool> EmailSignUp(QString email, QString otp) override;
    QCoro::Task<bool> SignInWithOtp(QString email) override;
    QCoro::Task<Session> EmailVerifyOTP(QString email, QString otp) override;
    QCoro::Task<Session> RefreshSession(QString accessToken, QString refreshToken) override;
    QCoro::Task<bool> ResetPasswordForEmail(QString email) override;
    QCoro::Task<User> GetUser(QString accessToken) override;
    QCoro::Task<QList<TransRouteModel>> GetRouteList() override;
    void WriteToDB(const std::exception &ex) override;

    // The address SignIn uses for what the user typed.
    static QString SignInAddress(const QString &email, const QString &subAccountDomain);

private:
    std::shared_ptr<BackendClient> m_client;
};

class CusTomerService : public ICusTomerService {
public:
    explicit CusTomerService(std::shared_ptr<BackendClient> client) : m_client(std::move(client)) {}
    QCoro::Task<std::optional<CustomerModel>> GetCustomerModelByName(QString name) override;
    QCoro::Task<std::optional<CustomerModel>> GetCustomerModelByName(QString name, QString application) override;
    QCoro::Task<std::optional<QList<CustomerModel>>>
    GetCustomerList(CustomerModel customerModel, int ConcatType, QString userid, int offset, int offsetEnd) override;
    QCoro::Task<int> GetCustomerCount(CustomerModel customerModel, int ConcatType, QString userid) override;
    QCoro::Task<std::optional<QList<CustomerModel>>> serachCusTomerList(CustomerModel customerModel, int ConcatType,
                                                                        QString userid) override;
    QCoro::Task<std::optional<CustomerModel>> Insert(CustomerModel customerModel) override;
    void Update(CustomerModel customerModel) override;
    QCoro::Task<bool> DeleteCus(int id) override;
    QCoro::Task<bool> UpdateCus(CustomerModel customerModel) override;
    QCoro::Task<QList<GroupModel>> selectgroup(QString timePeriod, QString userid) override;
    QCoro::Task<QList<GroupModel>> selectUser(QString timePeriod, QString userid) override;
    QCoro::Task<QList<GroupModel>> selectgroupsub(QString timePeriod, QString userid) override;
    QCoro::Task<QList<GroupModel>> selectUsersub(QString timePeriod, QString userid) override;
    QCoro::Task<QList<UserSubCountModel>> selectUsersubCustomerCount(QString timePeriod, QString userid) override;

private:
    std::shared_ptr<BackendClient> m_client;
};

class QuickReplyService : public IQuickReplyService {
public:
    explicit QuickReplyService(std::shared_ptr<BackendClient> client) : m_client(std::move(client)) {}
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList(QString userId, bool IsPublic, QString lable,
                                                          QString name) override;
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyLable(QString userId, bool IsPublic) override;
    QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList() override;
    QCoro::Task<std::optional<QuickReplyModel>> Insert(QuickReplyModel quickReplyModel) override;
    QCoro::Task<bool> UpdateQuickReply(QuickReplyModel quickReplyModel) override;
    QCoro::Task<bool> DeleteQuickReply(int id) override;

private:
    std::shared_ptr<BackendClient> m_client;
};

class UserProfilesService : public IUserProfilesService {
public:
    explicit UserProfilesService(std::shared_ptr<BackendClient> client) : m_client(std::move(client)) {}
    QCoro::Task<std::optional<UserProfilesModel>> Insert(UserProfilesModel userProfilesModel) override;
    QCoro::Task<QList<UserProfilesModel>> UserProfilesByParentId(QString parentId) override;
    QCoro::Task<std::optional<UserProfilesModel>> UserProfilesModelById(QString Id) override;
    QCoro::Task<int> OnlineUser(QString userId) override;
    QCoro::Task<void> UpdateClientInfo(QString userId, QString appVersion, QString operatingSystem,
                                       QString registrationIp) override;
    void ChangePassword(QString password) override;
    QCoro::Task<void> ChangePasswordAsync(QString password) override;

private:
    std::shared_ptr<BackendClient> m_client;
};

class ChatHistoryService : public IChatHistoryService {
public:
    explicit ChatHistoryService(std::shared_ptr<BackendClient> client) : m_client(std::move(client)) {}
    void AddChatHistory(ChatHistoryModel model) override;

private:
    std::shared_ptr<BackendClient> m_client;
};

class AppVersionService : public IAppVersionService {
public:
    explicit AppVersionService(std::shared_ptr<BackendClient> client) : m_client(std::move(client)) {}
    QCoro::Task<QList<AppVersionModel>> AppVersionModelList() override;

private:
    std::shared_ptr<BackendClient> m_client;
};

class PromotionNoticeService : public IPromotionNoticeService {
public:
    explicit PromotionNoticeService(std::shared_ptr<BackendClient> client) : m_client(std::move(client)) {}
    QCoro::Task<QList<PromotionNoticeModel>> PromotionNoticeList() override;

private:
    std::shared_ptr<BackendClient> m_client;
};

} // namespace Corvanti::SupabaseClient::Service::impl
