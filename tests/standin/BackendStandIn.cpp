/*
 * Plays a login and table backend, and an AI translation gateway, over local HTTP servers with
 * predictable answers. Each backend request enters through answer, which holds one lock while a
 * route handler works on the accounts, tokens, codes and tables in memory; tests reach the same
 * state through public methods that take that lock themselves. Changes are written to a JSON file
 * if a data folder was given, and read back by the constructor. The gateway keeps no state: it
 * derives its reply from the request alone, marking and transliterating text in place of
 * translating it.
 */
#include "tests/standin/BackendStandIn.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <list>

namespace Corvanti::Testing {

namespace {

QByteArray dump(const Json::Value &json)
{
    return QByteArray::fromStdString(json.dump());
}

// The login routes' error shape: `code` repeats the numeric HTTP status and `error_code` carries
// the name. The table routes use restError, where `code` itself is the name.
HttpResponse authError(int status, const char *code, const char *message)
{
    return HttpResponse::json(status, dump({{"code", status}, {"error_code", code}, {"msg", message}}));
}

HttpResponse restError(int status, const char *code, const QString &message)
{
    return HttpResponse::json(
        status, dump({{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message.toStdString()}}));
}

// An unparsable body becomes an empty object, so handlers can look up fields without a try of
// their own and see them as missing.
Json::Value bodyOf(const HttpRequest &request)
{
    try {
        return Json::parse(request.body);
    } catch (const std::exception &) {
        return Json::Value::object();
    }
}

// Missing fields, fields of another type and a non-object `json` all give an empty string, so
// callers need a single emptiness check and never meet an exception.
QString text(const Json::Value &json, const char *key)
{
    if (!json.is_object())
        return {};
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string str(const QString &s)
{
    return s.toStdString();
}

// The scheme is matched with its exact case and one space, seven characters in all. Any other
// header gives an empty string, for which no grant is found.
QString bearerOf(const HttpRequest &request)
{
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") ? QString::fromUtf8(header.mid(7)) : QString();
}

// The URL alphabet without "=" padding is the form the segments of a JWT have.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// UTC with milliseconds, the format in which procedure later parses `created_at`.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The value of a "column=eq.value" filter.
QString eqFilter(const HttpRequest &request, const QString &column)
{
    const QString value = request.queryItem(column);
    return value.startsWith(QLatin1String("eq.")) ? value.mid(3) : QString();
}

// Tables whose key is text (a user id or a generated UUID); the others count up from 1.
bool textKeyed(const QString &table)
{
    return table == QLatin1String("User_Profiles") || table == QLatin1String("promotion_notice");
}

// A column's value as the database compares it with a filter's text; none for null or missing.
std::optional<QString> cellText(const Json::Value &row, const QString &column)
{
    const auto it = row.find(str(column));
    if (it == row.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    // QString::number keeps six significant digits here, so this text suits pattern filters;
    // sameValue compares numbers as numbers instead.
    if (it->is_number())
        return QString::number(it->get<double>());
    return QString::fromStdString(it->dump());
}

// Equality depends on the stored type: a stored 3 equals the filter texts "3" and "3.0", a stored
// true equals "TRUE", and text must match exactly. A null or missing cell equals nothing, and a
// filter that is no number never equals a numeric cell.
bool sameValue(const Json::Value &row, const QString &column, const QString &value)
{
    const std::optional<QString> cell = cellText(row, column);
    if (!cell)
        return false;
    const auto it = row.find(str(column));
    if (it->is_boolean())
        return cell->compare(value, Qt::CaseInsensitive) == 0;
    if (it->is_number()) {
        bool ok = false;
        const double wanted = value.toDouble(&ok);
        return ok && it->get<double>() == wanted;
    }
    return *cell == value;
}

// A "like" pattern of the REST interface: "*" and "%" any text, "_" one character, "\" escapes.
QRegularExpression likeExpression(const QString &pattern)
{
    // Anchored at both ends, so the pattern must cover the whole value. For example 50\%* becomes
    // ^50\%.*$: the escaped percent sign is literal and the star matches the rest. A single
    // backslash at the very end stands for itself.
    QString re = QStringLiteral("^");
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size())
            re += QRegularExpression::escape(QString(pattern.at(++i)));
        else if (c == QLatin1Char('*') || c == QLatin1Char('%'))
            re += QStringLiteral(".*");
        else if (c == QLatin1Char('_'))
            re += QLatin1Char('.');
        else
            re += QRegularExpression::escape(QString(c));
    }
    // Without this option "." would stop at a line break, and a wildcard could not span a
    // multi-line value.
    return QRegularExpression(re + QLatin1Char('$'), QRegularExpression::DotMatchesEverythingOption);
}

// One condition of the query string, split at its first dot: name=eq.a.b gives column "name", op
// "eq" and value "a.b".
struct Filter {
    QString column;
    QString op;
    QString value;
};

// Parameters that must not be read as column filters. Without this list, select=* would be
// refused, since its value has no dot and names no operator.
const QStringList &reservedParameters()
{
    static const QStringList names = {QStringLiteral("select"),      QStringLiteral("order"),
                                      QStringLiteral("limit"),       QStringLiteral("offset"),
                                      QStringLiteral("on_conflict"), QStringLiteral("columns")};
    return names;
}

// The filters of a request; nullopt (with the refusal) for an operator the stand-in does not know.
std::optional<QList<Filter>> filtersOf(const HttpRequest &request, QString *refusal)
{
    QList<Filter> filters;
    for (const auto &[column, condition] : request.queryItems()) {
        if (reservedParameters().contains(column))
            continue;
        const qsizetype dot = condition.indexOf(QLatin1Char('.'));
        Filter f{column, condition.left(dot), dot < 0 ? QString() : condition.mid(dot + 1)};
        static const QStringList known = {QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("like"),
                                          QStringLiteral("ilike"), QStringLiteral("is")};
        // An unknown operator is refused because dropping the condition would widen the selection,
        // and the same filters decide which rows PATCH and DELETE touch.
        if (dot < 0 || !known.contains(f.op)) {
            *refusal = QStringLiteral("failed to parse filter (%1)").arg(condition);
            return std::nullopt;
        }
        filters.append(f);
    }
    return filters;
}

// All conditions must hold. An empty list holds for every row, so a request without filters
// selects the whole table, for PATCH and DELETE too.
bool matches(const Json::Value &row, const QList<Filter> &filters)
{
    for (const Filter &f : filters) {
        if (f.op == QLatin1String("eq")) {
            if (!sameValue(row, f.column, f.value))
                return false;
        } else if (f.op == QLatin1String("neq")) {
            // As in SQL: null is neither equal nor unequal to anything.
            if (!cellText(row, f.column) || sameValue(row, f.column, f.value))
                return false;
        } else if (f.op == QLatin1String("is")) {
            // A column the row lacks counts as null, since cellText gives no value in both cases.
            const bool isNull = !cellText(row, f.column);
            if (isNull != (f.value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0))
                return false;
        } else {
            const std::optional<QString> cell = cellText(row, f.column);
            QRegularExpression re = likeExpression(f.value);
            if (f.op == QLatin1String("ilike"))
                re.setPatternOptions(re.patternOptions() | QRegularExpression::CaseInsensitiveOption);
            // A null cell matches no pattern, not even "*".
            if (!cell || !re.match(*cell).hasMatch())
                return false;
        }
    }
    return true;
}

// "column.desc.nullsfirst", several joined by ",".
void sortRows(QList<Json::Value> &rows, const QString &order)
{
    const QStringList terms = order.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Sorted by the last term first, each sort stable: the first term decides.
    for (auto t = terms.crbegin(); t != terms.crend(); ++t) {
        const QString &term = *t;
        const QStringList parts = term.split(QLatin1Char('.'));
        const std::string column = str(parts.value(0));
        // Ascending unless the term says "desc", so a bare column name is enough.
        const bool descending = parts.contains(QStringLiteral("desc"));
        // The database's default: nulls last going up, first going down.
        const bool nullsFirst = parts.contains(QStringLiteral("nullsfirst")) ||
                                (descending && !parts.contains(QStringLiteral("nullslast")));
        std::stable_sort(rows.begin(), rows.end(), [&](const Json::Value &a, const Json::Value &b) {
            const auto ia = a.find(column);
            const auto ib = b.find(column);
            const bool na = ia == a.end() || ia->is_null();
            const bool nb = ib == b.end() || ib->is_null();
            // Two nulls compare as equal and keep their order. With one null, the null row comes
            // first exactly when nullsFirst is set, whatever the direction.
            if (na || nb)
                return na != nb && (na == nullsFirst);
            const bool less = *ia < *ib;
            const bool greater = *ib < *ia;
            // Descending swaps the operands and does not negate `less`: equal values must give
            // false both ways, or the comparison would not be a valid ordering for stable_sort.
            return descending ? greater : less;
        });
    }
}

// "from-to" of a Range header.
std::optional<std::pair<qsizetype, qsizetype>> rangeOf(const HttpRequest &request)
{
    const QByteArray range = request.header("Range");
    const qsizetype dash = range.indexOf('-');
    if (range.isEmpty() || dash < 0)
        return std::nullopt;
    bool ok1 = false;
    bool ok2 = false;
    const qsizetype from = range.left(dash).trimmed().toLongLong(&ok1);
    const qsizetype to = range.mid(dash + 1).trimmed().toLongLong(&ok2);
    if (!ok1 || !ok2 || from < 0 || to < from)
        return std::nullopt;
    return std::make_pair(from, to);
}

// Looks for the text anywhere in the header, so several preferences joined in one header are each
// found.
bool prefers(const HttpRequest &request, const char *what)
{
    return request.header("Prefer").contains(what);
}

HttpResponse rowsAnswer(int status, const QList<Json::Value> &rows, const HttpRequest &request)
{
    // The client asked for a bare object, not an array. That only works for exactly one row; none
    // or several give the 406 refusal, which reports how many were found.
    if (request.header("Accept").contains("vnd.pgrst.object")) {
        if (rows.size() != 1)
            return HttpResponse::json(
                406, dump({{"code", "PGRST116"},
                           {"details", str(QStringLiteral("The result contains %1 rows").arg(rows.size()))},
                           {"hint", nullptr},
                           {"message", "JSON object requested, multiple (or no) rows returned"}}));
        return HttpResponse::json(status, dump(rows.first()));
    }
    Json::Value array = Json::Value::array();
    for (const Json::Value &row : rows)
        array.push_back(row);
    return HttpResponse::json(status, dump(array));
}

// The fixed namespace of the name-based ids. Changing it would give known addresses different ids
// from those already saved with accounts and rows.
const QUuid &accountNamespace()
{
    static const QUuid ns(QStringLiteral("{6f1d3c2a-5b8e-4c71-9a0d-2e4f6b8c1a3d}"));
    return ns;
}

} // namespace

BackendStandIn::BackendStandIn(const QString &dataFolder)
{
    // With an empty folder name m_file stays empty, save does nothing and the state lives in
    // memory only.
    if (!dataFolder.isEmpty()) {
        QDir().mkpath(dataFolder);
        m_file = QDir(dataFolder).filePath(QStringLiteral("backend.json"));
        load();
    }
    // The handler uses this object's members. It is installed after load, so the restored state is
    // complete before a request can arrive.
    m_server.setHandler([this](const HttpRequest &request) { return answer(request); });
}

// Stops the server before the members are destroyed, because its handler works on them.
BackendStandIn::~BackendStandIn()
{
    m_server.stop();
}

void BackendStandIn::start()
{
    m_server.start();
}

// A version 5 UUID is computed from the name, so the same address gives the same id in every run.
// Trimming and lower-casing make the id independent of case and outer spaces.
QString BackendStandIn::IdForEmail(const QString &email)
{
    return QUuid::createUuidV5(accountNamespace(), email.trimmed().toLower()).toString(QUuid::WithoutBraces);
}

// Leaves the account unconfirmed and without a password unless the caller sets them. The lock must
// be held, and the returned reference is good only until m_accounts next changes.
BackendStandIn::Account &BackendStandIn::createAccount(const QString &email)
{
    Account account;
    account.id = IdForEmail(email);
    account.email = email;
    m_accounts.append(account);
    return m_accounts.last();
}

// The caller holds the lock. The pointer leads into the table's list, so it must not be kept
// across an insert or a removal there.
Json::Value *BackendStandIn::profileLocked(const QString &userId)
{
    QList<Json::Value> &rows = m_tables[QStringLiteral("User_Profiles")];
    for (Json::Value &row : rows)
        if (cellText(row, QStringLiteral("id")) == userId)
            return &row;
    return nullptr;
}

// May be repeated for the same address: the account and its profile are reused, the password is
// replaced and the account is confirmed.
QString BackendStandIn::AddAccount(const QString &email, const QString &password, const QString &parent)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountByEmail(email);
    if (!account)
        account = &createAccount(email);
    account->password = password;
    account->confirmed = true;
    const QString id = account->id;
    Json::Value *profile = profileLocked(id);
    if (!profile)
        profile = &insertLocked(QStringLiteral("User_Profiles"), {{"id", str(id)}, {"email", str(email)}});
    // An empty `parent` fills in null only if the profile has no such column yet. Adding an
    // account again without a parent therefore keeps the one it had.
    if (!parent.isEmpty() || !profile->contains("parent"))
        (*profile)["parent"] = parent.isEmpty() ? Json::Value() : Json::Value(str(parent));
    save();
    return id;
}

// Takes the account's code, tokens and profile along with it, so an old access token no longer
// names a user. Rows in other tables stay.
bool BackendStandIn::RemoveAccount(const QString &userId)
{
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.id == userId; });
    if (it == m_accounts.end())
        return false;
    // Comes before the erase, which invalidates `it` and the address it leads to.
    m_codes.remove(it->email);
    m_accounts.erase(it);
    m_refresh.removeIf([&](const auto &entry) { return entry.value() == userId; });
    m_access.removeIf([&](const auto &entry) { return entry.value().userId == userId; });
    m_tables[QStringLiteral("User_Profiles")].removeIf(
        [&](const Json::Value &row) { return cellText(row, QStringLiteral("id")) == userId; });
    save();
    return true;
}

// Tokens already issued keep working; only later password logins see the change.
bool BackendStandIn::SetPassword(const QString &userId, const QString &password)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountById(userId);
    if (!account)
        return false;
    account->password = password;
    save();
    return true;
}

QString BackendStandIn::UserId(const QString &email) const
{
    std::lock_guard lock(m_mutex);
    for (const Account &a : m_accounts)
        if (a.email.compare(email, Qt::CaseInsensitive) == 0)
            return a.id;
    return {};
}

// Gives a test a session without an HTTP login, made as session() makes one. For an unknown
// address the tokens are empty.
BackendStandIn::Tokens BackendStandIn::IssueSession(const QString &email)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountByEmail(email);
    if (!account)
        return {};
    Tokens t;
    t.AccessToken = newAccessToken(account->id, QDateTime::currentSecsSinceEpoch() + m_accessSeconds);
    t.RefreshToken = QStringLiteral("refresh-%1").arg(++m_counter);
    m_refresh.insert(t.RefreshToken, account->id);
    save();
    return t;
}

// The token is registered like a live one but ended a minute ago, so it is turned down for its age
// and not as unknown.
QString BackendStandIn::ExpiredAccessToken(const QString &email)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountByEmail(email);
    return account ? newAccessToken(account->id, QDateTime::currentSecsSinceEpoch() - 60) : QString();
}

QStringList BackendStandIn::RefreshTokens(const QString &email) const
{
    std::lock_guard lock(m_mutex);
    QStringList tokens;
    for (const Account &a : m_accounts)
        if (a.email == email)
            for (auto it = m_refresh.cbegin(); it != m_refresh.cend(); ++it)
                if (it.value() == a.id)
                    tokens << it.key();
    return tokens;
}

// Access tokens are left alone: a client keeps working until its current one expires, and only
// then fails to renew.
void BackendStandIn::RevokeRefreshTokens(const QString &email)
{
    std::lock_guard lock(m_mutex);
    Account *account = accountByEmail(email);
    if (!account)
        return;
    // erase returns the following entry, so the loop advances exactly once whether or not the
    // token is removed.
    for (auto it = m_refresh.begin(); it != m_refresh.end();)
        it = it.value() == account->id ? m_refresh.erase(it) : std::next(it);
    save();
}

// Applies to tokens issued from now on. Each grant stores its own end time, so earlier ones keep
// theirs.
void BackendStandIn::SetAccessTokenSeconds(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_accessSeconds = seconds;
}

QString BackendStandIn::UserOfAccessToken(const QString &accessToken) const
{
    std::lock_guard lock(m_mutex);
    const auto grant = m_access.constFind(accessToken);
    // The end second itself already counts as expired, as it does in user() and updateUser().
    if (grant == m_access.constEnd() || grant->expiresAt <= QDateTime::currentSecsSinceEpoch())
        return {};
    return grant->userId;
}

QString BackendStandIn::SentCode(const QString &email) const
{
    std::lock_guard lock(m_mutex);
    return m_codes.value(email);
}

void BackendStandIn::SetMailer(Mailer mailer)
{
    std::lock_guard lock(m_mutex);
    m_mailer = std::move(mailer);
}

std::optional<Json::Value> BackendStandIn::Profile(const QString &userId) const
{
    std::lock_guard lock(m_mutex);
    // Reading through value() does not create the table when it is missing, as operator[] would.
    for (const Json::Value &row : m_tables.value(QStringLiteral("User_Profiles")))
        if (cellText(row, QStringLiteral("id")) == userId)
            return row;
    return std::nullopt;
}

// Replaces the stored row as a whole, so columns missing from `row` are gone afterwards; a POST
// with merging keeps them. `row` needs a text "id", or the lookup throws. No account has to exist
// for it.
void BackendStandIn::SetProfile(const Json::Value &row)
{
    std::lock_guard lock(m_mutex);
    const QString id = QString::fromStdString(row.at("id").get<std::string>());
    if (Json::Value *stored = profileLocked(id))
        *stored = row;
    else
        m_tables[QStringLiteral("User_Profiles")].append(row);
    save();
}

QList<Json::Value> BackendStandIn::Rows(const QString &table) const
{
    std::lock_guard lock(m_mutex);
    return m_tables.value(table);
}

Json::Value BackendStandIn::InsertRow(const QString &table, Json::Value row)
{
    std::lock_guard lock(m_mutex);
    // Copied while the lock is held, because the reference from insertLocked leads into the live
    // table.
    const Json::Value stored = insertLocked(table, std::move(row));
    save();
    return stored;
}

// Completes a row the way the database would, with a key and a creation time, and appends it. The
// caller holds the lock and has dealt with duplicate keys, which are not looked for here. The
// reference lasts until the table next changes.
Json::Value &BackendStandIn::insertLocked(const QString &table, Json::Value row)
{
    if (!row.is_object())
        row = Json::Value::object();
    auto key = row.find("id");
    if (key == row.end() || key->is_null()) {
        if (textKeyed(table))
            row["id"] = str(QUuid::createUuid().toString(QUuid::WithoutBraces));
        else
            row["id"] = ++m_nextKey[table];
    } else if (key->is_number_integer()) {
        // Keeps generated keys ahead of given ones: after a row with id 10 the next generated id
        // is 11, while a given id of 4 leaves the counter at 10.
        m_nextKey[table] = std::max(m_nextKey.value(table), key->get<qint64>());
    }
    // The database's default for a creation time the row does not give.
    auto created = row.find("created_at");
    if (created == row.end() || created->is_null())
        row["created_at"] = str(nowText());
    QList<Json::Value> &rows = m_tables[table];
    rows.append(std::move(row));
    return rows.last();
}

void BackendStandIn::SetOverride(Override override)
{
    std::lock_guard lock(m_mutex);
    m_override = std::move(override);
}

// Counts in the server's own request log. An empty `grantType` counts every request with this
// method and path; otherwise the query must carry that grant type.
int BackendStandIn::Count(const QByteArray &method, const QByteArray &path, const QString &grantType) const
{
    int n = 0;
    for (const HttpRequest &r : m_server.requests())
        if (r.method == method && r.path == path &&
            (grantType.isEmpty() || r.queryItem(QStringLiteral("grant_type")) == grantType))
            ++n;
    return n;
}

// Case does not matter. The lock must be held, and the pointer is good only until an account is
// added or removed.
BackendStandIn::Account *BackendStandIn::accountByEmail(const QString &email)
{
    for (Account &a : m_accounts)
        if (a.email.compare(email, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

BackendStandIn::Account *BackendStandIn::accountById(const QString &id)
{
    for (Account &a : m_accounts)
        if (a.id == id)
            return &a;
    return nullptr;
}

// Makes a token of JWT shape and registers its grant. The lock must be held, as both the counter
// and m_access change.
QString BackendStandIn::newAccessToken(const QString &userId, qint64 expiresAt)
{
    // The counter in "n" keeps two tokens apart that are made for one user within the same second;
    // otherwise they would be the same text and share one entry.
    const QByteArray claims =
        dump({{"sub", str(userId)}, {"exp", expiresAt}, {"n", ++m_counter}, {"role", "authenticated"}});
    // The third part only fills the place of a signature: with the counter at 7 it is "Nw". Tokens
    // are recognised by looking them up in m_access, not by checking this part.
    const QString token = QString::fromLatin1(base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.' + base64Url(claims) +
                                              '.' + base64Url(QByteArray::number(m_counter)));
    m_access.insert(token, {userId, expiresAt});
    return token;
}

void BackendStandIn::sendCode(const QString &email, const QString &subject)
{
    // The upper bound is exclusive, so codes run from 100000 to 999999 and always have six digits.
    const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
    // One code per address: a new request replaces the earlier code, whichever of the two mails it
    // came from.
    m_codes.insert(email, code);
    // Runs with the request's lock still held, so the mailer should return quickly. Without a
    // mailer the code can still be read through SentCode.
    if (m_mailer)
        m_mailer(email, subject, code);
}

Json::Value BackendStandIn::userJson(const Account &account)
{
    return {
        {"id", str(account.id)}, {"aud", "authenticated"}, {"role", "authenticated"}, {"email", str(account.email)}};
}

// Registers a fresh pair of tokens for the account. Both draw on one counter: starting from 4, the
// access token carries 5 and the refresh token is "refresh-6".
HttpResponse BackendStandIn::session(const Account &account)
{
    const qint64 expiresAt = QDateTime::currentSecsSinceEpoch() + m_accessSeconds;
    const QString access = newAccessToken(account.id, expiresAt);
    const QString refresh = QStringLiteral("refresh-%1").arg(++m_counter);
    m_refresh.insert(refresh, account.id);
    return HttpResponse::json(200, dump({{"access_token", str(access)},
                                         {"token_type", "bearer"},
                                         {"expires_in", m_accessSeconds},
                                         {"expires_at", expiresAt},
                                         {"refresh_token", str(refresh)},
                                         {"user", userJson(account)}}));
}

HttpResponse BackendStandIn::answer(const HttpRequest &request)
{
    Override override;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock but called without it, so a scripted answer may itself use the
        // public methods, which take the lock.
        override = m_override;
    }
    if (override)
        if (auto scripted = override(request))
            return *scripted;

    // Held for the whole request: requests are handled one at a time, and the handlers below use
    // the members directly without locking again.
    std::lock_guard lock(m_mutex);
    const QByteArray &path = request.path;
    // Stays the answer if no route fits, which includes a known path with the wrong method.
    HttpResponse response = HttpResponse::json(404, R"({"message":"no such route"})");
    if (path == "/ip")
        response = HttpResponse::text(200, "127.0.0.1");
    else if (path == "/auth/v1/token" && request.method == "POST")
        response = token(request);
    else if (path == "/auth/v1/user" && request.method == "GET")
        response = user(request);
    else if (path == "/auth/v1/user" && request.method == "PUT")
        response = updateUser(request);
    else if (path == "/auth/v1/signup" && request.method == "POST")
        response = signUp(request);
    else if (path == "/auth/v1/otp" && request.method == "POST")
        response = otp(request);
    else if (path == "/auth/v1/verify" && request.method == "POST")
        response = verify(request);
    else if (path == "/auth/v1/recover" && request.method == "POST")
        response = recover(request);
    else if (path.startsWith("/rest/v1/rpc/") && request.method == "POST")
        response = procedure(QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(13))), request);
    else if (path.startsWith("/rest/v1/") && path.indexOf('/', 9) < 0)
        response = table(QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(9))), request);
    // Done for every request that is neither GET nor HEAD, even a refused one, because a refusal
    // can change state too: a refresh token is used up even if its account is gone.
    if (request.method != "GET" && request.method != "HEAD")
        save();
    return response;
}

HttpResponse BackendStandIn::token(const HttpRequest &request)
{
    const Json::Value body = bodyOf(request);
    const QString grant = request.queryItem(QStringLiteral("grant_type"));
    if (grant == QLatin1String("password")) {
        Account *account = accountByEmail(text(body, "email"));
        // An account made by a one-time-code request has no password. Without the isEmpty test, a
        // request that leaves the password out would match it.
        if (!account || !account->confirmed || account->password.isEmpty() ||
            account->password != text(body, "password"))
            return HttpResponse::json(400,
                                      R"({"error":"invalid_grant","error_description":"Invalid login credentials"})");
        return session(*account);
    }
    if (grant == QLatin1String("refresh_token")) {
        const QString refresh = text(body, "refresh_token");
        // take removes the token as it reads it, so a second use finds nothing and is refused. An
        // unknown token gives an empty id.
        const QString userId = m_refresh.take(refresh); // used once: rotated
        Account *account = userId.isEmpty() ? nullptr : accountById(userId);
        if (!account)
            return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        return session(*account);
    }
    return authError(400, "unsupported_grant_type", "unsupported grant type");
}

HttpResponse BackendStandIn::user(const HttpRequest &request)
{
    const auto grant = m_access.constFind(bearerOf(request));
    if (grant == m_access.constEnd() || grant->expiresAt <= QDateTime::currentSecsSinceEpoch())
        return authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has expired");
    // The token can be valid while its account is gone, hence a separate 404.
    const Account *account = accountById(grant->userId);
    if (!account)
        return authError(404, "user_not_found", "User from sub claim in JWT does not exist");
    return HttpResponse::json(200, dump(userJson(*account)));
}

HttpResponse BackendStandIn::updateUser(const HttpRequest &request)
{
    const auto grant = m_access.constFind(bearerOf(request));
    if (grant == m_access.constEnd() || grant->expiresAt <= QDateTime::currentSecsSinceEpoch())
        return authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has expired");
    Account *account = accountById(grant->userId);
    if (!account)
        return authError(404, "user_not_found", "User from sub claim in JWT does not exist");
    const Json::Value body = bodyOf(request);
    // The password is the one field acted on; a body without it changes nothing and still gets the
    // user back.
    if (body.contains("password")) {
        const QString password = text(body, "password");
        // A password that is not a string reads as empty and is refused here as too short.
        if (password.size() < 6)
            return authError(422, "weak_password", "Password should be at least 6 characters.");
        if (password == account->password)
            return authError(422, "same_password", "New password should be different from the old password.");
        account->password = password;
    }
    return HttpResponse::json(200, dump(userJson(*account)));
}

// The address needs a dot after the "@", so "a@b" is refused. Signing up again before confirming
// is allowed and replaces the password; once confirmed, the address is taken.
HttpResponse BackendStandIn::signUp(const HttpRequest &request)
{
    static const QRegularExpression form(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    const Json::Value body = bodyOf(request);
    const QString email = text(body, "email");
    const QString password = text(body, "password");
    if (!form.match(email).hasMatch())
        return authError(400, "validation_failed", "Unable to validate email address: invalid format");
    if (password.size() < 6)
        return authError(422, "weak_password", "Password should be at least 6 characters.");
    Account *account = accountByEmail(email);
    if (account && account->confirmed)
        return authError(422, "user_already_exists", "User already registered");
    if (!account)
        account = &createAccount(email);
    account->password = password;
    // The address still has to be confirmed (with the code the next one-time-code request mails):
    // a user, no session.
    return HttpResponse::json(200, dump(userJson(*account)));
}

HttpResponse BackendStandIn::otp(const HttpRequest &request)
{
    const Json::Value body = bodyOf(request);
    const QString email = text(body, "email");
    if (!accountByEmail(email)) {
        auto it = body.find("create_user");
        // Only a literal true in `create_user` lets an unknown address in; a missing field or the
        // text "true" does not.
        if (it == body.end() || !it->is_boolean() || !it->get<bool>())
            return authError(422, "otp_disabled", "Signups not allowed for otp");
        // The new account stays unconfirmed until verify accepts the code.
        createAccount(email);
    }
    sendCode(email, QStringLiteral("Your one-time code"));
    return HttpResponse::json(200, "{}");
}

HttpResponse BackendStandIn::recover(const HttpRequest &request)
{
    const QString email = text(bodyOf(request), "email");
    // Like the real service: the same answer whether or not the address is known.
    if (accountByEmail(email))
        sendCode(email, QStringLiteral("Reset your password"));
    return HttpResponse::json(200, "{}");
}

// Turns a mailed code into a session, whether otp or recover sent it. An unknown address and a
// wrong code get the same answer.
HttpResponse BackendStandIn::verify(const HttpRequest &request)
{
    const Json::Value body = bodyOf(request);
    const QString email = text(body, "email");
    const QString code = m_codes.value(email);
    Account *account = accountByEmail(email);
    // The isEmpty test matters when no code was sent: the stored code then reads as empty and
    // would equal a missing "token".
    if (!account || code.isEmpty() || code != text(body, "token"))
        return authError(403, "otp_expired", "Token has expired or is invalid");
    // A code works once; the next attempt needs a new one.
    m_codes.remove(email);
    account->confirmed = true;
    return session(*account);
}

// Serves every table name alike. Filters are parsed before anything else, so a refused request
// changes no row.
HttpResponse BackendStandIn::table(const QString &name, const HttpRequest &request)
{
    QString refusal;
    const std::optional<QList<Filter>> filters = filtersOf(request, &refusal);
    if (!filters)
        return restError(400, "PGRST100", refusal);
    // Creates the table on first use, so an unknown name acts as an empty table and not as an
    // error. The reference stays good through the inserts below, which find this same entry.
    QList<Json::Value> &rows = m_tables[name];
    const QByteArray &method = request.method;

    if (method == "GET" || method == "HEAD") {
        QList<Json::Value> found;
        for (const Json::Value &row : rows)
            if (matches(row, *filters))
                found.append(row);
        sortRows(found, request.queryItem(QStringLiteral("order")));
        // Taken before the range is cut, since the header reports the size of the whole selection.
        const qsizetype total = found.size();
        qsizetype from = 0;
        if (const auto range = rangeOf(request)) {
            from = range->first;
            found = found.mid(from, range->second - range->first + 1);
        }
        // The total is given only if the client asked for it; otherwise "*" stands in its place.
        const QByteArray totalText = prefers(request, "count=exact") ? QByteArray::number(total) : "*";
        const QByteArray contentRange =
            found.isEmpty()
                ? "*/" + totalText
                : QByteArray::number(from) + '-' + QByteArray::number(from + found.size() - 1) + '/' + totalText;
        // The same work as GET without the rows: the count travels in the header.
        if (method == "HEAD")
            return HttpResponse::json(200, "").header("Content-Range", contentRange);
        return rowsAnswer(200, found, request).header("Content-Range", contentRange);
    }

    if (method == "POST") {
        Json::Value body = bodyOf(request);
        // A single object is wrapped so that the loop below handles one row and many in the same
        // way.
        if (body.is_object())
            body = Json::Value::array({body});
        if (!body.is_array())
            return restError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        const bool merge = prefers(request, "resolution=merge-duplicates");
        QList<Json::Value> written;
        for (const Json::Value &row : body) {
            if (!row.is_object())
                return restError(400, "PGRST102", QStringLiteral("All object keys must match"));
            // Plays the foreign key from profiles to accounts: a profile can be posted only for an
            // id that has an account.
            if (name == QLatin1String("User_Profiles") && !accountById(text(row, "id")))
                return HttpResponse::json(
                    409,
                    R"({"code":"23503","details":"Key is not present in table \"users\".","message":"insert or update on table \"User_Profiles\" violates foreign key constraint \"User_Profiles_id_fkey\""})");
            // Looked for again for each posted row, since an insert may move the stored rows, and
            // so that a row can meet one written earlier in the same request.
            Json::Value *existing = nullptr;
            if (row.contains("id") && !row.at("id").is_null()) {
                const std::optional<QString> key = cellText(row, QStringLiteral("id"));
                for (Json::Value &stored : rows)
                    if (key && sameValue(stored, QStringLiteral("id"), *key))
                        existing = &stored;
            }
            if (existing && !merge)
                return restError(
                    409, "23505",
                    QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"").arg(name));
            if (existing) {
                // Only the posted columns are overwritten. A stored {id 3, name "a", note "x"}
                // merged with {id 3, name "b"} keeps its note.
                for (auto c = row.begin(); c != row.end(); ++c)
                    (*existing)[c.key()] = c.value();
                written.append(*existing);
            } else {
                written.append(insertLocked(name, row));
            }
        }
        // Rows are sent back only on request, complete with generated keys and merged columns. The
        // status is 201 for merged rows as well.
        if (prefers(request, "return=representation"))
            return rowsAnswer(201, written, request);
        return HttpResponse::json(201, "");
    }

    if (method == "PATCH") {
        const Json::Value columns = bodyOf(request);
        if (!columns.is_object())
            return restError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        QList<Json::Value> changed;
        for (Json::Value &row : rows) {
            if (!matches(row, *filters))
                continue;
            // The row was matched before this loop, so changing a column that the filter itself
            // names does not affect the choice.
            for (auto c = columns.begin(); c != columns.end(); ++c)
                row[c.key()] = c.value();
            changed.append(row);
        }
        if (prefers(request, "return=representation"))
            return rowsAnswer(200, changed, request);
        return HttpResponse::json(204, "");
    }

    if (method == "DELETE") {
        QList<Json::Value> removed;
        // The predicate also keeps a copy of each row it removes, because the client may ask to
        // have them returned.
        rows.removeIf([&](const Json::Value &row) {
            if (!matches(row, *filters))
                return false;
            removed.append(row);
            return true;
        });
        if (prefers(request, "return=representation"))
            return rowsAnswer(200, removed, request);
        return HttpResponse::json(204, "");
    }
    return restError(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));
}

// The customer statistics as the backend's procedures count them: the period ("today",
// "this_week", anything else the current year) keeps the customers made in it by the local clock,
// and each row counts the customers of one key (a messenger, a sub-account or none) in one bucket,
// an hour today and a day otherwise, with the bucket's start, hour, weekday (0 is Sunday) and month.
// Rows come in bucket order, keys in the order their first customer was stored.
HttpResponse BackendStandIn::procedure(const QString &name, const HttpRequest &request)
{
    const Json::Value parameters = bodyOf(request);
    const QString userId = text(parameters, "userid");
    const QString period = text(parameters, "time_period");
    // A clock set by a test fixes "now", which makes the periods repeatable. The conversion to
    // local time makes days and hours those of the local zone.
    const QDateTime now = (m_clock ? m_clock() : QDateTime::currentDateTime()).toLocalTime();
    const QDate today = now.date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: a Wednesday goes back 1 - 3 = -2 days, a
    // Sunday 1 - 7 = -6.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const auto inPeriod = [&](const QDate &day) {
        if (period == QLatin1String("today"))
            return day == today;
        if (period == QLatin1String("this_week"))
            return day >= monday && day < monday.addDays(7);
        return day.year() == today.year();
    };
    const bool hourly = period == QLatin1String("today");

    // `order` lists each pair of start and key once, and `counts` holds its number under a text
    // made of the two.
    struct Bucket {
        QDateTime start;
        QString key;
    };
    QList<Bucket> order;
    QHash<QString, int> counts;
    // Customers whose owner column holds `owner`, counted under the key `keyOf` gives (none: skipped).
    const auto count = [&](const QString &column, const QString &owner,
                           const std::function<std::optional<QString>(const Json::Value &)> &keyOf) {
        for (const Json::Value &row : m_tables.value(QStringLiteral("Customers"))) {
            if (cellText(row, column) != owner)
                continue;
            const std::optional<QString> key = keyOf(row);
            const QDateTime made = QDateTime::fromString(cellText(row, QStringLiteral("created_at")).value_or(QString()),
                                                         Qt::ISODateWithMs)
                                       .toLocalTime();
            // A customer without a readable creation time falls in no period and is left out.
            if (!key || !made.isValid() || !inPeriod(made.date()))
                continue;
            // Rounded down to the bucket's start: in hourly mode 14:37 belongs to 14:00, otherwise
            // the whole day shares 00:00.
            const QDateTime start(made.date(), hourly ? QTime(made.time().hour(), 0) : QTime(0, 0));
            // Must be composed exactly as in `rows` below, which looks the number up by the same
            // text; a difference would show as a count of 0.
            const QString id = start.toString(Qt::ISODate) + QLatin1Char('|') + *key;
            if (!counts.contains(id))
                order.append({start, *key});
            ++counts[id];
        }
    };
    const auto rows = [&](const char *keyColumn) {
        // Several count calls may have filled `order` one after another, so it is sorted by start
        // only now. Being stable, the sort leaves keys with the same start as they were first met.
        std::stable_sort(order.begin(), order.end(),
                         [](const Bucket &a, const Bucket &b) { return a.start < b.start; });
        Json::Value out = Json::Value::array();
        for (const Bucket &b : order) {
            Json::Value row = {
                {"customer_count", counts.value(b.start.toString(Qt::ISODate) + QLatin1Char('|') + b.key)},
                {"time_point", str(b.start.toOffsetFromUtc(b.start.offsetFromUtc()).toString(Qt::ISODate))},
                {"hour_of_day", b.start.time().hour()},
                {"day_of_week", b.start.date().dayOfWeek() % 7},
                {"month_of_year", b.start.date().month()}};
            if (keyColumn)
                row[keyColumn] = str(b.key);
            out.push_back(row);
        }
        return HttpResponse::json(200, dump(out));
    };
    // A customer without an application is counted under an empty key, not skipped.
    const auto application = [](const Json::Value &row) -> std::optional<QString> {
        return cellText(row, QStringLiteral("application")).value_or(QString());
    };
    // One shared empty key, so each time bucket gives a single row with all its customers.
    const auto anyKey = [](const Json::Value &) -> std::optional<QString> { return QString(); };
    if (name == QLatin1String("get_customer_count_by_application1")) {
        count(QStringLiteral("user_id"), userId, application);
        return rows("application");
    }
    if (name == QLatin1String("get_customer_count_by_application_sub2")) {
        count(QStringLiteral("parentId"), userId, application);
        return rows("application");
    }
    if (name == QLatin1String("get_customer_count_by_user5")) {
        count(QStringLiteral("user_id"), userId, anyKey);
        return rows(nullptr);
    }
    if (name == QLatin1String("get_customer_count_by_user_sub1")) {
        count(QStringLiteral("parentId"), userId, anyKey);
        return rows(nullptr);
    }
    if (name == QLatin1String("usersubcount")) {
        for (const Json::Value &profile : m_tables.value(QStringLiteral("User_Profiles"))) {
            if (cellText(profile, QStringLiteral("parent")) != userId)
                continue;
            const QString sub = cellText(profile, QStringLiteral("id")).value_or(QString());
            // Falls back from the user name to the e-mail address and then to the id. Sub-accounts
            // with the same name share a key, so their customers are added up in one row.
            const QString userName = cellText(profile, QStringLiteral("user_name"))
                                         .value_or(cellText(profile, QStringLiteral("email")).value_or(sub));
            count(QStringLiteral("user_id"), sub, [&userName](const Json::Value &) -> std::optional<QString> {
                return userName;
            });
        }
        return rows("user_name");
    }
    return restError(404, "PGRST202",
                     QStringLiteral("Could not find the function public.%1 in the schema cache").arg(name));
}

void BackendStandIn::SetClock(std::function<QDateTime()> now)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(now);
}

// Fills the members from the file. Sections that are absent count as empty, so a file with fewer
// of them still loads; without a file the state starts empty.
void BackendStandIn::load()
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    Json::Value state;
    try {
        state = Json::parse(file.readAll());
    } catch (const std::exception &) {
        // A damaged file is kept aside, not overwritten: the next save starts afresh.
        file.close();
        QFile::rename(m_file, m_file + QStringLiteral(".damaged"));
        return;
    }
    // Each part held here: iterating a temporary's items would outlive it.
    std::list<Json::Value> parts;
    // Copies each section into `parts` and returns a reference to the copy. A list does not move
    // its elements when it grows, so earlier references stay good.
    const auto section = [&](const char *name) -> const Json::Value & {
        auto it = state.find(name);
        return parts.emplace_back(it != state.end() ? *it : Json::Value::object());
    };
    for (const Json::Value &a : section("accounts")) {
        Account account;
        account.id = text(a, "id");
        account.email = text(a, "email");
        account.password = text(a, "password");
        account.confirmed = a.value("confirmed", false);
        m_accounts.append(account);
    }
    for (const auto &[token, user] : section("refresh").items())
        m_refresh.insert(QString::fromStdString(token), QString::fromStdString(user.get<std::string>()));
    for (const auto &[token, grant] : section("access").items())
        m_access.insert(QString::fromStdString(token), {text(grant, "user"), grant.value("expires", qint64(0))});
    for (const auto &[email, code] : section("codes").items())
        m_codes.insert(QString::fromStdString(email), QString::fromStdString(code.get<std::string>()));
    for (const auto &[table, rows] : section("tables").items())
        for (const Json::Value &row : rows)
            m_tables[QString::fromStdString(table)].append(row);
    for (const auto &[table, key] : section("keys").items())
        m_nextKey.insert(QString::fromStdString(table), key.get<qint64>());
    // Continues the numbering, so new refresh tokens do not repeat the text of saved ones.
    m_counter = state.value("counter", quint64(0));
}

// Writes the whole state each time, in the sections load reads; a new member has to be added in
// both. The caller holds the lock.
void BackendStandIn::save()
{
    if (m_file.isEmpty())
        return;
    Json::Value state = Json::Value::object();
    Json::Value accounts = Json::Value::array();
    for (const Account &a : m_accounts)
        accounts.push_back(
            {{"id", str(a.id)}, {"email", str(a.email)}, {"password", str(a.password)}, {"confirmed", a.confirmed}});
    state["accounts"] = accounts;
    Json::Value refresh = Json::Value::object();
    for (auto it = m_refresh.cbegin(); it != m_refresh.cend(); ++it)
        refresh[str(it.key())] = str(it.value());
    state["refresh"] = refresh;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Json::Value access = Json::Value::object();
    for (auto it = m_access.cbegin(); it != m_access.cend(); ++it)
        if (it->expiresAt > now)
            access[str(it.key())] = {{"user", str(it->userId)}, {"expires", it->expiresAt}};
    state["access"] = access;
    Json::Value codes = Json::Value::object();
    for (auto it = m_codes.cbegin(); it != m_codes.cend(); ++it)
        codes[str(it.key())] = str(it.value());
    state["codes"] = codes;
    Json::Value tables = Json::Value::object();
    for (auto it = m_tables.cbegin(); it != m_tables.cend(); ++it) {
        Json::Value rows = Json::Value::array();
        for (const Json::Value &row : it.value())
            rows.push_back(row);
        tables[str(it.key())] = rows;
    }
    state["tables"] = tables;
    Json::Value keys = Json::Value::object();
    for (auto it = m_nextKey.cbegin(); it != m_nextKey.cend(); ++it)
        keys[str(it.key())] = it.value();
    state["keys"] = keys;
    state["counter"] = m_counter;

    // QSaveFile writes beside the target and replaces it on commit, so an interrupted write leaves
    // the previous file whole. If it cannot be opened, the state simply goes on in memory.
    QSaveFile file(m_file);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(dump(state));
        file.commit();
    }
}

AiGatewayStandIn::AiGatewayStandIn()
{
    // Captures nothing, so equal requests get equal answers. The path decides only how the text is
    // wrapped; a path not named here gets the chat-completion form.
    m_server.setHandler([](const HttpRequest &request) {
        const std::string answer = ChatAnswer(bodyOf(request)).toStdString();
        const QByteArray &path = request.path;
        if (path == "/api/v1/gemini")
            return HttpResponse::json(200, dump({{"candidates", {{{"content", {{"parts", {{{"text", answer}}}}}}}}}}));
        if (path == "/api/v1/deepl" || path == "/api/v1/google" || path == "/api/v1/youdao")
            return HttpResponse::json(200, dump({{"textTarget", answer}}));
        return HttpResponse::json(200,
                                  dump({{"choices", {{{"message", {{"role", "assistant"}, {"content", answer}}}}}}}));
    });
}

AiGatewayStandIn::~AiGatewayStandIn()
{
    m_server.stop();
}

void AiGatewayStandIn::start()
{
    m_server.start();
}

namespace {

const QString Fence = QStringLiteral("```");

// The labels of the fenced sections a text shows ("```[label]"), in order, each once.
QStringList fencedLabels(const QString &text)
{
    // Needs only the opening of a section, so a label counts even if its section is never closed.
    // A label cannot contain "]" or a line break.
    static const QRegularExpression opening(QStringLiteral("```\\[([^\\]\\r\\n]+)\\]"));
    QStringList labels;
    for (auto it = opening.globalMatch(text); it.hasNext();) {
        const QString label = it.next().captured(1).trimmed();
        if (!labels.contains(label))
            labels << label;
    }
    return labels;
}

// The labelled fenced sections of a text and their contents, trimmed.
QList<QPair<QString, QString>> fencedSections(const QString &text)
{
    // The lazy match ends a section at the next fence. Unlike fencedLabels, this needs the closing
    // fence and keeps repeated labels.
    static const QRegularExpression section(QStringLiteral("```\\[([^\\]\\r\\n]+)\\]([\\s\\S]*?)```"));
    QList<QPair<QString, QString>> out;
    for (auto it = section.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.captured(1).trimmed(), m.captured(2).trimmed()});
    }
    return out;
}

// An agent named for a language pair ("中文-英语（美）") translates Chinese into the other language
// and everything else into Chinese; any other name is the target language itself.
QString pairTarget(const QString &agent, const QString &source)
{
    const qsizetype dash = agent.indexOf(QLatin1Char('-'));
    // A dash in first place, or none, means the name is no pair, and so does a name that does not
    // begin with Chinese.
    if (dash <= 0 || !agent.startsWith(QStringLiteral("中文")))
        return agent;
    static const QRegularExpression variant(QStringLiteral("[（(][^）)]*[）)]"));
    // For "中文-英语（美）" the part after the dash is "英语（美）"; without the bracketed variant "英语"
    // remains, the form Translation's table knows.
    const QString foreign = agent.mid(dash + 1).remove(variant).trimmed();
    // One Han character anywhere makes the source Chinese and picks the foreign side; without any,
    // the target is Chinese.
    for (const QChar c : source)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF)
            return foreign;
    return QStringLiteral("中文");
}

} // namespace

// Finds the instructions, the question and the target language in the body, then answers with one
// translation or with labelled sections. With labels 原文 and 译文, agent "中文-英语" and the question
// "中文", the sections hold "中文" and "[en] kalo".
QString AiGatewayStandIn::ChatAnswer(const Json::Value &body)
{
    QString system;
    QString last;
    auto messages = body.is_object() ? body.find("messages") : body.end();
    if (messages != body.end() && messages->is_array()) {
        for (const Json::Value &m : *messages)
            if (text(m, "role") == QLatin1String("system") && system.isEmpty())
                system = text(m, "content");
        if (!messages->empty())
            last = text(messages->back(), "content");
    }
    const QString language = text(body, "langTarget");
    QString input = text(body, "text");
    // Asked to answer in labelled sections (the example of the instructions): one section per label,
    // in the instructions' order. A section the question itself holds is given back as it came, and
    // so is the question as "原文" (the original); "译文" is the translation the agent makes; any
    // other label names a language.
    const QStringList labels = fencedLabels(system);
    // A "text" field wins over the last message, so plain translation requests and chat requests
    // share this way out.
    if (labels.isEmpty())
        return Translation(input.isEmpty() ? last : input, language);
    const QList<QPair<QString, QString>> given = fencedSections(last);
    // If the question comes in sections, the first one's content is what gets translated, without
    // its fence and label.
    if (input.isEmpty())
        input = given.isEmpty() ? last : given.first().second;
    QStringList answer;
    for (const QString &label : labels) {
        QString content;
        // Checked before the special labels, so a section supplied by the question is returned
        // even for "译文".
        const auto held = std::find_if(given.begin(), given.end(), [&](const auto &s) { return s.first == label; });
        if (held != given.end())
            content = held->second;
        else if (label == QStringLiteral("原文"))
            content = input;
        else if (label == QStringLiteral("译文"))
            content = Translation(input, pairTarget(language, input));
        else
            content = Translation(input, label);
        // Line ends as the question's own sections have them.
        answer << Fence + QLatin1Char('[') + label + QStringLiteral("]\r\n") + content + QStringLiteral("\r\n") + Fence;
    }
    return answer.join(QStringLiteral("\r\n"));
}

namespace {

bool isHan(QChar c)
{
    return c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF;
}

// Han text read as Latin pseudo-words, one syllable per character, and full-width punctuation as
// its ASCII form, so that a translation into a foreign language carries no Chinese.
QString latinised(const QString &text)
{
    // The code unit modulo 16 picks the syllable, so a character always reads the same: 中 (U+4E2D)
    // gives 13, "ka", and 文 (U+6587) gives 7, "lo".
    static const char *const syllables[] = {"ba", "ko", "ni", "ta", "mu", "se", "ri", "lo",
                                            "pa", "de", "vu", "gi", "no", "ka", "ze", "hu"};
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isHan(c)) {
            // Separates a Han run from what precedes it, unless a space is there already: "ok中文"
            // becomes "ok kalo", and "ok 中文" gets no second space.
            if (i > 0 && !isHan(text[i - 1]) && !out.isEmpty() && !out.back().isSpace())
                out += u' ';
            out += QLatin1String(syllables[c.unicode() % 16]);
            // Separates the run from a following letter or digit, but not from punctuation:
            // "中文ok。" becomes "kalo ok.".
            if (i + 1 < text.size() && !isHan(text[i + 1]) && text[i + 1].isLetterOrNumber())
                out += u' ';
        } else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E) {
            // The full-width forms lie at a constant distance from ASCII: "！" is U+FF01, and less
            // 0xFEE0 it is 0x21, "!".
            out += QChar(c.unicode() - 0xFEE0);
        } else if (c == u'\u3002') {
            out += u'.';
        } else if (c == u'\u3001') {
            out += u',';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// Marks the text with its target language so that a test can see which translation took place:
// "中文" into "英语" gives "[en] kalo". Without a language the text is only marked, not
// transliterated.
QString AiGatewayStandIn::Translation(const QString &text, const QString &language)
{
    if (language.isEmpty())
        return QStringLiteral("[译] %1").arg(text);
    static const QHash<QString, QString> codes = {
        {QStringLiteral("英语"), QStringLiteral("en")},     {QStringLiteral("日语"), QStringLiteral("ja")},
        {QStringLiteral("西班牙语"), QStringLiteral("es")}, {QStringLiteral("韩语"), QStringLiteral("ko")},
        {QStringLiteral("法语"), QStringLiteral("fr")},     {QStringLiteral("德语"), QStringLiteral("de")},
        {QStringLiteral("俄语"), QStringLiteral("ru")},     {QStringLiteral("葡萄牙语"), QStringLiteral("pt")},
        {QStringLiteral("意大利语"), QStringLiteral("it")}, {QStringLiteral("越南语"), QStringLiteral("vi")},
    };
    // Into Chinese the marked text stays as it is, Chinese marker included.
    const bool intoChinese = language.contains(QStringLiteral("中文")) || language.startsWith(QLatin1String("zh"));
    // A language missing from the table is marked with its own name, transliterated so that the
    // mark holds no Chinese either; "English" gives "[English] ".
    const QString mark = QLatin1Char('[') + (intoChinese ? language : codes.value(language, latinised(language))) +
                         QStringLiteral("] ");
    // A text already in the language (its mark says so) comes back unchanged, as from a real engine.
    if (text.startsWith(mark))
        return text;
    return mark + (intoChinese ? text : latinised(text));
}

} // namespace Corvanti::Testing
