/*
 * Holds the assistant panel's settings, agent list and conversation for one account and contact,
 * and writes changes through to the store. The constructor loads the agents, Init then loads the
 * contact's record and messages, and from there Save stores changed settings while
 * Nv_CollectionChanged stores added messages. Both depend on m_record: as long as it is empty
 * nothing is written, which is how Init restores values without storing them again. Store errors
 * are caught and logged, so the panel goes on working in memory.
 */
#include "shell/assistant/LumeroVM.h"

#include "common/Logging.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/state/CurrentUserUtil.h"
#include "shell/assistant/OpenAiChatCreateVM.h"

#include <algorithm>

namespace Corvanti::ViewModel {

// Starts from defaults and overrides them where a service is present; a null service is skipped.
// Both reads share one try block, so if the translation settings throw, the agents are not listed
// either.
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
            // Each agent becomes a child of this object, which deletes it; m_Header and
            // m_SelectHeader only point to it. It is given the panel's model, not one from its own
            // record.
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
    // Preselects the first built-in agent with the default name. The member is set directly,
    // without signals, as this is a starting value and not a choice to store.
    for (OpenAiChatCreateVM *agent : std::as_const(m_Header))
        if (agent->BuildIn() && agent->Name() == QString::fromUtf8(DefaultAgentName)) {
            m_SelectHeader = agent;
            break;
        }
    // Connected last, so none of the assignments above reach Save.
    connect(this, &ObservableObject::PropertyChanged, this, &LumeroVM::Save);
}

LumeroVM::~LumeroVM() = default;

// The PropertyChanged signal leads to Save, which stores the agent's ID. Choosing the same agent
// again returns early and causes no write.
void LumeroVM::setSelectHeader(OpenAiChatCreateVM *agent)
{
    if (m_SelectHeader == agent)
        return;
    emit PropertyChanging(QStringLiteral("SelectHeader"));
    m_SelectHeader = agent;
    emit PropertyChanged(QStringLiteral("SelectHeader"));
}

// Switches to the current account and contact. The order matters: messages first, then the
// settings with m_record empty, and the new record last.
void LumeroVM::Init()
{
    if (!lumeroServices)
        return;
    Core::Models::LumeroModel record;
    try {
        record = lumeroServices->GetLumero(ID(), CurrentContact());
    } catch (const std::exception &e) {
        // Nothing of the contact shown before may be written under this one: no record, and an
        // empty conversation that is not stored.
        Log::warning(QStringLiteral("LumeroVM.Init: ") + QString::fromUtf8(e.what()));
        // Without a record both Save and Nv_CollectionChanged return early.
        m_record.reset();
        m_Messages.clear();
        m_messagesObserved = false;
        emit PropertyChanged(QStringLiteral("Messages"));
        return;
    }
    {
        QList<Core::Service::message> loaded;
        try {
            const QList<Core::Models::LumeroItemModel> items = lumeroServices->GetLumeroItems(ID(), CurrentContact());
            for (const Core::Models::LumeroItemModel &item : items)
                loaded.append({item.role, item.content});
        } catch (const std::exception &e) {
            // Failing here costs only the old messages: the list stays empty, but the record is
            // still used and new messages are stored under it.
            Log::warning(QStringLiteral("LumeroVM.Init: ") + QString::fromUtf8(e.what()));
        }
        // Assigned directly instead of through AddMessage, which would store every loaded message
        // a second time.
        m_Messages = std::move(loaded);
        m_messagesObserved = !IgnoreUpdate();
        emit PropertyChanged(QStringLiteral("Messages"));
    }
    // No record while the restored values come in: they are not changes to store.
    m_record.reset();
    setIsOpenAIReply(record.IsOpenAIReply);
    setTranslateSendByAi(record.AssistantTranslateSend);
    setTranslateReceiveByAi(record.AssistantTranslateReceive);
    // An empty stored text leaves the property as it is, while the three flags above are always
    // overwritten.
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
    // From here on, changes are stored under this contact.
    m_record = record;
}

// The given list itself is not written. It only becomes the base to which later additions are
// stored, provided a record is loaded and updates are not ignored.
void LumeroVM::setMessages(QList<Core::Service::message> messages)
{
    m_Messages = std::move(messages);
    m_messagesObserved = !IgnoreUpdate() && m_record.has_value();
    emit PropertyChanged(QStringLiteral("Messages"));
}

void LumeroVM::AddMessage(const Core::Service::message &m)
{
    m_Messages.append(m);
    Nv_CollectionChanged(m);
}

void LumeroVM::InsertMessage(qsizetype at, const Core::Service::message &m)
{
    // The position is clamped: in a list of 3, -1 inserts at 0 and 10 at 3. It counts only in
    // memory, as the stored item carries no index.
    m_Messages.insert(std::clamp<qsizetype>(at, 0, m_Messages.size()), m);
    Nv_CollectionChanged(m);
}

void LumeroVM::SetMessageContent(qsizetype at, const QString &content)
{
    // A replacement: not stored.
    if (at >= 0 && at < m_Messages.size())
        m_Messages[at].content = content;
}

// Takes messages for a conversation that may no longer be the one shown. For the current contact
// they are added normally; otherwise they go straight to that contact's record and the visible
// list is untouched. If a write throws, those before it stay stored and the rest are dropped.
void LumeroVM::AddMessagesFor(const QString &accountId, const QString &contact,
                              const QList<Core::Service::message> &messages)
{
    if (accountId == ID() && contact == CurrentContact()) {
        for (const Core::Service::message &m : messages)
            AddMessage(m);
        return;
    }
    if (!lumeroServices)
        return;
    try {
        const Core::Models::LumeroModel record = lumeroServices->GetLumero(accountId, contact);
        for (const Core::Service::message &m : messages)
            if (storable(m))
                store(record.ID, m);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("LumeroVM: ") + QString::fromUtf8(e.what()));
    }
}

// Keeps the selected agent's prompt out of the stored conversation; with no agent selected nothing
// is stored. The isNull check matters because Qt treats a null and an empty string as equal, so an
// unset prompt would otherwise block messages with empty content.
bool LumeroVM::storable(const Core::Service::message &m) const
{
    if (!m_SelectHeader)
        return false;
    const QString prompts = m_SelectHeader->Prompts();
    return !(m.content && !prompts.isNull() && *m.content == prompts);
}

// Missing role or content is stored as an empty string. Exceptions are left to the callers, which
// both catch them.
void LumeroVM::store(const QString &lumeroId, const Core::Service::message &m)
{
    Core::Models::LumeroItemModel item;
    item.LumeroID = lumeroId;
    item.role = m.role.value_or(QString());
    item.content = m.content.value_or(QString());
    lumeroServices->AddLumeroItem(item);
    lumeroServices->KeepLatest100Items(lumeroId);
}

void LumeroVM::Nv_CollectionChanged(const Core::Service::message &added)
{
    if (!m_messagesObserved || !m_record || !lumeroServices || !storable(added))
        return;
    try {
        store(m_record->ID, added);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("LumeroVM: ") + QString::fromUtf8(e.what()));
    }
}

// Copies the one changed property into m_record and writes the whole record. For "Tone" that is
// r.Tone, followed by UpdateLumero. The strings must match the names raised by the setters
// exactly; other names, such as "Messages", end in the last branch without a write.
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
    // The value is already in m_record, so if this write fails, the next successful one carries it
    // along.
    try {
        lumeroServices->UpdateLumero(r);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("LumeroVM.Save: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace Corvanti::ViewModel
