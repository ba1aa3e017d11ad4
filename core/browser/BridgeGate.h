#pragma once
// The page bridge's dispatcher: every message a page's product scripts send to the host objects
// comes in here as JSON text, is checked, and every call of a host function gets one answer: its
// result, or the bridge's error form, an object with one member "error" holding the reason, which
// no result of a host function ever looks like (their results are text, booleans or null).
//
// Checked before anything runs: the size of the message and of each text it hands over, how deeply
// it nests, that it names a function of the host object's own class (nothing inherited from
// QObject), the number of arguments and the JSON type of each (text or null for a text, a boolean
// for a flag, a whole number for an integer). The channel behind it (Channel(), where the host
// objects are registered) answers the set-up, the signals and the properties; the calls are
// invoked here. A result that is a QFuture<QString> answers when it finishes, its failure as an
// error. Lives on the host objects' thread (the UI thread).

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QWebChannel;

namespace Corvanti::Core {

class BridgeGate : public QObject {
    Q_OBJECT
public:
    // The longest text a page may hand a host function, in UTF-8 bytes (a long chat message).
    static constexpr qsizetype MaxTextBytes = 64 * 1024;
    // The longest message, in characters: every argument at its longest, with JSON's escapes.
    static constexpr qsizetype MaxMessageChars = 4 * 1024 * 1024;
    // Arrays and objects inside one another: a call needs two.
    static constexpr int MaxDepth = 32;

    explicit BridgeGate(QObject *parent = nullptr);
    ~BridgeGate() override;

    // The channel the host objects are registered on.
    QWebChannel *Channel() const { return m_channel; }

    // The bridge's error form, for a host function to return as its answer.
    static QVariantMap Error(const QString &reason);
    static bool IsError(const QJsonValue &answer);

    // One message of the page's channel (JSON text), from the page.
    Q_INVOKABLE void post(const QString &message);

signals:
    // One message of the channel (JSON text) for the page.
    void deliver(const QString &message);

private:
    class Transport;

    void invoke(const QJsonObject &message);
    void answer(const QJsonValue &id, const QJsonValue &data);
    void refuse(const QJsonValue &id, const QString &reason);

    QWebChannel *m_channel = nullptr;
    Transport *m_transport = nullptr;
};

} // namespace Corvanti::Core
