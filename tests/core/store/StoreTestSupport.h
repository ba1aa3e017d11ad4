#pragma once
// A fresh store.db in a temporary data folder for one test.

#include "core/store/DocumentStore.h"

#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace Corvanti::Testing {

class StoreTest : public TempDataDirTest {
protected:
    QString storePath() const { return temp.file(QStringLiteral("data/Brevanto/store.db")); }
    std::shared_ptr<Core::Store::DocumentStore> store = std::make_shared<Core::Store::DocumentStore>(storePath());
};

} // namespace Corvanti::Testing
