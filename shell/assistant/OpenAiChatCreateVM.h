#pragma once
// One AI agent (a prompt preset) while it is shown or edited, and its storing.
//
// The prompt lock (Encrypted with the lock password Key) is a mask of the interface only: the
// prompt is stored and listed in clear, because the chat must send it as the system message
// without asking for the password.

#include "common/viewmodel/ObservableObject.h"

#include <QString>

#include <memory>

namespace Corvanti::Core::Service {
class IOpenAiService;
}

namespace Corvanti::ViewModel {

class OpenAiChatCreateVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID WRITE setID)
    Q_PROPERTY(bool BuildIn READ BuildIn WRITE setBuildIn)
    Q_PROPERTY(QString Key READ Key WRITE setKey)
    Q_PROPERTY(bool Encrypted READ Encrypted WRITE setEncrypted)
    Q_PROPERTY(QString Model READ Model WRITE setModel)
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Prompts READ Prompts WRITE setPrompts)
    Q_PROPERTY(QString Description READ Description WRITE setDescription)
    CORVANTI_OBSERVABLE(QString, ID) // 24 hex digits; empty until first stored
    CORVANTI_OBSERVABLE(bool, BuildIn)
    CORVANTI_OBSERVABLE(QString, Key)
    CORVANTI_OBSERVABLE(bool, Encrypted)
    CORVANTI_OBSERVABLE(QString, Model)
    CORVANTI_OBSERVABLE(QString, Name)
    CORVANTI_OBSERVABLE(QString, Prompts)
    CORVANTI_OBSERVABLE(QString, Description)
public:
    explicit OpenAiChatCreateVM(std::shared_ptr<Core::Service::IOpenAiService> openAiService);

    // Stores the agent as the signed-in user's (never as built-in): added the first time, when it
    // gets its ID, replaced under that ID afterwards.
    void Apply();

    // The agent file ("export" and "import" are reserved words here). Both ask for the file over the
    // open agent dialog and report what went wrong in a message box; a file that cannot be read,
    // deciphered or parsed changes nothing.
    void Export();
    void Import();

    // The agent file's text of this agent. The built-in agents' lock password never leaves the
    // program, nor does the password of a prompt that is not locked: their "key" is written as null.
    QString ExportText() const;
    // Copies the file's agent in (ID and BuildIn stay) and stores it; throws, unchanged, for a
    // file that cannot be deciphered or parsed.
    void ImportText(const QString &text);

private:
    std::shared_ptr<Core::Service::IOpenAiService> openAiService;
    QString privatekey; // the agent-file key
};

} // namespace Corvanti::ViewModel
