/*
 * Turns two ACIs and two identity keys into the digits and scannable bytes of a native
 * fingerprint. TryCreate validates its input, loads both keys, builds the fingerprint and then
 * reads the two forms from it; TryCreateDisplayString keeps only the digits. A failure before the
 * digits are read gives no result, while one after that only leaves the scannable form empty.
 */
#include "client/librovozi/protocol/FingerprintNative.h"

#include "client/librovozi/native/LibRovoziInterop.h"
#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/NativeHandle.h"

namespace Quelvan::LibRovozi::Protocol {

namespace {

using Native::LibRovoziInterop;
using Native::LibRovoziNative;
using Native::NativeHandle;
using Native::RovoziBorrowedBuffer;

constexpr qsizetype AciSize = 16;

} // namespace

// Applying it twice is harmless: 32 bytes become 33, and 33 pass through as they are.
QByteArray FingerprintNative::EnsureDjb(QByteArrayView key)
{
    if (key.size() == 32)
        return QByteArray(1, '\x05') + key.toByteArray();
    return key.toByteArray();
}

std::optional<NativeFingerprint> FingerprintNative::TryCreate(QByteArrayView localAci16,
                                                              QByteArrayView localIdentityKey,
                                                              QByteArrayView remoteAci16,
                                                              QByteArrayView remoteIdentityKey)
{
    if (localAci16.size() != AciSize || remoteAci16.size() != AciSize || localIdentityKey.isEmpty() ||
        remoteIdentityKey.isEmpty())
        return std::nullopt;
    // Comes before the first use of a library function, the destroy function given to the handle
    // below included.
    if (!LibRovoziNative::IsAvailable())
        return std::nullopt;

    QString display;
    // Declared outside the try block because the scannable encoding further down still reads from
    // it. The two key handles end with the first block.
    NativeHandle fingerprint(LibRovoziNative::FingerprintDestroy);
    try {
        const NativeHandle localKey(LibRovoziInterop::DeserializePublicKey(EnsureDjb(localIdentityKey)),
                                    LibRovoziNative::PublicKeyDestroy);
        const NativeHandle remoteKey(LibRovoziInterop::DeserializePublicKey(EnsureDjb(remoteIdentityKey)),
                                     LibRovoziNative::PublicKeyDestroy);
        LibRovoziInterop::Check(LibRovoziNative::FingerprintNew(
            fingerprint.Out(), Iterations, Version, RovoziBorrowedBuffer::From(localAci16), localKey.Const(),
            RovoziBorrowedBuffer::From(remoteAci16), remoteKey.Const()));
        const char *text = nullptr;
        LibRovoziInterop::Check(LibRovoziNative::FingerprintDisplayString(&text, fingerprint.Const()));
        display = LibRovoziInterop::TakeString(text);
    } catch (...) {
        return std::nullopt;
    }
    // A call that succeeds but yields only white space counts as no fingerprint.
    if (display.trimmed().isEmpty())
        return std::nullopt;

    // A second try block, so that a failure here cannot discard the digits already read.
    QByteArray scannable;
    try {
        Native::RovoziOwnedBuffer out{nullptr, 0};
        LibRovoziInterop::Check(LibRovoziNative::FingerprintScannableEncoding(&out, fingerprint.Const()));
        scannable = LibRovoziInterop::TakeBuffer(out);
    } catch (...) {
        // The digits alone still let the users compare.
        scannable.clear();
    }
    return NativeFingerprint{display, scannable};
}

// Runs the whole of TryCreate, so the scannable encoding is computed too and then dropped.
std::optional<QString> FingerprintNative::TryCreateDisplayString(QByteArrayView localAci16,
                                                                 QByteArrayView localIdentityKey,
                                                                 QByteArrayView remoteAci16,
                                                                 QByteArrayView remoteIdentityKey)
{
    const std::optional<NativeFingerprint> fingerprint =
        TryCreate(localAci16, localIdentityKey, remoteAci16, remoteIdentityKey);
    if (!fingerprint)
        return std::nullopt;
    return fingerprint->DisplayString;
}

} // namespace Quelvan::LibRovozi::Protocol
