#pragma once
// Screenshots of the views under test (the workstation's and the client's), for a person to look at.

#include <QString>
#include <QWidget>

namespace Corvanti::Testing {

// Saves a screenshot into $SHELL_TEST_SHOTS, when it is set.
inline void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("SHELL_TEST_SHOTS");
    if (!dir.isEmpty())
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace Corvanti::Testing
