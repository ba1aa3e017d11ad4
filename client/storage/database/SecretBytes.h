#pragma once
// Key material that is wiped when it goes out of scope. Deliberately not copyable and never
// converted to text: it only reaches the engine as bytes.

#include <QByteArray>
#include <QByteArrayView>

#include <sodium.h>

#include <utility>

namespace Quelvan::Storage {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(qsizetype size) : m_bytes(size, '\0') {}
    // Takes the bytes and wipes the source.
    static SecretBytes Take(QByteArray &source)
    {
        SecretBytes s(source.size());
        std::copy(source.cbegin(), source.cend(), s.m_bytes.data());
        Wipe(source);
        return s;
    }
    ~SecretBytes() { Wipe(m_bytes); }
    SecretBytes(SecretBytes &&other) noexcept : m_bytes(std::exchange(other.m_bytes, {})) {}
    SecretBytes &operator=(SecretBytes &&other) noexcept
    {
        if (this != &other) {
            Wipe(m_bytes);
            m_bytes = std::exchange(other.m_bytes, {});
        }
        return *this;
    }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;

    qsizetype size() const { return m_bytes.size(); }
    char *data() { return m_bytes.data(); }
    const char *constData() const { return m_bytes.constData(); }
    QByteArrayView view() const { return QByteArrayView(m_bytes); }
    // For the engine's key call and for tests; the array stays owned (and wiped) here.
    const QByteArray &bytes() const { return m_bytes; }

    // Wipes the buffer in place, including when it is shared with other arrays.
    static void Wipe(QByteArray &bytes)
    {
        if (!bytes.isEmpty())
            sodium_memzero(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
    }

private:
    QByteArray m_bytes;
};

} // namespace Quelvan::Storage
