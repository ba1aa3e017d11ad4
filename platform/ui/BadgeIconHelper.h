#pragma once
// Draws the unread badge: a red disc with the count ("99+" above 99) in white.

#include <QImage>

namespace Corvanti::Platform {

class BadgeIconHelper {
public:
    // A size x size ARGB image; fully transparent for a count of 0 or less.
    static QImage CreateBadgeIcon(int count, int size);
};

} // namespace Corvanti::Platform
