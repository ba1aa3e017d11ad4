#pragma once
// The padding every message body carries inside its encryption: content, 0x80, zeros up to 160·k − 1 bytes.

#include <QByteArray>
#include <QByteArrayView>

namespace Quelvan::Protocol::Crypto {

class MessagePadding {
public:
    static constexpr unsigned char PaddingTerminator = 0x80;
    static constexpr int PadBlockSize = 160;

    static QByteArray Pad(QByteArrayView plaintext);
    // Raises InvalidOperationException "Invalid message padding" when no 0x80 ends the content.
    static QByteArray Unpad(QByteArrayView padded);
    // Unpad, or a copy of the input when it is not padded.
    static QByteArray UnpadOrOriginal(QByteArrayView data);
    static qsizetype GetPaddedMessageLength(qsizetype messageLength);
};

} // namespace Quelvan::Protocol::Crypto
