#include "client/core/stories/wire/StoryDurationWire.h"

#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryCaptionWire.h"

namespace Quelvan::Core::Util {

int StoryDurationWire::GraphemeCount(const QString &text)
{
    return StoryCaptionWire::TextElementCount(text);
}

int StoryDurationWire::TextMs(const QString &text, bool hasLinkPreview)
{
    const int graphemes = GraphemeCount(text);
    const int steps = (graphemes + CharsPerExtraSecond - 1) / CharsPerExtraSecond;
    return DefaultMs + (steps - 1) * 1000 + (hasLinkPreview ? LinkPreviewExtraMs : 0);
}

int StoryDurationWire::MediaMs(Models::StoryViewKind kind, const QString &contentType,
                               std::optional<qint64> videoLengthMs)
{
    const bool gif = StorySend::IsGif(contentType);
    if (!(kind == Models::StoryViewKind::Video || gif) || !videoLengthMs || *videoLengthMs <= 0)
        return DefaultMs;
    const qint64 length = *videoLengthMs;
    if (gif) {
        const qint64 thrice = 3 * std::min<qint64>(length, MaxVideoMs);
        return thrice >= DefaultMs ? int(std::min<qint64>(thrice, MaxVideoMs)) : DefaultMs;
    }
    return int(std::min<qint64>(length, MaxVideoMs));
}

int StoryDurationWire::DurationMs(const std::optional<Models::StoryView> &view, std::optional<qint64> videoLengthMs)
{
    if (!view)
        return DefaultMs;
    if (view->Kind != Models::StoryViewKind::Text)
        return MediaMs(view->Kind, view->ContentType.value_or(QString()), videoLengthMs);
    return TextMs(view->Text.value_or(QString()), !view->PreviewUrl.value_or(QString()).trimmed().isEmpty());
}

} // namespace Quelvan::Core::Util
