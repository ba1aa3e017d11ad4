#pragma once
// Typed queries on one table of the REST interface. Filters are built from a column, an operator and
// a value; values are URL-encoded here and never joined into the query text by callers.

#include "core/backend/BackendClient.h"
#include "core/backend/BackendJson.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace Corvanti::SupabaseClient {

// A "like" pattern. Contains(t) matches any text holding t; the user's "%", "_" and "\" match
// themselves, not as wildcards.
class LikePattern {
public:
    static LikePattern Contains(const QString &text);
    const QByteArray &encoded() const { return m_encoded; }

private:
    QByteArray m_encoded;
};

enum class Ordering { Ascending, Descending };
enum class NullPosition { First, Last };

QByteArray encodeQueryValue(const QString &value);

// The text form of a primary key taken from a row's JSON.
QString keyText(const Json::Value &value);

// Total of a "Content-Range" answer ("0-9/42" or "*/42").
int countFromContentRange(const QByteArray &contentRange);

template <typename T>
struct UpsertResult {
    QList<T> rows;
    int status = 0;
};

template <typename T>
class Table {
public:
    explicit Table(BackendClient *client) : m_client(client) {}

    Table &Eq(const QString &column, const QString &value) { return filter(column, "eq.", value); }
    Table &Eq(const QString &column, qint64 value) { return filter(column, "eq.", QString::number(value)); }
    Table &Neq(const QString &column, const QString &value) { return filter(column, "neq.", value); }
    Table &Neq(const QString &column, qint64 value) { return filter(column, "neq.", QString::number(value)); }
    Table &Like(const QString &column, const LikePattern &pattern)
    {
        m_filters.append(HeaderPair(encodeQueryValue(column), "like." + pattern.encoded()));
        return *this;
    }
    Table &Order(const QString &column, Ordering ordering, NullPosition nulls)
    {
        m_order = encodeQueryValue(column) + (ordering == Ordering::Descending ? ".desc" : ".asc") +
                  (nulls == NullPosition::First ? ".nullsfirst" : ".nullslast");
        return *this;
    }
    // Rows from..to, both included, counted from 0.
    Table &Range(int from, int to)
    {
        m_range = {from, to};
        return *this;
    }

    QCoro::Task<QList<T>> Get() const { return readRows(m_client, selectRequest()); }

    // The number of matching rows, counted exactly by the backend.
    QCoro::Task<int> Count() const
    {
        RestRequest r = baseRequest("HEAD");
        r.query.append(HeaderPair("select", "*"));
        r.query += m_filters;
        r.headers.append(HeaderPair("Prefer", "count=exact"));
        return readCount(m_client, std::move(r));
    }

    // The one matching row; none when no row or several rows match.
    QCoro::Task<std::optional<T>> Single() const
    {
        RestRequest r = selectRequest();
        r.headers.append(HeaderPair("Accept", "application/vnd.pgrst.object+json"));
        r.acceptedStatuses.append(406);
        return readSingle(m_client, std::move(r));
    }

    // The key is left to the backend. With returnRow the stored rows come back.
    QCoro::Task<QList<T>> Insert(const T &row, bool returnRow) const
    {
        RestRequest r = baseRequest("POST");
        r.body = QByteArray::fromStdString(Json::writeWithout(row, T::PrimaryKey, rowOptions()).dump());
        r.headers.append(HeaderPair("Prefer", returnRow ? "return=representation" : "return=minimal"));
        return readRows(m_client, std::move(r));
    }

    // Writes every column but the key to the row the key names.
    QCoro::Task<RestResponse> Update(const T &row) const
    {
        RestRequest r = baseRequest("PATCH");
        Json::Value key;
        const Json::Value json = Json::writeWithout(row, T::PrimaryKey, rowOptions(), &key);
        r.query.append(HeaderPair(T::PrimaryKey, "eq." + encodeQueryValue(keyText(key))));
        r.body = QByteArray::fromStdString(json.dump());
        r.headers.append(HeaderPair("Prefer", "return=representation"));
        return m_client->Send(std::move(r));
    }

    // Sets the given columns on every row that matches the filters.
    QCoro::Task<RestResponse> Set(const QList<QPair<QString, Json::Value>> &columns) const
    {
        RestRequest r = baseRequest("PATCH");
        r.query += m_filters;
        Json::Value json = Json::Value::object();
        for (const auto &[column, value] : columns)
            json[column.toStdString()] = value;
        r.body = QByteArray::fromStdString(json.dump());
        r.headers.append(HeaderPair("Prefer", "return=minimal"));
        return m_client->Send(std::move(r));
    }

    // Inserts the row with its key, or changes the row that has that key.
    // A named column is left out, so the stored value stays.
    QCoro::Task<UpsertResult<T>> Upsert(const T &row, const char *keepColumn = nullptr) const
    {
        RestRequest r = baseRequest("POST");
        const Json::Value json =
            keepColumn ? Json::writeWithout(row, keepColumn, rowOptions()) : Json::write(row, rowOptions());
        r.body = QByteArray::fromStdString(json.dump());
        r.headers.append(HeaderPair("Prefer", "resolution=merge-duplicates,return=representation"));
        return readUpsert(m_client, std::move(r));
    }

    QCoro::Task<RestResponse> Delete(const QString &key) const
    {
        RestRequest r = baseRequest("DELETE");
        r.query.append(HeaderPair(T::PrimaryKey, "eq." + encodeQueryValue(key)));
        r.headers.append(HeaderPair("Prefer", "return=minimal"));
        return m_client->Send(std::move(r));
    }

private:
    Table &filter(const QString &column, const QByteArray &op, const QString &value)
    {
        m_filters.append(HeaderPair(encodeQueryValue(column), op + encodeQueryValue(value)));
        return *this;
    }

    RestRequest baseRequest(const QByteArray &method) const
    {
        RestRequest r;
        r.method = method;
        r.path = "/rest/v1/" + encodeQueryValue(QString::fromUtf8(T::TableName));
        return r;
    }

    RestRequest selectRequest() const
    {
        RestRequest r = baseRequest("GET");
        r.query.append(HeaderPair("select", "*"));
        r.query += m_filters;
        if (!m_order.isEmpty())
            r.query.append(HeaderPair("order", m_order));
        if (m_range) {
            r.headers.append(HeaderPair("Range-Unit", "items"));
            r.headers.append(
                HeaderPair("Range", QByteArray::number(m_range->first) + '-' + QByteArray::number(m_range->second)));
        }
        return r;
    }

    static QList<T> rowsOf(const QByteArray &body)
    {
        if (body.trimmed().isEmpty())
            return {};
        const Json::Value json = Json::parse(body);
        if (json.is_object())
            return {Json::read<T>(json, rowOptions())};
        return Json::read<QList<T>>(json, rowOptions());
    }

    static QCoro::Task<QList<T>> readRows(BackendClient *client, RestRequest r)
    {
        const RestResponse response = co_await client->Send(std::move(r));
        co_return rowsOf(response.body);
    }

    static QCoro::Task<std::optional<T>> readSingle(BackendClient *client, RestRequest r)
    {
        const RestResponse response = co_await client->Send(std::move(r));
        if (response.status == 406)
            co_return std::nullopt;
        co_return Json::read<T>(Json::parse(response.body), rowOptions());
    }

    static QCoro::Task<int> readCount(BackendClient *client, RestRequest r)
    {
        const RestResponse response = co_await client->Send(std::move(r));
        co_return countFromContentRange(response.header("Content-Range"));
    }

    static QCoro::Task<UpsertResult<T>> readUpsert(BackendClient *client, RestRequest r)
    {
        const RestResponse response = co_await client->Send(std::move(r));
        co_return UpsertResult<T>{rowsOf(response.body), response.status};
    }

    BackendClient *m_client;
    QList<QPair<QByteArray, QByteArray>> m_filters;
    QByteArray m_order;
    std::optional<std::pair<int, int>> m_range;
};

} // namespace Corvanti::SupabaseClient
