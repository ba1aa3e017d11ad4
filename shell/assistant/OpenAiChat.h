#pragma once
// The AI agents window: one tab per agent of the signed-in user (built-in ones included), each a
// chat page, and the button that creates an agent through the agent dialog.

#include <QWidget>

#include <memory>

namespace Corvanti::Controls {
class ChatTabControl;
class ElButton;
} // namespace Corvanti::Controls

namespace Corvanti::ViewModel {
class OpenAiChatCreateVM;
class OpenAiChatVM;
// Opens a new agents window, apart from the main window (not modal); it is deleted when closed.
void OpenAgentsWindow();

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class ChatPageChatGPT;

class OpenAiChat : public QWidget {
    Q_OBJECT
public:
    // Both view models come from the service container; the tabs are made at once.
    explicit OpenAiChat(QWidget *parent = nullptr);

    void UpdateChatTabList();
    // Nothing for an agent whose model has no look.
    void AddOneChatTab(const std::shared_ptr<ViewModel::OpenAiChatCreateVM> &model);
    // "创建智能体": the dialog over an empty agent, then its tab.
    void CreateAgent();

    Controls::ChatTabControl *Tabs() const { return chatTabControl; }
    ChatPageChatGPT *PageAt(int index) const;

private:
    std::shared_ptr<ViewModel::OpenAiChatVM> openAiChatVM;
    std::shared_ptr<ViewModel::OpenAiChatCreateVM> openAiChatCreateVM;
    Controls::ChatTabControl *chatTabControl = nullptr;
};

// Opens a new agents window, apart from the main window (not modal); it is deleted when closed.
void OpenAgentsWindow();

} // namespace Corvanti::View
