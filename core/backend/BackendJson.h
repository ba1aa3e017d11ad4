#pragma once
// JSON forms the backend's REST interface uses for times and identifiers, the options under
// which table rows travel (columns under their own names, missing values as null), and the
// authentication service's answers as far as they are read.

#include "common/Identifiers.h"
#include "common/Json.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

namespace Corvanti::Json {

// ISO 8601 in UTC with milliseconds; an invalid time is "not set" and travels as null.
// Times the backend writes without a zone are UTC.
template <>
struct Codec<QDateTime> {
    static Value write(const QDateTime &v, const Options &)
    {
        if (!v.isValid())
            return nullptr;
        return v.toUTC().toString(Qt::ISODateWithMs).toStdString();
    }
    static void read(const Value &j, QDateTime &out, const Options &)
    {
        if (j.is_null()) {
            out = QDateTime();
            return;
        }
        if (!j.is_string())
            throw JsonError("expected a date-time text");
        const QString text = QString::fromStdString(j.get<std::string>()).trimmed();
        QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid()) {
            // The REST interface also writes "yyyy-MM-dd HH:mm:ss" and microseconds.
            QString normalised = text;
            normalised.replace(QLatin1Char(' '), QLatin1Char('T'));
            parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
        }
        if (!parsed.isValid())
            throw JsonError("invalid date-time: " + text.toStdString());
        if (parsed.timeSpec() == Qt::LocalTime)
            parsed.setTimeZone(QTimeZone::utc());
        out = parsed.toUTC();
    }
};

// The backend writes the hyphenated form; the braced one is read as well.
template <>
struct Codec<QUuid> {
    static Value write(const QUuid &v, const Options &) { return Uuid::ToText(v).toStdString(); }
    static void read(const Value &j, QUuid &out, const Options &)
    {
        if (j.is_null()) {
            out = QUuid();
            return;
        }
        if (!j.is_string())
            throw JsonError("expected a UUID text");
        const QString text = QString::fromStdString(j.get<std::string>()).trimmed();
        const auto parsed = Uuid::TryParse(text, Uuid::HyphenatedForms);
        if (!parsed)
            throw JsonError("invalid UUID: " + text.toStdString());
        out = *parsed;
    }
};

} // namespace Corvanti::Json

namespace Corvanti::SupabaseClient {

// Table rows: column names as declared, missing values sent as null, read without regard to case.
inline Json::Options rowOptions()
{
    return Json::Formats::BackendRows;
}

// Read with Formats::BackendAuth: a member of another JSON type is as good as missing.
struct UserAnswer {
    QString id;
    QString email;
};

struct SessionAnswer {
    std::optional<QString> access_token; // none: the answer holds no session
    QString refresh_token;
    QString token_type;
    std::optional<double> expires_in; // seconds; any JSON number, a fraction cut off
    std::optional<double> expires_at; // Unix seconds
    std::optional<Json::Value> user;
};

} // namespace Corvanti::SupabaseClient

CORVANTI_JSON_RECORD(Corvanti::SupabaseClient::UserAnswer, id, email)
CORVANTI_JSON_RECORD(Corvanti::SupabaseClient::SessionAnswer, access_token, refresh_token, token_type, expires_in,
                     expires_at, user)
