/*
 * Converts story send states to their stored names and back, both ways through one table.
 */
#include "client/core/models/StoryModels.h"

#include <array>

namespace Quelvan::Core::Models {

namespace {

// The position is the enumeration's number, so the order must match StorySendStatus: index 3 is
// Read.
constexpr std::array<const char *, 6> kSendStatusNames{"Pending", "Sent", "Delivered", "Read", "Viewed", "Failed"};

} // namespace

QString StorySendStatusName(StorySendStatus status)
{
    const int n = static_cast<int>(status);
    // An unknown number is written as digits: 7 gives "7", which TryParseStorySendStatus then
    // refuses.
    if (n < 0 || n >= int(kSendStatusNames.size()))
        return QString::number(n);
    return QString::fromLatin1(kSendStatusNames[n]);
}

std::optional<StorySendStatus> TryParseStorySendStatus(const QString &text)
{
    const QString t = text.trimmed();
    for (int i = 0; i < int(kSendStatusNames.size()); ++i)
        if (t.compare(QLatin1String(kSendStatusNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<StorySendStatus>(i);
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok && n >= 0 && n < int(kSendStatusNames.size()))
        return static_cast<StorySendStatus>(n);
    return std::nullopt;
}

} // namespace Quelvan::Core::Models
