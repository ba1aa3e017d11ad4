#pragma once
// The AI choices of one hosted account with one contact: translation route, role, tones and
// scenario, the reply model, the selected AI agent and the AI-reply flag, kept per (account,
// contact) in the local store.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"
#include "core/service/OpenAiService.h"
#include "shell/assistant/OpenAiChatCreateVM.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace Corvanti::Core::Service {
class ILumeroServices;
class IOpenAiService;
class ITranslateService;
} // namespace Corvanti::Core::Service

namespace Corvanti::ViewModel {

class LumeroVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(QString CurrentContact READ CurrentContact WRITE setCurrentContact)
    Q_PROPERTY(QString AIRole READ AIRole WRITE setAIRole)
    Q_PROPERTY(QString TransRoute READ TransRoute WRITE setTransRoute)
    Q_PROPERTY(QString Model READ Model WRITE setModel)
    Q_PROPERTY(QString ReplyTone READ ReplyTone WRITE setReplyTone)
    Q_PROPERTY(QString Tone READ Tone WRITE setTone)
    Q_PROPERTY(QString Scenario READ Scenario WRITE setScenario)
    Q_PROPERTY(bool TranslateSendByAi READ TranslateSendByAi WRITE setTranslateSendByAi)
    Q_PROPERTY(bool TranslateReceiveByAi READ TranslateReceiveByAi WRITE setTranslateReceiveByAi)
    Q_PROPERTY(bool IsOpenAIReply READ IsOpenAIReply WRITE setIsOpenAIReply)
    Q_PROPERTY(QString LangTarget READ LangTarget WRITE setLangTarget)
    Q_PROPERTY(bool IgnoreUpdate READ IgnoreUpdate WRITE setIgnoreUpdate)
    CORVANTI_OBSERVABLE(QString, ID)
    CORVANTI_OBSERVABLE(QString, CurrentContact)
    CORVANTI_OBSERVABLE(QString, AIRole)
    CORVANTI_OBSERVABLE(QString, TransRoute)
    CORVANTI_OBSERVABLE(QString, Model)
    CORVANTI_OBSERVABLE(QString, ReplyTone)
    CORVANTI_OBSERVABLE(QString, Tone)
    CORVANTI_OBSERVABLE(QString, Scenario)
    CORVANTI_OBSERVABLE(bool, TranslateSendByAi)
    CORVANTI_OBSERVABLE(bool, TranslateReceiveByAi)
    CORVANTI_OBSERVABLE(bool, IsOpenAIReply)
    CORVANTI_OBSERVABLE(QString, LangTarget)
    CORVANTI_OBSERVABLE(bool, IgnoreUpdate)
public:
    static constexpr const char *DefaultAgentName = "中文-英语（美）";

    LumeroVM(std::shared_ptr<Core::Service::ILumeroServices> lumero,
             std::shared_ptr<Core::Service::IOpenAiService> openAi,
             std::shared_ptr<Core::Service::ITranslateService> translate);
    ~LumeroVM() override;

    // The AI agents offered, and the selected one (none: no agent chosen).
    const QList<OpenAiChatCreateVM *> &Header() const { return m_Header; }
    OpenAiChatCreateVM *SelectHeader() const { return m_SelectHeader; }
    void setSelectHeader(OpenAiChatCreateVM *agent);

    // Loads the stored choices of (ID, CurrentContact), storing an empty record the first time.
    void Init();

    // The AI conversation about the current contact, oldest first. Additions to an observed
    // conversation are stored (the agent's own prompt excepted) and trimmed to the latest 100.
    const QList<Core::Service::message> &Messages() const { return m_Messages; }
    void setMessages(QList<Core::Service::message> messages);
    void AddMessage(const Core::Service::message &m);
    void InsertMessage(qsizetype at, const Core::Service::message &m);
    void SetMessageContent(qsizetype at, const QString &content);
    // Messages of a request sent for (accountId, contact): they join the conversation shown when
    // it is still that pair's, else they go straight to that pair's stored record.
    void AddMessagesFor(const QString &accountId, const QString &contact,
                        const QList<Core::Service::message> &messages);

private:
    void Save(const QString &name);
    void Nv_CollectionChanged(const Core::Service::message &added);
    bool storable(const Core::Service::message &m) const;
    void store(const QString &lumeroId, const Core::Service::message &m);

    std::shared_ptr<Core::Service::ILumeroServices> lumeroServices;
    std::shared_ptr<Core::Service::IOpenAiService> openAiService;
    QList<OpenAiChatCreateVM *> m_Header;
    QPointer<OpenAiChatCreateVM> m_SelectHeader;
    std::optional<Core::Models::LumeroModel> m_record;
    QList<Core::Service::message> m_Messages;
    // Whether additions to the current conversation are stored: not for one replaced while saves
    // were suppressed or before any record was loaded.
    bool m_messagesObserved = true;
};

} // namespace Corvanti::ViewModel
