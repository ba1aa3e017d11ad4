#include "shell/controls/ThemedSheet.h"

#include "shell/controls/Styles.h"

#include <QWidget>

namespace Corvanti::Controls {

void FollowTheme(QWidget *widget, const QString &day, const QString &night)
{
    // Both looks in one sheet, the night's rules for the night only: a switch polishes the widget
    // once with its window, without a sheet of its own to set again. The day's rules are marked for
    // either look so that the two keep their weights against each other.
    Styles::EnsureResources();
    widget->setStyleSheet(Styles::ForLook(day, Look::Either) + QLatin1Char('\n') +
                          Styles::ForLook(night, Look::Night));
}

} // namespace Corvanti::Controls
