#pragma once
// A temporary folder that XDG_DATA_HOME, XDG_CONFIG_HOME and ROVOZI_DATA_DIR point into for one test
// (so per-user files such as the data protection key never touch the real home folder).

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Corvanti::Testing {

class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir &) = delete;
    TempDataDir &operator=(const TempDataDir &) = delete;

    QString path() const { return m_dir.path(); }
    QString dataHome() const;   // XDG_DATA_HOME
    QString rovoziDir() const;  // ROVOZI_DATA_DIR
    QString configHome() const; // XDG_CONFIG_HOME
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldXdg, m_oldRovozi, m_oldConfig;
    bool m_hadXdg, m_hadRovozi, m_hadConfig;
};

// Fixture form for tests that want the folder around every case.
class TempDataDirTest : public ::testing::Test {
protected:
    TempDataDir temp;
};

} // namespace Corvanti::Testing
