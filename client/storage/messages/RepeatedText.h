#pragma once
// A text column whose values repeat from row to row (a page's conversation, its few senders, the
// content types of attachments): a value met in one of the last few rows is shared, not decoded
// and stored once more. Reads as Statement::text and optText read.

#include "common/sqlite/Sqlite.h"

#include <QString>

#include <array>
#include <optional>
#include <string>

namespace Quelvan::Storage {

template <int Slots = 1>
class RepeatedText {
public:
    QString text(const Corvanti::Sqlite::Statement &row, int column)
    {
        if (row.isNull(column))
            return {};
        const QByteArrayView bytes = row.textBytes(column);
        for (const Slot &s : m_slots)
            if (s.used && s.bytes.size() == size_t(bytes.size()) &&
                std::char_traits<char>::compare(s.bytes.data(), bytes.data(), s.bytes.size()) == 0)
                return s.text;
        Slot &s = m_slots[m_next];
        m_next = (m_next + 1) % Slots;
        s.bytes.assign(bytes.data(), size_t(bytes.size()));
        s.text = QString::fromUtf8(bytes);
        s.used = true;
        return s.text;
    }

    std::optional<QString> optText(const Corvanti::Sqlite::Statement &row, int column)
    {
        if (row.isNull(column))
            return std::nullopt;
        return text(row, column);
    }

private:
    struct Slot {
        std::string bytes;
        QString text;
        bool used = false;
    };
    std::array<Slot, Slots> m_slots;
    int m_next = 0;
};

} // namespace Quelvan::Storage
