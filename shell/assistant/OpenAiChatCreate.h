#pragma once
// The agent dialog: model, name and prompt of one agent, the password lock that masks the prompt,
// and storing, importing and exporting the agent. Everything is bound to the caller's
// OpenAiChatCreateVM; the caller shows the dialog modally and reads the view model afterwards.

#include <QDialog>

#include <memory>

class QLineEdit;
class QPlainTextEdit;

namespace Corvanti::Controls {
class ElButton;
class ElSelect;
class ElTextBox;
} // namespace Corvanti::Controls

namespace Corvanti::ViewModel {
class OpenAiChatCreateVM;
}

namespace Corvanti::View {

class OpenAiChatCreate : public QDialog {
    Q_OBJECT
public:
    // (shown, stored in Model)
    struct ModelChoice {
        const char *shown;
        const char *value;
    };
    static const QList<ModelChoice> &ModelChoices();

    OpenAiChatCreate(std::shared_ptr<ViewModel::OpenAiChatCreateVM> vm, QWidget *parent = nullptr);

    // The lock button: locks the prompt under the typed password, or unlocks it with the same
    // password (exact case); either stores the agent.
    void Lock();

private:
    void showPrompt();

    std::shared_ptr<ViewModel::OpenAiChatCreateVM> m_vm;
    Controls::ElSelect *m_model = nullptr;
    Controls::ElTextBox *m_name = nullptr;
    QLineEdit *m_password = nullptr;
    Controls::ElButton *m_lock = nullptr;
    QPlainTextEdit *m_prompts = nullptr;
    Controls::ElButton *m_import = nullptr;
    bool m_showing = false; // the box is being filled from the view model
};

} // namespace Corvanti::View
