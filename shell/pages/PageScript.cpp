#include "shell/pages/PageScript.h"

#include "common/Json.h"

#include <QUrl>

namespace Corvanti::View {

QString PageScript::Call(const QString &function, const QStringList &texts)
{
    QStringList quoted;
    for (const QString &t : texts)
        quoted << QLatin1Char('\'') + Quote(t) + QLatin1Char('\'');
    return function + QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QStringLiteral(");");
}

QString PageScript::Quote(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\'':
            out += QLatin1String("\\'");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString PageScript::JsonString(const QString &text)
{
    return QString::fromStdString(
        Json::Value(text.toStdString()).dump(-1, ' ', false, Json::Value::error_handler_t::replace));
}

bool AddressRules::BeginsWith(const QString &url, const QString &start)
{
    if (start.isEmpty() || !url.startsWith(start))
        return false;
    const QUrl u(url, QUrl::StrictMode);
    const QUrl s(start, QUrl::StrictMode);
    if (!u.isValid() || !s.isValid() || u.host().isEmpty())
        return false;
    return u.scheme() == s.scheme() && u.host() == s.host() && u.port() == s.port() && u.userInfo().isEmpty();
}

bool AddressRules::Extends(const QString &url, const QString &start)
{
    return url.size() > start.size() && BeginsWith(url, start);
}

} // namespace Corvanti::View
