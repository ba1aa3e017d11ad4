#pragma once
// The one-line summary of a signed group change kept in the group's change log: who made it and
// the first kind of action it carries.

#include "client/storage/conversations/ContactRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace google::protobuf {
class Message;
}
namespace rovoziservice {
class GroupChange;
class GroupChange_Actions;
} // namespace rovoziservice

namespace Quelvan::Client::Groups {

class GroupChangeLogFormatter {
public:
    static inline const QString Fallback = QStringLiteral("群资料有更新");

    // "群资料有更新" when the change cannot be read or names no known action.
    static QString Summarize(QByteArrayView secretParams, const rovoziservice::GroupChange &change,
                             const QList<Storage::ContactRecord> &contacts, const QString &ownAci);
    static QString Describe(const rovoziservice::GroupChange_Actions &actions);
    // Whether the field of that number exists in the message's type and is set.
    static bool Has(const google::protobuf::Message &message, int fieldNumber);
    static QString ResolveName(QByteArrayView secretParams, QByteArrayView encryptedSourceUserId,
                               const QList<Storage::ContactRecord> &contacts, const QString &ownAci);
};

} // namespace Quelvan::Client::Groups
