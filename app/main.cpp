// Entry of Corvanti.Windows. Until the start-up sequence lands, it opens its window and closes cleanly.
#include "common/Logging.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvanti.Windows"));

    QLabel window(QStringLiteral("Corvanti"));
    window.setWindowTitle(QStringLiteral("Corvanti"));
    window.setMinimumSize(360, 120);
    window.setAlignment(Qt::AlignCenter);
    window.show();

    // CORVANTI_EXIT_AFTER_MS lets scripts check that the program starts and exits cleanly.
    bool ok = false;
    const int exitAfter = qEnvironmentVariableIntValue("CORVANTI_EXIT_AFTER_MS", &ok);
    if (ok && exitAfter >= 0)
        QTimer::singleShot(exitAfter, &app, &QCoreApplication::quit);

    const int rc = app.exec();
    Corvanti::Log::info(QStringLiteral("Shutdown"));
    return rc;
}
