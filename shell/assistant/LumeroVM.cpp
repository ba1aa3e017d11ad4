#include "shell/assistant/LumeroVM.h"

#include "common/Logging.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/assistant/OpenAiChatCreateVM.h"

namespace Corvanti::ViewModel {

LumeroVM::LumeroVM(std::shared_ptr<Core::Service::ILumeroServices> lumero,
                   std::shared_ptr<Core::Service::IOpenAiService> openAi,
                   std::shared_ptr<Core::Service::ITranslateService> translate)
    : lumeroServices(std::move(lumero)), openAiService(std::move(openAi))
{
    setModel(QStringLiteral("qwen-max"));
    QList<Core::Models::OpenAiChatModel> agents;
    try {
        if (translate) {
            const QString engine = translate->GetGlobelTranslateSetting(QString()).AssistantTranslationSettings;
            if (!engine.isEmpty())
                setModel(engine);
        }
        if (openAiService)
            agents = openAiService->ListOpenAiChat(Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId);
    } catch (const std::exception &e) {
        // Without a store there is nothing to offer; the panel still works with its defaults.
        Log::warning(QStringLiteral("LumeroVM: ") + QString::fromUtf8(e.what()));
    }
    setTransRoute(QStringLiteral("GPT-5 mini"));
    {
        for (const Core::Models::OpenAiChatModel &agent : std::as_const(agents)) {
            if (agent.Name.isEmpty())
                continue;
            auto *vm = new OpenAiChatCreateVM(openAiService);
            vm->setParent(this);
            vm->setID(agent.ID.ToString());
            vm->setModel(Model());
            vm->setName(agent.Name);
            vm->setPrompts(agent.Prompts);
            vm->setKey(agent.Key);
            vm->setEncrypted(agent.Encrypted);
            vm->setDescription(agent.Description);
            vm->setBuildIn(agent.BuildIn);
            m_Header.append(vm);
        }
    }
    for (OpenAiChatCreateVM *agent : std::as_const(m_Header))
        if (agent->BuildIn() && agent->Name() == QString::fromUtf8(DefaultAgentName)) {
            m_SelectHeader = agent;
            break;
        }
    connect(this, &ObservableObject::PropertyChanged, this, &LumeroVM::Save);
}

LumeroVM::~LumeroVM() = default;

void LumeroVM::setSelectHeader(OpenAiChatCreateVM *agent)
{
    if (m_SelectHeader == agent)
        return;
    emit PropertyChanging(QStringLiteral("SelectHeader"));
    m_SelectHeader = agent;
    emit PropertyChanged(QStringLiteral("SelectHeader"));
}

void LumeroVM::Init()
{
    if (!lumeroServices)
        return;
    Core::Models::LumeroModel record;
    try {
        record = lumeroServices->GetLumero(ID(), CurrentContact());
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("LumeroVM.Init: ") + QString::fromUtf8(e.what()));
        return;
    }
    // No record while the restored values come in: they are not changes to store.
    m_record.reset();
    setIsOpenAIReply(record.IsOpenAIReply);
    setTranslateSendByAi(record.AssistantTranslateSend);
    setTranslateReceiveByAi(record.AssistantTranslateReceive);
    if (!record.AIRole.isEmpty())
        setAIRole(record.AIRole);
    if (!record.Tone.isEmpty())
        setTone(record.Tone);
    if (!record.ReplyTone.isEmpty())
        setReplyTone(record.ReplyTone);
    if (!record.Scenario.isEmpty())
        setScenario(record.Scenario);
    if (!record.TransRoute.isEmpty())
        setTransRoute(record.TransRoute);
    for (OpenAiChatCreateVM *agent : std::as_const(m_Header))
        if (!record.OpenAiChatID.isEmpty() && agent->ID() == record.OpenAiChatID) {
            setSelectHeader(agent);
            break;
        }
    m_record = record;
}

void LumeroVM::Save(const QString &name)
{
    if (IgnoreUpdate() || !m_record || !lumeroServices)
        return;
    Core::Models::LumeroModel &r = *m_record;
    if (name == QLatin1String("SelectHeader")) {
        if (!m_SelectHeader)
            return;
        r.OpenAiChatID = m_SelectHeader->ID();
    } else if (name == QLatin1String("AIRole")) {
        r.AIRole = AIRole();
    } else if (name == QLatin1String("TransRoute")) {
        r.TransRoute = TransRoute();
    } else if (name == QLatin1String("ReplyTone")) {
        r.ReplyTone = ReplyTone();
    } else if (name == QLatin1String("Tone")) {
        r.Tone = Tone();
    } else if (name == QLatin1String("Scenario")) {
        r.Scenario = Scenario();
    } else if (name == QLatin1String("TranslateSendByAi")) {
        r.AssistantTranslateSend = TranslateSendByAi();
    } else if (name == QLatin1String("TranslateReceiveByAi")) {
        r.AssistantTranslateReceive = TranslateReceiveByAi();
    } else if (name == QLatin1String("IsOpenAIReply")) {
        r.IsOpenAIReply = IsOpenAIReply();
    } else {
        return;
    }
    try {
        lumeroServices->UpdateLumero(r);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("LumeroVM.Save: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace Corvanti::ViewModel
