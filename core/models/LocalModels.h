/*
 * Defines the records of the document store and, after them, the JSON mappings that decide which
 * members are stored and how. A record with a collection of its own derives from IMayHaveID and
 * carries a CollectionName; the auto-reply item types have neither and live inside AutoReplyModel.
 * Some records also name fields in IndexedFields. The mappings at the end pass secrets and message
 * texts through ProtectedText, while the structs hold them as ordinary strings. Adding a stored
 * member therefore takes two edits, one in the struct and one in its mapping.
 */
#pragma once
// The records of the local document store, one collection each (named like the record). Member
// names are the stored field names. Texts that "may be missing" are empty when missing.
// Times are Unix milliseconds.

#include "common/Json.h"
#include "core/store/ObjectId.h"
#include "core/store/ProtectedText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace Corvanti::Core::Models {

using Store::ObjectId;

// Every stored record: its key as text.
class IMayHaveID {
public:
    // Virtual so that a record deleted through an IMayHaveID pointer also destroys its own strings
    // and lists.
    virtual ~IMayHaveID() = default;
    // Records keyed by an ObjectId answer its ToString() form, so callers handle keys as text
    // whatever type the ID member has.
    virtual QString GetID() const = 0;
};

// The password and both tokens are ordinary strings in memory. Their protection comes from the
// codecs in this type's JsonRecord, so a copy made by another route, such as a log line, does not
// get it.
struct AccessTokenModel : IMayHaveID {
    // Stored records are found under this string. Changing it, even its spelling, points to
    // another collection and leaves the existing records behind. The same holds for the other
    // records.
    static constexpr const char *CollectionName = "AccessTokenModel";
    // These strings have to equal the names in the JSON mapping. Renaming a member means changing
    // its string here as well, and the compiler does not notice a mismatch.
    static QStringList IndexedFields() { return {QStringLiteral("UserName")}; }
    QString ID;
    QString uuid;
    QString userId;
    QString parent;
    QString UserName;
    QString Password;
    QString AccessToken;
    QString RefreshToken;
    bool AutoLogin = false;
    bool RememberPassword = false;
    // Evaluated for each new object, so a fresh record starts with the current time. Nothing here
    // renews it, so code that changes a record has to set it again.
    qint64 LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
    QString GetID() const override { return ID; }
};

struct ChatListModel : IMayHaveID {
    static constexpr const char *CollectionName = "ChatListModel";
    static QStringList IndexedFields() { return {QStringLiteral("UserId")}; }
    QString ID;
    QString UserId;
    QString AppType;
    QString AppName;
    QString AppGroup;
    qint32 AppOrder = 0;
    QString CurrentUser;
    QString ProxyIP;
    QString GetID() const override { return ID; }
    // An ID of "7" with AppType "Telegram" gives "7 - Telegram".
    QString ToString() const { return ID + QStringLiteral(" - ") + AppType; }
};

struct SystemSettingModel : IMayHaveID {
    static constexpr const char *CollectionName = "SystemSettingModel";
    QString ID;
    QString UserId;
    bool LandscapeMode = false;
    bool DayMode = false;
    // Whether DayMode is a look the user chose. Records of earlier versions hold the night look
    // at a first sign-in without anyone choosing it; their DayMode is not brought back.
    bool LookChosen = false;
    bool IsAutoSetting = false;
    QString TranslationRoute;
    QString TranslationLanguage;
    bool IsAutoGroupMessage = false;
    QString GlobalCultureName;
    bool IsGroupView = false;
    qint64 LastUpdateTime = QDateTime::currentMSecsSinceEpoch();
    QString GetID() const override { return ID; }
};

struct SystemProxyModel : IMayHaveID {
    static constexpr const char *CollectionName = "SystemProxyModel";
    static QStringList IndexedFields() { return {QStringLiteral("AppID"), QStringLiteral("UserId")}; }
    ObjectId ID;
    QString AppID;
    QString UserId;
    bool UseProxy = false;
    QString ProxyProtocol;
    QString Host;
    qint32 Port = 0;
    QString UserName;
    QString Password;
    QString version;
    QString UserOperatingSystem;
    QString userAgent;
    QString GetID() const override { return ID.ToString(); }
    QString ToString() const { return ID.ToString(); }
};

struct AppSuportListModel : IMayHaveID {
    static constexpr const char *CollectionName = "AppSuportListModel";
    static QStringList IndexedFields() { return {QStringLiteral("UserId")}; }
    QString ID;
    QString UserId;
    bool IsUsed = false;
    QString AppName;
    qint32 AppOrder = 0;
    bool IsGroup = false;
    QString GetID() const override { return ID; }
    QString ToString() const { return ID; }
};

// A plain value without key or collection: it is stored as part of the AutoReplyItemModel that
// lists it.
struct AutoReplyItemInfoModel {
    qint32 Index = 0;
    QString KeyWord;
    bool AllEquals = false;
};

struct AutoReplyItemModel {
    qint32 Index = 0;
    QString Notes;
    bool UseGroup = false;
    QList<AutoReplyItemInfoModel> Datas;
};

// One document holds the whole tree, from this record through its items to their keywords. The
// inner levels have no key of their own, so they are reached only through this record.
struct AutoReplyModel : IMayHaveID {
    static constexpr const char *CollectionName = "AutoReplyModel";
    QString ID;
    QList<AutoReplyItemModel> Datas;
    bool UseAutoReply = false;
    QString GetID() const override { return ID; }
    QString ToString() const { return ID; }
};

struct TranslateSettingModel : IMayHaveID {
    static constexpr const char *CollectionName = "TranslateSettingModel";
    static QStringList IndexedFields() { return {QStringLiteral("AppId"), QStringLiteral("UserName")}; }
    QString ID;
    QString AppId;
    QString UserName;
    // The languages are kept as Chinese display texts, not as codes such as "en". Code that
    // compares or maps them has to use exactly these spellings, and rewording a default does not
    // change records already stored.
    QString Lang = QStringLiteral("自动识别");
    QString LangTarget = QStringLiteral("简体中文");
    QString SendLangTarget = QStringLiteral("英语");
    bool TranslateSend = true;
    bool AutoTranslateReceive = true;
    bool TranslateBack = true;
    bool AutoTranslateGroupReceive = true;
    // The one switch of this record that starts off; the others start on.
    bool TranslateHistory = false;
    bool SendInterceptChinese = true;
    bool SendAfterConfirmation = true;
    bool GroupMultiFunctional = true;
    // Written as #RRGGBB: red 0x67 (103), green 0xC2 (194), blue 0x3A (58).
    QString FontColor = QStringLiteral("#67C23A");
    qint32 FontSize = 14;
    // The default is a real text, so an isEmpty() test does not recognise an untouched setting.
    QString SendTranslationSettings = QStringLiteral("自动");
    QString AssistantTranslationSettings = QStringLiteral("自动");
    QString GetID() const override { return ID; }
    QString ToString() const { return ID; }
};

struct TranslateHistoryListModel : IMayHaveID {
    static constexpr const char *CollectionName = "TranslateHistoryListModel";
    // The hash is indexed rather than the message, whose stored form is the protected one. If the
    // way of hashing changes, entries already stored no longer match newly computed hashes.
    static QStringList IndexedFields() { return {QStringLiteral("MessageHash"), QStringLiteral("AppId")}; }
    QString ID;
    QString AppId;
    QString AppType;
    QString AppName;
    QString Lang;
    QString Message;
    QString MessageHash;
    QString LangTarget;
    QString TranslatedText;
    QString TranslateTextBack;
    QString ConversationId;
    bool IsGroup = false;
    bool IsSentByMe = false;
    QString TranslationRoute;
    // A duration, unlike CreatedAt, which is a point in time.
    qint64 ElapsedMilliseconds = 0;
    qint32 Tokens = 0;
    // Not filled in by construction, unlike the LastUpdateTime members: left alone it stays 0,
    // which reads as 1 January 1970.
    qint64 CreatedAt = 0;
    // Starts true, so code recording a failed translation has to clear it explicitly.
    bool Succeeded = true;
    QString GetID() const override { return ID; }
    QString ToString() const { return ID + QStringLiteral(" - ") + AppType; }
};

struct LumeroModel : IMayHaveID {
    static constexpr const char *CollectionName = "LumeroModel";
    // Equal IDs do not prove equal owners: both pairs in the example below join to "a1Bob". AppId
    // and UserName have to be compared too.
    QString ID;
    bool IsOpenAIReply = false;
    bool AssistantTranslateSend = false;
    bool AssistantTranslateReceive = false;
    QString AIRole;
    QString TransRoute;
    QString Tone;
    QString ReplyTone;
    QString Scenario;
    QString OpenAiChatID;
    // The pair the key was made of: the key alone cannot tell ("a1","Bob") from ("a1B","ob").
    QString AppId;
    QString UserName;
    QString GetID() const override { return ID; }
    QString ToString() const { return ID; }
};

// Items sharing a LumeroID are told apart by their ID. There is no position or time member from
// which their order could be read.
struct LumeroItemModel : IMayHaveID {
    static constexpr const char *CollectionName = "LumeroItemModel";
    static QStringList IndexedFields() { return {QStringLiteral("LumeroID")}; }
    ObjectId ID;
    QString LumeroID;
    QString role;
    QString content;
    QString GetID() const override { return ID.ToString(); }
    QString ToString() const { return ID.ToString(); }
};

struct OpenAiChatModel : IMayHaveID {
    static constexpr const char *CollectionName = "OpenAiChatModel";
    ObjectId ID;
    QString Key;
    bool BuildIn = false;
    // Only a stored flag: neither the record nor its JSON mapping acts on it.
    bool Encrypted = false;
    QString UserId;
    QString Model;
    QString Name;
    QString Prompts;
    QString Description;
    QString GetID() const override { return ID.ToString(); }
    // UserId "u1" gives "u1_" followed by the ID; with an empty UserId the text starts with the
    // underscore.
    QString ToString() const { return UserId + QLatin1Char('_') + ID.ToString(); }
};

} // namespace Corvanti::Core::Models

// Passwords and tokens are kept protected for the user at rest.
template <>
struct Corvanti::Json::JsonRecord<Corvanti::Core::Models::AccessTokenModel> {
    using T = Corvanti::Core::Models::AccessTokenModel;
    using Protected = Corvanti::Core::Store::ProtectedText;
    // Put together by hand because the three secrets need a codec each. tuple_cat joins the pieces
    // into one flat list, so the stored names look the same as those of the unprotected fields.
    static constexpr auto fields =
        std::tuple_cat(CORVANTI_JSON_FIELDS(T, ID, uuid, userId, parent, UserName),
                       std::make_tuple(field("Password", &T::Password).codec<Protected>(),
                                       field("AccessToken", &T::AccessToken).codec<Protected>(),
                                       field("RefreshToken", &T::RefreshToken).codec<Protected>()),
                       CORVANTI_JSON_FIELDS(T, AutoLogin, RememberPassword, LastUpdateTime));
};
// A member left out of such a list still compiles but is not stored, so its value is lost when the
// record is next loaded.
CORVANTI_JSON_RECORD(Corvanti::Core::Models::ChatListModel, ID, UserId, AppType, AppName, AppGroup, AppOrder,
                     CurrentUser, ProxyIP)
CORVANTI_JSON_RECORD(Corvanti::Core::Models::SystemSettingModel, ID, UserId, LandscapeMode, DayMode, LookChosen,
                     IsAutoSetting, TranslationRoute, TranslationLanguage, IsAutoGroupMessage, GlobalCultureName,
                     IsGroupView, LastUpdateTime)
template <>
struct Corvanti::Json::JsonRecord<Corvanti::Core::Models::SystemProxyModel> {
    using T = Corvanti::Core::Models::SystemProxyModel;
    // Password alone goes through the codec, which is why the list is split around it.
    static constexpr auto fields =
        std::tuple_cat(CORVANTI_JSON_FIELDS(T, ID, AppID, UserId, UseProxy, ProxyProtocol, Host, Port, UserName),
                       std::make_tuple(field("Password", &T::Password).codec<Corvanti::Core::Store::ProtectedText>()),
                       CORVANTI_JSON_FIELDS(T, version, UserOperatingSystem, userAgent));
};
// The auto-reply mappings run from the innermost type outwards, so each element type has its
// mapping before the type whose list contains it.
CORVANTI_JSON_RECORD(Corvanti::Core::Models::AppSuportListModel, ID, UserId, IsUsed, AppName, AppOrder, IsGroup)
CORVANTI_JSON_RECORD(Corvanti::Core::Models::AutoReplyItemInfoModel, Index, KeyWord, AllEquals)
CORVANTI_JSON_RECORD(Corvanti::Core::Models::AutoReplyItemModel, Index, Notes, UseGroup, Datas)
CORVANTI_JSON_RECORD(Corvanti::Core::Models::AutoReplyModel, ID, Datas, UseAutoReply)
CORVANTI_JSON_RECORD(Corvanti::Core::Models::TranslateSettingModel, ID, AppId, UserName, Lang, LangTarget,
                     SendLangTarget, TranslateSend, AutoTranslateReceive, TranslateBack, AutoTranslateGroupReceive,
                     TranslateHistory, SendInterceptChinese, SendAfterConfirmation, GroupMultiFunctional, FontColor,
                     FontSize, SendTranslationSettings, AssistantTranslationSettings)
// The message texts of the history are the user's conversations: protected like the secrets.
template <>
struct Corvanti::Json::JsonRecord<Corvanti::Core::Models::TranslateHistoryListModel> {
    using T = Corvanti::Core::Models::TranslateHistoryListModel;
    using Protected = Corvanti::Core::Store::ProtectedText;
    // The three message texts are protected, while MessageHash stays outside the codec so that it
    // can serve as an index.
    static constexpr auto fields =
        std::tuple_cat(CORVANTI_JSON_FIELDS(T, ID, AppId, AppType, AppName, Lang),
                       std::make_tuple(field("Message", &T::Message).codec<Protected>()),
                       CORVANTI_JSON_FIELDS(T, MessageHash, LangTarget),
                       std::make_tuple(field("TranslatedText", &T::TranslatedText).codec<Protected>(),
                                       field("TranslateTextBack", &T::TranslateTextBack).codec<Protected>()),
                       CORVANTI_JSON_FIELDS(T, ConversationId, IsGroup, IsSentByMe, TranslationRoute,
                                            ElapsedMilliseconds, Tokens, CreatedAt, Succeeded));
};
CORVANTI_JSON_RECORD(Corvanti::Core::Models::LumeroModel, ID, IsOpenAIReply, AssistantTranslateSend,
                     AssistantTranslateReceive, AIRole, TransRoute, Tone, ReplyTone, Scenario, OpenAiChatID, AppId,
                     UserName)
CORVANTI_JSON_RECORD(Corvanti::Core::Models::LumeroItemModel, ID, LumeroID, role, content)
CORVANTI_JSON_RECORD(Corvanti::Core::Models::OpenAiChatModel, ID, Key, BuildIn, Encrypted, UserId, Model, Name, Prompts,
                     Description)
