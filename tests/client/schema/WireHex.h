#pragma once

// Hex helpers for wire-format tables: "12 04 08 01" <-> bytes.

#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace WireHex {

inline std::string Bytes(std::string_view hex)
{
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hex digit");
        const int nibble = std::isdigit(static_cast<unsigned char>(c))
            ? c - '0'
            : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<char>((high << 4) | nibble));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::string Hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// "AB" repeated n times, as spaced hex.
inline std::string Repeat(std::string_view byteHex, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out.push_back(' ');
        out.append(byteHex);
    }
    return out;
}

inline std::string Serialised(const google::protobuf::Message& message)
{
    std::string out;
    if (!message.SerializeToString(&out))
        throw std::runtime_error("serialisation failed");
    return Hex(out);
}

// Parses hex into a fresh message of type T; throws when protobuf rejects it.
template <typename T>
T Parsed(std::string_view hex)
{
    T message;
    if (!message.ParseFromString(Bytes(hex)))
        throw std::runtime_error("parse failed");
    return message;
}

// Equality as the fields read: an absent field equals one present at its
// default. Fields the schema does not name are not compared here.
inline bool EqualAsRead(const google::protobuf::Message& a, const google::protobuf::Message& b)
{
    google::protobuf::util::MessageDifferencer differencer;
    differencer.set_message_field_comparison(google::protobuf::util::MessageDifferencer::EQUIVALENT);
    return differencer.Compare(a, b);
}

} // namespace WireHex
