#include "core/i18n/ToolkitTexts.h"

#include "common/Logging.h"
#include "core/i18n/T.h"
#include "core/state/Globals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <memory>
#include <vector>

namespace Corvanti::Core::Utils {

namespace {

// "qt" names the toolkit's modules (its base among them); the web engine's menus have their own.
constexpr const char *Catalogues[] = {"qt", "qtwebengine"};

std::vector<std::unique_ptr<QTranslator>> &installed()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

} // namespace

QString ToolkitTexts::Folder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

const QString ToolkitTexts::ProductName = QStringLiteral("科文迪翻译");

QStringList ToolkitTexts::Install(const QString &culture)
{
    // The toolkit names every window by it: a box without a title of its own carries the product's
    // name, never the executable's file name.
    QGuiApplication::setApplicationDisplayName(T::L(QStringLiteral("Globals"), ProductName));
    auto &translators = installed();
    for (const auto &t : translators)
        QCoreApplication::removeTranslator(t.get());
    translators.clear();
    QStringList found;
    const QLocale locale(QString(culture).replace(u'-', u'_'));
    if (culture.trimmed().isEmpty() || locale.language() == QLocale::English || locale.language() == QLocale::C)
        return found;
    for (const char *name : Catalogues) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(locale, QString::fromLatin1(name), QStringLiteral("_"), Folder()))
            continue;
        QCoreApplication::installTranslator(translator.get());
        found << translator->filePath();
        translators.push_back(std::move(translator));
    }
    if (found.isEmpty())
        Log::info(QStringLiteral("no toolkit translation for ") + culture + QStringLiteral(" in ") + Folder());
    return found;
}

void ToolkitTexts::Follow()
{
    auto &globals = Globals::Instance();
    Install(globals.GlobalCultureName());
    static QPointer<QObject> following;
    if (following)
        return;
    following = new QObject(QCoreApplication::instance());
    // The culture may be set from any thread; the translators change on the UI thread.
    QObject::connect(&globals, &Globals::PropertyChanged, following.data(), [](const QString &name) {
        if (name == QLatin1String("GlobalCultureName"))
            Install(Globals::Instance().GlobalCultureName());
    });
}

} // namespace Corvanti::Core::Utils
