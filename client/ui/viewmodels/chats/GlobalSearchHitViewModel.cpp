/*
 * Turns a found message into fixed display strings, with the time label taken against the caller's
 * nowMs, so it does not age while the results are shown.
 */
#include "client/ui/viewmodels/chats/GlobalSearchHitViewModel.h"

#include "client/core/text/SearchMatching.h"
#include "client/ui/viewmodels/chats/ConversationItemViewModel.h"

namespace Quelvan::Controls::ViewModels {

// The snippet reads m_query, not the moved-from parameter, so m_query must stay declared before
// m_snippet.
GlobalSearchHitViewModel::GlobalSearchHitViewModel(const Core::Models::ChatMessage &message, QString conversationTitle,
                                                   QString query, qint64 nowMs, QObject *parent)
    : QObject(parent),
      m_conversationId(message.ConversationId),
      m_messageId(message.Id),
      m_title(std::move(conversationTitle)),
      m_query(std::move(query)),
      m_snippet(Core::Util::SearchSnippet::Format(message.Body, m_query, message.TextStyles)),
      m_timeLabel(ConversationItemViewModel::FormatChatTime(message.SentAtMs, nowMs))
{}

} // namespace Quelvan::Controls::ViewModels
