// Starts the driver of RoadDriver.h in the program's own process once its event loop runs, when the
// environment names a road.
#include "tests/standin/road/RoadDriver.h"

namespace {

void startDriving()
{
    using Corvanti::Road::env;
    if ((env("CORVANTI_ROAD_PHASE").isEmpty() && env("CORVANTI_ROAD").isEmpty()) ||
        !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Made once the event loop runs, with the program's windows.
    QTimer::singleShot(0, qApp, [] { new Corvanti::Road::Driver; });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
