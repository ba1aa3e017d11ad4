#include "client/client/receiving/ContactsSyncHandler.h"

#include "client/core/text/TextScan.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/IMessageStore.h"
#include "common/Errors.h"
#include "common/Identifiers.h"

#include <QDateTime>

namespace Quelvan::Client::Handlers {

using Core::Models::Conversation;
using Core::Models::SidecarEvent;
using Core::Util::TextScan::IsBlank;
namespace Code = Core::Models::SidecarErrorCode;

ContactsSyncHandler::ContactsSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                                         std::shared_ptr<Storage::IMessageStore> messages, ClientState &state)
    : _rest(std::move(rest)), _messages(std::move(messages)), _state(state)
{}

bool ContactsSyncHandler::TryReadVarint(QByteArrayView bytes, qsizetype &position, quint64 &value)
{
    value = 0;
    int shift = 0;
    while (position < bytes.size() && shift < 64) {
        const quint8 byte = quint8(bytes[position++]);
        value |= quint64(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return true;
        shift += 7;
    }
    value = 0;
    return false;
}

QList<rovoziservice::ContactDetails> ContactsSyncHandler::ParseContactDetailsStream(QByteArrayView bytes)
{
    QList<rovoziservice::ContactDetails> records;
    qsizetype position = 0;
    const quint64 size = quint64(bytes.size());
    while (position < bytes.size()) {
        quint64 length = 0;
        if (!TryReadVarint(bytes, position, length) || length == 0)
            break;
        // Compared against what is left, so a huge length cannot wrap around.
        if (length > size - quint64(position))
            break;
        rovoziservice::ContactDetails record;
        if (!record.ParseFromArray(bytes.data() + position, int(length)))
            throw Corvanti::FormatException(QStringLiteral("contact record is no valid ContactDetails"));
        position += qsizetype(length);
        if (record.has_avatar() && record.avatar().has_length() && record.avatar().length() != 0) {
            const quint64 avatar = record.avatar().length();
            if (avatar > size - quint64(position))
                break;
            position += qsizetype(avatar);
        }
        records.append(record);
    }
    return records;
}

QString ContactsSyncHandler::NormalizeUuid(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (const auto canonical = Corvanti::Uuid::TryCanonical(trimmed))
        return *canonical;
    return trimmed.toLower();
}

std::optional<QString> ContactsSyncHandler::ResolveServiceId(const rovoziservice::ContactDetails &record)
{
    const QString aci = QString::fromStdString(record.aci());
    if (!IsBlank(aci))
        return NormalizeUuid(aci);
    const std::string &binary = record.acibinary();
    if (binary.size() == 16)
        if (const auto uuid = Corvanti::Uuid::TryFromBytes(QByteArrayView(binary.data(), qsizetype(binary.size()))))
            return Corvanti::Uuid::ToText(*uuid);
    const QString number = QString::fromStdString(record.number());
    if (!IsBlank(number))
        return number.trimmed();
    return std::nullopt;
}

QCoro::Task<void> ContactsSyncHandler::HandleContactsAsync(rovoziservice::SyncMessage_Contacts contacts,
                                                           std::stop_token ct)
{
    return handleContacts(std::move(contacts), std::move(ct));
}

QCoro::Task<void> ContactsSyncHandler::handleContacts(rovoziservice::SyncMessage_Contacts contacts, std::stop_token ct)
{
    if (!contacts.has_blob())
        co_return;
    auto downloading = _rest->DownloadAttachmentAsync(contacts.blob(), ct);
    const QByteArray bytes = co_await std::move(downloading);
    const QList<rovoziservice::ContactDetails> records = ParseContactDetailsStream(bytes);
    const qint64 now = Now ? Now() : QDateTime::currentMSecsSinceEpoch();
    int count = 0;
    std::optional<Conversation> last;
    for (const rovoziservice::ContactDetails &record : records) {
        const std::optional<QString> resolved = ResolveServiceId(record);
        if (!resolved || IsBlank(*resolved))
            continue;
        const QString serviceId = *resolved;
        const QString name = QString::fromStdString(record.name());
        const QString number = QString::fromStdString(record.number());
        const QString title = !IsBlank(name) ? name.trimmed() : !IsBlank(number) ? number : serviceId;

        Storage::ContactRecord contact;
        contact.ServiceId = serviceId;
        if (record.has_number())
            contact.Number = number;
        if (record.has_name())
            contact.ProfileName = name.trimmed();
        auto upsertingContact = _messages->UpsertContactAsync(contact, ct);
        co_await std::move(upsertingContact);

        // Each row is read by id: a fresh record would overwrite the stored preview, time and
        // unread count of a chat the list did not show.
        auto reading = _messages->GetConversationAsync(serviceId, ct);
        std::optional<Conversation> existing = co_await std::move(reading);
        Conversation conversation;
        if (existing) {
            conversation = *existing;
        } else {
            conversation.Id = serviceId;
            conversation.LastMessageAtMs = now;
        }
        conversation.ServiceId = serviceId;
        conversation.Title = title;
        auto upserting = _messages->UpsertConversationAsync(conversation, ct);
        co_await std::move(upserting);
        auto clearing = _messages->SetConversationMessageRequestAsync(serviceId, false, ct);
        co_await std::move(clearing);
        conversation.IsMessageRequest = false;
        last = conversation;
        ++count;
    }
    if (last) {
        auto announcing = _state.EmitAsync(SidecarEvent::ConversationUpdated{*last}, ct);
        co_await std::move(announcing);
    }
    auto notifying = _state.EmitAsync(
        SidecarEvent::Error{QString(Code::Notification), QStringLiteral("已同步 %1 个联系人").arg(count)}, ct);
    co_await std::move(notifying);
}

} // namespace Quelvan::Client::Handlers
