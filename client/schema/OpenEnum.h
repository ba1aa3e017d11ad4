#pragma once
// Enum-typed fields of the proto2 schemas are plain int32 so that unlisted numbers survive a round
// trip; these turn such a number back into its enum when the enum lists it.

#include <google/protobuf/generated_enum_reflection.h>

#include <optional>

namespace Quelvan::Schema {

template <typename E>
std::optional<E> knownEnum(int value)
{
    if (google::protobuf::GetEnumDescriptor<E>()->FindValueByNumber(value) == nullptr)
        return std::nullopt;
    return static_cast<E>(value);
}

} // namespace Quelvan::Schema
