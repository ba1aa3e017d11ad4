#pragma once
// One send attempt of a composer text as the host sees it: it may change the body, cancel the send
// or register an asynchronous replacement (a translation).

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace Quelvan::Controls::Host {

class MessageSendingEventArgs {
public:
    using Translator = std::function<QCoro::Task<std::optional<QString>>(std::stop_token)>;

    MessageSendingEventArgs(std::optional<QString> body, std::optional<QString> conversationId,
                            std::optional<QString> serviceId, bool isGroup, bool isEdit);

    QString Body;
    bool Cancel = false;
    const QString &ConversationId() const { return m_conversationId; }
    const std::optional<QString> &ServiceId() const { return m_serviceId; }
    bool IsGroup() const { return m_isGroup; }
    bool IsEdit() const { return m_isEdit; }

    // Throws std::invalid_argument naming "translator" for an empty function; a later call wins.
    void ReplaceAsync(Translator translator);
    bool HasAsyncReplacement() const { return bool(m_asyncBody); }

    // The text to send, or none when cancelled or blank.
    QCoro::Task<std::optional<QString>> ResolveBodyAsync(std::stop_token ct = {});

private:
    Translator m_asyncBody;
    QString m_conversationId;
    std::optional<QString> m_serviceId;
    bool m_isGroup = false;
    bool m_isEdit = false;
};

} // namespace Quelvan::Controls::Host
