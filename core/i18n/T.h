#pragma once
// The UI-language tables of the shell. Texts in the code are Chinese; L() turns them into the
// language of Globals::GlobalCultureName, and the window-tree translation rewrites a widget tree.

#include "common/Json.h"
#include "core/i18n/LanguageDictionary.h"

#include <QCoro/QCoroTask>
#include <QString>

class QObject;
class QWidget;

namespace Corvanti::Core::Utils {

class T {
public:
    static constexpr const char *ResourceBase = "res://Corvanti/Resources/i18n/";

    // Fills the tables from en-US, es-ES and ja-JP, in that order. A file that fails part-way
    // keeps what it merged before the failure; the next file still loads. Runs on the calling
    // thread: the start-up calls it before the first window.
    static void LoadAllLanguages(const QString &base = QString::fromLatin1(ResourceBase));
    // The same as a task (completes on the calling thread, without pool threads).
    static QCoro::Task<void> LoadAllLanguagesAsync();

    static void ParseLanguageJson(const Json::Value &root, const QString &cultureCode);

    // The translation for the current culture, or the text unchanged when there is none.
    // Empty or blank texts are never looked up.
    static QString L(const QString &category, const QString &text);
    static QString L(const QObject *object, const QString &text);

    static bool ContainsCategory(const QString &category);

    // Translates the window's tree with the window's class name as category; completes at once.
    static QCoro::Task<void> InitCultureOnLoaded(QWidget *window);
    // Translates an element's tree in place; from another thread the work is queued to the element's.
    static void UpdateControlsLanguage(const QString &category, QWidget *element);

    // A class's short name (without namespace): the category of its texts.
    static QString CategoryOf(const QObject *object);
};

} // namespace Corvanti::Core::Utils
