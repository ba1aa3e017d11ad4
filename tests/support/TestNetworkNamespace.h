#pragma once
// A private network for tests that need real, non-loopback addresses: a network namespace of the
// test process's own with lo and a veth pair whose ends carry 192.0.2.1 and 192.0.2.2 (TEST-NET-1),
// both in the namespace, so UDP between them stays inside it. Nothing leaves the namespace and it
// ends with the process (children get SIGKILL when it goes).
//
// A thread keeps the namespace it was created in, so EnterBeforeThreads runs from main before
// anything starts a thread: as root it unshares the network namespace, otherwise it tries a user
// namespace with it. When neither is allowed, Unavailable() says why and the tests that need the
// network skip with that text.

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace Corvanti::Test {

class TestNetworkNamespace {
public:
    static constexpr const char *AddressA = "192.0.2.1";
    static constexpr const char *AddressB = "192.0.2.2";

    static void EnterBeforeThreads();
    // Empty once the namespace is up; the reason otherwise.
    static QString Unavailable();
    // True when it is a user namespace's (the process was not root): some tools, packet capture
    // among them, may not work there.
    static bool InUserNamespace();

    // Replaces the namespace's nftables rules ("nft -f -" of the text); false with the tool's
    // message in error when it refuses them.
    static bool ApplyNftables(const QString &rules, QString *error = nullptr);
    static bool FlushNftables();
    // Empty when nft can list the namespace's rules; why not otherwise (a kernel without nf_tables).
    static QString NftablesUnavailable();
};

// A child process in the namespace that is killed when the test process ends (or its owner goes).
// Its standard output and error go to a log file beside it.
class TestChildProcess {
public:
    TestChildProcess();
    ~TestChildProcess();
    TestChildProcess(const TestChildProcess &) = delete;
    TestChildProcess &operator=(const TestChildProcess &) = delete;

    bool Start(const QString &program, const QStringList &arguments, const QString &logFile);
    // SIGTERM, then SIGKILL after the wait; returns when it is gone.
    void Stop(int waitMs = 3000);
    bool Running() const;
    QProcess &Process();

private:
    std::unique_ptr<QProcess> m_process;
};

// Debian's coturn in the namespace: long-term credentials user:password in realm, UDP only, relay
// ports in a range below the system's ephemeral ports (so a rule can tell relayed traffic from the
// agents' own).
class TestTurnServer {
public:
    struct Options {
        QString ListenIp = QString::fromLatin1(TestNetworkNamespace::AddressA);
        quint16 Port = 3478;
        QString User = QStringLiteral("u");
        QString Password = QStringLiteral("p");
        QString Realm = QStringLiteral("r");
        quint16 MinRelayPort = 20000;
        quint16 MaxRelayPort = 20099;
        QStringList Extra;
    };

    explicit TestTurnServer(Options options);
    ~TestTurnServer();
    // Starts it and waits until it answers a STUN Binding request; false with the reason.
    bool Start(QString *error);
    const Options &Settings() const { return m_options; }
    QString LogText() const;
    // Rules for ApplyNftables under which only traffic with this server and between its own relay
    // ports passes: two agents in the namespace then have no direct path, only the relay. Dropped as
    // it arrives, not as it leaves: coturn stops relaying from an allocation whose send once failed.
    QString RelayOnlyRules() const;

private:
    Options m_options;
    QString m_folder;
    TestChildProcess m_child;
};

// True when a STUN Binding request to ip:port is answered within the time.
bool AnswersStunBinding(const QString &ip, quint16 port, int timeoutMs);

} // namespace Corvanti::Test
