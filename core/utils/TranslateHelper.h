#pragma once
// Stateless helpers of the shell: whether a text still holds Chinese characters, and speech-to-text
// of one recorded voice segment.

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace Corvanti::Core::Utils {

struct AudioToTextResponse {
    bool success = false;
    std::optional<QString> text;
};

class TranslateHelper {
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{100000};

    // True when a code point from U+4E00 to U+9FFF occurs (a surrogate pair is one code point).
    static bool ContainsChinese(const QString &text);

    // POSTs the WAV file as the one form part "audio" to <SpeechToTextBaseAddress>/api/Audio and
    // returns the recognised text (the success flag is not looked at); nothing when the answer
    // cannot be read. A failure status or a transport failure throws HttpRequestException.
    static QCoro::Task<std::optional<QString>> AudioToText1(QString token, QByteArray wav);
};

} // namespace Corvanti::Core::Utils
