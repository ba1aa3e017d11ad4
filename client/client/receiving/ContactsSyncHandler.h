#pragma once
// The contact list the primary device sends: an encrypted attachment holding a stream of
// length-prefixed contact records, each followed by its avatar bytes. Each record becomes one
// contact and one conversation that is no message request; the avatars are skipped.
//
// Runs on the receive loop, one sync message at a time.

#include "client/client/lifecycle/ClientState.h"

#include "RovoziService.pb.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Handlers {

class ContactsSyncHandler {
public:
    ContactsSyncHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                        std::shared_ptr<Storage::IMessageStore> messages, ClientState &state);

    // Failures (download, malformed record, store) reach the caller; what was written stays.
    QCoro::Task<void> HandleContactsAsync(rovoziservice::SyncMessage_Contacts contacts, std::stop_token ct = {});

    // Records in stream order; a truncated stream keeps the records before the cut. A malformed
    // record raises FormatException.
    static QList<rovoziservice::ContactDetails> ParseContactDetailsStream(QByteArrayView bytes);
    // Little-endian base-128, at most ten bytes; position moves past every byte read.
    static bool TryReadVarint(QByteArrayView bytes, qsizetype &position, quint64 &value);
    static std::optional<QString> ResolveServiceId(const rovoziservice::ContactDetails &record);
    // Trimmed; a UUID in its lower-case hyphenated form, anything else lower-cased.
    static QString NormalizeUuid(const QString &text);

    // Unix ms; replaced by tests.
    std::function<qint64()> Now;

private:
    QCoro::Task<void> handleContacts(rovoziservice::SyncMessage_Contacts contacts, std::stop_token ct);

    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _messages;
    ClientState &_state;
};

} // namespace Quelvan::Client::Handlers
