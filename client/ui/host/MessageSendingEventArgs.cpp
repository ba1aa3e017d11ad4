#include "client/ui/host/MessageSendingEventArgs.h"

#include <stdexcept>

namespace Quelvan::Controls::Host {

MessageSendingEventArgs::MessageSendingEventArgs(std::optional<QString> body, std::optional<QString> conversationId,
                                                 std::optional<QString> serviceId, bool isGroup, bool isEdit)
    : Body(body.value_or(QString())), m_conversationId(conversationId.value_or(QString())),
      m_serviceId(std::move(serviceId)), m_isGroup(isGroup), m_isEdit(isEdit)
{
}

void MessageSendingEventArgs::ReplaceAsync(Translator translator)
{
    if (!translator)
        throw std::invalid_argument("translator");
    m_asyncBody = std::move(translator);
}

QCoro::Task<std::optional<QString>> MessageSendingEventArgs::ResolveBodyAsync(std::stop_token ct)
{
    if (Cancel)
        co_return std::nullopt;
    if (m_asyncBody) {
        auto translator = m_asyncBody;
        std::optional<QString> answer = co_await translator(ct);
        if (Cancel || !answer || answer->trimmed().isEmpty())
            co_return std::nullopt;
        co_return std::optional<QString>(answer->trimmed());
    }
    if (Body.trimmed().isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(Body.trimmed());
}

} // namespace Quelvan::Controls::Host
