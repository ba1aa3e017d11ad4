#pragma once
// One tab of the AI agents window: a conversation under one agent's prompt, the answer streamed in
// and shown as text and code sections, and the menu that edits or deletes the agent.

#include "core/service/OpenAiService.h"
#include "shell/assistant/ChatAnswer.h"

#include <QFrame>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace Corvanti::Controls {
class ElButton;
}

namespace Corvanti::ViewModel {
class OpenAiChatCreateVM;
class OpenAiChatVM;
} // namespace Corvanti::ViewModel

namespace Corvanti::View {

// An agent model's pictures, inner tab header and streaming engine.
struct AgentLook {
    const char *model;
    const char *icon;
    const char *nickName;
    const char *ellipseFill;
    const char *engine;
};

// The bubble of one answer: its widget and the sections it shows.
class AnswerView : public QFrame {
    Q_OBJECT
public:
    explicit AnswerView(QWidget *parent = nullptr);
    void Apply(const AnswerStep &step);
    const AnswerBubble &Bubble() const { return m_bubble; }
    AnswerBubble &Bubble() { return m_bubble; }
    // The code section widgets, in order (their text is what "复制" copies).
    QList<QLabel *> CodeSections() const { return m_codes; }

private:
    AnswerBubble m_bubble;
    QVBoxLayout *m_layout;
    QLabel *m_text = nullptr;
    QLabel *m_code = nullptr;
    QList<QLabel *> m_codes;
};

class ChatPageChatGPT : public QWidget {
    Q_OBJECT
public:
    // Nothing for any other model: the window makes no tab for it.
    static const AgentLook *LookOf(const QString &model);
    // The route server's name of the model; "GPT-5 mini" for one it does not know.
    static QString EngineModel(const QString &model);
    // "url(<address>) Clamp Fill" -> the image at the address (null when it cannot be read).
    static QImage FillImage(const QString &fill);

    // Both view models come from the service container.
    explicit ChatPageChatGPT(QWidget *parent = nullptr);

    // The agent.
    QString ID, Model, Prompts, NameText, Key;
    bool Encrypted = false;
    bool BuildIn = false;
    // Set by the window.
    void SetNickName(const QString &nickName);
    QString NickName() const { return m_nickName; }
    QTabWidget *InnerTab() const { return m_inner; }
    QString EllipseFill;

    // Sends the input box's text (both arguments are ignored).
    void SendMsg(QObject *obj = nullptr, const QVariant &eventArgs = {});
    AnswerView *AddMessage(QWidget *chatContent, const QString &str);
    void NewMethod(QWidget *chatContent, AnswerView *aswerblock, const QString &text);
    void EditChat();
    void DeleteChat();

    QList<Core::Service::message> Messages() const { return messages; }
    // The answer bubbles, in order.
    QList<AnswerView *> Answers() const { return m_answers; }
    bool IsReplying() const { return m_replying; }
    QPlainTextEdit *Input() const { return msgInput; }
    Controls::ElButton *MenuButton() const { return m_menuButton; }

signals:
    void Delete();
    void Edit();
    // The streamed reply has ended (also when it failed).
    void ReplyFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> reply(QString text, QPointer<AnswerView> aswerblock);
    void applyLines(const QStringList &lines, AnswerView *aswerblock);
    void scrollToEnd();
    void openMenu();

    std::shared_ptr<ViewModel::OpenAiChatVM> openAiChatVM;
    std::shared_ptr<ViewModel::OpenAiChatCreateVM> openAiChatCreateVM;
    QList<Core::Service::message> messages;
    QString m_nickName;
    QTabWidget *m_inner = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *chatContent = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPlainTextEdit *msgInput = nullptr;
    Controls::ElButton *m_menuButton = nullptr;
    QList<AnswerView *> m_answers;
    // One reply at a time: the history is never written by two replies at once.
    bool m_replying = false;
};

} // namespace Corvanti::View
