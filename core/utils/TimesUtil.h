#pragma once
// The current time as Unix milliseconds in decimal text: the identifier of a new hosted account.

#include <QString>

#include <functional>

namespace Corvanti::Core::Utils {

class TimesUtil {
public:
    static QString GetTimestamp();

    // Unix time in nanoseconds -> whole milliseconds, rounded to nearest, ties to even.
    static qint64 RoundToMilliseconds(qint64 unixNanoseconds);

    // GetTimestamp, bumped by one millisecond while `exists` says the text is taken, so two
    // accounts added within one millisecond do not collide.
    static QString NextFreeTimestamp(const std::function<bool(const QString &)> &exists);
};

} // namespace Corvanti::Core::Utils
