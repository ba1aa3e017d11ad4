#pragma once
// The link preview of a text story.

#include <QString>

#include <optional>

namespace rovoziservice {
class AttachmentPointer;
class Preview;
class StoryMessage;
class TextAttachment;
} // namespace rovoziservice

namespace Quelvan::Core::Util::StoryLinkPreviewWire {

// The text attachment has a preview with a non-blank url.
bool HasPreview(const rovoziservice::TextAttachment &text);
// None unless the trimmed url is an absolute http or https address.
std::optional<rovoziservice::Preview> TryCreate(const QString &url, const QString &title, const QString &description,
                                                const rovoziservice::AttachmentPointer *image = nullptr);
// Sets the preview of a text story; false (nothing changed) for no story, a media story or a
// preview without url.
bool Attach(rovoziservice::StoryMessage *story, const std::optional<rovoziservice::Preview> &preview);
// The host without a leading "www."; none for an invalid address.
std::optional<QString> Domain(const QString &url);
// The text, else the preview's title, else its url, else "动态".
QString ListPreview(const QString &text, const rovoziservice::Preview *preview);

} // namespace Quelvan::Core::Util::StoryLinkPreviewWire
