#include "client/client/stories/StoryFiles.h"

#include <QDir>

namespace Quelvan::Client::Stories {

QString StoryFileStem(const QString &authorServiceId, qint64 timestampMs)
{
    QString stem = authorServiceId;
    for (QChar &c : stem) {
        // Not isLetterOrNumber: that would also keep other number forms such as "Ⅷ" or "½".
        if (!c.isLetter() && !c.isDigit())
            c = u'_';
    }
    return stem + u'_' + QString::number(timestampMs);
}

QString StoriesFolder(const QString &dataDirectory)
{
    return QDir(QDir(dataDirectory).filePath(QStringLiteral("attachments"))).filePath(QStringLiteral("stories"));
}

} // namespace Quelvan::Client::Stories
