#pragma once
// A private network for tests that need real, non-loopback addresses: a network namespace of the
// test process's own with lo and a veth pair whose ends carry 192.0.2.1 and 192.0.2.2 (TEST-NET-1),
// both in the namespace, so UDP between them stays inside it. Nothing leaves the namespace and it
// ends with the process (children get SIGKILL when it goes).
//
// A thread keeps the namespace it was created in, so EnterBeforeThreads runs from main before
// anything starts a thread: as root it unshares the network namespace, otherwise it tries a user
// namespace with it. When neither is allowed, Unavailable() says why and the tests that need the
// network skip with that text (CORVANTI_NEEDS_PRIVATE_NETWORK), or fail with it where
// CORVANTI_REQUIRE_NETNS=1 says the namespace must be had (CI).
//
// The packet filter's rules are only ever changed inside that namespace: from any other (the
// machine's own, where EnterBeforeThreads was never called or failed, or a thread that left it)
// the nftables calls refuse without running nft, so no test can replace or flush the machine's
// firewall.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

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

    // True when CORVANTI_REQUIRE_NETNS=1: a test that needs the namespace fails where it is missing.
    static bool Required();
    // Empty when the calling thread is in the namespace EnterBeforeThreads made (and that is not the
    // machine's own); why not otherwise.
    static QString NotInside();

    // Replaces the namespace's nftables rules ("nft -f -" of the text, nft found through PATH);
    // false with the tool's message in error when it refuses them, and without running it at all
    // outside the namespace (NotInside).
    static bool ApplyNftables(const QString &rules, QString *error = nullptr);
    // Flushes what ApplyNftables put in place: nothing runs when nothing was (a tear-down after a
    // set-up that skipped); false outside the namespace.
    static bool FlushNftables();
    // Empty when nft can list the namespace's rules; why not otherwise (outside the namespace, or a
    // kernel without nf_tables).
    static QString NftablesUnavailable();
};

// Skips the test where the private network namespace (or nftables in it) cannot be had, and fails
// it instead under CORVANTI_REQUIRE_NETNS=1.
#define CORVANTI_NEEDS_PRIVATE_NETWORK()                                                                               \
    CORVANTI_NETNS_NEED_(::Corvanti::Test::TestNetworkNamespace::Unavailable(), "no private network namespace: ")
#define CORVANTI_NEEDS_NFTABLES()                                                                                      \
    CORVANTI_NETNS_NEED_(::Corvanti::Test::TestNetworkNamespace::NftablesUnavailable(), "")
#define CORVANTI_NETNS_NEED_(reason, prefix)                                                                           \
    do {                                                                                                               \
        if (const QString netnsWhy_ = (reason); !netnsWhy_.isEmpty()) {                                                \
            if (::Corvanti::Test::TestNetworkNamespace::Required())                                                    \
                GTEST_FAIL() << prefix << netnsWhy_.toStdString() << " (CORVANTI_REQUIRE_NETNS=1)";                    \
            GTEST_SKIP() << prefix << netnsWhy_.toStdString();                                                         \
        }                                                                                                              \
    } while (false)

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
