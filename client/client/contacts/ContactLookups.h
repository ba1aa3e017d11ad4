#pragma once
// The facade's small contact helpers: phone-number and safety-number forms, the peer ACI behind a
// one-to-one conversation, and the title a send gives to a conversation.

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <stop_token>

namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Contacts {

inline const QString NoteToSelfTitle = QStringLiteral("Note to Self");

// A text that is a UUID as a whole (braces allowed); none otherwise.
std::optional<QUuid> TryParseUuid(const QString &text);
// Digits and "+" only; without a leading "+" the leading zeros give way to one.
QString NormalizeE164(const std::optional<QString> &raw);
// Groups of five digits joined by two spaces; a text without digits comes back trimmed.
QString FormatSafetyNumber(const QString &raw);
// The 16 bytes of a service id (an optional "pni:" prefix dropped); fails with "无效的 ServiceId".
QByteArray UuidBytes(const QString &serviceId);

// The lower-case ACI of a one-to-one conversation (a device suffix dropped); none for groups, PNIs
// and anything that is no UUID.
QCoro::Task<std::optional<QString>> TryResolveDirectAciAsync(Storage::IMessageStore &store, QString conversationId,
                                                             std::stop_token ct = {});
// Uses keyed reads only, so a send costs the same however many contacts are stored.
QCoro::Task<QString> ResolveDisplayTitleAsync(Storage::IMessageStore &store, std::optional<QString> selfAci,
                                              QString conversationId, QString serviceId, std::stop_token ct = {});

} // namespace Quelvan::Client::Contacts
