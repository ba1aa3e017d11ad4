#pragma once
// Names of the local copies of story media under "attachments/stories" of the data directory.

#include <QString>

namespace Quelvan::Client::Stories {

// The author id with every character that is neither a letter nor a decimal digit made "_",
// then "_" and the timestamp.
QString StoryFileStem(const QString &authorServiceId, qint64 timestampMs);

// "attachments/stories" under the data directory: posted, downloaded and onboarding story media.
QString StoriesFolder(const QString &dataDirectory);

} // namespace Quelvan::Client::Stories
