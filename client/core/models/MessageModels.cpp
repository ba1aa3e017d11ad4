#include "client/core/models/MessageModels.h"

namespace Quelvan::Core::Models {

namespace {

// The first six characters must be the prefix: five letters in either ASCII case, then the slash.
bool hasMediaPrefix(const std::optional<QString> &contentType, const char (&prefix)[7])
{
    if (!contentType || contentType->size() < 6)
        return false;
    for (int i = 0; i < 5; ++i) {
        const char16_t c = contentType->at(i).unicode();
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower != char16_t(prefix[i]))
            return false;
    }
    return contentType->at(5) == QLatin1Char('/');
}

} // namespace

bool AttachmentInfo::IsImage() const
{
    return hasMediaPrefix(ContentType, "image/");
}
bool AttachmentInfo::IsVideo() const
{
    return hasMediaPrefix(ContentType, "video/");
}
bool AttachmentInfo::IsAudio() const
{
    return hasMediaPrefix(ContentType, "audio/");
}

} // namespace Quelvan::Core::Models
