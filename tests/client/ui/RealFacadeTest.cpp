// The session view model on the real client facade, self-hosted with the managed fallback
// protocol, against the local service stand-in: the facade contract on the real class, and two
// composed instances, one registering through the view model and hearing from the other.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/QuelvanApp.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "common/Errors.h"

#include "tests/client/ui/SessionFixture.h"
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

// The facade's parts with the managed fallback protocol (no native library is loaded here).
Client::RovoziClientOrchestrator::Parts fallbackParts()
{
    Client::RovoziClientOrchestrator::Parts parts;
    parts.Protocols = [](std::shared_ptr<Storage::IMessageStore> messages, Client::Handlers::ClientState::AccountPtr account) {
        return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(LibRovozi::Protocol::RovoziProtocolFactory::Create(
            std::move(messages), std::move(account), [] { return false; }));
    };
    return parts;
}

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
        facade = std::make_shared<Client::RovoziClientOrchestrator>(options, credentials, store, rest, fallbackParts());
    }
    void TearDown() override
    {
        if (facade)
            Corvanti::Testing::waitFor(facade->DisposeAsync(), std::chrono::seconds(60));
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }
};

// A refused link reaches the status line from two sides, in either order: the request's own failure
// ("关联失败：" and the reason) and the facade's failure events (its text, then the error event
// "错误 [PROVISIONING_FAILED]："). Whichever came last, the line names the failure. Returns the reason.
QString expectRefusedLink(const Quelvan::Testing::StatusLog &log, const MainViewModel &vm)
{
    const QString failed = QStringLiteral("关联失败：");
    const QString error = QStringLiteral("错误 [PROVISIONING_FAILED]：");
    const auto shownWith = [&](const QString &prefix) -> QString {
        for (const QString &s : log.Shown)
            if (s.startsWith(prefix) && s.size() > prefix.size())
                return s;
        return {};
    };
    EXPECT_TRUE(waitUntil([&] { return !shownWith(error).isEmpty(); }, std::chrono::seconds(60)))
        << log.Shown.join(u'|').toStdString();
    const QString request = shownWith(failed);
    const QString reported = shownWith(error);
    EXPECT_FALSE(request.isEmpty()) << log.Shown.join(u'|').toStdString();
    const QString last = vm.StatusText();
    EXPECT_TRUE(!last.isEmpty() && (last == request || last == reported || last == reported.mid(error.size())))
        << last.toStdString();
    EXPECT_FALSE(vm.IsQrLoading());
    EXPECT_FALSE(vm.IsLinkInProgress());
    return request.mid(failed.size());
}

} // namespace

TEST_F(RealFacade, StartUpLinkingAndRegistrationThroughTheBundle)
{
    const std::shared_ptr<Core::Abstractions::IRovoziSidecarClient> bundle = facade;
    MainViewModel vm(bundle);
    Quelvan::Testing::StatusLog log(&vm);
    Corvanti::Testing::waitFor(vm.InitializeAsync(), std::chrono::seconds(60));
    EXPECT_FALSE(vm.IsRegistered());
    EXPECT_EQ(vm.ServerUrlDisplay(), options->ApiBaseUrl);
    EXPECT_EQ(vm.ServerProfileDisplay(), QStringLiteral("SelfHosted"));
    // Without the native library the facade refuses linking: its reason reaches the status line.
    EXPECT_FALSE(expectRefusedLink(log, vm).isEmpty());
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

namespace {

// The composition root builds the real parts: the credential file, the message database, the REST
// client and the facade with the fallback protocol (no native library is loaded here).
// The root holds the two stores by their marker interfaces; the facade closes the database itself.
struct HeldCredentials : Core::Abstractions::ICredentialStore {
    std::shared_ptr<Storage::CredentialStore> Store;
};
struct HeldMessages : Core::Abstractions::IMessageStore {
    std::shared_ptr<Storage::SqliteMessageStore> Store;
    QCoro::Task<void> DisposeAsync() override { co_return; }
};

void installRealComponents()
{
    using Core::QuelvanApp;
    QuelvanApp::Components c;
    c.Credentials = [](const QuelvanApp::OptionsPtr &o) -> QuelvanApp::CredentialsPtr {
        auto held = std::make_shared<HeldCredentials>();
        held->Store = std::make_shared<Storage::CredentialStore>(*o);
        return held;
    };
    c.Messages = [](const QuelvanApp::OptionsPtr &o) -> QuelvanApp::MessagesPtr {
        auto held = std::make_shared<HeldMessages>();
        held->Store = std::make_shared<Storage::SqliteMessageStore>(*o);
        return held;
    };
    c.Rest = [](const QuelvanApp::OptionsPtr &o) -> QuelvanApp::RestPtr {
        return std::make_shared<Net::Http::RovoziRestClient>(o);
    };
    c.Client = [](const QuelvanApp::OptionsPtr &o, const QuelvanApp::CredentialsPtr &heldCredentials,
                  const QuelvanApp::MessagesPtr &heldMessages, const QuelvanApp::RestPtr &rest) -> QuelvanApp::ClientPtr {
        const auto credentials = std::static_pointer_cast<HeldCredentials>(heldCredentials)->Store;
        const auto messages = std::static_pointer_cast<HeldMessages>(heldMessages)->Store;
        return std::make_shared<Client::RovoziClientOrchestrator>(
            o, credentials, messages, std::static_pointer_cast<Net::Http::RovoziRestClient>(rest), fallbackParts());
    };
    QuelvanApp::UseComponents(c);
}

// The view model with its list refresh answered from the facade, as the conversation list asks it.
class ListingViewModel : public MainViewModel {
public:
    using MainViewModel::MainViewModel;
    QList<Core::Models::Conversation> Listed;
    QStringList Refreshes;
    QCoro::Task<void> RefreshConversationsAsync(std::optional<QString> prefer) override
    {
        Refreshes << prefer.value_or(QStringLiteral("none"));
        auto listing = client()->ListConversationsAsync();
        QList<Core::Models::Conversation> listed = co_await std::move(listing);
        Listed = std::move(listed);
    }
    int ConversationCount() const override { return int(Listed.size()); }
};

const auto Long = std::chrono::seconds(60);

// Registers the number through the view model's steps, the code read from the stand-in.
void registerByPhone(MainViewModel &vm, RovoziServiceStandIn &service, const QString &national)
{
    Corvanti::Testing::waitFor(vm.SwitchToRegisterModeAsync(), Long);
    vm.setRegisterCountryCode(QStringLiteral("+1"));
    vm.setRegisterNationalNumber(national);
    Corvanti::Testing::waitFor(vm.SendSmsRegistrationAsync(), Long);
    ASSERT_TRUE(vm.RegisterCodeSent()) << vm.StatusText().toStdString();
    const auto code = service.VerificationCode(vm.RegisterPhoneNumber());
    ASSERT_TRUE(code);
    vm.setRegisterVerificationCode(*code);
    Corvanti::Testing::waitFor(vm.CompletePhoneRegistrationAsync(), Long);
    ASSERT_TRUE(vm.IsRegistered()) << vm.StatusText().toStdString();
}

} // namespace

TEST(RealInstances, RegisterByPhoneThenHearFromASecondInstance)
{
    Corvanti::Testing::TempDataDir temp;
    RovoziServiceStandIn service;
    service.start();
    installRealComponents();
    const QString base = service.origin() + QStringLiteral("/");
    Core::RovoziServerOptions options;
    options.ApplyProfile(Core::RovoziServerProfile::SelfHosted);
    options.ApiBaseUrl = base;
    options.CdnUrl = base;
    options.Cdn2Url = base;
    options.Cdn3Url = base;
    options.StorageUrl = base;
    options.Proxy.reset();
    options.DataDirectory = temp.file(QStringLiteral("quelvan"));
    options.EnablePqKeys = false;
    std::shared_ptr<Core::QuelvanApp> first(Core::QuelvanApp::Create(Core::QuelvanApp::CloneOptions(options)));
    std::shared_ptr<Core::QuelvanApp> second(
        Core::QuelvanApp::CreateIsolated(QStringLiteral("second"), Core::QuelvanApp::CloneOptions(options)));
    auto vm = std::make_unique<ListingViewModel>(first->Client());
    auto other = std::make_unique<ListingViewModel>(second->Client());

    // Start-up in link mode: without the native library the facade refuses, in its own words.
    Quelvan::Testing::StatusLog log(vm.get());
    Corvanti::Testing::waitFor(vm->InitializeAsync(), Long);
    const QString shownReason = expectRefusedLink(log, *vm);
    QString refusal;
    try {
        Corvanti::Testing::waitFor(first->Client()->StartProvisioningAsync(QStringLiteral("Desktop")), Long);
    } catch (const std::exception &e) {
        refusal = MainViewModel::RootMessage(e);
    }
    ASSERT_FALSE(refusal.isEmpty()) << "the facade linked without the native library";
    EXPECT_EQ(shownReason, refusal);
    // The events of this second refusal are handled before the registration, which they would overwrite.
    ASSERT_TRUE(waitUntil([&] { return log.Shown.filter(QStringLiteral("错误 [PROVISIONING_FAILED]：")).size() == 2; }, Long))
        << log.Shown.join(u'|').toStdString();
    EXPECT_EQ(vm->ServerProfileDisplay(), QStringLiteral("SelfHosted"));
    EXPECT_TRUE(vm->IsListening());

    registerByPhone(*vm, service, QStringLiteral("5550000031"));
    EXPECT_EQ(vm->StatusText(), QStringLiteral("已注册：+15550000031"));
    EXPECT_TRUE(vm->Refreshes.contains(QStringLiteral("none"))) << "the list is loaded once registered";
    const auto find = [&](const QString &preview) -> std::optional<Core::Models::Conversation> {
        for (const auto &c : vm->Listed)
            if (c.LastMessagePreview == preview)
                return c;
        return std::nullopt;
    };
    const QString aci = Corvanti::Testing::waitFor(first->Client()->GetAccountStatusAsync(), Long).ServiceId.value();

    Corvanti::Testing::waitFor(other->InitializeAsync(), Long);
    registerByPhone(*other, service, QStringLiteral("5550000032"));
    Corvanti::Testing::waitFor(second->Client()->SendTextMessageAsync(aci, aci, QStringLiteral("你好，第一台")), Long);

    // The message reaches the first view model through its event loop: the list is reloaded
    // towards its conversation, and the status line shows the notice.
    ASSERT_TRUE(waitUntil([&] { return vm->StatusText().contains(QStringLiteral("你好，第一台")); }, Long))
        << vm->StatusText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("你好，第一台")).has_value(); }, Long));
    EXPECT_TRUE(vm->Refreshes.contains(find(QStringLiteral("你好，第一台"))->Id));

    // Shut down while messages are still arriving and a command runs: each disposal ends.
    for (int i = 0; i < 5; ++i)
        Corvanti::Testing::waitFor(second->Client()->SendTextMessageAsync(aci, aci, QStringLiteral("再来 %1").arg(i)), Long);
    auto running = first->Client()->HealthAsync();
    Corvanti::Testing::waitFor(vm->ShutdownAsync(), Long);
    Corvanti::Testing::waitFor(first->DisposeAsync(), Long);
    EXPECT_FALSE(vm->IsListening());
    // The command started before ends with an answer or a failure, not never.
    try {
        Corvanti::Testing::waitFor(std::move(running), Long);
    } catch (const Corvanti::Exception &) {
    }
    Corvanti::Testing::waitFor(other->ShutdownAsync(), Long);
    Corvanti::Testing::waitFor(second->DisposeAsync(), Long);
}
