#pragma once
// The UI-language tables: per category (a view's class name, or "Globals") an ordered list of
// groups, each holding one text in the four interface languages.

#include "common/Json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Corvanti::Core::Utils {

struct LanguageGroup {
    QString Chinese;
    QString English;
    QString Japanese;
    QString Spanish;

    // The text for the culture when the given text is one of this group's texts (case-insensitive).
    // Empty fields never match: an untranslated field must not make "" find this group.
    std::optional<QString> GetTranslation(const QString &text, const QString &cultureCode) const;
};

class LanguageDictionary {
public:
    QList<LanguageGroup> &GetOrCreateLanguageGroup(const QString &category);
    std::optional<QString> GetTranslation(const QString &category, const QString &text,
                                          const QString &cultureCode) const;
    bool ContainsCategory(const QString &category) const;

    // Merges one culture's file. Members whose value is not an object are skipped; a text value
    // that is neither a string nor null throws Json::JsonError, leaving what was merged before it.
    void ParseLanguageJson(const Json::Value &root, const QString &cultureCode);

    // Reads, parses and merges one file (a resource address, a ":/" path or a file path).
    // Returns false when the file is missing or fails part-way.
    bool LoadFile(const QString &path, const QString &cultureCode);

    // LoadFile of base + code + ".json" for "en-US", "es-ES", "ja-JP", in that order; a failed
    // file does not stop the next. Returns the codes that loaded completely.
    QStringList LoadAllLanguages(const QString &base);

private:
    QHash<QString, QList<LanguageGroup>> m_categories;
};

} // namespace Corvanti::Core::Utils
