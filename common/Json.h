#pragma once
// Record <-> JSON mapping. A record declares its fields once (CORVANTI_JSON_RECORD or a
// JsonRecord<T> specialisation); the naming policy, null handling, case rule and strictness are
// options, and the combinations the programs store and send under are named once (Formats).
// A field that needs a form of its own names its codec in the declaration.

#include "common/Errors.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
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

// What reading does with a member whose JSON type is not its field's (see Shape), such as a text
// where a number is declared.
enum class Mismatch {
    Convert, // converted where it can be ("12" reads as 12); what cannot be converted fails the read
    Fail,    // strict: the whole value is checked first, and any mismatch fails the read
    Skip,    // the member is left unread, as if it were absent
};

struct Options {
    Naming naming = Naming::CamelCase;
    bool writeNulls = false;     // absent optionals become null instead of being left out
    bool caseInsensitive = true; // reading matches names regardless of case
    int indent = -1;             // text form: -1 compact, otherwise spaces per level
    Mismatch mismatch = Mismatch::Convert;

    constexpr Options strict() const { return with(Mismatch::Fail); }
    constexpr Options skippingMismatches() const { return with(Mismatch::Skip); }

private:
    constexpr Options with(Mismatch m) const
    {
        Options o = *this;
        o.mismatch = m;
        return o;
    }
};

// The combinations in use, named in one place so that every reader and writer of a format agrees.
namespace Formats {
// The members' own names with a leading capital.
inline constexpr Options Pascal{.naming = Naming::PascalCase};
// The workstation's document store: the members' own names, absent values left out, any case.
inline constexpr Options WorkstationStore{.naming = Naming::AsDeclared};
// The backend's table rows and procedure results: the column names the fields give (snake_case
// mostly), missing values sent as null, read without regard to case.
inline constexpr Options BackendRows{.naming = Naming::AsDeclared, .writeNulls = true};
// The backend's authentication answers: the members' own names in exact case; a member of
// another JSON type counts as absent.
inline constexpr Options BackendAuth{
    .naming = Naming::AsDeclared, .caseInsensitive = false, .mismatch = Mismatch::Skip};
// What the client keeps in its database and credentials file: the members' own names, absent
// values as null, names matched with their exact case.
inline constexpr Options ClientStored{.naming = Naming::AsDeclared, .writeNulls = true, .caseInsensitive = false};
// camelCase with absent values as null, read in any case: the client's recent GIFs, the AI
// gateway's requests.
inline constexpr Options CamelWithNulls{.writeNulls = true};
// The client's accounts file: camelCase, absent values as null, exact case, indented by two.
inline constexpr Options ClientFile{.writeNulls = true, .caseInsensitive = false, .indent = 2};
// The exchanged AI agent file: the members' own names, absent values as null, read in any case.
inline constexpr Options AgentFile{.naming = Naming::AsDeclared, .writeNulls = true};
} // namespace Formats

// Options used by stored files that keep the members' own PascalCase names.
inline Options pascalOptions()
{
    return Formats::Pascal;
}

// Text or a document that does not have the shape of the record it is read into.
class JsonError : public FormatException {
public:
    explicit JsonError(const std::string &message) : FormatException(QString::fromStdString(message)) {}
    explicit JsonError(const char *message) : FormatException(QString::fromUtf8(message)) {}
};

QString applyNaming(const char *declared, Naming naming);

// A field of a record: its declared name, an optional fixed JSON name, the member, and the codec
// of its own form when it has one (void: the member type's codec).
template <typename Record, typename Member, typename OwnCodec = void>
struct Field {
    using FieldCodec = OwnCodec;

    const char *declared;
    Member Record::*member;
    const char *fixedName = nullptr; // wins over the naming policy

    constexpr Field named(const char *jsonName) const { return Field{declared, member, jsonName}; }
    // The one field of a record whose JSON form differs from its type's: C has
    //   static Value write(const Member &, const Options &);
    //   static void read(const Value &, Member &, const Options &);
    // either of which may take the field's declared name as a last argument (for messages), and
    // may have   static bool fits(const Value &, const Options &);   for the strict mode (without
    // it any value passes the shape check and the codec judges it when reading).
    template <typename C>
    constexpr Field<Record, Member, C> codec() const
    {
        return Field<Record, Member, C>{declared, member, fixedName};
    }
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

// The stored name of an enumeration value; nullptr when the table has none for it.
template <typename E>
const char *enumName(E value)
{
    for (const auto &[v, name] : EnumNames<E>::names())
        if (v == value)
            return name;
    return nullptr;
}

// The value of a name in the table, compared with the case rule given.
template <typename E>
std::optional<E> enumFromName(const QString &name, Qt::CaseSensitivity cs)
{
    for (const auto &[v, n] : EnumNames<E>::names())
        if (name.compare(QString::fromUtf8(n), cs) == 0)
            return v;
    return std::nullopt;
}

template <typename T, typename = void>
struct Codec;

// Whether a JSON value has the JSON type that T is written with, for the strict mode: texts for
// texts, integers in range for integers and unnamed enumerations, booleans for booleans, arrays
// and objects of fitting elements; null where a text, an optional, a list or a record may be
// missing. Types without a specialisation accept any value (their codec judges it on reading).
template <typename T, typename = void>
struct Shape {
    static bool fits(const Value &, const Options &) { return true; }
};

// Whether every member present in `value` has the JSON type of its field (absent members are fine).
template <typename T>
bool fits(const Value &value, const Options &o)
{
    return Shape<T>::fits(value, o);
}

[[noreturn]] void throwShapeMismatch();

template <typename T>
Value write(const T &v, const Options &o = {})
{
    return Codec<T>::write(v, o);
}

template <typename T>
void read(const Value &j, T &out, const Options &o = {})
{
    // Checked once for the whole tree: the codecs below do not check again.
    if (o.mismatch == Mismatch::Fail && !Shape<T>::fits(j, o))
        throwShapeMismatch();
    Codec<T>::read(j, out, o);
}

template <typename T>
T read(const Value &j, const Options &o = {})
{
    T out{};
    read(j, out, o);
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
        // A float past the integer type's range has no value in it (converting it is undefined).
        if constexpr (std::is_integral_v<T>) {
            if (j.is_number_float()) {
                const double d = j.get<double>();
                const double bound = std::ldexp(1.0, std::numeric_limits<T>::digits);
                const double floor = std::is_signed_v<T> ? -bound - 1.0 : -1.0;
                if (!(d > floor && d < bound))
                    throw JsonError("the number is out of range");
            }
        }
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
            if (const char *name = enumName(v))
                return std::string(name);
        }
        return static_cast<U>(v);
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
                if (const auto value = enumFromName<E>(s, Qt::CaseInsensitive)) {
                    out = *value;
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

namespace detail {

template <typename F, typename M>
Value writeMember(const F &f, const M &member, const Options &o)
{
    using C = typename F::FieldCodec;
    if constexpr (std::is_void_v<C>)
        return Codec<M>::write(member, o);
    else if constexpr (requires { C::write(member, o, f.declared); })
        return C::write(member, o, f.declared);
    else
        return C::write(member, o);
}

template <typename F, typename M>
void readMember(const F &f, const Value &v, M &member, const Options &o)
{
    using C = typename F::FieldCodec;
    if constexpr (std::is_void_v<C>)
        Codec<M>::read(v, member, o);
    else if constexpr (requires { C::read(v, member, o, f.declared); })
        C::read(v, member, o, f.declared);
    else
        C::read(v, member, o);
}

template <typename F, typename M>
bool memberFits(const F &, const Value &v, const Options &o)
{
    using C = typename F::FieldCodec;
    if constexpr (std::is_void_v<C>)
        return Shape<M>::fits(v, o);
    else if constexpr (requires { C::fits(v, o); })
        return C::fits(v, o);
    else
        return true;
}

// The member a field reads from: its JSON name, else (for a naming policy that renames) its
// declared name.
template <typename F>
const Value *memberOf(const Value &object, const F &f, const Options &o)
{
    const Value *v = findMember(object, f.jsonName(o), o.caseInsensitive);
    if (!v && !f.fixedName && o.naming != Naming::AsDeclared)
        v = findMember(object, QString::fromUtf8(f.declared), o.caseInsensitive);
    return v;
}

template <typename M>
bool isAbsent(const M &)
{
    return false;
}
template <typename M>
bool isAbsent(const std::optional<M> &v)
{
    return !v.has_value();
}

} // namespace detail

template <typename T>
struct Codec<T, std::enable_if_t<IsRecord<T>::value>> {
    static Value write(const T &record, const Options &o)
    {
        Value obj = Value::object();
        std::apply([&](const auto &...f) { (writeField(obj, record, f, o), ...); }, JsonRecord<T>::fields);
        return obj;
    }
    static void read(const Value &j, T &record, const Options &o)
    {
        if (j.is_null())
            return;
        if (!j.is_object())
            throw JsonError("expected an object");
        std::apply([&](const auto &...f) { (readField(j, record, f, o), ...); }, JsonRecord<T>::fields);
    }

private:
    template <typename F>
    static void writeField(Value &obj, const T &record, const F &f, const Options &o)
    {
        const auto &member = record.*(f.member);
        Value v = detail::writeMember(f, member, o);
        if ((detail::isAbsent(member) || v.is_null()) && !o.writeNulls)
            return;
        obj[f.jsonName(o).toStdString()] = std::move(v);
    }

    template <typename F>
    static void readField(const Value &obj, T &record, const F &f, const Options &o)
    {
        const Value *v = detail::memberOf(obj, f, o);
        if (!v)
            return;
        auto &member = record.*(f.member);
        if (o.mismatch == Mismatch::Skip && !detail::memberFits<F, std::remove_cvref_t<decltype(member)>>(f, *v, o))
            return;
        try {
            detail::readMember(f, *v, member, o);
        } catch (const JsonError &e) {
            throw JsonError(std::string(f.declared) + ": " + e.what());
        }
    }
};

// The record written without one member (by its JSON name), which is handed back through `taken`
// when given (null when the record wrote none): a table row sent apart from its key.
template <typename T>
Value writeWithout(const T &record, const std::string &jsonName, const Options &o = {}, Value *taken = nullptr)
{
    Value obj = write(record, o);
    const auto it = obj.find(jsonName);
    if (taken)
        *taken = it != obj.end() ? *it : Value();
    if (it != obj.end())
        obj.erase(it);
    return obj;
}

// ---- shapes for the strict mode ----

template <>
struct Shape<QString> {
    static bool fits(const Value &v, const Options &) { return v.is_string() || v.is_null(); }
};
template <>
struct Shape<QByteArray> {
    static bool fits(const Value &v, const Options &) { return v.is_string() || v.is_null(); }
};
template <>
struct Shape<bool> {
    static bool fits(const Value &v, const Options &) { return v.is_boolean(); }
};
template <typename T>
struct Shape<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool fits(const Value &v, const Options &) { return v.is_number(); }
};

// Integers, and enumerations as their numbers (or, with a name table, as a name), in range of the
// underlying type.
template <typename T>
struct Shape<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>> {
    using U = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    static bool fits(const Value &v, const Options &)
    {
        if constexpr (std::is_enum_v<T> && HasEnumNames<T>::value) {
            if (v.is_string())
                return true;
        }
        if (!v.is_number_integer())
            return false;
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<U>::max());
        const auto n = v.get<std::int64_t>();
        return n >= std::int64_t(std::numeric_limits<U>::min()) &&
               (n < 0 || std::uint64_t(n) <= std::uint64_t(std::numeric_limits<U>::max()));
    }
};

template <typename T>
struct Shape<std::optional<T>> {
    static bool fits(const Value &v, const Options &o) { return v.is_null() || Shape<T>::fits(v, o); }
};

template <typename List>
struct ListShape {
    static bool fits(const Value &v, const Options &o)
    {
        if (v.is_null())
            return true;
        if (!v.is_array())
            return false;
        for (const auto &e : v)
            if (!Shape<typename List::value_type>::fits(e, o))
                return false;
        return true;
    }
};
template <typename T>
struct Shape<QList<T>> : ListShape<QList<T>> {};
template <typename T>
struct Shape<std::vector<T>> : ListShape<std::vector<T>> {};

template <typename Map>
struct MapShape {
    static bool fits(const Value &v, const Options &o)
    {
        if (v.is_null())
            return true;
        if (!v.is_object())
            return false;
        for (auto it = v.begin(); it != v.end(); ++it)
            if (!Shape<typename Map::mapped_type>::fits(it.value(), o))
                return false;
        return true;
    }
};
template <typename T>
struct Shape<QMap<QString, T>> : MapShape<QMap<QString, T>> {};
template <typename T>
struct Shape<QHash<QString, T>> : MapShape<QHash<QString, T>> {};

template <typename T>
struct Shape<T, std::enable_if_t<IsRecord<T>::value>> {
    static bool fits(const Value &v, const Options &o)
    {
        if (v.is_null())
            return true;
        if (!v.is_object())
            return false;
        return std::apply([&](const auto &...f) { return (fieldFits(v, f, o) && ...); }, JsonRecord<T>::fields);
    }

private:
    template <typename F>
    static bool fieldFits(const Value &obj, const F &f, const Options &o)
    {
        const Value *member = detail::memberOf(obj, f, o);
        if (!member)
            return true;
        using M = std::remove_cvref_t<decltype(std::declval<const T &>().*(f.member))>;
        return detail::memberFits<F, M>(f, *member, o);
    }
};

// ---- text ----

template <typename T>
QByteArray toText(const T &v, const Options &o = {})
{
    return QByteArray::fromStdString(write(v, o).dump(o.indent));
}

Value parse(const QByteArray &text);

// A JSON array of texts, exactly: anything else (broken text, null, an object, an element that is
// not a text) reads as an empty list.
QStringList readTextArray(const QByteArray &utf8);

template <typename T>
T fromText(const QByteArray &text, const Options &o = {})
{
    return read<T>(parse(text), o);
}

} // namespace Corvanti::Json

// ---- declaration macro: CORVANTI_JSON_RECORD(Type, Member1, Member2, ...) ----
#define CORVANTI_JSON_PARENS ()
#define CORVANTI_JSON_EXPAND(...)                                                                                      \
    CORVANTI_JSON_EXPAND4(CORVANTI_JSON_EXPAND4(CORVANTI_JSON_EXPAND4(CORVANTI_JSON_EXPAND4(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND4(...)                                                                                     \
    CORVANTI_JSON_EXPAND3(CORVANTI_JSON_EXPAND3(CORVANTI_JSON_EXPAND3(CORVANTI_JSON_EXPAND3(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND3(...)                                                                                     \
    CORVANTI_JSON_EXPAND2(CORVANTI_JSON_EXPAND2(CORVANTI_JSON_EXPAND2(CORVANTI_JSON_EXPAND2(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND2(...)                                                                                     \
    CORVANTI_JSON_EXPAND1(CORVANTI_JSON_EXPAND1(CORVANTI_JSON_EXPAND1(CORVANTI_JSON_EXPAND1(__VA_ARGS__))))
#define CORVANTI_JSON_EXPAND1(...) __VA_ARGS__
#define CORVANTI_JSON_FOR_EACH(macro, ctx, ...)                                                                        \
    __VA_OPT__(CORVANTI_JSON_EXPAND(CORVANTI_JSON_FOR_EACH_HELPER(macro, ctx, __VA_ARGS__)))
#define CORVANTI_JSON_FOR_EACH_HELPER(macro, ctx, a1, ...)                                                             \
    macro(ctx, a1) __VA_OPT__(CORVANTI_JSON_FOR_EACH_AGAIN CORVANTI_JSON_PARENS(macro, ctx, __VA_ARGS__))
#define CORVANTI_JSON_FOR_EACH_AGAIN() CORVANTI_JSON_FOR_EACH_HELPER
#define CORVANTI_JSON_FIELD(Type, m) ::Corvanti::Json::field(#m, &Type::m),
#define CORVANTI_JSON_FIELDS_END                                                                                       \
    ::Corvanti::Json::detail::EndMarker {}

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

// The fields of the members named, as a tuple: for a JsonRecord written out by hand because one
// of its fields needs more than its name (a codec of its own), joined with std::tuple_cat.
#define CORVANTI_JSON_FIELDS(Type, ...)                                                                                \
    ::Corvanti::Json::detail::fieldsOf(CORVANTI_JSON_FOR_EACH(CORVANTI_JSON_FIELD, Type, __VA_ARGS__)                  \
                                           CORVANTI_JSON_FIELDS_END)

// Must be used at global namespace scope.
#define CORVANTI_JSON_RECORD(Type, ...)                                                                                \
    template <>                                                                                                        \
    struct Corvanti::Json::JsonRecord<Type> {                                                                          \
        static constexpr auto fields = CORVANTI_JSON_FIELDS(Type, __VA_ARGS__);                                        \
    };
