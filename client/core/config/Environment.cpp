/*
 * Supplies readers that look up variables in the process or in a fixed table, both keeping unset
 * apart from empty.
 */
#include "client/core/config/Environment.h"

#include <QtGlobal>

namespace Quelvan::Core {

EnvironmentReader ProcessEnvironment()
{
    return [](const QString &name) {
        const QByteArray key = name.toLocal8Bit();
        if (!qEnvironmentVariableIsSet(key.constData()))
            return QString();
        QString value = qEnvironmentVariable(key.constData());
        // Null is reserved for unset variables, so a variable set to nothing must come back empty
        // but not null.
        if (value.isNull())
            value = QStringLiteral("");
        return value;
    };
}

EnvironmentReader FixedEnvironment(QHash<QString, QString> values)
{
    return [values = std::move(values)](const QString &name) {
        const auto it = values.constFind(name);
        if (it == values.constEnd())
            return QString();
        return it->isNull() ? QStringLiteral("") : *it;
    };
}

bool IsBlank(const QString &value)
{
    return value.trimmed().isEmpty();
}

} // namespace Quelvan::Core
