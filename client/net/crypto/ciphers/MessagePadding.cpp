/*
 * Pads message bodies to fixed length steps and finds the end of the content again by scanning
 * back from the last byte. Unpad and UnpadOrOriginal share that scan and differ only in what they
 * do when it finds no terminator.
 */
#include "client/net/crypto/ciphers/MessagePadding.h"

#include "common/Errors.h"

#include <optional>

namespace Quelvan::Protocol::Crypto {

namespace {

// Only the last non-zero byte counts, so content that itself ends in 0x80 or zeros survives. Empty
// or all-zero input gives none.
std::optional<qsizetype> contentLength(QByteArrayView padded)
{
    for (qsizetype i = padded.size() - 1; i >= 0; --i) {
        const auto b = quint8(padded[i]);
        if (b == 0)
            continue;
        if (b == MessagePadding::PaddingTerminator)
            return i;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QByteArray MessagePadding::Pad(QByteArrayView plaintext)
{
    // 158 bytes give 159, while 159 leave no room for the terminator and give 319.
    const qsizetype n = plaintext.size();
    // Smallest 160·k − 1 that holds the content and its terminator.
    const qsizetype length = ((n + 1 + 1 + PadBlockSize - 1) / PadBlockSize) * PadBlockSize - 1;
    QByteArray out(length, '\0');
    if (n > 0)
        memcpy(out.data(), plaintext.data(), size_t(n));
    out[n] = char(PaddingTerminator);
    return out;
}

QByteArray MessagePadding::Unpad(QByteArrayView padded)
{
    const auto length = contentLength(padded);
    if (!length)
        throw Corvanti::InvalidOperationException(QStringLiteral("Invalid message padding"));
    return padded.first(*length).toByteArray();
}

QByteArray MessagePadding::UnpadOrOriginal(QByteArrayView data)
{
    const auto length = contentLength(data);
    return length ? data.first(*length).toByteArray() : data.toByteArray();
}

// Rounds up to whole blocks: 160 stays 160, 161 gives 320 and 0 stays 0.
qsizetype MessagePadding::GetPaddedMessageLength(qsizetype messageLength)
{
    return (messageLength / PadBlockSize + (messageLength % PadBlockSize != 0 ? 1 : 0)) * PadBlockSize;
}

} // namespace Quelvan::Protocol::Crypto
