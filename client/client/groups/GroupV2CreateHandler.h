#pragma once
// Creating a new groups-v2 group: a fresh master key, the encrypted name, the own account as
// administrator and every invitee whose profile key is known as member, each proven by a
// profile-key credential presentation. The group is stored once the groups service took it.

#include "client/client/lifecycle/ClientState.h"
#include "client/core/models/MessageModels.h"
#include "client/storage/conversations/ContactRecord.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace Quelvan::Net::Http {
class RovoziRestClient;
}
namespace Quelvan::Storage {
class IMessageStore;
}

namespace Quelvan::Client::Groups {

class GroupV2SyncHandler;

class GroupV2CreateHandler {
public:
    static inline const QString OfficialOnly =
        QStringLiteral("官方 Group v2 建群需要 ROVOZI_SERVER_PROFILE=official（或 staging）和 rovozi_ffi。");
    using Bytes = std::function<QByteArray(qsizetype)>;

    // random: the secure generator, replaceable by a test.
    GroupV2CreateHandler(std::shared_ptr<Net::Http::RovoziRestClient> rest,
                         std::shared_ptr<Storage::IMessageStore> messages, Handlers::ClientState &state,
                         std::shared_ptr<GroupV2SyncHandler> groups, Bytes random = {});

    QCoro::Task<Core::Models::Conversation> CreateAsync(QString title, QStringList memberServiceIds,
                                                        std::stop_token ct);

    // An entry as typed or picked (an ACI in any GUID form, a number or a profile name) that names
    // another account with a known 32-byte profile key; the ACI comes out lower-case hyphenated
    // when given as a GUID, else as stored.
    static bool TryResolveMember(const QString &raw, const QList<Storage::ContactRecord> &contacts,
                                 const QString &ownAci, QString &aci, QByteArray &profileKey);
    // The failure of a request of which no invitee could be added.
    static QString NoMemberAdded(const QStringList &skipped);

private:
    std::shared_ptr<Net::Http::RovoziRestClient> _rest;
    std::shared_ptr<Storage::IMessageStore> _messages;
    Handlers::ClientState &_state;
    std::shared_ptr<GroupV2SyncHandler> _groups;
    Bytes _random;
};

} // namespace Quelvan::Client::Groups
