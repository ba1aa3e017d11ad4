#include "tests/support/TempDataDir.h"

#include <QDir>

namespace Corvanti::Testing {

TempDataDir::TempDataDir()
    : m_oldXdg(qgetenv("XDG_DATA_HOME")), m_oldRovozi(qgetenv("ROVOZI_DATA_DIR")),
      m_hadXdg(qEnvironmentVariableIsSet("XDG_DATA_HOME")), m_hadRovozi(qEnvironmentVariableIsSet("ROVOZI_DATA_DIR"))
{
    QDir().mkpath(dataHome());
    QDir().mkpath(rovoziDir());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("ROVOZI_DATA_DIR", rovoziDir().toUtf8());
}

TempDataDir::~TempDataDir()
{
    auto restore = [](const char *name, bool had, const QByteArray &value) {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    restore("XDG_DATA_HOME", m_hadXdg, m_oldXdg);
    restore("ROVOZI_DATA_DIR", m_hadRovozi, m_oldRovozi);
}

QString TempDataDir::dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
QString TempDataDir::rovoziDir() const { return m_dir.filePath(QStringLiteral("rovozi")); }

} // namespace Corvanti::Testing
