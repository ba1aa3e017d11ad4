#pragma once
// Statement pieces shared by the message readers: the 21 message columns in the order
// ReadChatMessage reads them, and the rule that hides story replies inside group conversations.

namespace Quelvan::Storage::MessageSql {

inline constexpr const char *Columns =
    "id, conversation_id, sender_service_id, body, sent_at_ms, received_at_ms, is_outgoing, status, quote_json, "
    "is_deleted, edited_at_ms, expire_timer, expires_at_ms, mentions_json, deleted_by_admin, preview_json, "
    "is_view_once, view_once_opened, is_sealed, styles_json, story_json";

inline constexpr const char *ColumnsOfM =
    "m.id, m.conversation_id, m.sender_service_id, m.body, m.sent_at_ms, m.received_at_ms, m.is_outgoing, m.status, "
    "m.quote_json, m.is_deleted, m.edited_at_ms, m.expire_timer, m.expires_at_ms, m.mentions_json, "
    "m.deleted_by_admin, m.preview_json, m.is_view_once, m.view_once_opened, m.is_sealed, m.styles_json, "
    "m.story_json";

// For rows of `messages m`: true unless the row replies to a story inside a group conversation.
inline constexpr const char *NotGroupStoryReplyOfM =
    "NOT (m.story_json IS NOT NULL AND m.story_json <> '' AND EXISTS "
    "(SELECT 1 FROM conversations gc WHERE gc.id = m.conversation_id AND IFNULL(gc.is_group, 0) <> 0))";

} // namespace Quelvan::Storage::MessageSql
