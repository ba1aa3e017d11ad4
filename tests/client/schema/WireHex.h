#pragma once
// Hex helpers for wire tests: bytes are written as "0A 03 61 62 63" (spaces optional).

#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <string>

namespace Quelvan::Schema::Testing {

inline std::string bytesFromHex(std::string_view hex)
{
    std::string out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    EXPECT_LT(high, 0) << "odd number of hex digits in " << hex;
    return out;
}

inline std::string hexFromBytes(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Normalises any hex spelling to "AB CD" form, so expectations can be compared as text.
inline std::string canonicalHex(std::string_view hex)
{
    return hexFromBytes(bytesFromHex(hex));
}

template <typename M>
M parseHex(std::string_view hex)
{
    M message;
    EXPECT_TRUE(message.ParseFromString(bytesFromHex(hex))) << "parse failed: " << hex;
    return message;
}

inline std::string hexOf(const google::protobuf::Message &message)
{
    std::string bytes;
    EXPECT_TRUE(message.SerializeToString(&bytes));
    EXPECT_EQ(bytes.size(), message.ByteSizeLong());
    return hexFromBytes(bytes);
}

// "AB" repeated n times, in the same spaced form.
inline std::string repeatHex(std::string_view byteHex, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out.push_back(' ');
        out.append(byteHex);
    }
    return out;
}

// Equality as the fields read: an absent field equals one present at its default.
// Fields the schema does not name are not compared here (use sameMessage for them).
inline bool equalAsRead(const google::protobuf::Message &a, const google::protobuf::Message &b)
{
    google::protobuf::util::MessageDifferencer differencer;
    differencer.set_message_field_comparison(google::protobuf::util::MessageDifferencer::EQUIVALENT);
    return differencer.Compare(a, b);
}

inline bool sameMessage(const google::protobuf::Message &a, const google::protobuf::Message &b)
{
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

// One parse-and-write-back case: `in` is parsed, written again, and must give `out`.
struct RoundTrip {
    const char *what;
    std::string in;
    std::string out;
};

template <typename M>
void expectRoundTrips(std::initializer_list<RoundTrip> cases)
{
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.what);
        const M message = parseHex<M>(c.in);
        EXPECT_EQ(hexOf(message), canonicalHex(c.out));
    }
}

} // namespace Quelvan::Schema::Testing
