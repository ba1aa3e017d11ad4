#pragma once
// The composition root of one client instance: its options, credential store, message store,
// REST client and client facade, built in that order and disposed facade first.

#include "client/core/abstractions/ClientInterfaces.h"
#include "client/core/config/RovoziServerOptions.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace Quelvan::Core {

class QuelvanApp {
public:
    using OptionsPtr = std::shared_ptr<RovoziServerOptions>;
    using CredentialsPtr = std::shared_ptr<Abstractions::ICredentialStore>;
    using MessagesPtr = std::shared_ptr<Abstractions::IMessageStore>;
    using RestPtr = std::shared_ptr<Abstractions::IRovoziRestClient>;
    using ClientPtr = std::shared_ptr<Abstractions::IRovoziSidecarClient>;

    // How the parts are built. The client library installs the real classes once at start-up;
    // this library cannot name them because they live in the layers above it.
    struct Components {
        std::function<CredentialsPtr(const OptionsPtr &)> Credentials;
        std::function<MessagesPtr(const OptionsPtr &)> Messages;
        std::function<RestPtr(const OptionsPtr &)> Rest;
        std::function<ClientPtr(const OptionsPtr &, const CredentialsPtr &, const MessagesPtr &, const RestPtr &)>
            Client;
    };
    static void UseComponents(Components components);

    // An instance in the data directory itself (the first account).
    static std::unique_ptr<QuelvanApp> Create(std::optional<RovoziServerOptions> options = std::nullopt);
    // An instance in "instances/<name>" under the data directory; one live instance per folder.
    static std::unique_ptr<QuelvanApp> CreateIsolated(const QString &instanceName,
                                                      std::optional<RovoziServerOptions> options = std::nullopt);
    // Builds the parts on exactly these options; nothing is opened or connected.
    static std::unique_ptr<QuelvanApp> CreateCore(OptionsPtr options,
                                                  std::optional<QString> isolatedFolder = std::nullopt);

    ~QuelvanApp();
    QuelvanApp(const QuelvanApp &) = delete;
    QuelvanApp &operator=(const QuelvanApp &) = delete;

    const OptionsPtr &Options() const { return m_options; }
    const CredentialsPtr &Credentials() const { return m_credentials; }
    const MessagesPtr &Messages() const { return m_messages; }
    const RestPtr &Rest() const { return m_rest; }
    const ClientPtr &Client() const { return m_client; }

    // Disposes the facade, the message store and the REST client, every step even after a failure,
    // then releases the folder; the first failure is rethrown. A second call does nothing.
    QCoro::Task<void> DisposeAsync();

    static QString NormalizeInstanceName(const QString &instanceName);
    static bool TryNormalizeInstanceName(const QString &instanceName, QString &normalized);
    static bool IsWindowsReservedDeviceName(const QString &value);
    static RovoziServerOptions CloneOptions(const RovoziServerOptions &source);

    // Whether a live instance of this process holds the folder (compared without regard to case).
    static bool IsFolderActive(const QString &folder);
    // What the walk of a data root did: the entries it made private, and the thread it ran on.
    struct PrivateRootWalk {
        int Changed = 0;
        std::thread::id Thread;
    };
    // Makes the data root the user's alone: the folder itself at once (nothing below it is open to
    // another user from then on), and what an earlier version left below it (folders 0700, files
    // 0600) once per process and root, on a thread of its own: every instance of an account walks
    // no tree on the caller's thread, and a later call is handed the first call's walk.
    static std::shared_future<PrivateRootWalk> PreparePrivateRoot(const QString &root);

private:
    QuelvanApp(OptionsPtr options, CredentialsPtr credentials, MessagesPtr messages, RestPtr rest, ClientPtr client,
               std::optional<QString> registeredFolder);

    static std::unique_ptr<QuelvanApp> createRegistered(OptionsPtr options, const QString &folder,
                                                        const QString &nameAsPassed,
                                                        std::optional<QString> isolatedFolder);
    void releaseFolder();

    OptionsPtr m_options;
    CredentialsPtr m_credentials;
    MessagesPtr m_messages;
    RestPtr m_rest;
    ClientPtr m_client;
    std::optional<QString> m_registeredFolder;
    std::atomic<int> m_disposed{0};
};

} // namespace Quelvan::Core
