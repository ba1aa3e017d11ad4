#pragma once
// A widget's own style sheet in two looks. A widget's own sheet outranks the application's night
// sheet, so the night rules for colours a view hard-codes go in the view's sheet, here.

#include <QString>

class QWidget;

namespace Corvanti::Controls {

// Sets `day` (plus `night` while the night theme is in force) as the widget's sheet, and sets it
// again whenever the theme in force changes.
void FollowTheme(QWidget *widget, const QString &day, const QString &night);

} // namespace Corvanti::Controls
