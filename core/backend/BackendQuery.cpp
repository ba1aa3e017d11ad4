#include "core/backend/BackendQuery.h"

#include <QUrl>

namespace Corvanti::SupabaseClient {

QByteArray encodeQueryValue(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

LikePattern LikePattern::Contains(const QString &text)
{
    // Backslash is the backend's escape character in patterns. The REST interface turns every "*"
    // into "%" and offers no escape for it, so a searched "*" becomes a one-character wildcard.
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c == QLatin1Char('*') ? QLatin1Char('_') : c;
    }
    LikePattern p;
    p.m_encoded = '*' + encodeQueryValue(escaped) + '*';
    return p;
}

QString keyText(const Json::Value &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

int countFromContentRange(const QByteArray &contentRange)
{
    const int slash = contentRange.lastIndexOf('/');
    bool ok = false;
    const int total = slash < 0 ? 0 : contentRange.mid(slash + 1).trimmed().toInt(&ok);
    if (!ok)
        throw BackendException(0, QStringLiteral("the answer holds no exact count"));
    return total;
}

} // namespace Corvanti::SupabaseClient
