#pragma once
// Shared by the key and credential wrappers: the guard of their Try operations, fixed-size byte
// arrays as librovozi's pointer-to-array parameters, text as NUL-terminated UTF-8, randomness for the
// deterministic exports, and the account entropy pool's rules.

#include "client/librovozi/native/LibRovoziInterop.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Quelvan::LibRovozi::Native::Zk {

// Runs the native part of a Try operation: whatever fails inside it gives the empty answer.
template <typename Work>
auto Guarded(Work &&work) noexcept -> decltype(work())
{
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        return decltype(work()){};
    }
}

// The bytes as librovozi's fixed-size input; the caller has checked that there are exactly N.
template <std::size_t N>
const std::uint8_t (*In(QByteArrayView bytes))[N]
{
    Q_ASSERT(bytes.size() == qsizetype(N));
    return reinterpret_cast<const std::uint8_t(*)[N]>(bytes.data());
}

// A new array of N zero bytes, and the same as librovozi's fixed-size output.
template <std::size_t N>
QByteArray NewFixed()
{
    return QByteArray(qsizetype(N), '\0');
}

template <std::size_t N>
std::uint8_t (*Out(QByteArray &bytes))[N]
{
    Q_ASSERT(bytes.size() == qsizetype(N));
    return reinterpret_cast<std::uint8_t(*)[N]>(bytes.data());
}

// 32 fresh bytes of the system's secure generator, for one deterministic export.
QByteArray Randomness();

// The current time in whole unix seconds.
quint64 NowUnixSeconds();

// Two lower-case hex digits per byte.
QString Hex(QByteArrayView bytes);

// The text as NUL-terminated UTF-8 for the duration of `body`; empty text is the empty C string.
template <typename Body>
decltype(auto) WithUtf8(const QString &text, Body &&body)
{
    const QByteArray utf8 = text.toUtf8();
    static const char empty[] = "";
    return std::forward<Body>(body)(utf8.isEmpty() ? empty : utf8.constData());
}

// The result of an export that answers an owned buffer, checked and taken.
template <typename Call>
QByteArray TakeOwned(Call &&call)
{
    RovoziOwnedBuffer out{nullptr, 0};
    LibRovoziInterop::Check(std::forward<Call>(call)(&out));
    return LibRovoziInterop::TakeBuffer(out);
}

// Destroys a native handle on every way out of the operation that created it.
template <auto &Destroy>
class OwnedHandle {
public:
    OwnedHandle() = default;
    ~OwnedHandle()
    {
        if (!m_handle.Raw)
            return;
        try {
            LibRovoziInterop::Ignore(Destroy(m_handle));
        } catch (...) {
        }
    }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;

    RovoziMutPointer *out() { return &m_handle; }
    RovoziConstPointer get() const { return RovoziConstPointer::From(m_handle); }

private:
    RovoziMutPointer m_handle{nullptr};
};

// The account entropy pool: exactly 64 characters, each a digit or a lower-case ASCII letter, and
// the master key derived from it (HKDF-SHA256). The client's crypto kit has the same rules; this
// library sits below it and keeps its own two.
bool IsAccountEntropyPool(QStringView pool);
// Raises ArgumentException "Invalid AccountEntropyPool" for a pool that is not valid.
QByteArray AccountEntropyPoolMasterKey(const QString &pool);

} // namespace Quelvan::LibRovozi::Native::Zk
