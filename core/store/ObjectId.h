#pragma once
// The store's 12-byte time-ordered identifier: 4 bytes of Unix seconds, 5 random bytes of this
// process, 3 bytes of a counter. Its text is 24 lower-case hex digits; text order is time order.

#include "common/Json.h"

#include <QByteArray>
#include <QString>

namespace Corvanti::Core::Store {

class ObjectId {
public:
    ObjectId() = default; // empty: "not given yet"
    static ObjectId NewObjectId();
    // Throws std::invalid_argument unless the text is 24 hex digits.
    static ObjectId Parse(const QString &text);

    bool IsEmpty() const { return m_bytes.isEmpty(); }
    QString ToString() const { return QString::fromLatin1(m_bytes.toHex()); }
    QByteArray Bytes() const { return m_bytes; }
    bool operator==(const ObjectId &) const = default;

private:
    QByteArray m_bytes;
};

} // namespace Corvanti::Core::Store

template <>
struct Corvanti::Json::Codec<Corvanti::Core::Store::ObjectId> {
    static Value write(const Corvanti::Core::Store::ObjectId &v, const Options &)
    {
        return v.IsEmpty() ? Value(nullptr) : Value(v.ToString().toStdString());
    }
    static void read(const Value &j, Corvanti::Core::Store::ObjectId &out, const Options &)
    {
        if (j.is_null())
            out = {};
        else if (j.is_string())
            out = Corvanti::Core::Store::ObjectId::Parse(QString::fromStdString(j.get<std::string>()));
        else
            throw JsonError("expected an object identifier");
    }
};
