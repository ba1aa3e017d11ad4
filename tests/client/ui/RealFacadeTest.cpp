// The session view model on the real client facade, self-hosted with the managed fallback
// protocol, against the local service stand-in: the facade contract on the real class.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"

#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Quelvan;
using Corvanti::Testing::RovoziServiceStandIn;
using Corvanti::Testing::waitUntil;
using Quelvan::Controls::ViewModels::MainViewModel;

namespace {

class RealFacade : public Corvanti::Testing::TempDataDirTest {
protected:
    RovoziServiceStandIn service;
    QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::SqliteMessageStore> store;
    std::shared_ptr<Client::RovoziClientOrchestrator> facade;

    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        const QString folder = temp.file(QStringLiteral("instance"));
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        options->ApiBaseUrl = base;
        options->CdnUrl = base;
        options->Cdn2Url = base;
        options->Cdn3Url = base;
        options->StorageUrl = base;
        options->Proxy.reset();
        options->DataDirectory = folder;
        options->EnablePqKeys = false;
        auto credentials = std::make_shared<Storage::CredentialStore>(folder);
        store = std::make_shared<Storage::SqliteMessageStore>(folder);
        auto rest = std::make_shared<Net::Http::RovoziRestClient>(options);
        Client::RovoziClientOrchestrator::Parts parts;
        parts.Protocols = [](std::shared_ptr<Storage::IMessageStore> messages,
                             Client::Handlers::ClientState::AccountPtr account) {
            return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(
                LibRovozi::Protocol::RovoziProtocolFactory::Create(std::move(messages), std::move(account),
                                                                   [] { return false; }));
        };
        facade = std::make_shared<Client::RovoziClientOrchestrator>(options, credentials, store, rest, std::move(parts));
    }
    void TearDown() override
    {
        if (facade)
            Corvanti::Testing::waitFor(facade->DisposeAsync(), std::chrono::seconds(60));
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }
};

} // namespace

TEST_F(RealFacade, StartUpLinkingAndRegistrationThroughTheBundle)
{
    const std::shared_ptr<Core::Abstractions::IRovoziSidecarClient> bundle = facade;
    MainViewModel vm(bundle);
    Corvanti::Testing::waitFor(vm.InitializeAsync(), std::chrono::seconds(60));
    EXPECT_FALSE(vm.IsRegistered());
    EXPECT_EQ(vm.ServerUrlDisplay(), options->ApiBaseUrl);
    EXPECT_EQ(vm.ServerProfileDisplay(), QStringLiteral("SelfHosted"));
    // Without the native library the facade refuses linking: its reason reaches the status line.
    EXPECT_TRUE(vm.StatusText().startsWith(QStringLiteral("关联失败："))) << vm.StatusText().toStdString();
    EXPECT_TRUE(vm.IsListening());

    Corvanti::Testing::waitFor(vm.SwitchToRegisterModeAsync(), std::chrono::seconds(30));
    ASSERT_TRUE(vm.IsShowingRegisterPhoneStep());
    vm.setRegisterCountryCode(QStringLiteral("+1"));
    vm.setRegisterNationalNumber(QStringLiteral("5550000021"));
    const QString number = QStringLiteral("+15550000021");
    ASSERT_EQ(vm.RegisterPhoneNumber(), number);
    Corvanti::Testing::waitFor(vm.SendSmsRegistrationAsync(), std::chrono::seconds(30));
    ASSERT_TRUE(vm.RegisterCodeSent()) << vm.StatusText().toStdString();
    const auto code = service.VerificationCode(number);
    ASSERT_TRUE(code);
    vm.setRegisterVerificationCode(*code);
    Corvanti::Testing::waitFor(vm.CompletePhoneRegistrationAsync(), std::chrono::seconds(60));
    ASSERT_TRUE(vm.IsRegistered()) << vm.StatusText().toStdString();
    EXPECT_EQ(vm.StatusText(), QStringLiteral("已注册：") + number);
    EXPECT_EQ(vm.OwnPhoneNumber(), number);
    EXPECT_EQ(Corvanti::Testing::waitFor(vm.RegisteredNumberAsync(), std::chrono::seconds(60)), number);
    const Core::Models::AccountStatus status = Corvanti::Testing::waitFor(bundle->GetAccountStatusAsync(), std::chrono::seconds(60));
    EXPECT_TRUE(status.IsRegistered);
    EXPECT_EQ(status.Number, number);

    Corvanti::Testing::waitFor(vm.ShutdownAsync(), std::chrono::seconds(60));
    EXPECT_TRUE(waitUntil([&] { return !vm.IsListening(); }, std::chrono::seconds(30)));
}

TEST_F(RealFacade, StickerPacksAndGifDownloadsAreForwarded)
{
    Core::Abstractions::IRovoziSidecarClient &bundle = *facade;
    Core::Abstractions::IMessageCommands &messages = bundle;
    Corvanti::Testing::waitFor(bundle.ConnectAsync(), std::chrono::seconds(30));
    EXPECT_TRUE(Corvanti::Testing::waitFor(messages.ListStickerPacksAsync(), std::chrono::seconds(60)).isEmpty());

    const QString packId = QStringLiteral("00112233445566778899aabbccddeeff");
    const QString file = temp.file(QStringLiteral("sticker-1.webp"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    Corvanti::Testing::waitFor(store->UpsertStickerPackAsync(
        Storage::StickerPackRow{packId, QByteArray(32, 'k'), QStringLiteral("Cats"), QStringLiteral("Ann"), 1, 1, false}),
        std::chrono::seconds(60));
    Corvanti::Testing::waitFor(store->UpsertStickerFileAsync(
        Storage::StickerFileRow{packId, 1, QStringLiteral("🐱"), QStringLiteral("image/webp"), file}),
        std::chrono::seconds(60));
    const QList<Core::Models::StickerPackInfo> packs = Corvanti::Testing::waitFor(messages.ListStickerPacksAsync(), std::chrono::seconds(60));
    ASSERT_EQ(packs.size(), 1);
    EXPECT_EQ(packs[0].Title, QStringLiteral("Cats"));
    ASSERT_EQ(packs[0].Stickers.size(), 1);
    EXPECT_EQ(packs[0].Stickers[0].LocalPath, file);

    // The GIF client refuses hosts other than the GIF service's own, before sending anything.
    try {
        Corvanti::Testing::waitFor(messages.DownloadGifAsync(QStringLiteral("http://127.0.0.1:1/a.gif")), std::chrono::seconds(60));
        FAIL() << "a foreign host was fetched";
    } catch (const Corvanti::InvalidOperationException &) {
    }
}
