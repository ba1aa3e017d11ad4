#include "client/net/rest/ServiceRecords.h"
#include "client/net/rest/RegistrationRecords.h"

namespace Quelvan::Net::Http {

namespace Json = Corvanti::Json;

bool DeviceMismatch::TryParse(const QString &body, DeviceMismatch &mismatch)
{
    mismatch = DeviceMismatch();
    if (body.trimmed().isEmpty())
        return false;
    try {
        const Json::Value value = Json::parse(body.toUtf8());
        if (value.is_null())
            return false;
        DeviceMismatch read = Json::read<DeviceMismatch>(value, Json::Options().strict());
        if (!read.HasAny())
            return false;
        mismatch = std::move(read);
        return true;
    } catch (const Json::JsonError &) {
        return false;
    }
}

QString AttachmentUploadResult::ToString() const
{
    return QStringLiteral("AttachmentUploadResult { CdnNumber = %1, CdnKey = %2, Digest = %3 }")
        .arg(CdnNumber)
        .arg(CdnKey, QString::fromLatin1(Digest.toHex()));
}

BackupAuthCredentialsDto BackupAuthCredentialsDtoConverter::Read(const Json::Value &value, const Json::Options &options)
{
    BackupAuthCredentialsDto result;
    if (value.is_null() || !value.is_object())
        return result;
    const Json::Value *member = Json::findMember(value, QStringLiteral("credentials"), false);
    if (!member)
        member = Json::findMember(value, QStringLiteral("Credentials"), false);
    if (!member)
        return result;
    if (member->is_array()) {
        result.Credentials = Json::read<QList<BackupAuthCredentialDto>>(*member, options);
    } else if (member->is_object()) {
        result.Credentials = ReadArray(*member, options, {QStringLiteral("messages"), QStringLiteral("MESSAGES")});
        result.MediaCredentials = ReadArray(*member, options, {QStringLiteral("media"), QStringLiteral("MEDIA")});
    }
    return result;
}

std::optional<QList<BackupAuthCredentialDto>> BackupAuthCredentialsDtoConverter::ReadArray(const Json::Value &parent,
                                                                                           const Json::Options &options,
                                                                                           const QList<QString> &names)
{
    for (const QString &name : names) {
        const Json::Value *member = Json::findMember(parent, name, false);
        if (member && member->is_array())
            return Json::read<QList<BackupAuthCredentialDto>>(*member, options);
    }
    return std::nullopt;
}

Json::Value BackupAuthCredentialsDtoConverter::Write(const BackupAuthCredentialsDto &record,
                                                     const Json::Options &options)
{
    Json::Value inner = Json::Value::object();
    if (record.Credentials)
        inner["messages"] = Json::write(*record.Credentials, options);
    if (record.MediaCredentials)
        inner["media"] = Json::write(*record.MediaCredentials, options);
    Json::Value outer = Json::Value::object();
    outer["credentials"] = std::move(inner);
    return outer;
}

const TransferArchiveWaitResult::Ptr &TransferArchiveWaitResult::StillWaiting()
{
    static const Ptr waiting = [] {
        auto result = std::make_shared<TransferArchiveWaitResult>();
        result->IsWaiting = true;
        return Ptr(std::move(result));
    }();
    return waiting;
}

TransferArchiveWaitResult::Ptr TransferArchiveWaitResult::Ready(qint32 cdn, QString key)
{
    auto result = std::make_shared<TransferArchiveWaitResult>();
    result->Cdn = cdn;
    result->Key = std::move(key);
    return result;
}

TransferArchiveWaitResult::Ptr TransferArchiveWaitResult::Failed(QString error)
{
    auto result = std::make_shared<TransferArchiveWaitResult>();
    result->Error = std::move(error);
    return result;
}

} // namespace Quelvan::Net::Http
