#pragma once
// Record <-> JSON mapping. A record declares its fields once (CORVANTI_JSON_RECORD or a
// JsonRecord<T> specialisation); the naming policy, null handling and case rule are options.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Corvanti::Json {

using Value = nlohmann::ordered_json;

enum class Naming {
    CamelCase,  // "FontColor" -> "fontColor"
    PascalCase, // "fontColor" -> "FontColor"
    AsDeclared, // the member's own spelling
};

struct Options {
    Naming naming = Naming::CamelCase;
    bool writeNulls = false;     // absent optionals become null instead of being left out
    bool caseInsensitive = true; // reading matches names regardless of case
    int indent = -1;             // text form: -1 compact, otherwise spaces per level
};

// Options used by stored files that keep the members' own PascalCase names.
inline Options pascalOptions()
{
    Options o;
    o.naming = Naming::PascalCase;
    return o;
}

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString applyNaming(const char *declared, Naming naming);

// A field of a record: its declared name, an optional fixed JSON name, and the member.
template <typename Record, typename Member>
struct Field {
    const char *declared;
    Member Record::*member;
    const char *fixedName = nullptr; // wins over the naming policy

    constexpr Field named(const char *jsonName) const { return Field{declared, member, jsonName}; }
    QString jsonName(const Options &o) const
    {
        return fixedName ? QString::fromUtf8(fixedName) : applyNaming(declared, o.naming);
    }
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(const char *declared, Member Record::*member)
{
    return Field<Record, Member>{declared, member, nullptr};
}

// Specialise with `static constexpr auto fields = std::make_tuple(field(...), ...);`
template <typename T>
struct JsonRecord;

template <typename T, typename = void>
struct IsRecord : std::false_type {};
template <typename T>
struct IsRecord<T, std::void_t<decltype(JsonRecord<T>::fields)>> : std::true_type {};

// Enumerations stored by name specialise this with `static const std::vector<std::pair<E, const char*>>& names()`.
template <typename E>
struct EnumNames;

template <typename E, typename = void>
struct HasEnumNames : std::false_type {};
template <typename E>
struct HasEnumNames<E, std::void_t<decltype(EnumNames<E>::names())>> : std::true_type {};

template <typename T, typename = void>
struct Codec;

template <typename T>
Value write(const T &v, const Options &o = {})
{
    return Codec<T>::write(v, o);
}

template <typename T>
void read(const Value &j, T &out, const Options &o = {})
{
    Codec<T>::read(j, out, o);
}

template <typename T>
T read(const Value &j, const Options &o = {})
{
    T out{};
    Codec<T>::read(j, out, o);
    return out;
}

// Finds a member of an object by name, exactly first, then without regard to case when allowed.
const Value *findMember(const Value &object, const QString &name, bool caseInsensitive);

// ---- scalars ----

template <>
struct Codec<bool> {
    static Value write(bool v, const Options &) { return v; }
    static void read(const Value &j, bool &out, const Options &)
    {
        if (j.is_boolean())
            out = j.get<bool>();
        else if (j.is_number())
            out = j.get<double>() != 0;
        else if (j.is_string()) {
            const auto s = QString::fromStdString(j.get<std::string>()).trimmed().toLower();
            out = s == QLatin1String("true") || s == QLatin1String("1");
        } else if (!j.is_null())
            throw JsonError("expected a boolean");
    }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static Value write(T v, const Options &) { return v; }
    static void read(const Value &j, T &out, const Options &)
    {
        if (j.is_number())
            out = j.get<T>();
        else if (j.is_boolean())
            out = j.get<bool>() ? 1 : 0;
        else if (j.is_string()) {
            bool ok = false;
            const auto s = QString::fromStdString(j.get<std::string>()).trimmed();
            if constexpr (std::is_floating_point_v<T>) {
                const double d = s.toDouble(&ok);
                if (ok)
                    out = static_cast<T>(d);
            } else if constexpr (std::is_signed_v<T>) {
                const qlonglong d = s.toLongLong(&ok);
                if (ok)
                    out = static_cast<T>(d);
            } else {
                const qulonglong d = s.toULongLong(&ok);
                if (ok)
                    out = static_cast<T>(d);
            }
            if (!ok)
                throw JsonError("expected a number");
        } else if (!j.is_null())
            throw JsonError("expected a number");
    }
};

template <>
struct Codec<QString> {
    static Value write(const QString &v, const Options &) { return v.toStdString(); }
    static void read(const Value &j, QString &out, const Options &)
    {
        if (j.is_string())
            out = QString::fromStdString(j.get<std::string>());
        else if (j.is_number_integer())
            out = QString::number(j.get<qint64>());
        else if (j.is_number())
            out = QString::number(j.get<double>());
        else if (j.is_boolean())
            out = j.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        else if (!j.is_null())
            throw JsonError("expected a text");
    }
};

// Bytes travel as Base64 text.
template <>
struct Codec<QByteArray> {
    static Value write(const QByteArray &v, const Options &) { return v.toBase64().toStdString(); }
    static void read(const Value &j, QByteArray &out, const Options &)
    {
        if (j.is_string())
            out = QByteArray::fromBase64(QByteArray::fromStdString(j.get<std::string>()));
        else if (!j.is_null())
            throw JsonError("expected Base64 text");
    }
};

template <>
struct Codec<Value> {
    static Value write(const Value &v, const Options &) { return v; }
    static void read(const Value &j, Value &out, const Options &) { out = j; }
};

template <typename E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static Value write(E v, const Options &)
    {
        if constexpr (HasEnumNames<E>::value) {
            for (const auto &[value, name] : EnumNames<E>::names())
                if (value == v)
                    return std::string(name);
            return static_cast<U>(v);
        } else {
            return static_cast<U>(v);
        }
    }
    static void read(const Value &j, E &out, const Options &o)
    {
        if (j.is_number() || j.is_boolean()) {
            U u{};
            Codec<U>::read(j, u, o);
            out = static_cast<E>(u);
            return;
        }
        if (j.is_string()) {
            const QString s = QString::fromStdString(j.get<std::string>());
            if constexpr (HasEnumNames<E>::value) {
                for (const auto &[value, name] : EnumNames<E>::names())
                    if (s.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0) {
                        out = value;
                        return;
                    }
            }
            bool ok = false;
            const qlonglong n = s.toLongLong(&ok);
            if (ok) {
                out = static_cast<E>(n);
                return;
            }
            throw JsonError("unknown enumeration name: " + s.toStdString());
        }
        if (!j.is_null())
            throw JsonError("expected an enumeration value");
    }
};

// ---- containers ----

template <typename T>
struct Codec<std::optional<T>> {
    static Value write(const std::optional<T> &v, const Options &o)
    {
        return v ? Codec<T>::write(*v, o) : Value(nullptr);
    }
    static void read(const Value &j, std::optional<T> &out, const Options &o)
    {
        if (j.is_null()) {
            out.reset();
            return;
        }
        T inner{};
        Codec<T>::read(j, inner, o);
        out = std::move(inner);
    }
};

template <typename List>
struct ListCodec {
    using Item = typename List::value_type;
    static Value write(const List &v, const Options &o)
    {
        Value arr = Value::array();
        for (const auto &item : v)
            arr.push_back(Codec<Item>::write(item, o));
        return arr;
    }
    static void read(const Value &j, List &out, const Options &o)
    {
        out.clear();
        if (j.is_null())
            return;
        if (!j.is_array())
            throw JsonError("expected a list");
        for (const auto &element : j) {
            Item item{};
            Codec<Item>::read(element, item, o);
            out.push_back(std::move(item));
        }
    }
};

template <typename T>
struct Codec<QList<T>> : ListCodec<QList<T>> {};
template <typename T>
struct Codec<std::vector<T>> : ListCodec<std::vector<T>> {};

// Maps keep their keys verbatim: keys are data, not member names.
template <typename Map>
struct MapCodec {
    using Item = typename Map::mapped_type;
    static Value write(const Map &m, const Options &o)
    {
        Value obj = Value::object();
        for (auto it = m.begin(); it != m.end(); ++it)
            obj[it.key().toStdString()] = Codec<Item>::write(it.value(), o);
        return obj;
    }
    static void read(const Value &j, Map &out, const Options &o)
    {
        out.clear();
        if (j.is_null())
            return;
        if (!j.is_object())
            throw JsonError("expected an object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            Item item{};
            Codec<Item>::read(it.value(), item, o);
            out.insert(QString::fromStdString(it.key()), std::move(item));
        }
    }
};

template <typename T>
struct Codec<QMap<QString, T>> : MapCodec<QMap<QString, T>> {};
template <typename T>
struct Codec<QHash<QString, T>> : MapCodec<QHash<QString, T>> {};

// ---- records ----

template <typename T>
struct Codec<T, std::enable_if_t<IsRecord<T>::value>> {
    static Value write(const T &record, const Options &o)
    {
        Value obj = Value::object();
        std::apply(
            [&](const auto &...f) {
                (writeField(obj, record, f, o), ...);
            },
            JsonRecord<T>::fields);
        return obj;
    }
    static void read(const Value &j, T &record, const Options &o)
    {
        if (j.is_null())
            return;
        if (!j.is_object())
            throw JsonError("expected an object");
        std::apply(
            [&](const auto &...f) {
                (readField(j, record, f, o), ...);
            },
            JsonRecord<T>::fields);
    }

private:
    template <typename M>
    static bool isAbsent(const M &) { return false; }
    template <typename M>
    static bool isAbsent(const std::optional<M> &v) { return !v.has_value(); }

    template <typename F>
    static void writeField(Value &obj, const T &record, const F &f, const Options &o)
    {
        const auto &member = record.*(f.member);
        using M = std::remove_cvref_t<decltype(member)>;
        Value v = Codec<M>::write(member, o);
        if ((isAbsent(member) || v.is_null()) && !o.writeNulls)
            return;
        obj[f.jsonName(o).toStdString()] = std::move(v);
    }

    template <typename F>
    static void readField(const Value &obj, T &record, const F &f, const Options &o)
    {
        const Value *v = findMember(obj, f.jsonName(o), o.caseInsensitive);
        if (!v && !f.fixedName && o.naming != Naming::AsDeclared)
            v = findMember(obj, QString::fromUtf8(f.declared), o.caseInsensitive);
        if (!v)
            return;
        auto &member = record.*(f.member);
        using M = std::remove_cvref_t<decltype(member)>;
        try {
            Codec<M>::read(*v, member, o);
        } catch (const JsonError &e) {
            throw JsonError(std::string(f.declared) + ": " + e.what());
        }
    }
};

// ---- text ----

template <typename T>
QByteArray toText(const T &v, const Options &o = {})
{
    return QByteArray::fromStdString(write(v, o).dump(o.indent));
}

Value parse(const QByteArray &text);

template <typename T>
T fromText(const QByteArray &text, const Options &o = {})
{
    return read<T>(parse(text), o);
}

} // namespace Corvanti::Json

// ---- declaration macro: CORVANTI_JSON_RECORD(Type, Member1, Member2, ...) ----
#define CORVANTI_JSON_PARENS ()
#define CORVANTI_JSON_EXPAND(...) CORVANTI_JSON_EXPAND4(CORVANTI_JSON_EXPAND4(CORVANTI_JSON_EXPAND4(CORVANTI_JSON_EXPAND4(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND4(...) CORVANTI_JSON_EXPAND3(CORVANTI_JSON_EXPAND3(CORVANTI_JSON_EXPAND3(CORVANTI_JSON_EXPAND3(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND3(...) CORVANTI_JSON_EXPAND2(CORVANTI_JSON_EXPAND2(CORVANTI_JSON_EXPAND2(CORVANTI_JSON_EXPAND2(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND2(...) CORVANTI_JSON_EXPAND1(CORVANTI_JSON_EXPAND1(CORVANTI_JSON_EXPAND1(CORVANTI_JSON_EXPAND1(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND1(...) __VA_ARGS__
#define CORVANTI_JSON_FOR_EACH(macro, ctx, ...) __VA_OPT__(CORVANTI_JSON_EXPAND(CORVANTI_JSON_FOR_EACH_HELPER(macro, ctx, __VA_ARGS__)))
#define CORVANTI_JSON_FOR_EACH_HELPER(macro, ctx, a1, ...) \
    macro(ctx, a1) __VA_OPT__(CORVANTI_JSON_FOR_EACH_AGAIN CORVANTI_JSON_PARENS(macro, ctx, __VA_ARGS__))
#define CORVANTI_JSON_FOR_EACH_AGAIN() CORVANTI_JSON_FOR_EACH_HELPER
#define CORVANTI_JSON_FIELD(Type, m) ::Corvanti::Json::field(#m, &Type::m),
#define CORVANTI_JSON_FIELDS_END ::Corvanti::Json::detail::EndMarker{}

namespace Corvanti::Json::detail {
struct EndMarker {};
template <typename Tuple, std::size_t... I>
constexpr auto takeFirst(const Tuple &t, std::index_sequence<I...>)
{
    return std::make_tuple(std::get<I>(t)...);
}
template <typename... A>
constexpr auto fieldsOf(A... a)
{
    auto all = std::make_tuple(a...);
    return takeFirst(all, std::make_index_sequence<sizeof...(A) - 1>{});
}
} // namespace Corvanti::Json::detail

// Must be used at global namespace scope.
#define CORVANTI_JSON_RECORD(Type, ...)                                                        \
    template <>                                                                                \
    struct Corvanti::Json::JsonRecord<Type> {                                                  \
        static constexpr auto fields = ::Corvanti::Json::detail::fieldsOf(                     \
            CORVANTI_JSON_FOR_EACH(CORVANTI_JSON_FIELD, Type, __VA_ARGS__) CORVANTI_JSON_FIELDS_END); \
    };
