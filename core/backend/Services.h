#pragma once
// The workstation's backend services. Each implementation holds the one shared client and nothing
// else; a failed request ends the returned task with the client's BackendException.

#include "core/backend/BackendClient.h"
#include "core/backend/Models.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace Corvanti::SupabaseClient::Service {

using Models::AppVersionModel;
using Models::ChatHistoryModel;
using Models::CustomerModel;
using Models::GroupModel;
using Models::PromotionNoticeModel;
using Models::QuickReplyModel;
using Models::TransRouteModel;
using Models::UserProfilesModel;
using Models::UserSubCountModel;

class IAuthService {
public:
    virtual ~IAuthService() = default;
    // A login name without the e-mail form signs in under the sub-account login domain.
    virtual QCoro::Task<Session> SignIn(QString email, QString password) = 0;
    virtual QCoro::Task<bool> EmailSignUp(QString email, QString otp) = 0; // otp carries the password
    virtual QCoro::Task<bool> SignInWithOtp(QString email) = 0;
    virtual QCoro::Task<Session> EmailVerifyOTP(QString email, QString otp) = 0;
    virtual QCoro::Task<Session> RefreshSession(QString accessToken, QString refreshToken) = 0;
    virtual QCoro::Task<bool> ResetPasswordForEmail(QString email) = 0;
    virtual QCoro::Task<User> GetUser(QString accessToken) = 0;
    virtual QCoro::Task<QList<TransRouteModel>> GetRouteList() = 0;
    // Files an error report in the background; never fails towards the caller.
    virtual void WriteToDB(const std::exception &ex) = 0;
};

class ICusTomerService {
public:
    virtual ~ICusTomerService() = default;
    virtual QCoro::Task<std::optional<CustomerModel>> GetCustomerModelByName(QString name) = 0;
    // The signed-in user's record of that contact on that messenger; the oldest one when there are several.
    virtual QCoro::Task<std::optional<CustomerModel>> GetCustomerModelByName(QString name, QString application) = 0;
    virtual QCoro::Task<std::optional<QList<CustomerModel>>>
    GetCustomerList(CustomerModel customerModel, int ConcatType, QString userid, int offset, int offsetEnd) = 0;
    virtual QCoro::Task<int> GetCustomerCount(CustomerModel customerModel, int ConcatType, QString userid) = 0;
    virtual QCoro::Task<std::optional<QList<CustomerModel>>> serachCusTomerList(CustomerModel customerModel,
                                                                                int ConcatType, QString userid) = 0;
    virtual QCoro::Task<std::optional<CustomerModel>> Insert(CustomerModel customerModel) = 0;
    // Started in the background; reports nothing.
    virtual void Update(CustomerModel customerModel) = 0;
    virtual QCoro::Task<bool> DeleteCus(int id) = 0;
    // A model without remakeDatas leaves the stored dated remarks as they are.
    virtual QCoro::Task<bool> UpdateCus(CustomerModel customerModel) = 0;
    virtual QCoro::Task<QList<GroupModel>> selectgroup(QString timePeriod, QString userid) = 0;
    virtual QCoro::Task<QList<GroupModel>> selectUser(QString timePeriod, QString userid) = 0;
    virtual QCoro::Task<QList<GroupModel>> selectgroupsub(QString timePeriod, QString userid) = 0;
    virtual QCoro::Task<QList<GroupModel>> selectUsersub(QString timePeriod, QString userid) = 0;
    virtual QCoro::Task<QList<UserSubCountModel>> selectUsersubCustomerCount(QString timePeriod, QString userid) = 0;
};

class IQuickReplyService {
public:
    virtual ~IQuickReplyService() = default;
    virtual QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList(QString userId, bool IsPublic, QString lable,
                                                                  QString name) = 0;
    virtual QCoro::Task<QList<QuickReplyModel>> GetQuickReplyLable(QString userId, bool IsPublic) = 0;
    virtual QCoro::Task<QList<QuickReplyModel>> GetQuickReplyList() = 0;
    virtual QCoro::Task<std::optional<QuickReplyModel>> Insert(QuickReplyModel quickReplyModel) = 0;
    virtual QCoro::Task<bool> UpdateQuickReply(QuickReplyModel quickReplyModel) = 0;
    virtual QCoro::Task<bool> DeleteQuickReply(int id) = 0;
};

class IUserProfilesService {
public:
    virtual ~IUserProfilesService() = default;
    virtual QCoro::Task<std::optional<UserProfilesModel>> Insert(UserProfilesModel userProfilesModel) = 0;
    virtual QCoro::Task<QList<UserProfilesModel>> UserProfilesByParentId(QString parentId) = 0;
    virtual QCoro::Task<std::optional<UserProfilesModel>> UserProfilesModelById(QString Id) = 0;
    virtual QCoro::Task<int> OnlineUser(QString userId) = 0;
    virtual QCoro::Task<void> UpdateClientInfo(QString userId, QString appVersion, QString operatingSystem,
                                               QString registrationIp) = 0;
    // Started in the background; reports nothing.
    virtual void ChangePassword(QString password) = 0;
    // The same change, awaited: a refusal or a missing session ends the task with its error. A
    // service that cannot change passwords says so rather than reporting success.
    virtual QCoro::Task<void> ChangePasswordAsync(QString password)
    {
        (void)password;
        throw NotSupportedException(QStringLiteral("password change is not available"));
    }
};

class IChatHistoryService {
public:
    virtual ~IChatHistoryService() = default;
    // Started in the background; reports nothing.
    virtual void AddChatHistory(ChatHistoryModel model) = 0;
};

class IAppVersionService {
public:
    virtual ~IAppVersionService() = default;
    virtual QCoro::Task<QList<AppVersionModel>> AppVersionModelList() = 0;
};

class IPromotionNoticeService {
public:
    virtual ~IPromotionNoticeService() = default;
    virtual QCoro::Task<QList<PromotionNoticeModel>> PromotionNoticeList() = 0;
};

} // namespace Corvanti::SupabaseClient::Service
