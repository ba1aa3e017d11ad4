#include "client/client/RealComponents.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/QuelvanApp.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"

#include <memory>

namespace Quelvan::Client {

namespace {

// The composition root holds the two stores by its own marker interfaces; the facade takes them by
// the storage interfaces and closes the database itself, so the root's disposal of it does nothing.
struct HeldCredentials final : Core::Abstractions::ICredentialStore {
    std::shared_ptr<Storage::CredentialStore> Store;
};
struct HeldMessages final : Core::Abstractions::IMessageStore {
    std::shared_ptr<Storage::SqliteMessageStore> Store;
    QCoro::Task<void> DisposeAsync() override { co_return; }
};

} // namespace

void InstallRealComponents()
{
    using Core::QuelvanApp;
    QuelvanApp::Components c;
    c.Credentials = [](const QuelvanApp::OptionsPtr &options) -> QuelvanApp::CredentialsPtr {
        auto held = std::make_shared<HeldCredentials>();
        held->Store = std::make_shared<Storage::CredentialStore>(*options);
        return held;
    };
    c.Messages = [](const QuelvanApp::OptionsPtr &options) -> QuelvanApp::MessagesPtr {
        auto held = std::make_shared<HeldMessages>();
        held->Store = std::make_shared<Storage::SqliteMessageStore>(*options);
        return held;
    };
    c.Rest = [](const QuelvanApp::OptionsPtr &options) -> QuelvanApp::RestPtr {
        return std::make_shared<Net::Http::RovoziRestClient>(options);
    };
    c.Client = [](const QuelvanApp::OptionsPtr &options, const QuelvanApp::CredentialsPtr &credentials,
                  const QuelvanApp::MessagesPtr &messages, const QuelvanApp::RestPtr &rest) -> QuelvanApp::ClientPtr {
        // Empty parts: the facade's own protocol factory with the native library's probe.
        return std::make_shared<RovoziClientOrchestrator>(
            options, std::static_pointer_cast<HeldCredentials>(credentials)->Store,
            std::static_pointer_cast<HeldMessages>(messages)->Store,
            std::static_pointer_cast<Net::Http::RovoziRestClient>(rest));
    };
    QuelvanApp::UseComponents(std::move(c));
}

} // namespace Quelvan::Client
