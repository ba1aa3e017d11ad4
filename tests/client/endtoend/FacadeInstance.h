#pragma once
// One client instance as the composition root builds it, in the data folder registration left, on
// a self-hosted server without the protocol library (the managed fallback protocol). The facade
// runs its own envelope handler.

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Quelvan::Testing::EndToEnd {

struct FacadeInstance {
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::CredentialStore> credentials;
    std::shared_ptr<Storage::SqliteMessageStore> store;
    std::shared_ptr<Net::Http::RovoziRestClient> rest;
    std::unique_ptr<Client::RovoziClientOrchestrator> client;
    // What was read from the event stream so far, on the test's thread.
    QList<Core::Models::SidecarEvent> events;
    std::optional<QCoro::Task<void>> reading;

    // adjust changes the parts (fake call devices, timers) before the facade is made.
    FacadeInstance(const QString &folder, const QString &apiBase,
                   const std::function<void(Client::RovoziClientOrchestrator::Parts &)> &adjust = {})
    {
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        options->ApiBaseUrl = apiBase;
        options->CdnUrl = apiBase;
        options->Cdn2Url = apiBase;
        options->Cdn3Url = apiBase;
        options->StorageUrl = apiBase;
        options->Proxy.reset();
        options->DataDirectory = folder;
        options->EnablePqKeys = false;
        credentials = std::make_shared<Storage::CredentialStore>(folder);
        store = std::make_shared<Storage::SqliteMessageStore>(folder);
        rest = std::make_shared<Net::Http::RovoziRestClient>(options);
        Client::RovoziClientOrchestrator::Parts parts;
        // The native library is not loaded here.
        parts.Protocols = [](std::shared_ptr<Storage::IMessageStore> messages,
                             Client::Handlers::ClientState::AccountPtr account) {
            return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(
                LibRovozi::Protocol::RovoziProtocolFactory::Create(std::move(messages), std::move(account),
                                                                   [] { return false; }));
        };
        if (adjust)
            adjust(parts);
        client =
            std::make_unique<Client::RovoziClientOrchestrator>(options, credentials, store, rest, std::move(parts));
    }

    QString Aci() const { return client->State().Account()->Aci; }

    // Reads the events through the interface's one subscription instead of the channel itself.
    void Subscribe() { reading.emplace(readEventsAsync()); }
    QCoro::Task<void> readEventsAsync()
    {
        auto stream = client->SubscribeEventsAsync();
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            events << *it;
            co_await ++it;
        }
    }
    // Every event so far (without a subscription, taken out of the channel).
    const QList<Core::Models::SidecarEvent> &Events()
    {
        if (!reading)
            while (auto next = client->State().Events().tryRead())
                events << std::move(*next);
        return events;
    }
    template <typename E>
    QList<E> EventsOf()
    {
        QList<E> out;
        for (const auto &event : Events())
            if (const auto *found = event.template As<E>())
                out << *found;
        return out;
    }
    QStringList ReceivedBodies()
    {
        QStringList out;
        for (const auto &received : EventsOf<Core::Models::SidecarEvent::MessageReceived>())
            out << received.Message.Body;
        return out;
    }
};

} // namespace Quelvan::Testing::EndToEnd
