#pragma once
// Story captions, counted in text elements (user-perceived characters).

#include <QString>

#include <optional>

namespace rovoziservice {
class AttachmentPointer;
}

namespace Quelvan::Core::Util::StoryCaptionWire {

inline constexpr int MaxLength = 700;
inline constexpr int InitialLength = 200;
inline constexpr int Buffer = 20;

// The number of extended grapheme clusters.
int TextElementCount(const QString &text);
// The first n text elements; the empty text for n <= 0.
QString Truncate(const QString &text, int n);
// None for a blank caption, else trimmed and cut to 700.
std::optional<QString> Normalize(const QString &caption);
// Collapsed and 220 or more text elements.
bool HasReadMore(const QString &caption, bool expanded);
// Cut to 200 while collapsed and long, else to 700.
QString Display(const QString &caption, bool expanded);
// The pointer's caption becomes the normalised caption, or is cleared.
void Apply(rovoziservice::AttachmentPointer &pointer, const QString &caption);

} // namespace Quelvan::Core::Util::StoryCaptionWire
