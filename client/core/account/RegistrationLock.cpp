/*
 * Recognises a registration lock in a failed request and turns it into text and a status for the
 * user. Errors are searched through the whole chain of wrapped exceptions, since the lock may sit
 * below a more general failure. The response body is cut out of the error message, parsed as JSON,
 * and read for the remaining time and for SVR2 credentials. Unusable input yields an empty result
 * instead of an exception, so the user message falls back to its fixed text.
 */
#include "client/core/account/RegistrationLock.h"

#include "common/Errors.h"

#include <functional>
#include <limits>

namespace Quelvan::Core::Account {

namespace {

QString messageOf(const std::exception &ex)
{
    // Takes the QString directly; other exceptions only offer bytes, which are read as UTF-8.
    if (const auto *own = dynamic_cast<const Corvanti::Exception *>(&ex))
        return own->message();
    return QString::fromUtf8(ex.what());
}

// Visits the error and every error it wraps, outermost first, until visit returns true.
bool walkChain(const std::exception &ex, const std::function<bool(const std::exception &)> &visit)
{
    if (visit(ex))
        return true;
    const auto *nested = dynamic_cast<const std::nested_exception *>(&ex);
    // A nested_exception built outside a catch block holds a null pointer, and rethrowing null is
    // undefined behaviour.
    if (!nested || !nested->nested_ptr())
        return false;
    try {
        std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception &inner) {
        // The recursion stays inside the catch block because inner may live only that long.
        // Visitors must copy what they need.
        return walkChain(inner, visit);
    } catch (...) {
        // Something not derived from std::exception has no message to inspect and ends the walk.
        return false;
    }
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

std::optional<Corvanti::Json::Value> parseObject(const QString &text)
{
    try {
        Corvanti::Json::Value root = Corvanti::Json::parse(text.toUtf8());
        if (root.is_object())
            return root;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

bool RegistrationLock::LooksLike(const std::exception &ex)
{
    return walkChain(ex, [](const std::exception &e) {
        const QString message = messageOf(e);
        // Either the phrase or the status text is enough, in any letter case.
        return message.contains(QLatin1String("Registration Lock"), Qt::CaseInsensitive) ||
               message.contains(QLatin1String("Rovozi API 423"), Qt::CaseInsensitive);
    });
}

QString RegistrationLock::UserMessage(const std::exception &ex)
{
    QString found;
    if (walkChain(ex, [&found](const std::exception &e) {
            const QString message = messageOf(e);
            if (!message.contains(QLatin1String("Registration Lock"), Qt::CaseInsensitive))
                return false;
            found = message;
            return true;
        }))
        return found;
    // No error in the chain has a ready text, so one is built from the response body, if there is
    // one.
    return Message(TryExtractApiBody(ex));
}

std::optional<QString> RegistrationLock::TryExtractApiBody(const std::exception &ex)
{
    // Matched with exact case and including the colon and space, so this is stricter than
    // LooksLike: an error can look like a lock and still yield no body.
    static const QString marker = QStringLiteral("Rovozi API 423: ");
    std::optional<QString> body;
    walkChain(ex, [&body](const std::exception &e) {
        const QString message = messageOf(e);
        const qsizetype at = message.indexOf(marker);
        if (at < 0)
            return false;
        QString text = message.mid(at + marker.size());
        // Drops one trailing ellipsis character, so {"timeRemaining":5}… becomes valid JSON again.
        // A body cut off in the middle still fails to parse later.
        if (text.size() > 1 && text.endsWith(QChar(0x2026)))
            text.chop(1);
        body = text;
        return true;
    });
    return body;
}

QString RegistrationLock::Message(const std::optional<QString> &responseBody)
{
    const std::optional<QString> remaining = FormatTimeRemaining(TryParseTimeRemainingMs(responseBody));
    return remaining ? Body + *remaining : Body;
}

Models::RegistrationSessionStatus RegistrationLock::ToStatus(const std::optional<QString> &sessionId,
                                                             const std::optional<QString> &number,
                                                             const std::optional<QString> &challengeUrl,
                                                             const std::optional<QString> &responseBody,
                                                             const std::optional<QString> &message)
{
    Models::RegistrationSessionStatus status;
    status.Kind = Models::RegistrationProgressKind::RegistrationLocked;
    // A supplied message wins even when it is empty; only std::nullopt leads to the built text.
    status.Message = message ? *message : Message(responseBody);
    status.SessionId = sessionId;
    status.Number = number;
    status.ChallengeUrl = challengeUrl;
    return status;
}

std::optional<qint64> RegistrationLock::TryParseTimeRemainingMs(const std::optional<QString> &responseBody)
{
    if (isBlank(responseBody))
        return std::nullopt;
    const auto root = parseObject(*responseBody);
    if (!root)
        return std::nullopt;
    // This key is matched with exact case, unlike the credential names below.
    const auto member = root->find("timeRemaining");
    if (member == root->end())
        return std::nullopt;
    // Whole numbers only: a fraction or a value past 64 bits is no remaining time.
    qint64 value = 0;
    // is_number_integer() is also true for unsigned values, so those are excluded here and get
    // their range check in the next branch.
    if (member->is_number_integer() && !member->is_number_unsigned())
        value = member->get<qint64>();
    else if (member->is_number_unsigned() && member->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        value = qint64(member->get<quint64>());
    else
        return std::nullopt;
    if (value <= 0)
        return std::nullopt;
    return value;
}

std::optional<QString> RegistrationLock::FormatTimeRemaining(std::optional<qint64> remainingMs)
{
    if (!remainingMs || *remainingMs <= 0)
        return std::nullopt;
    const qint64 ms = *remainingMs;
    if (ms < 60000)
        return QStringLiteral("锁定期即将到期。");
    // Divisions round down: 3599999 ms is shown as 59 minutes and 5400000 ms as 1 hour.
    const qint64 minutes = ms / 60000;
    if (minutes < 60)
        return QStringLiteral("锁定期大约还剩 ") + QString::number(minutes) + QStringLiteral(" 分钟。");
    const qint64 hours = ms / 3600000;
    // Days start at 48 hours, so 47 hours stay hours, while 71 hours become 2 days.
    if (hours >= 48)
        return QStringLiteral("锁定期大约还剩 ") + QString::number(ms / 86400000) + QStringLiteral(" 天。");
    return QStringLiteral("锁定期大约还剩 ") + QString::number(hours) + QStringLiteral(" 小时。");
}

// On success value points into obj and is valid only while obj lives unchanged. If several keys
// differ only in case, the first in iteration order wins.
bool RegistrationLock::TryGetPropertyIgnoreCase(const Corvanti::Json::Value &obj, const QString &name,
                                                const Corvanti::Json::Value *&value)
{
    value = nullptr;
    if (!obj.is_object())
        return false;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (QString::fromStdString(it.key()).compare(name, Qt::CaseInsensitive) == 0) {
            value = &it.value();
            return true;
        }
    }
    return false;
}

bool RegistrationLock::TryReadAuth(const Corvanti::Json::Value &root, const QString &name,
                                   std::optional<Svr2Auth> &auth)
{
    // Cleared first so that a failed read never leaves an earlier result behind.
    auth.reset();
    const Corvanti::Json::Value *credentials = nullptr;
    if (!TryGetPropertyIgnoreCase(root, name, credentials) || !credentials->is_object())
        return false;
    const auto readText = [credentials](const char *member) -> QString {
        const Corvanti::Json::Value *value = nullptr;
        if (!TryGetPropertyIgnoreCase(*credentials, QString::fromLatin1(member), value) || !value->is_string())
            return {};
        return QString::fromStdString(value->get<std::string>());
    };
    const QString username = readText("username");
    const QString password = readText("password");
    // Trimming is only for the blank test; the credentials are stored exactly as received.
    if (username.trimmed().isEmpty() || password.trimmed().isEmpty())
        return false;
    auth = Svr2Auth{username, password};
    return true;
}

std::optional<Svr2Auth> RegistrationLock::TryParseSvr2Credentials(const std::optional<QString> &responseBody)
{
    if (isBlank(responseBody))
        return std::nullopt;
    const auto root = parseObject(*responseBody);
    if (!root)
        return std::nullopt;
    std::optional<Svr2Auth> auth;
    // The second name is also tried when the first exists but lacks a usable username or password.
    if (TryReadAuth(*root, QStringLiteral("svr2Credentials"), auth) || TryReadAuth(*root, QStringLiteral("svr2"), auth))
        return auth;
    return std::nullopt;
}

} // namespace Quelvan::Core::Account
