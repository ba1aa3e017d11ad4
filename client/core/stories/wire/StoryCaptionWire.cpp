#include "client/core/stories/wire/StoryCaptionWire.h"

#include "RovoziService.pb.h"

#include <QTextBoundaryFinder>

namespace Quelvan::Core::Util {
namespace {

// Code-unit length of the first n text elements, or -1 when the text has at most n.
qsizetype prefixLength(const QString &text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0) {
        ++count;
        if (count == n)
            return finder.position() < text.size() ? finder.position() : -1;
    }
    return -1;
}

} // namespace

int StoryCaptionWire::TextElementCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString StoryCaptionWire::Truncate(const QString &text, int n)
{
    if (n <= 0 || text.isEmpty())
        return {};
    const qsizetype cut = prefixLength(text, n);
    return cut < 0 ? text : text.left(cut);
}

std::optional<QString> StoryCaptionWire::Normalize(const QString &caption)
{
    const QString trimmed = caption.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Truncate(trimmed, MaxLength);
}

bool StoryCaptionWire::HasReadMore(const QString &caption, bool expanded)
{
    return !expanded && TextElementCount(caption) >= InitialLength + Buffer;
}

QString StoryCaptionWire::Display(const QString &caption, bool expanded)
{
    if (caption.isEmpty())
        return {};
    if (expanded || TextElementCount(caption) < InitialLength + Buffer)
        return Truncate(caption, MaxLength);
    return Truncate(caption, InitialLength);
}

void StoryCaptionWire::Apply(rovoziservice::AttachmentPointer &pointer, const QString &caption)
{
    if (const auto normalized = Normalize(caption))
        pointer.set_caption(normalized->toStdString());
    else
        pointer.clear_caption();
}

} // namespace Quelvan::Core::Util
