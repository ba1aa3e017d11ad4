#include "client/librovozi/native/LibRovoziInterop.h"

#include "client/librovozi/native/LibRovoziNative.h"

#include <cstring>

namespace Quelvan::LibRovozi::Native {

namespace {

// Releases the error object on every way out of Check.
class ErrorRelease {
public:
    explicit ErrorRelease(RovoziError *error) : m_error(error) {}
    ~ErrorRelease() { LibRovoziInterop::Ignore(m_error); }
    ErrorRelease(const ErrorRelease &) = delete;
    ErrorRelease &operator=(const ErrorRelease &) = delete;

private:
    RovoziError *m_error;
};

// Releases a returned C string on every way out, also when decoding fails.
class StringRelease {
public:
    explicit StringRelease(const char *text) : m_text(text) {}
    ~StringRelease()
    {
        if (!m_text)
            return;
        try {
            LibRovoziNative::FreeString(m_text);
        } catch (...) {
        }
    }
    StringRelease(const StringRelease &) = delete;
    StringRelease &operator=(const StringRelease &) = delete;

private:
    const char *m_text;
};

const char *cString(const QByteArray &utf8)
{
    static const char empty[] = "";
    return utf8.isEmpty() ? empty : utf8.constData();
}

} // namespace

RovoziBorrowedBuffer RovoziBorrowedBuffer::From(QByteArrayView bytes) noexcept
{
    if (bytes.isEmpty())
        return RovoziBorrowedBuffer{nullptr, 0};
    return RovoziBorrowedBuffer{reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                static_cast<std::size_t>(bytes.size())};
}

RovoziUuid RovoziUuid::FromBytes(QByteArrayView data)
{
    if (data.size() != 16)
        throw Corvanti::ArgumentException(QStringLiteral("UUID must be 16 bytes."), QStringLiteral("data"));
    RovoziUuid uuid{};
    std::memcpy(uuid.Bytes, data.data(), 16);
    return uuid;
}

QByteArray RovoziUuid::ToArray() const
{
    return QByteArray(reinterpret_cast<const char *>(Bytes), 16);
}

void LibRovoziInterop::Ignore(RovoziError *error) noexcept
{
    if (!error)
        return;
    try {
        LibRovoziNative::ErrorFree(error);
    } catch (...) {
    }
}

std::exception_ptr LibRovoziInterop::AsException(RovoziError *error)
{
    try {
        Check(error);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void LibRovoziInterop::Check(RovoziError *error)
{
    if (!error)
        return;
    QString message = LibRovoziException::DefaultMessage;
    quint32 type = 0;
    std::optional<quint32> retryAfter;
    std::optional<QString> reason;
    std::optional<bool> permanent;
    {
        ErrorRelease release(error);
        type = LibRovoziNative::ErrorGetType(error);

        std::uint32_t seconds = 0;
        if (RovoziError *secondary = LibRovoziNative::ErrorGetRetryAfterSeconds(&seconds, error))
            Ignore(secondary);
        else
            retryAfter = seconds;

        RovoziPairOfCStringPtrBool notDeliverable{nullptr, false};
        if (RovoziError *secondary = LibRovoziNative::ErrorGetRegistrationErrorNotDeliverable(&notDeliverable, error)) {
            Ignore(secondary);
        } else {
            if (notDeliverable.First)
                reason = TakeString(notDeliverable.First);
            permanent = notDeliverable.Second;
        }

        const char *text = nullptr;
        if (RovoziError *secondary = LibRovoziNative::ErrorGetMessage(&text, error)) {
            Ignore(secondary);
        } else if (text) {
            message = TakeString(text);
            if (message.isNull())
                message = QStringLiteral("");
        }
    }
    throw LibRovoziException(message, type, retryAfter, std::move(reason), permanent);
}

QByteArray LibRovoziInterop::TakeBuffer(RovoziOwnedBuffer &owned)
{
    if (!owned.Base || owned.Length == 0)
        return QByteArray();
    const RovoziOwnedBuffer taken = owned;
    owned = RovoziOwnedBuffer{nullptr, 0};
    struct Release {
        RovoziOwnedBuffer buffer;
        ~Release()
        {
            try {
                LibRovoziNative::FreeBuffer(buffer.Base, buffer.Length);
            } catch (...) {
            }
        }
    } release{taken};
    return QByteArray(reinterpret_cast<const char *>(taken.Base), static_cast<qsizetype>(taken.Length));
}

QString LibRovoziInterop::TakeString(const char *text)
{
    if (!text)
        return QString();
    StringRelease release(text);
    return QString::fromUtf8(text);
}

RovoziMutPointer LibRovoziInterop::NewAddress(const QString &name, quint32 deviceId)
{
    const QByteArray utf8 = name.toUtf8();
    RovoziMutPointer address{nullptr};
    Check(LibRovoziNative::AddressNew(&address, cString(utf8), deviceId));
    return address;
}

QString LibRovoziInterop::GetAddressName(RovoziConstPointer address)
{
    const char *name = nullptr;
    Check(LibRovoziNative::AddressGetName(&name, address));
    const QString text = TakeString(name);
    return text.isNull() ? QStringLiteral("") : text;
}

quint32 LibRovoziInterop::GetAddressDeviceId(RovoziConstPointer address)
{
    std::uint32_t deviceId = 0;
    Check(LibRovoziNative::AddressGetDeviceId(&deviceId, address));
    return deviceId;
}

RovoziMutPointer LibRovoziInterop::DeserializePrivateKey(QByteArrayView bytes)
{
    RovoziMutPointer key{nullptr};
    WithBorrowedBuffer(bytes,
                       [&](RovoziBorrowedBuffer data) { Check(LibRovoziNative::PrivateKeyDeserialize(&key, data)); });
    return key;
}

RovoziMutPointer LibRovoziInterop::DeserializePublicKey(QByteArrayView bytes)
{
    RovoziMutPointer key{nullptr};
    WithBorrowedBuffer(bytes,
                       [&](RovoziBorrowedBuffer data) { Check(LibRovoziNative::PublicKeyDeserialize(&key, data)); });
    return key;
}

QByteArray LibRovoziInterop::SerializePublicKey(RovoziConstPointer key)
{
    RovoziOwnedBuffer out{nullptr, 0};
    Check(LibRovoziNative::PublicKeySerialize(&out, key));
    return TakeBuffer(out);
}

QByteArray LibRovoziInterop::SerializePrivateKey(RovoziConstPointer key)
{
    RovoziOwnedBuffer out{nullptr, 0};
    Check(LibRovoziNative::PrivateKeySerialize(&out, key));
    return TakeBuffer(out);
}

QByteArray LibRovoziInterop::Sign(RovoziConstPointer privateKey, QByteArrayView message)
{
    RovoziOwnedBuffer out{nullptr, 0};
    WithBorrowedBuffer(
        message, [&](RovoziBorrowedBuffer data) { Check(LibRovoziNative::PrivateKeySign(&out, privateKey, data)); });
    return TakeBuffer(out);
}

quint32 LibRovoziInterop::EnvelopeTypeToCiphertextType(qint32 envelopeType)
{
    if (envelopeType == RovoziEnvelopeType::Ciphertext)
        return RovoziCiphertextMessageType::Ratchet;
    return static_cast<quint32>(envelopeType);
}

qint32 LibRovoziInterop::CiphertextTypeToEnvelopeType(quint32 ciphertextType)
{
    if (ciphertextType == RovoziCiphertextMessageType::Ratchet)
        return RovoziEnvelopeType::Ciphertext;
    return static_cast<qint32>(ciphertextType);
}

} // namespace Quelvan::LibRovozi::Native
