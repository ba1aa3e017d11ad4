#include "core/startup/Culture.h"

#include <QLocale>

namespace Corvanti::Core {

bool Culture::IsChineseCulture(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return false;
    return n.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0 ||
           n.startsWith(QLatin1String("zh-"), Qt::CaseInsensitive);
}

QString Culture::ChooseUICulture(const QString &installed, const QStringList &languages)
{
    if (IsChineseCulture(installed))
        return QStringLiteral("zh-CN");
    for (const QString &code : languages)
        if (code == installed)
            return code;
    return QStringLiteral("en-US");
}

QString Culture::InstalledUICultureName()
{
    QString name = QLocale::system().name(); // "zh_TW", "ja_JP", "C"
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    return name;
}

} // namespace Corvanti::Core
