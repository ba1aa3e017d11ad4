#pragma once
// What the local test servers share: a listener object on a thread of its own that listens on
// 127.0.0.1 (or another address of this machine) with a random port, plain or with TLS, and the
// address clients open.

#include "tests/support/TestCertificate.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <optional>

namespace Corvanti::Testing {

class LocalServer {
public:
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    // Listens on this address of the machine instead of 127.0.0.1; before start().
    void listenOn(const QHostAddress &address) { m_address = address; }
    QHostAddress address() const { return m_address; }
    // Listens on this port instead of a random one (start() throws when it is taken); before start().
    void listenOnPort(quint16 port) { m_wantedPort = port; }

    // Starts listening; with a certificate it speaks TLS. Throws when it cannot listen.
    void start(std::optional<TestCertificate> tls = std::nullopt);
    void stop();

    quint16 port() const { return m_port; }
    bool isTls() const { return m_tls; }
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    // scheme://address:port, without a trailing slash.
    QString origin() const;

protected:
    // The part that lives on the server thread; it is made by start() and deleted there by stop().
    struct Listener : QObject {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost); // where to listen
        quint16 port = 0;                                             // 0: any free one
        virtual quint16 listen(const std::optional<TestCertificate> &tls) = 0;
    };

    LocalServer(const QString &name, QString plainScheme, QString tlsScheme);
    // A server calls stop() in its own destructor, while the state its listener uses still exists.
    virtual ~LocalServer();
    virtual Listener *createListener() = 0;
    Listener *listener() const { return m_listener; }
    // Runs the work on the server thread and waits for it.
    void runOnServerThread(const std::function<void()> &work) const;

private:
    QString m_name;
    QString m_plainScheme;
    QString m_tlsScheme;
    QThread m_thread;
    Listener *m_listener = nullptr;
    QHostAddress m_address{QHostAddress::LocalHost};
    quint16 m_wantedPort = 0;
    quint16 m_port = 0;
    bool m_tls = false;
};

// An IPv4 address of one of this machine's own interfaces other than loopback, for servers that
// clients must not treat as local (the engine never sends loopback through a proxy); none when
// the machine has no such address.
std::optional<QHostAddress> machineAddress();

} // namespace Corvanti::Testing
