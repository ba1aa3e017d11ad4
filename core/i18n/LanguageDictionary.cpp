#include "core/i18n/LanguageDictionary.h"

#include "core/utils/ResourceUtil.h"

#include <QFile>

namespace Corvanti::Core::Utils {

namespace {
bool sameText(const QString &field, const QString &text)
{
    return !field.isEmpty() && field.compare(text, Qt::CaseInsensitive) == 0;
}
} // namespace

std::optional<QString> LanguageGroup::GetTranslation(const QString &text, const QString &cultureCode) const
{
    if (!sameText(Chinese, text) && !sameText(English, text) && !sameText(Japanese, text) && !sameText(Spanish, text))
        return std::nullopt;
    if (cultureCode == QLatin1String("zh-CN"))
        return Chinese;
    if (cultureCode == QLatin1String("en-US"))
        return English;
    if (cultureCode == QLatin1String("ja-JP"))
        return Japanese;
    if (cultureCode == QLatin1String("es-ES"))
        return Spanish;
    return std::nullopt;
}

QList<LanguageGroup> &LanguageDictionary::GetOrCreateLanguageGroup(const QString &category)
{
    return m_categories[category];
}

bool LanguageDictionary::ContainsCategory(const QString &category) const
{
    return m_categories.contains(category);
}

std::optional<QString> LanguageDictionary::GetTranslation(const QString &category, const QString &text,
                                                          const QString &cultureCode) const
{
    const auto it = m_categories.constFind(category);
    if (it == m_categories.constEnd())
        return std::nullopt;
    for (const LanguageGroup &group : *it) {
        if (auto found = group.GetTranslation(text, cultureCode))
            return found;
    }
    return std::nullopt;
}

void LanguageDictionary::ParseLanguageJson(const Json::Value &root, const QString &cultureCode)
{
    if (!root.is_object())
        throw Json::JsonError("a language file must hold an object");
    for (const auto &[categoryName, members] : root.items()) {
        if (!members.is_object())
            continue;
        QList<LanguageGroup> &groups = GetOrCreateLanguageGroup(QString::fromStdString(categoryName));
        for (const auto &[source, value] : members.items()) {
            QString translated;
            if (value.is_string())
                translated = QString::fromStdString(value.get<std::string>());
            else if (!value.is_null())
                throw Json::JsonError("a translation must be a text");
            const QString chinese = QString::fromStdString(source);
            LanguageGroup *group = nullptr;
            for (LanguageGroup &g : groups) {
                if (g.Chinese == chinese) {
                    group = &g;
                    break;
                }
            }
            if (!group) {
                groups.append(LanguageGroup{chinese, {}, {}, {}});
                group = &groups.last();
            }
            if (cultureCode == QLatin1String("en-US"))
                group->English = translated;
            else if (cultureCode == QLatin1String("es-ES"))
                group->Spanish = translated;
            else if (cultureCode == QLatin1String("ja-JP"))
                group->Japanese = translated;
        }
    }
}

bool LanguageDictionary::LoadFile(const QString &path, const QString &cultureCode)
{
    QFile file(ResourceUtil::ToFilePath(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        const QByteArray bytes = file.readAll();
        ParseLanguageJson(Json::Value::parse(bytes.constBegin(), bytes.constEnd()), cultureCode);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QStringList LanguageDictionary::LoadAllLanguages(const QString &base)
{
    QStringList loaded;
    for (const char *culture : {"en-US", "es-ES", "ja-JP"}) {
        const QString code = QString::fromLatin1(culture);
        if (LoadFile(base + code + QStringLiteral(".json"), code))
            loaded.append(code);
    }
    return loaded;
}

} // namespace Corvanti::Core::Utils
