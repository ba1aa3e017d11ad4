#pragma once
// The six quick reactions of the message menu and their stored text (the emoji joined by line feeds).

#include <QString>
#include <QStringList>

namespace Quelvan::Core::Util::PreferredReactions {

inline constexpr int Count = 6;

// Red heart, thumbs up, thumbs down, face with tears of joy, face with open mouth, crying face.
const QStringList &Defaults();

// The defaults overwritten from the first slot on by the trimmed items that are not blank, at most six.
QStringList Normalize(const QStringList &items);
// The normalised list joined by line feeds.
QString Encode(const QStringList &items);
// The defaults for a blank text, else the text split at line feeds, normalised.
QStringList Decode(const QString &stored);
// Equal once both are normalised, element by element.
bool Same(const QStringList &left, const QStringList &right);

} // namespace Quelvan::Core::Util::PreferredReactions
