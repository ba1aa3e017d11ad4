#pragma once
// Where the client reads its environment variables from: the process, or a table a test supplies.

#include <QHash>
#include <QString>

#include <functional>

namespace Quelvan::Core {

// Gives the variable's value, or a null QString when it is unset.
using EnvironmentReader = std::function<QString(const QString &name)>;

EnvironmentReader ProcessEnvironment();
EnvironmentReader FixedEnvironment(QHash<QString, QString> values);

// Unset, empty and white space only all count as absent.
bool IsBlank(const QString &value);

} // namespace Quelvan::Core
