#pragma once
// A widget's own style sheet in two looks. A widget's own sheet outranks the application's night
// sheet, so the night rules for colours a view hard-codes go in the view's sheet, here.

#include <QString>

class QWidget;

namespace Corvanti::Controls {

// Gives the widget `day` by day and `day` with `night` over it by night, both in one sheet that a
// switch of the look leaves as it is.
void FollowTheme(QWidget *widget, const QString &day, const QString &night);

} // namespace Corvanti::Controls
