#include "core/startup/AppBuilder.h"

#include "common/Logging.h"
#include "core/service/ContractReader.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/store/DocumentStoreModule.h"
#include "core/utils/IocUtil.h"
#include "platform/PrivateFiles.h"
#include "platform/SingleInstance.h"

#include <QDir>

namespace Corvanti::Core {

std::function<Platform::ShortcutResult()> AppBuilder::AddToDeskTop;

AppBuilder::AppBuilder(int &argc, char **argv, Factory factory)
    : m_argc(argc), m_argv(argv), m_factory(std::move(factory))
{}

QString AppBuilder::Root()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir(dataHome).filePath(QStringLiteral("Brevanto"));
}

void AppBuilder::PreparePrivateRoot(const QString &root)
{
    if (!Platform::PrivateFiles::EnsureFolder(root))
        Log::tellUser(QStringLiteral("The data folder %1 cannot be made.").arg(root));
    // Earlier versions left the folder and the store readable by every user of the machine.
    if (const int changed = Platform::PrivateFiles::TightenTree(root))
        Log::info(QStringLiteral("%1 entries of the data folder made private to the user").arg(changed));
}

AppBuilder &AppBuilder::UseWebBrowser(IWebBrowerOptions &options)
{
    m_exitCode = options.IniWebBrower();
    return *this;
}

AppBuilder &AppBuilder::SingleInstance()
{
    if (m_exitCode != -1)
        return *this;
    try {
        if (Platform::SingleInstance::SendActivate(Platform::SingleInstance::CurrentProcessName()))
            m_exitCode = 0;
    } catch (...) {
        // At worst a second workstation starts.
    }
    return *this;
}

AppBuilder &AppBuilder::UsePlatform(std::shared_ptr<Platform::IPlatformOptions> options)
{
    if (m_exitCode != -1 || !options)
        return *this;
    m_platform = std::move(options);
    AddToDeskTop = [platform = m_platform] { return platform->AddToDeskTop(); };
    m_platform->InitPlatform();
    return *this;
}

AppBuilder &AppBuilder::UseOverlayIcon(std::shared_ptr<Platform::IOverlayIcon> overlayIcon)
{
    if (m_exitCode != -1)
        return *this;
    m_overlayIcon = std::move(overlayIcon);
    return *this;
}

AppBuilder &AppBuilder::Initialize()
{
    if (m_exitCode != -1)
        return *this;
    const QString root = Root();
    PreparePrivateRoot(root);
    const QString storePath = QDir(root).filePath(QStringLiteral("store.db"));
    Log::info(storePath);
    auto &services = Utils::IocUtil::Instance().Builder();
    Store::DocumentStoreModule::AddDocumentStore(services, storePath);
    services.AddTransient<Service::IChatListService, Service::ChatListService>();
    services.AddTransient<Service::ITranslateService, Service::TranslateService>();
    services.AddTransient<Service::IAccessTokenService, Service::AccessTokenService>();
    services.AddTransient<Service::ISystemProxyService, Service::SystemProxyService>();
    services.AddTransient<Service::IAutoReplyService, Service::AutoReplyService>();
    services.AddTransient<Service::IOpenAiService, Service::OpenAiService>();
    services.AddTransient<Service::IContractReader, Service::ContractReader>();
    services.AddTransient<Service::IAppSuportListService, Service::AppSuportListService>();
    services.AddTransient<Service::ISystemSettingService, Service::SystemSettingService>();
    services.AddTransient<Service::ILumeroServices, Service::LumeroServices>();

    // The update framework's start-up hook has nothing to do here: updates come from our own
    // updater over the update feed, which the shell state starts later.

    m_instance = m_factory(m_argc, m_argv);
    m_instance->SetOverlayIcon(m_overlayIcon);
    m_instance->OnInitialize();
    return *this;
}

} // namespace Corvanti::Core
