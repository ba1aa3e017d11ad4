#pragma once
// A fixture with an initialised store in a temporary instance folder, and a second connection to
// the same file for looking at rows the store's operations do not return.

#include "tests/client/storage/StorageTestSupport.h"

#include <QDateTime>

namespace Quelvan::Storage::Testing {

class OpenStoreTest : public Corvanti::Testing::TempDataDirTest {
protected:
    QString dir() const { return temp.file(QStringLiteral("instance")); }
    void SetUp() override
    {
        store = std::make_unique<SqliteMessageStore>(dir());
        initialize(*store);
        raw = openRaw(dir());
    }
    void TearDown() override
    {
        raw.reset();
        store.reset();
    }
    qint64 count(const QString &sql) { return scalar(*raw, sql); }
    static qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

    std::unique_ptr<SqliteMessageStore> store;
    std::unique_ptr<Sql::Connection> raw;
};

} // namespace Quelvan::Storage::Testing
