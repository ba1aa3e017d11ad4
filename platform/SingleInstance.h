#pragma once
// One workstation per user: a later copy writes "ACTIVATE" to a local socket on which the running one
// listens. The socket lives in the user's runtime folder (0700), so another user can neither wake nor
// squat it; a socket file left by a killed instance is detected and replaced.

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace Corvanti::Platform {

class SingleInstance {
public:
    static constexpr const char *ActivateLine = "ACTIVATE";
    static constexpr std::chrono::milliseconds ConnectTimeout{300};
    static constexpr std::chrono::milliseconds RetryDelay{2000};

    // The executable's file name without extension ("Corvanti.Windows" for the shipped program).
    static QString CurrentProcessName();
    // Full socket path for a name: $XDG_RUNTIME_DIR/<name>, or <temp>/<name>-<uid> without one.
    static QString SocketPath(const QString &name);

    // Client side: true when a running instance accepted the line. Every failure is silent.
    static bool SendActivate(const QString &name, std::chrono::milliseconds timeout = ConnectTimeout);
};

// Server side. Reads one line per connection; exactly "ACTIVATE" raises Activated on the server's
// thread. After any failure (name taken by a live instance, I/O error) it waits RetryDelay and listens
// again, for as long as it lives.
class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit SingleInstanceServer(QString name, QObject *parent = nullptr);
    ~SingleInstanceServer() override;

    void Listen();
    bool IsListening() const;
    QString SocketPath() const { return m_path; }

signals:
    void Activated();

private:
    void tryListen();
    void scheduleRetry();
    void onConnection();
    void readLine(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
    QTimer *m_retry = nullptr;
};

} // namespace Corvanti::Platform
