#pragma once
// Rows of the hosted backend's tables and of its remote procedures. Each table record names its
// table and primary key column; its columns are given by the JsonRecord declarations below.

#include "core/backend/BackendJson.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Corvanti::SupabaseClient::Models {

using Text = std::optional<QString>;

struct UserProfilesModel {
    static constexpr const char *TableName = "User_Profiles";
    static constexpr const char *PrimaryKey = "id";
    Text Id;
    Text fullName;
    Text userName;
    Text email;
    Text parent;
    QDateTime created_at;
    int Client_isOnline = 0;
    Text avatar_url;
    Text app_version;
    Text operating_system;
    Text registration_ip;
};

struct TransRouteModel {
    static constexpr const char *TableName = "Trans_Route";
    static constexpr const char *PrimaryKey = "id";
    int Id = 0;
    QDateTime created_at;
    Text RouteName;
    Text RouteUrl;
};

struct RemakeItem {
    Text Remake;
    QDateTime createdAt;
};

struct CustomerModel {
    static constexpr const char *TableName = "Customers";
    static constexpr const char *PrimaryKey = "id";
    int Id = 0;
    Text UserId;
    Text Name;
    Text Email;
    Text PhoneNumber;
    Text Notes;
    QDateTime updated_at;
    QDateTime created_at;
    Text parentId;
    int isShare = 0;
    Text reamkeName;
    Text country;
    int gender = 0;
    Text grade;
    Text orderStage;
    Text saleStage;
    Text mediaSources;
    Text customTags;
    Text company;
    Text position;
    Text remake;
    Text application;
    std::optional<QList<RemakeItem>> remakeDatas;
};

struct QuickReplyModel {
    static constexpr const char *TableName = "QuickReply";
    static constexpr const char *PrimaryKey = "id";
    int id = 0;
    QDateTime created_at;
    QUuid user_id; // the all-zero UUID means "not set"
    Text name;
    Text label;
    bool is_public = false;
    Text type;
    Text content;
    Text image;
};

struct PromotionNoticeModel {
    static constexpr const char *TableName = "promotion_notice";
    static constexpr const char *PrimaryKey = "id";
    Text Id;
    QDateTime created_at;
    QDateTime modified_at;
    Text title_zh;
    Text content_zh;
    Text title_en;
    Text content_en;
    bool is_published = false;
    Text author;
};

struct ChatHistoryModel {
    static constexpr const char *TableName = "Chat_History";
    static constexpr const char *PrimaryKey = "id";
    int Id = 0;
    QDateTime CreatedAt;
    Text CustomerId;
    Text OriginalText;
    int OriginalTextCharCount = 0;
    Text TranslatedText;
    int TranslatedTextCharCount = 0;
    Text SourceLanguage;
    Text TargetLanguage;
    QDateTime timestamp;
    Text user_id;
    Text AppType;
    Text TranslationRoute;
    int OriginalTextTokens = 0;
};

struct AppVersionModel {
    static constexpr const char *TableName = "App_Version";
    static constexpr const char *PrimaryKey = "id";
    int Id = 0;
    Text Version;
    bool IsPub = false;
    Text Created;
    QDateTime CreatedTime;
    Text Modify;
    QDateTime ModifyTime;
};

struct UserExceptionModel {
    static constexpr const char *TableName = "User_Exception";
    static constexpr const char *PrimaryKey = "id";
    int Id = 0;
    Text user_id;
    QDateTime created_at;
    Text message;
    Text stack_trace;
    Text user_name;
    Text app_version;
};

// Result rows of the customer-statistics procedures: keys are the property names, any case.
struct GroupModel {
    QString application;
    int customer_count = 0;
    QDateTime time_point;
    int hour_of_day = 0;
    int day_of_week = 0;
    int month_of_year = 0;
};

struct UserSubCountModel {
    int customer_count = 0;
    QDateTime time_point;
    QString user_name;
    int hour_of_day = 0;
    int day_of_week = 0;
    int month_of_year = 0;
};

} // namespace Corvanti::SupabaseClient::Models

#define CORVANTI_ROW_FIELD(Type, member, column) ::Corvanti::Json::field(#member, &Type::member).named(column)

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::UserProfilesModel> {
    using T = Corvanti::SupabaseClient::Models::UserProfilesModel;
    static constexpr auto fields = std::make_tuple(
        CORVANTI_ROW_FIELD(T, Id, "id"), CORVANTI_ROW_FIELD(T, fullName, "full_name"),
        CORVANTI_ROW_FIELD(T, userName, "user_name"), CORVANTI_ROW_FIELD(T, email, "email"),
        CORVANTI_ROW_FIELD(T, parent, "parent"), CORVANTI_ROW_FIELD(T, created_at, "created_at"),
        CORVANTI_ROW_FIELD(T, Client_isOnline, "Client_isOnline"), CORVANTI_ROW_FIELD(T, avatar_url, "avatar_url"),
        CORVANTI_ROW_FIELD(T, app_version, "app_version"), CORVANTI_ROW_FIELD(T, operating_system, "operating_system"),
        CORVANTI_ROW_FIELD(T, registration_ip, "registration_ip"));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::TransRouteModel> {
    using T = Corvanti::SupabaseClient::Models::TransRouteModel;
    static constexpr auto fields =
        std::make_tuple(CORVANTI_ROW_FIELD(T, Id, "id"), ::Corvanti::Json::field("created_at", &T::created_at),
                        CORVANTI_ROW_FIELD(T, RouteName, "RouteName"), CORVANTI_ROW_FIELD(T, RouteUrl, "RouteUrl"));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::RemakeItem> {
    using T = Corvanti::SupabaseClient::Models::RemakeItem;
    static constexpr auto fields = std::make_tuple(::Corvanti::Json::field("Remake", &T::Remake),
                                                   ::Corvanti::Json::field("createdAt", &T::createdAt));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::CustomerModel> {
    using T = Corvanti::SupabaseClient::Models::CustomerModel;
    static constexpr auto fields = std::make_tuple(
        CORVANTI_ROW_FIELD(T, Id, "id"), CORVANTI_ROW_FIELD(T, UserId, "user_id"), CORVANTI_ROW_FIELD(T, Name, "name"),
        CORVANTI_ROW_FIELD(T, Email, "email"), CORVANTI_ROW_FIELD(T, PhoneNumber, "phone_number"),
        CORVANTI_ROW_FIELD(T, Notes, "notes"), CORVANTI_ROW_FIELD(T, updated_at, "updated_at"),
        CORVANTI_ROW_FIELD(T, created_at, "created_at"), CORVANTI_ROW_FIELD(T, parentId, "parentId"),
        CORVANTI_ROW_FIELD(T, isShare, "is_share"), CORVANTI_ROW_FIELD(T, reamkeName, "reamke_name"),
        CORVANTI_ROW_FIELD(T, country, "country"), CORVANTI_ROW_FIELD(T, gender, "gender"),
        CORVANTI_ROW_FIELD(T, grade, "grade"), CORVANTI_ROW_FIELD(T, orderStage, "order_stage"),
        CORVANTI_ROW_FIELD(T, saleStage, "sale_stage"), CORVANTI_ROW_FIELD(T, mediaSources, "media_sources"),
        CORVANTI_ROW_FIELD(T, customTags, "custom_tags"), CORVANTI_ROW_FIELD(T, company, "company"),
        CORVANTI_ROW_FIELD(T, position, "position"), CORVANTI_ROW_FIELD(T, remake, "remake"),
        CORVANTI_ROW_FIELD(T, application, "application"), CORVANTI_ROW_FIELD(T, remakeDatas, "remake_datas"));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::QuickReplyModel> {
    using T = Corvanti::SupabaseClient::Models::QuickReplyModel;
    static constexpr auto fields =
        std::make_tuple(CORVANTI_ROW_FIELD(T, id, "id"), CORVANTI_ROW_FIELD(T, created_at, "created_at"),
                        CORVANTI_ROW_FIELD(T, user_id, "user_id"), CORVANTI_ROW_FIELD(T, name, "name"),
                        CORVANTI_ROW_FIELD(T, label, "label"), CORVANTI_ROW_FIELD(T, is_public, "is_public"),
                        CORVANTI_ROW_FIELD(T, type, "type"), CORVANTI_ROW_FIELD(T, content, "content"),
                        CORVANTI_ROW_FIELD(T, image, "image"));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::PromotionNoticeModel> {
    using T = Corvanti::SupabaseClient::Models::PromotionNoticeModel;
    static constexpr auto fields =
        std::make_tuple(CORVANTI_ROW_FIELD(T, Id, "id"), CORVANTI_ROW_FIELD(T, created_at, "created_at"),
                        CORVANTI_ROW_FIELD(T, modified_at, "modified_at"), CORVANTI_ROW_FIELD(T, title_zh, "title_zh"),
                        CORVANTI_ROW_FIELD(T, content_zh, "content_zh"), CORVANTI_ROW_FIELD(T, title_en, "title_en"),
                        CORVANTI_ROW_FIELD(T, content_en, "content_en"),
                        CORVANTI_ROW_FIELD(T, is_published, "is_published"), CORVANTI_ROW_FIELD(T, author, "author"));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::ChatHistoryModel> {
    using T = Corvanti::SupabaseClient::Models::ChatHistoryModel;
    static constexpr auto fields = std::make_tuple(
        CORVANTI_ROW_FIELD(T, Id, "id"), CORVANTI_ROW_FIELD(T, CreatedAt, "created_at"),
        CORVANTI_ROW_FIELD(T, CustomerId, "customer_id"), CORVANTI_ROW_FIELD(T, OriginalText, "original_text"),
        CORVANTI_ROW_FIELD(T, OriginalTextCharCount, "original_text_char_count"),
        CORVANTI_ROW_FIELD(T, TranslatedText, "translated_text"),
        CORVANTI_ROW_FIELD(T, TranslatedTextCharCount, "translated_text_char_count"),
        CORVANTI_ROW_FIELD(T, SourceLanguage, "source_language"),
        CORVANTI_ROW_FIELD(T, TargetLanguage, "target_language"), CORVANTI_ROW_FIELD(T, timestamp, "timestamp"),
        CORVANTI_ROW_FIELD(T, user_id, "user_id"), CORVANTI_ROW_FIELD(T, AppType, "app_type"),
        CORVANTI_ROW_FIELD(T, TranslationRoute, "translation_route"),
        CORVANTI_ROW_FIELD(T, OriginalTextTokens, "original_text_tokens"));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::AppVersionModel> {
    using T = Corvanti::SupabaseClient::Models::AppVersionModel;
    static constexpr auto fields =
        std::make_tuple(CORVANTI_ROW_FIELD(T, Id, "id"), CORVANTI_ROW_FIELD(T, Version, "Version"),
                        CORVANTI_ROW_FIELD(T, IsPub, "IsPub"), CORVANTI_ROW_FIELD(T, Created, "Created"),
                        CORVANTI_ROW_FIELD(T, CreatedTime, "CreatedTime"), CORVANTI_ROW_FIELD(T, Modify, "Modify"),
                        CORVANTI_ROW_FIELD(T, ModifyTime, "ModifyTime"));
};

template <>
struct Corvanti::Json::JsonRecord<Corvanti::SupabaseClient::Models::UserExceptionModel> {
    using T = Corvanti::SupabaseClient::Models::UserExceptionModel;
    static constexpr auto fields = std::make_tuple(
        CORVANTI_ROW_FIELD(T, Id, "id"), ::Corvanti::Json::field("user_id", &T::user_id),
        ::Corvanti::Json::field("created_at", &T::created_at), ::Corvanti::Json::field("message", &T::message),
        ::Corvanti::Json::field("stack_trace", &T::stack_trace), ::Corvanti::Json::field("user_name", &T::user_name),
        ::Corvanti::Json::field("app_version", &T::app_version));
};

CORVANTI_JSON_RECORD(Corvanti::SupabaseClient::Models::GroupModel, application, customer_count, time_point, hour_of_day,
                     day_of_week, month_of_year)
CORVANTI_JSON_RECORD(Corvanti::SupabaseClient::Models::UserSubCountModel, customer_count, time_point, user_name,
                     hour_of_day, day_of_week, month_of_year)

#undef CORVANTI_ROW_FIELD
