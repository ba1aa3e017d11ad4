#include "core/browser/BridgeGate.h"

#include "common/Errors.h"
#include "common/Logging.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace Corvanti::Core {

namespace {

// The channel's message types the gate looks at.
constexpr int InvokeMethod = 6;
constexpr int Response = 10;

const QString ErrorMember = QStringLiteral("error");

// How deeply the text nests arrays and objects, stopping once past `limit` (strings skipped).
int depthOf(const QString &text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const QChar c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        switch (c.unicode()) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

// The page's channel puts the call's id last: what can be read of it from a message that does not parse.
QJsonValue trailingId(const QString &text)
{
    static const QRegularExpression id(QStringLiteral(R"("id"\s*:\s*(\d{1,15})\s*\}\s*$)"));
    const QString tail = text.right(64);
    const QRegularExpressionMatch match = id.match(tail);
    if (!match.hasMatch())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue(match.captured(1).toDouble());
}

qsizetype utf8Bytes(const QString &text)
{
    if (text.size() * 3 <= BridgeGate::MaxTextBytes)
        return text.size(); // short enough whatever it holds
    return QStringView(text).toUtf8().size();
}

QString methodName(const QMetaMethod &method)
{
    return QString::fromLatin1(method.name());
}

// A host function the page may call: a public method or slot of the object's own class.
bool callable(const QMetaMethod &method)
{
    return method.isValid() && method.methodIndex() >= QObject::staticMetaObject.methodCount() &&
           method.access() == QMetaMethod::Public &&
           (method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot);
}

std::optional<QMetaMethod> findMethod(const QMetaObject *type, const QJsonValue &which, qsizetype argumentCount,
                                      QString &reason)
{
    if (which.isDouble()) {
        const double index = which.toDouble();
        if (index >= 0 && index < type->methodCount() && index == std::floor(index)) {
            const QMetaMethod method = type->method(int(index));
            if (callable(method))
                return method;
        }
        reason = QStringLiteral("the host has no function number %1").arg(index);
        return std::nullopt;
    }
    if (!which.isString()) {
        reason = QStringLiteral("the call names no function");
        return std::nullopt;
    }
    const QString name = which.toString();
    if (name.contains(QLatin1Char('('))) {
        const int index = type->indexOfMethod(QMetaObject::normalizedSignature(name.toUtf8().constData()));
        if (index >= 0 && callable(type->method(index)))
            return type->method(index);
        reason = QStringLiteral("the host has no function %1").arg(name.left(80));
        return std::nullopt;
    }
    std::optional<QMetaMethod> named;
    for (int i = QObject::staticMetaObject.methodCount(); i < type->methodCount(); ++i) {
        const QMetaMethod method = type->method(i);
        if (!callable(method) || methodName(method) != name)
            continue;
        if (method.parameterCount() == argumentCount)
            return method;
        named = method;
    }
    if (named) // the count is checked (and refused) with the method
        return named;
    reason = QStringLiteral("the host has no function %1").arg(name.left(80));
    return std::nullopt;
}

// The argument as the parameter's type, or why it cannot be.
std::optional<QVariant> argumentFor(const QMetaType &type, const QJsonValue &value, int position, QString &reason)
{
    const auto wrong = [&](const char *expected) {
        reason = QStringLiteral("argument %1 must be %2").arg(position + 1).arg(QLatin1String(expected));
        return std::nullopt;
    };
    switch (type.id()) {
    case QMetaType::QString: {
        if (value.isNull() || value.isUndefined())
            return QVariant(QString()); // an absent text
        if (!value.isString())
            return wrong("text");
        QString text = value.toString();
        const qsizetype bytes = utf8Bytes(text);
        if (bytes > BridgeGate::MaxTextBytes) {
            reason = QStringLiteral("argument %1 is %2 bytes of text; at most %3 are accepted")
                         .arg(position + 1)
                         .arg(bytes)
                         .arg(BridgeGate::MaxTextBytes);
            return std::nullopt;
        }
        return QVariant(std::move(text));
    }
    case QMetaType::Bool:
        if (!value.isBool())
            return wrong("a boolean");
        return QVariant(value.toBool());
    case QMetaType::Int: {
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!value.isDouble() || number != std::floor(number) || number < std::numeric_limits<int>::min() ||
            number > std::numeric_limits<int>::max())
            return wrong("a whole number");
        return QVariant(int(number));
    }
    case QMetaType::Double:
        if (!value.isDouble())
            return wrong("a number");
        return QVariant(value.toDouble());
    default:
        reason = QStringLiteral("argument %1 has a type the bridge does not carry").arg(position + 1);
        return std::nullopt;
    }
}

QString failureText(QFuture<QString> future)
{
    try {
        future.waitForFinished(); // finished already; rethrows its failure
        return QStringLiteral("the call was cancelled");
    } catch (const std::exception &e) {
        return describeException(e);
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

} // namespace

// The channel's end: what the channel sends goes to the page as text.
class BridgeGate::Transport final : public QWebChannelAbstractTransport {
public:
    explicit Transport(BridgeGate *gate) : QWebChannelAbstractTransport(gate), m_gate(gate) {}
    void sendMessage(const QJsonObject &message) override
    {
        emit m_gate->deliver(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    void receive(const QJsonObject &message) { emit messageReceived(message, this); }

private:
    BridgeGate *m_gate;
};

BridgeGate::BridgeGate(QObject *parent) : QObject(parent)
{
    m_channel = new QWebChannel(this);
    m_transport = new Transport(this);
    m_channel->connectTo(m_transport);
}

BridgeGate::~BridgeGate()
{
    m_channel->disconnectFrom(m_transport);
}

QVariantMap BridgeGate::Error(const QString &reason)
{
    return {{ErrorMember, reason}};
}

bool BridgeGate::IsError(const QJsonValue &answer)
{
    return answer.isObject() && answer.toObject().size() == 1 && answer.toObject().value(ErrorMember).isString();
}

void BridgeGate::post(const QString &message)
{
    if (message.size() > MaxMessageChars) {
        refuse(trailingId(message), QStringLiteral("the call is %1 characters long; at most %2 are accepted")
                                        .arg(message.size())
                                        .arg(MaxMessageChars));
        return;
    }
    if (depthOf(message, MaxDepth) > MaxDepth) {
        refuse(trailingId(message), QStringLiteral("the call nests more than %1 levels deep").arg(MaxDepth));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (!document.isObject()) {
        refuse(trailingId(message), error.error != QJsonParseError::NoError
                                        ? QStringLiteral("the call is not JSON: ") + error.errorString()
                                        : QStringLiteral("the call is not a JSON object"));
        return;
    }
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("type")).toInt(-1) == InvokeMethod) {
        invoke(object);
        return;
    }
    m_transport->receive(object);
}

void BridgeGate::answer(const QJsonValue &id, const QJsonValue &data)
{
    if (id.isUndefined() || id.isNull())
        return; // the page asked for no answer
    const QJsonObject response{{QStringLiteral("type"), Response}, {QStringLiteral("id"), id}, {QStringLiteral("data"), data}};
    emit deliver(QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact)));
}

void BridgeGate::refuse(const QJsonValue &id, const QString &reason)
{
    Log::warning(QStringLiteral("page bridge: ") + reason);
    answer(id, QJsonObject::fromVariantMap(Error(reason)));
}

void BridgeGate::invoke(const QJsonObject &message)
{
    const QJsonValue id = message.value(QLatin1String("id"));
    QObject *host = m_channel->registeredObjects().value(message.value(QLatin1String("object")).toString());
    if (!host) {
        refuse(id, QStringLiteral("the call names no host object"));
        return;
    }
    const QJsonValue argsValue = message.value(QLatin1String("args"));
    if (!argsValue.isArray() && !argsValue.isUndefined()) {
        refuse(id, QStringLiteral("the arguments are not a list"));
        return;
    }
    const QJsonArray args = argsValue.toArray();
    QString reason;
    const std::optional<QMetaMethod> method =
        findMethod(host->metaObject(), message.value(QLatin1String("method")), args.size(), reason);
    if (!method) {
        refuse(id, reason);
        return;
    }
    const QString name = methodName(*method);
    if (args.size() != method->parameterCount()) {
        refuse(id, QStringLiteral("%1 takes %2 argument(s), not %3").arg(name).arg(method->parameterCount()).arg(args.size()));
        return;
    }
    std::array<QVariant, 10> values;
    if (args.size() > qsizetype(values.size())) {
        refuse(id, QStringLiteral("%1 takes too many arguments for the bridge").arg(name));
        return;
    }
    for (int i = 0; i < args.size(); ++i) {
        std::optional<QVariant> value = argumentFor(method->parameterMetaType(i), args.at(i), i, reason);
        if (!value) {
            refuse(id, name + QStringLiteral(": ") + reason);
            return;
        }
        values[i] = std::move(*value);
    }
    std::array<QGenericArgument, 10> generic;
    for (int i = 0; i < args.size(); ++i)
        generic[i] = QGenericArgument(values[i].metaType().name(), values[i].constData());

    const QMetaType returnType = method->returnMetaType();
    const bool returnsValue = returnType.isValid() && returnType.id() != QMetaType::Void;
    const bool returnsVariant = returnType.id() == QMetaType::QVariant;
    // A QVariant result is written into `result` itself, any other into the value it holds.
    QVariant result = returnsValue && !returnsVariant ? QVariant(returnType) : QVariant();
    const QGenericReturnArgument returned =
        !returnsValue  ? QGenericReturnArgument()
        : returnsVariant ? QGenericReturnArgument(method->typeName(), &result)
                         : QGenericReturnArgument(method->typeName(), result.data());
    bool invoked = false;
    try {
        invoked = method->invoke(host, Qt::DirectConnection, returned, generic[0], generic[1], generic[2], generic[3],
                                 generic[4], generic[5], generic[6], generic[7], generic[8], generic[9]);
    } catch (const std::exception &e) {
        refuse(id, name + QStringLiteral(": ") + describeException(e));
        return;
    }
    if (!invoked) {
        refuse(id, QStringLiteral("%1 could not be called").arg(name));
        return;
    }
    if (returnType == QMetaType::fromType<QFuture<QString>>()) {
        QFuture<QString> future = result.value<QFuture<QString>>();
        future.then(this, [this, id, name](QFuture<QString> done) {
            if (done.isValid() && done.resultCount() > 0 && !done.isCanceled())
                answer(id, done.result());
            else
                refuse(id, name + QStringLiteral(": ") + failureText(done));
        });
        return;
    }
    answer(id, returnsValue ? QJsonValue::fromVariant(result) : QJsonValue(QJsonValue::Null));
}

} // namespace Corvanti::Core
