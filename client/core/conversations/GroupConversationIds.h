#pragma once
// Group conversation ids: "group:" and the hex of the group identifier derived from the master
// key (by the protocol library), "group:mk:" and the hex of the key when none can be derived, and
// the service id "gvmk:" and the hex of the master key.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Core::Util::GroupConversationIds {

// The protocol library's group identifier of a 32-byte master key; none when it cannot derive one.
using GroupIdDeriver = std::function<std::optional<QByteArray>(QByteArrayView masterKey)>;

// Starts with "group:" or "gvmk:", letter case ignored.
bool IsGroupConversationId(const QString &id);
// The 32-byte master key of a "gvmk:" or "group:mk:" id followed by 64 hex digits; blanks around
// the id are ignored.
std::optional<QByteArray> TryParseMasterKey(const QString &id);
// "group:" and the hex of the derived identifier, or "group:mk:" and the hex of the key.
QString FromMasterKey(QByteArrayView masterKey, const GroupIdDeriver &deriveGroupId = {});

} // namespace Quelvan::Core::Util::GroupConversationIds
