#pragma once
// A Rovozi page over the real client parts in a temporary data folder: the service stand-in serves
// its instance (the ROVOZI_* variables point at it, as scripts/demo exports them), a real account
// view model over the AI-gateway stand-in translates for it.

#include "client/client/RealComponents.h"
#include "client/core/config/QuelvanApp.h"
#include "client/ui/views/RovoziAppView.h"
#include "client/ui/viewmodels/MainViewModel.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/pages/Rovozi.h"
#include "tests/shell/pages/GatewayStandIn.h"
#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"
#include "tests/support/rovozi/RovoziServiceStandIn.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace Corvanti::Testing {

// Whether an account's client instance under a data folder still holds its folder: a page's
// shutdown goes on after the page drops its runtime, and has ended once the instance lets go.
inline bool AnyInstanceOpen(const QString &rovoziDir)
{
    const QDir instances(rovoziDir + QStringLiteral("/instances"));
    for (const QString &name : instances.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (Quelvan::Core::QuelvanApp::IsFolderActive(instances.filePath(name)))
            return true;
    return false;
}

// Sets process variables for its life and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char *name, const QString &value)
    {
        if (!m_old.count(name))
            m_old[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_old) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<QByteArray>> m_old;
};

class RovoziPageTest : public TempDataDirTest {
protected:
    static constexpr const char *PageId = "rovozi-account-1";

    void SetUp() override
    {
        service.start();
        const QString base = service.origin() + QStringLiteral("/");
        env.set("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")));
        env.set("ROVOZI_SERVER_PROFILE", QStringLiteral("SelfHosted"));
        for (const char *name :
             {"ROVOZI_SERVER_URL", "ROVOZI_CDN_URL", "ROVOZI_CDN2_URL", "ROVOZI_CDN3_URL", "ROVOZI_STORAGE_URL"})
            env.set(name, base);
        env.set("ROVOZI_ENABLE_PQ_KEYS", QStringLiteral("0"));
        Quelvan::Client::InstallRealComponents();
        vm.setID(QString::fromLatin1(PageId));
        vm.setAppType(ViewModel::enumAppType::Rovozi);
    }

    void TearDown() override
    {
        closePage();
        QApplication::processEvents();
    }

    // The page inside a window of its own, shown (its start-up runs then).
    View::App::Rovozi *openPage()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new View::App::Rovozi(QString::fromLatin1(PageId));
        page->setDataContext(&vm);
        layout->addWidget(page);
        window->show();
        return page;
    }

    // Closes the window and waits until the runtime is gone.
    void closePage()
    {
        if (!window)
            return;
        QPointer<View::App::Rovozi> shown(page);
        const bool hadRuntime = shown && shown->Runtime();
        window->close();
        if (hadRuntime)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->Runtime(); }, 60000));
        // No shutdown may still run when the test ends; the view model it lets go is deleted on a
        // later turn.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !AnyInstanceOpen(temp.rovoziDir()); }, 60000))
            << "the account's instance is still open";
        QTest::qWait(50);
        window.reset();
        page = nullptr;
    }

    // Waits until the page's client view model has ended its start-up (the account's settings are
    // read into its view model then).
    bool started(View::App::Rovozi *p)
    {
        return QTest::qWaitFor(
            [&] {
                // The host's state is applied once the start-up has ended.
                auto *model = p->ClientViewModel();
                return model && model->IsListening() && p->AppView() && p->AppView()->HostStateApplied() > 0;
            },
            60000);
    }

    QString instanceFolder() const
    {
        return temp.rovoziDir() + QStringLiteral("/instances/") +
               Quelvan::Core::QuelvanApp::NormalizeInstanceName(QString::fromLatin1(PageId));
    }

    ScopedEnvironment env;
    RovoziServiceStandIn service;
    GatewayStandIn gateway;
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    Core::Service::TranslateService settings{store};
    ViewModel::BaseAppVM vm{store, nullptr,
                            std::make_shared<ViewModel::OpenAiChatVM>(
                                std::make_shared<Core::Service::OpenAiService>(store), nullptr)};
    std::unique_ptr<QWidget> window;
    View::App::Rovozi *page = nullptr;
};

} // namespace Corvanti::Testing
