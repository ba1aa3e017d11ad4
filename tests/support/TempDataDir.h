#pragma once
// A temporary folder that XDG_DATA_HOME and ROVOZI_DATA_DIR point into for one test.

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
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldXdg, m_oldRovozi;
    bool m_hadXdg, m_hadRovozi;
};

// Fixture form for tests that want the folder around every case.
class TempDataDirTest : public ::testing::Test {
protected:
    TempDataDir temp;
};

} // namespace Corvanti::Testing
