#pragma once
// Texts of the story details panel.

#include <QString>

namespace Quelvan::Core::Util::StoryDetailsWire {

bool CanShow(bool storySelected, bool composerOpen, bool listEditorOpen);
// Local time "yyyy-M-d HH:mm"; the empty text for a timestamp <= 0.
QString FormatSent(qint64 timestampMs);
// "1023 B", "1.5 KB", "2 MB" (current locale's decimal separator); the empty text for <= 0.
QString FormatFileSize(qint64 bytes);
// "1 天 1 小时", "1 小时 30 分钟", "不到 1 分钟"; the empty text once expired or without expiry.
QString FormatRemaining(qint64 expiresAtMs, qint64 nowMs);

} // namespace Quelvan::Core::Util::StoryDetailsWire
