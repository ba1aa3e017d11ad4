#include "core/utils/TimesUtil.h"

#include <chrono>

namespace Corvanti::Core::Utils {

qint64 TimesUtil::RoundToMilliseconds(qint64 ns)
{
    qint64 ms = ns / 1000000;
    qint64 rest = ns % 1000000;
    if (rest < 0) {
        rest += 1000000;
        --ms;
    }
    if (rest > 500000 || (rest == 500000 && (ms & 1)))
        ++ms;
    return ms;
}

QString TimesUtil::GetTimestamp()
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return QString::number(RoundToMilliseconds(ns));
}

QString TimesUtil::NextFreeTimestamp(const std::function<bool(const QString &)> &exists)
{
    qint64 value = GetTimestamp().toLongLong();
    QString text = QString::number(value);
    while (exists && exists(text))
        text = QString::number(++value);
    return text;
}

} // namespace Corvanti::Core::Utils
