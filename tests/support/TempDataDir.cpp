/*
 * Points three environment variables at subfolders of one temporary folder and puts the old values
 * back on destruction. The changes hold for the whole process, so the lifetimes of two instances
 * must nest.
 */
#include "tests/support/TempDataDir.h"

#include <QDir>

namespace Corvanti::Testing {

// The old values are read before the body overwrites them; the flags tell an unset variable from
// an empty one, since qgetenv gives an empty array for both.
TempDataDir::TempDataDir()
    : m_oldXdg(qgetenv("XDG_DATA_HOME")),
      m_oldRovozi(qgetenv("ROVOZI_DATA_DIR")),
      m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_hadXdg(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
      m_hadRovozi(qEnvironmentVariableIsSet("ROVOZI_DATA_DIR")),
      m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    QDir().mkpath(dataHome());
    QDir().mkpath(rovoziDir());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("ROVOZI_DATA_DIR", rovoziDir().toUtf8());
    QDir().mkpath(configHome());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
}

// m_dir is destroyed after this body, so the variables stop naming the folder before it is
// removed.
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
    restore("XDG_CONFIG_HOME", m_hadConfig, m_oldConfig);
}

QString TempDataDir::dataHome() const
{
    return m_dir.filePath(QStringLiteral("data"));
}
QString TempDataDir::rovoziDir() const
{
    return m_dir.filePath(QStringLiteral("rovozi"));
}
QString TempDataDir::configHome() const
{
    return m_dir.filePath(QStringLiteral("config"));
}

} // namespace Corvanti::Testing
