/*
 * Keeps one message store open in a temporary folder from run to run and aborts the process when
 * its database file fails an integrity check. Every 200th call of CountRun leads to VerifyStore,
 * which checks the file first and then reads conversations, messages and contacts back through the
 * store. Each asynchronous store call is waited for before the next one starts.
 */
#include "tests/fuzz/targets/StoreHarness.h"

#include "client/storage/database/SqliteSqlCipher.h"
#include "common/sqlite/Sqlite.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

using Quelvan::Storage::SqliteSqlCipher;

StoreHarness::StoreHarness()
{
    open();
}

StoreHarness::~StoreHarness()
{
    // Disposal has to finish while both members still exist: m_store is destroyed before m_dir,
    // which then removes the folder.
    if (m_store)
        Corvanti::Testing::waitFor(m_store->DisposeAsync());
}

void StoreHarness::open()
{
    m_store = std::make_unique<Quelvan::Storage::SqliteMessageStore>(m_dir.path());
    Corvanti::Testing::waitFor(m_store->InitializeAsync());
}

void StoreHarness::CountRun()
{
    if (++m_runs % 200 == 0)
        Verify();
}

void VerifyStore(const QString &dataDirectory, Quelvan::Storage::SqliteMessageStore &store)
{
    {
        const auto key = SqliteSqlCipher::LoadOrCreate(dataDirectory);
        const auto connection =
            SqliteSqlCipher::OpenConnection(QDir(dataDirectory).filePath(SqliteSqlCipher::DatabaseFileName), &key);
        auto check = connection->prepare("PRAGMA integrity_check");
        // No result row leaves a null string, which differs from "ok" and so aborts too.
        const QString verdict = check.step() ? check.text(0) : QString();
        if (verdict != u"ok") {
            std::fprintf(stderr, "store integrity: %s\n", qPrintable(verdict));
            std::abort();
        }
    }
    // Every stored message reads back whole through the store's own reader.
    const auto conversations = Corvanti::Testing::waitFor(store.ListConversationsAsync(1 << 20));
    for (const auto &conversation : conversations)
        (void)Corvanti::Testing::waitFor(store.GetMessagesAsync(conversation.Id, 1 << 20));
    // And the contacts the storage and group syncs write.
    (void)Corvanti::Testing::waitFor(store.ListContactsAsync());
}

} // namespace Corvanti::Fuzz
