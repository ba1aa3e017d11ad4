// 200 texts sent through the facade to a peer on the local service stand-in, by an account with
// 5 000 stored contacts and conversations beside the same with 5 (the baseline), in one run: a send
// must not slow down as the address book grows.
#include "client/client/RovoziClientOrchestrator.h"
#include "client/storage/SqliteMessageStore.h"
#include "tests/client/endtoend/FacadeInstance.h"
#include "tests/client/endtoend/client/TestClient.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using Quelvan::Testing::EndToEnd::FacadeInstance;

namespace {

// Each send is awaited before the next, so one iteration times 200 sends in sequence, and the
// reported time covers the whole batch, not one text.
constexpr int Texts = 200;

// Holds what both runs share: one service, one peer and one sender per address book size. The
// member order matters: members are destroyed in reverse, so the facades in the map go before the
// service they talk to and the directory their folders are in.
struct World {
    QTemporaryDir dir;
    Corvanti::Testing::RovoziServiceStandIn service;
    QString peerAci;
    std::map<int, std::unique_ptr<FacadeInstance>> senders; // by stored contacts

    // The service has to be started first, since Register reaches it through Base().
    World()
    {
        service.start();
        peerAci = Register(QStringLiteral("peer"), QStringLiteral("+15550000090"));
    }
    // Each facade is disposed and awaited here, while the service member still exists.
    ~World()
    {
        for (auto &[n, instance] : senders)
            QCoro::waitFor(instance->client->DisposeAsync());
    }
    QString Base() const { return service.origin() + QStringLiteral("/"); }
    // Creates the account with a short-lived client, which takes its verification code straight
    // from the service. The client is closed before returning, so Sender can open a facade on the
    // same folder, and the peer has no device running during the sends.
    QString Register(const QString &folder, const QString &number)
    {
        EndToEnd::TestClient registering(dir.filePath(folder), Base());
        QCoro::waitFor(
            registering.RegisterAsync(number, [this, number] { return service.VerificationCode(number).value(); }));
        QCoro::waitFor(registering.UploadKeysAsync());
        const QString aci = registering.Credentials().Aci;
        QCoro::waitFor(registering.CloseAsync());
        return aci;
    }
    // The first call for a size registers, connects and fills the account; later calls return the
    // same instance. The reference stays valid when another size is added, because a std::map
    // doesn't move its elements.
    FacadeInstance &Sender(int contacts)
    {
        auto &slot = senders[contacts];
        if (slot)
            return *slot;
        const QString folder = QStringLiteral("sender-%1").arg(contacts);
        // Gives each size its own number: 5 becomes +15551000005 and 5000 becomes +15551005000.
        Register(folder, QStringLiteral("+1555%1").arg(1000000 + contacts));
        slot = std::make_unique<FacadeInstance>(dir.filePath(folder), Base());
        QCoro::waitFor(slot->client->ConnectAsync());
        for (int i = 0; i < contacts; ++i) {
            // The index is zero-padded to 12 digits to keep the UUID shape: 42 ends in
            // 000000000042.
            const QString id = QStringLiteral("5e1c0a2b-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            Quelvan::Storage::ContactRecord contact;
            contact.ServiceId = id;
            contact.ProfileName = QStringLiteral("Contact %1").arg(i);
            contact.Number = QStringLiteral("+49170%1").arg(i, 7, 10, QLatin1Char('0'));
            QCoro::waitFor(slot->store->UpsertContactAsync(contact));
            Quelvan::Core::Models::Conversation conversation;
            conversation.Id = id;
            conversation.ServiceId = id;
            conversation.Title = *contact.ProfileName;
            // One millisecond apart, so no two conversations tie on their last message time.
            conversation.LastMessageAtMs = 1'700'000'000'000 + i;
            QCoro::waitFor(slot->store->UpsertConversationAsync(conversation));
        }
        // The session with the peer is built before anything is timed.
        QCoro::waitFor(slot->client->SendTextMessageAsync(peerAci, peerAci, QStringLiteral("warm-up")));
        return *slot;
    }
};

// Made on first use and disposed in main while the application still runs.
std::unique_ptr<World> theWorld;

World &TheWorld()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_SendTexts(benchmark::State &state)
{
    World &world = TheWorld();
    // Fetched before the loop, so registration and filling the store stay out of the measured
    // time.
    FacadeInstance &sender = world.Sender(int(state.range(0)));
    for (auto _ : state) {
        for (int i = 0; i < Texts; ++i)
            QCoro::waitFor(
                sender.client->SendTextMessageAsync(world.peerAci, world.peerAci, QStringLiteral("text %1").arg(i)));
    }
    state.SetItemsProcessed(state.iterations() * Texts);
}

} // namespace

// 5 stored contacts is the baseline.
BENCHMARK(BM_SendTexts)->Arg(5)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The destructor of World waits on coroutines, so it has to run before app goes out of scope,
    // not during static destruction.
    theWorld.reset();
    benchmark::Shutdown();
    return 0;
}
