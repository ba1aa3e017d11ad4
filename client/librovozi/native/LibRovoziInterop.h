#pragma once
// The rules every call into librovozi follows: native errors become LibRovoziException, byte arrays
// are lent for one call, and buffers and strings the library returns are copied and released at once.

#include "client/librovozi/native/LibRovoziException.h"
#include "client/librovozi/native/RovoziFfi.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <exception>
#include <utility>

namespace Quelvan::LibRovozi::Native {

// librovozi's envelope types as the service numbers them.
struct RovoziEnvelopeType {
    static constexpr qint32 Ciphertext = 1;
    static constexpr qint32 PreKeyBundle = 3;
    static constexpr qint32 UnidentifiedSender = 6;
    static constexpr qint32 SenderKey = 7;
};

// librovozi's own ciphertext message types.
struct RovoziCiphertextMessageType {
    static constexpr quint32 Ratchet = 2;
    static constexpr quint32 PreKey = 3;
    static constexpr quint32 SenderKey = 7;
    static constexpr quint32 Plaintext = 8;
};

class LibRovoziInterop {
public:
    // Returns for a null error; otherwise reads the error's details, releases it and everything read
    // from it, and raises LibRovoziException.
    static void Check(RovoziError *error);
    // The exception Check would raise, to be handed on (callbacks must not raise); null for none.
    static std::exception_ptr AsException(RovoziError *error);
    // Releases an error whose outcome is deliberately ignored (clean-up paths). Never raises.
    static void Ignore(RovoziError *error) noexcept;

    // Copies the buffer, releases it and clears the record; an empty record costs no native call.
    static QByteArray TakeBuffer(RovoziOwnedBuffer &owned);
    // Decodes a returned C string and releases it; null gives a null QString.
    static QString TakeString(const char *text);

    // Lends the bytes to `body` in place for exactly its duration (empty: Base null, Length 0).
    template <typename Body>
    static decltype(auto) WithBorrowedBuffer(QByteArrayView bytes, Body &&body)
    {
        return std::forward<Body>(body)(RovoziBorrowedBuffer::From(bytes));
    }

    // A new protocol address; the caller destroys it with rovozi_address_destroy. An empty name is
    // passed as the empty C string, never as a null pointer.
    static RovoziMutPointer NewAddress(const QString &name, quint32 deviceId);
    static QString GetAddressName(RovoziConstPointer address);
    static quint32 GetAddressDeviceId(RovoziConstPointer address);

    // New key handles; the caller destroys them with rovozi_privatekey_destroy / rovozi_publickey_destroy.
    static RovoziMutPointer DeserializePrivateKey(QByteArrayView bytes);
    static RovoziMutPointer DeserializePublicKey(QByteArrayView bytes);
    static QByteArray SerializePublicKey(RovoziConstPointer key);
    static QByteArray SerializePrivateKey(RovoziConstPointer key);
    static QByteArray Sign(RovoziConstPointer privateKey, QByteArrayView message);

    // Envelope 1 is ratchet message 2 and back; every other value keeps its number.
    static quint32 EnvelopeTypeToCiphertextType(qint32 envelopeType);
    static qint32 CiphertextTypeToEnvelopeType(quint32 ciphertextType);
};

} // namespace Quelvan::LibRovozi::Native
