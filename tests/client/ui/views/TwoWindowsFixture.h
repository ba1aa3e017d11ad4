#pragma once
// Two client instances, each in a temporary data folder and shown in a real top-level desktop view
// over a real session view model, talking through the local service stand-in (self-hosted, the
// managed fallback protocol). Both register through their view models with the code the stand-in
// hands out. Later features extend this one fixture.

#include "tests/client/ui/views/ShownText.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/QuelvanApp.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "client/ui/views/keys/HostInputRouter.h"

#include "tests/support/Screenshots.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <functional>

namespace Quelvan::Testing::TwoWindows {

inline constexpr auto Long = std::chrono::seconds(60);

// The root holds the two stores by their marker interfaces; the facade closes the database itself.
struct HeldCredentials : Core::Abstractions::ICredentialStore {
    std::shared_ptr<Storage::CredentialStore> Store;
};
struct HeldMessages : Core::Abstractions::IMessageStore {
    std::shared_ptr<Storage::SqliteMessageStore> Store;
    QCoro::Task<void> DisposeAsync() override { co_return; }
};

// Changes an instance's parts (fake call devices, say) before its facade is made.
using PartsAdjust =
    std::function<void(const Core::QuelvanApp::OptionsPtr &, Client::RovoziClientOrchestrator::Parts &)>;

// The real parts with the managed fallback protocol (the native library is not loaded here).
inline void installFallbackComponents(PartsAdjust adjust = {})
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
    c.Client = [adjust](const QuelvanApp::OptionsPtr &o, const QuelvanApp::CredentialsPtr &credentials,
                  const QuelvanApp::MessagesPtr &messages, const QuelvanApp::RestPtr &rest) -> QuelvanApp::ClientPtr {
        Client::RovoziClientOrchestrator::Parts parts;
        parts.Protocols = [](std::shared_ptr<Storage::IMessageStore> store,
                             Client::Handlers::ClientState::AccountPtr account) {
            return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(
                LibRovozi::Protocol::RovoziProtocolFactory::Create(std::move(store), std::move(account),
                                                                   [] { return false; }));
        };
        if (adjust)
            adjust(o, parts);
        return std::make_shared<Client::RovoziClientOrchestrator>(
            o, std::static_pointer_cast<HeldCredentials>(credentials)->Store,
            std::static_pointer_cast<HeldMessages>(messages)->Store,
            std::static_pointer_cast<Net::Http::RovoziRestClient>(rest), std::move(parts));
    };
    QuelvanApp::UseComponents(std::move(c));
}

// One account: its instance, its view model and its window.
struct Window {
    std::unique_ptr<Core::QuelvanApp> App;
    std::unique_ptr<MainViewModel> ViewModel;
    RecordingHost Host;
    std::unique_ptr<RovoziAppView> View;
    // The host's input router on the window: keys reach the view's rules as in the program.
    std::unique_ptr<Controls::HostInputRouter> Router;
    QString Aci;
};

class TwoWindowsTest : public ::testing::Test {
protected:
    Corvanti::Testing::TempDataDir temp;
    Corvanti::Testing::RovoziServiceStandIn service;
    QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    Window a, b;
    // Set before SetUp: each instance's parts pass through it.
    PartsAdjust adjustParts;

    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        service.start();
        installFallbackComponents(adjustParts);
        open(a, QStringLiteral("a"), 40);
        open(b, QStringLiteral("b"), 600);
    }

    void TearDown() override
    {
        for (Window *w : {&a, &b}) {
            w->Router.reset();
            if (w->View) {
                w->View->DisposeView();
                w->View.reset();
            }
            if (w->ViewModel)
                Corvanti::Testing::waitFor(w->ViewModel->ShutdownAsync(), Long);
            if (w->App)
                Corvanti::Testing::waitFor(w->App->DisposeAsync(), Long);
            w->ViewModel.reset();
        }
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }

    void open(Window &w, const QString &folder, int left)
    {
        const QString base = service.origin() + QStringLiteral("/");
        auto options = std::make_shared<Core::RovoziServerOptions>();
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        options->ApiBaseUrl = base;
        options->CdnUrl = base;
        options->Cdn2Url = base;
        options->Cdn3Url = base;
        options->StorageUrl = base;
        options->Proxy.reset();
        options->DataDirectory = temp.file(folder);
        options->EnablePqKeys = false;
        w.App = Core::QuelvanApp::CreateCore(options);
        w.ViewModel = std::make_unique<MainViewModel>(
            w.App->Client(), std::dynamic_pointer_cast<Core::Abstractions::ICallCommands>(w.App->Client()));
        w.View = std::make_unique<RovoziAppView>(w.ViewModel.get(), &w.Host);
        w.View->setWindowTitle(QStringLiteral("Rovozi ") + folder);
        w.View->resize(1000, 680);
        w.View->move(left, 40);
        // The two windows overlap; the real pointer stays below both, so that the crossing events
        // the server sends when a window maps under it never end a hover the test made.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomLeft());
        w.View->show();
        w.View->ApplyHostState();
        RovoziAppView *view = w.View.get();
        w.Router = std::make_unique<Controls::HostInputRouter>(view, [view]() -> RovoziAppView * { return view; });
    }

    // Starts the instance and registers the number through the view model's steps.
    void startAndRegister(Window &w, const QString &national)
    {
        Corvanti::Testing::waitFor(w.ViewModel->InitializeAsync(), Long);
        auto &vm = *w.ViewModel;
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
        w.Aci = service.AciOf(vm.RegisterPhoneNumber()).value_or(QString());
        ASSERT_FALSE(w.Aci.isEmpty());
    }

    void shot(Window &w, const QString &name)
    {
        QTest::qWait(100);
        Corvanti::Testing::saveShot(w.View.get(), name);
    }
};

} // namespace Quelvan::Testing::TwoWindows
