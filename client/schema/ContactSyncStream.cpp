#include "ContactSyncStream.h"

namespace Quelvan::Schema {

namespace {

// Reads a varint of at most ten bytes; nothing when the bytes end first or ten bytes pass.
std::optional<uint64_t> readVarint(std::string_view bytes, size_t &position)
{
    uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        if (position >= bytes.size())
            return std::nullopt;
        const auto byte = static_cast<uint8_t>(bytes[position++]);
        value |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<rovoziservice::ContactDetails>> readContactSyncStream(std::string_view bytes)
{
    std::vector<rovoziservice::ContactDetails> records;
    size_t position = 0;
    while (position < bytes.size()) {
        const auto length = readVarint(bytes, position);
        // Compared with what remains, so a huge length cannot wrap the position.
        if (!length || *length == 0 || *length > bytes.size() - position)
            break;
        rovoziservice::ContactDetails details;
        if (!details.ParseFromArray(bytes.data() + position, static_cast<int>(*length)))
            return std::nullopt;
        position += *length;
        if (details.has_avatar() && details.avatar().length() != 0) {
            const uint64_t avatar = details.avatar().length();
            if (avatar > bytes.size() - position)
                break;
            position += avatar;
        }
        records.push_back(std::move(details));
    }
    return records;
}

} // namespace Quelvan::Schema
