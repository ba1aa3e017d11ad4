#include "client/core/stories/wire/StoryDetailsWire.h"

#include <QDateTime>
#include <QLocale>

namespace Quelvan::Core::Util {
namespace {

// "0.#": one decimal at most, none when it is zero; no group separators.
QString oneDecimal(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', 1);
    const QString zero = locale.decimalPoint() + locale.zeroDigit();
    if (text.endsWith(zero))
        text.chop(zero.size());
    return text;
}

} // namespace

bool StoryDetailsWire::CanShow(bool storySelected, bool composerOpen, bool listEditorOpen)
{
    return storySelected && !composerOpen && !listEditorOpen;
}

QString StoryDetailsWire::FormatSent(qint64 timestampMs)
{
    if (timestampMs <= 0)
        return QStringLiteral("");
    return QDateTime::fromMSecsSinceEpoch(timestampMs).toLocalTime().toString(QStringLiteral("yyyy-M-d HH:mm"));
}

QString StoryDetailsWire::FormatFileSize(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("");
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return oneDecimal(double(bytes) / 1024.0) + QStringLiteral(" KB");
    return oneDecimal(double(bytes) / 1048576.0) + QStringLiteral(" MB");
}

QString StoryDetailsWire::FormatRemaining(qint64 expiresAtMs, qint64 nowMs)
{
    if (expiresAtMs <= 0 || nowMs >= expiresAtMs)
        return QStringLiteral("");
    const qint64 r = expiresAtMs - nowMs;
    const qint64 days = r / 86'400'000;
    const qint64 hours = (r / 3'600'000) % 24;
    const qint64 minutes = (r / 60'000) % 60;
    const QString d = QString::number(days), h = QString::number(hours), m = QString::number(minutes);
    if (days > 0)
        return hours > 0 ? d + QStringLiteral(" 天 ") + h + QStringLiteral(" 小时") : d + QStringLiteral(" 天");
    if (hours > 0)
        return minutes > 0 ? h + QStringLiteral(" 小时 ") + m + QStringLiteral(" 分钟") : h + QStringLiteral(" 小时");
    if (minutes > 0)
        return m + QStringLiteral(" 分钟");
    return QStringLiteral("不到 1 分钟");
}

} // namespace Quelvan::Core::Util
