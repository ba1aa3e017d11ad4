#include "client/core/input/WindowsStartupCommand.h"

#include "platform/Autostart.h"

#include <QFileInfo>

namespace Quelvan::Core::Util {
namespace {

bool isRuntimeLauncher(const QString &path)
{
    // The file-name part, whichever separator the path uses.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(slash + 1).trimmed().compare(WindowsStartupCommand::RuntimeLauncherFileName, Qt::CaseInsensitive) ==
           0;
}

} // namespace

bool WindowsStartupCommand::HasStartInTray(const QStringList &args)
{
    for (const QString &arg : args)
        if (arg.compare(StartInTrayFlag, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::optional<QString> WindowsStartupCommand::Command(const QString &executablePath, bool startInTray)
{
    if (executablePath.trimmed().isEmpty())
        return std::nullopt;
    if (!executablePath.endsWith(QLatin1StringView(".exe"), Qt::CaseInsensitive))
        return std::nullopt;
    if (isRuntimeLauncher(executablePath))
        return std::nullopt;
    QString command = u'"' + executablePath + u'"';
    if (startInTray)
        command += u' ' + QString(StartInTrayFlag);
    return command;
}

QString StartAtLogin::EntryName()
{
    return QString(WindowsStartupCommand::RunValueName).toLower();
}

bool StartAtLogin::Apply(const QString &executablePath, bool enabled, bool startInTray)
{
    if (!enabled)
        return Corvanti::Platform::Autostart::Disable(EntryName());
    if (executablePath.trimmed().isEmpty() || isRuntimeLauncher(executablePath))
        return false;
    QStringList args;
    if (startInTray)
        args.append(QString(WindowsStartupCommand::StartInTrayFlag));
    return Corvanti::Platform::Autostart::Enable(EntryName(), QString(WindowsStartupCommand::RunValueName),
                                                 executablePath, args);
}

bool StartAtLogin::IsEnabled()
{
    return Corvanti::Platform::Autostart::IsEnabled(EntryName());
}

} // namespace Quelvan::Core::Util
