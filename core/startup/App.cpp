#include "core/startup/App.h"
#include "core/startup/LastChoices.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/backend/ServiceCollectionExtensions.h"
#include "core/browser/MyWebBrowser.h"
#include "core/i18n/T.h"
#include "core/i18n/ToolkitTexts.h"
#include "core/models/LocalModels.h"
#include "core/service/OpenAiService.h"
#include "core/startup/BuiltInPresets.h"
#include "core/startup/Culture.h"
#include "core/startup/OrderlyStop.h"
#include "core/state/Globals.h"
#include "core/store/Repository.h"
#include "core/utils/IocUtil.h"
#include "platform/ui/OverlayIcon.h"
#include "platform/SingleInstance.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Corvanti::Core {

namespace {

App::LoginWindowFactory g_loginWindowFactory;

// Runs the exit once the watched window has really closed (a close it refused leaves it shown),
// and disposes every other top-level window first.
class CloseEndsProgram : public QObject {
public:
    CloseEndsProgram(QWidget *window, std::function<void()> exit)
        : QObject(window), m_window(window), m_exit(std::move(exit))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close)
            QTimer::singleShot(0, this, [this] {
                if (!m_window || m_window->isVisible())
                    return;
                // Deleting one window may delete others it owns: each is checked just before.
                QList<QPointer<QWidget>> others;
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w != m_window && !w->parentWidget())
                        others.append(w);
                for (const QPointer<QWidget> &w : others)
                    delete w.data();
                m_exit();
            });
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_exit;
};

} // namespace

void App::SetLoginWindowFactory(LoginWindowFactory factory)
{
    g_loginWindowFactory = std::move(factory);
}

void App::EndWithWindow(QWidget *window, std::function<void()> exit)
{
    if (!exit)
        exit = [] { OrderlyStop::Request(QStringLiteral("the first window's close")); };
    new CloseEndsProgram(window, std::move(exit));
}

App::App(int &argc, char **argv) : CoreApplication(argc, argv) {}

App::~App() = default;

void App::SetOverlayIcon(std::shared_ptr<Platform::IOverlayIcon> overlayIcon)
{
    Utils::Globals::Instance().SetOverlayIcon(std::move(overlayIcon));
}

bool App::IsChineseCulture(const QString &name)
{
    return Culture::IsChineseCulture(name);
}

QWidget *App::FindMainWindow()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        // A main window that signs out is no longer the signed-in user's.
        if (name == QLatin1String("MainWindow") && !w->property("SigningOut").toBool())
            return w;
    }
    return nullptr;
}

void App::ActivateMainWindow()
{
    QWidget *window = FindMainWindow();
    if (!window)
        return; // not signed in yet
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized));
    if (!window->isVisible())
        window->show();
}

Platform::SingleInstanceServer *App::Listen(QObject *parent)
{
    auto *server = new Platform::SingleInstanceServer(Platform::SingleInstance::CurrentProcessName(), parent);
    connect(server, &Platform::SingleInstanceServer::Activated, server, &App::ActivateMainWindow);
    server->Listen();
    return server;
}

void App::initAiPrompts(std::shared_ptr<Store::DocumentStore> store)
{
    using Models::OpenAiChatModel;
    if (!store)
        store = Utils::IocUtil::Instance().Resolve<Store::DocumentStore>();
    Service::OpenAiService::RemoveAllBuildIn(store);
    Service::OpenAiService agents(store);
    const QString key = BuiltInPresets::Key();
    for (const BuiltInPreset &preset : BuiltInPresets::All()) {
        OpenAiChatModel model;
        model.Key = key;
        model.BuildIn = true;
        model.Encrypted = true;
        model.Model = QString::fromLatin1(BuiltInPresets::Model);
        model.Name = preset.Name;
        model.Prompts = preset.Prompts;
        // New identifiers rise in this order, so the store lists the presets in table order.
        agents.AddOpenAiChat(model);
    }
}

int App::OnStartup()
{
    auto &globals = Utils::Globals::Instance();
    if (globals.GlobalCultureName().isEmpty()) {
        fireAndForget(Utils::T::LoadAllLanguagesAsync(), QStringLiteral("LoadAllLanguagesAsync"));
        QStringList languages;
        for (const auto &pair : globals.CultureNames())
            languages.append(pair.second);
        // The language last chosen on this machine; the system's at the first start.
        const QString chosen = LastChoices::Read().Culture;
        const QString culture = languages.contains(chosen)
                                    ? chosen
                                    : Culture::ChooseUICulture(Culture::InstalledUICultureName(), languages);
        globals.setGlobalCultureName(culture);
        Log::info(culture);
    }
    // The toolkit's dialogs and menus speak the interface language too.
    Utils::ToolkitTexts::Follow();

    auto &ioc = Utils::IocUtil::Instance();
    SupabaseClient::ServiceCollectionExtensions::AddSupabase(ioc.Builder());
    // The view models of the main window and of the panels register here as their windows land.
    ioc.RegisterServices();

    // Host functions reach the product's page scripts through ScriptBridge (application world only);
    // each hosted page attaches its account view model there when the hosted pages create it.

    initAiPrompts();

    Listen(this);

    if (!g_loginWindowFactory)
        throw InvalidOperationException(QStringLiteral("no sign-in window is registered"));
    // The sign-in window stays open (hidden) behind the main window; only its own close ends the
    // program, not the last visible window closing.
    setQuitOnLastWindowClosed(false);
    std::unique_ptr<QWidget> login = g_loginWindowFactory();
    EndWithWindow(login.get());
    // Every other window goes, with its pages and their web profiles; the first one goes after the loop.
    QPointer<QWidget> first = login.get();
    OrderlyStop::AddStep(OrderlyStop::Rank::Windows, QStringLiteral("the windows"), [first]() -> QCoro::Task<void> {
        if (first)
            first->hide();
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            // On an XEmbed tray the toolkit shows the tray icon in a top-level widget of its own,
            // which only the icon may delete (it does when it goes, with the sign-in window after
            // the loop); until then the icon stays in the tray.
            if (w != first && !w->parentWidget() && !w->inherits("QSystemTrayIconSys"))
                windows.append(w);
        for (const QPointer<QWidget> &w : windows)
            if (w)
                w->hide();
        // The pages' browsers close first, while their windows stand, so that the cookie changes
        // still on their way are told and written before the profiles go.
        auto closing = MyWebBrowser::CloseAllAsync();
        co_await std::move(closing);
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
    });
    login->show();

    // CORVANTI_EXIT_AFTER_MS lets scripts and tests end a run cleanly.
    bool ok = false;
    const int exitAfter = qEnvironmentVariableIntValue("CORVANTI_EXIT_AFTER_MS", &ok);
    if (ok && exitAfter >= 0)
        QTimer::singleShot(exitAfter, this, [] { OrderlyStop::Request(QStringLiteral("CORVANTI_EXIT_AFTER_MS")); });
    return exec();
}

} // namespace Corvanti::Core
