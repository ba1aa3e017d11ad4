#pragma once
// One real encrypted message store in a temporary folder, shared by the runs of a target that stores
// what it reads; Verify proves the file sound and every stored message readable.
#include "client/storage/SqliteMessageStore.h"

#include "tests/support/TaskWait.h"

#include <QTemporaryDir>

#include <memory>

namespace Corvanti::Fuzz {

// PRAGMA integrity_check on the store's file (over a connection of its own) and every message of
// every conversation and every contact read back through the store; a failure aborts, which the fuzzer reports.
void VerifyStore(const QString &dataDirectory, Quelvan::Storage::SqliteMessageStore &store);

class StoreHarness {
public:
    StoreHarness();
    ~StoreHarness();
    Quelvan::Storage::SqliteMessageStore &store() { return *m_store; }
    void Verify() { VerifyStore(m_dir.path(), *m_store); }
    // Verify every so many runs (each call counts one).
    void CountRun();

private:
    void open();
    QTemporaryDir m_dir;
    std::unique_ptr<Quelvan::Storage::SqliteMessageStore> m_store;
    int m_runs = 0;
};

} // namespace Corvanti::Fuzz
