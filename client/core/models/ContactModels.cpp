#include "client/core/models/ContactModels.h"

#include <QStringList>

namespace Quelvan::Core::Models {

QString FormatSafetyNumber(const QString &raw)
{
    QString digits;
    for (const QChar c : raw)
        if (c.isDigit())
            digits.append(c);
    if (digits.isEmpty())
        return raw.trimmed();
    QStringList groups;
    for (qsizetype i = 0; i < digits.size(); i += 5)
        groups.append(digits.mid(i, 5));
    return groups.join(QStringLiteral("  "));
}

QString NotificationPreviewLabel(NotificationPreview preview)
{
    switch (preview) {
    case NotificationPreview::Name:
        return QStringLiteral("仅姓名");
    case NotificationPreview::Count:
        return QStringLiteral("仅提示");
    case NotificationPreview::Message:
    default:
        return QStringLiteral("姓名和内容");
    }
}

} // namespace Quelvan::Core::Models
