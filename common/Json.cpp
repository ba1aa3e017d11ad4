#include "common/Json.h"

namespace Corvanti::Json {

QString applyNaming(const char *declared, Naming naming)
{
    QString name = QString::fromUtf8(declared);
    if (name.isEmpty() || naming == Naming::AsDeclared)
        return name;
    if (naming == Naming::PascalCase) {
        name[0] = name[0].toUpper();
        return name;
    }
    // camelCase lowers the leading run of capitals ("ID" -> "id", "URLPath" -> "urlPath").
    int upper = 0;
    while (upper < name.size() && name[upper].isUpper())
        ++upper;
    if (upper == 0)
        return name;
    if (upper == 1 || upper == name.size()) {
        for (int i = 0; i < upper; ++i)
            name[i] = name[i].toLower();
        return name;
    }
    const int lowerUntil = name[upper].isLetter() ? upper - 1 : upper;
    for (int i = 0; i < lowerUntil; ++i)
        name[i] = name[i].toLower();
    return name;
}

const Value *findMember(const Value &object, const QString &name, bool caseInsensitive)
{
    if (!object.is_object())
        return nullptr;
    const std::string key = name.toStdString();
    auto exact = object.find(key);
    if (exact != object.end())
        return &*exact;
    if (!caseInsensitive)
        return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (QString::fromStdString(it.key()).compare(name, Qt::CaseInsensitive) == 0)
            return &it.value();
    return nullptr;
}

void throwShapeMismatch()
{
    throw JsonError("a member does not have the JSON type of its field");
}

Value parse(const QByteArray &text)
{
    try {
        return Value::parse(text.constBegin(), text.constEnd());
    } catch (const nlohmann::json::exception &e) {
        throw JsonError(std::string("invalid JSON: ") + e.what());
    }
}

QStringList readTextArray(const QByteArray &utf8)
{
    const Value j = Value::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    QStringList out;
    if (!j.is_array())
        return out;
    for (const auto &element : j) {
        if (!element.is_string())
            return {};
        out << QString::fromStdString(element.get<std::string>());
    }
    return out;
}

} // namespace Corvanti::Json
