/*
 * Decides, without converting anything, whether a parsed JSON value can be taken as a given C++
 * type. Fits picks the Shape specialization at compile time, and lists, optionals and records ask
 * the Shape of what they hold, so one bad value deep inside refuses the whole text. The options
 * travel down unchanged because records need them to find their members.
 */
#pragma once
// A strict type check of JSON text against a record's declared fields, run before the lenient
// mapper reads it: stored files whose member types do not match count as unreadable.

#include "common/Json.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace Quelvan::Core::Models::JsonShape {

namespace Json = Corvanti::Json;

// Has no body, so checking a field of a type without a specialization below, such as double, fails
// to compile instead of passing unnoticed.
template <typename T>
struct Shape;

template <>
struct Shape<QString> {
    static bool fits(const Json::Value &v, const Json::Options &) { return v.is_string() || v.is_null(); }
};
template <>
struct Shape<bool> {
    // Unlike text, lists and records, a bool refuses null.
    static bool fits(const Json::Value &v, const Json::Options &) { return v.is_boolean(); }
};
template <typename T>
struct Shape<std::optional<T>> {
    static bool fits(const Json::Value &v, const Json::Options &o) { return v.is_null() || Shape<T>::fits(v, o); }
};
template <typename T>
struct Shape<QList<T>> {
    static bool fits(const Json::Value &v, const Json::Options &o)
    {
        if (v.is_null())
            return true;
        if (!v.is_array())
            return false;
        for (const auto &e : v)
            if (!Shape<T>::fits(e, o))
                return false;
        return true;
    }
};

// Leaves out bool, which has its own Shape. Enumerations are held to the range of their underlying
// type, not to their named values, so 99 fits MessageStatus.
template <typename T>
constexpr bool isIntegral = (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

template <typename T>
    requires isIntegral<T>
struct Shape<T> {
    static bool fits(const Json::Value &v, const Json::Options &)
    {
        if (!v.is_number_integer())
            return false;
        using U = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        // The JSON library keeps a parsed non-negative number as unsigned. For a qint32 field,
        // 3000000000 exceeds 2147483647 and is refused.
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<U>::max());
        const auto n = v.get<std::int64_t>();
        // An unsigned field has the lower bound 0, which refuses -1. Testing n < 0 before the cast
        // matters for signed fields, where -1 would otherwise turn into a huge unsigned number.
        return n >= std::int64_t(std::numeric_limits<U>::min())
               && (n < 0 || std::uint64_t(n) <= std::uint64_t(std::numeric_limits<U>::max()));
    }
};

template <typename T>
    requires Json::IsRecord<T>::value
struct Shape<T> {
    static bool fits(const Json::Value &v, const Json::Options &o)
    {
        if (v.is_null())
            return true;
        if (!v.is_object())
            return false;
        return std::apply(
            [&](const auto &...f) {
                return (fieldFits(v, f, o) && ...);
            },
            Json::JsonRecord<T>::fields);
    }

    template <typename F>
    static bool fieldFits(const Json::Value &obj, const F &f, const Json::Options &o)
    {
        const Json::Value *member = Json::findMember(obj, f.jsonName(o), o.caseInsensitive);
        if (!member)
            return true;
        using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>;
        return Shape<M>::fits(*member, o);
    }
};

// Whether every member present in `value` has the JSON type of its field (absent members are fine).
template <typename T>
bool Fits(const Json::Value &value, const Json::Options &options)
{
    return Shape<T>::fits(value, options);
}

} // namespace Quelvan::Core::Models::JsonShape
