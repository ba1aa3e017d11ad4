#pragma once
// The UI culture chosen at start: Chinese of any region -> "zh-CN"; one of the shell's own languages
// as it stands; anything else -> "en-US".

#include <QString>
#include <QStringList>

namespace Corvanti::Core {

class Culture {
public:
    // "zh" or "zh-..." in any letter case; false for an empty or blank name.
    static bool IsChineseCulture(const QString &name);
    // For the installed UI culture name; languages are the shell's culture codes.
    static QString ChooseUICulture(const QString &installed, const QStringList &languages);
    // The installed UI culture in the "ll-RR" form ("C" for the POSIX locale).
    static QString InstalledUICultureName();
};

} // namespace Corvanti::Core
