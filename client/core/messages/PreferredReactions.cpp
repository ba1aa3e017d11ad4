#include "client/core/messages/PreferredReactions.h"

namespace Quelvan::Core::Util::PreferredReactions {

const QStringList &Defaults()
{
    static const QStringList defaults{
        QStringLiteral(u"\u2764\uFE0F"),  QString::fromUcs4(U"\U0001F44D"), QString::fromUcs4(U"\U0001F44E"),
        QString::fromUcs4(U"\U0001F602"), QString::fromUcs4(U"\U0001F62E"), QString::fromUcs4(U"\U0001F622"),
    };
    return defaults;
}

QStringList Normalize(const QStringList &items)
{
    QStringList result = Defaults();
    int slot = 0;
    for (const QString &item : items) {
        if (slot >= Count)
            break;
        const QString trimmed = item.trimmed();
        if (trimmed.isEmpty())
            continue;
        result[slot++] = trimmed;
    }
    return result;
}

QString Encode(const QStringList &items)
{
    return Normalize(items).join(QLatin1Char('\n'));
}

QStringList Decode(const QString &stored)
{
    if (stored.trimmed().isEmpty())
        return Defaults();
    return Normalize(stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

bool Same(const QStringList &left, const QStringList &right)
{
    return Normalize(left) == Normalize(right);
}

} // namespace Quelvan::Core::Util::PreferredReactions
