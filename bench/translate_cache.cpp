// The translation store holding 1 000 000 translations. Cache lookups, a hit and a miss by (account
// id, message hash), against primary-key reads of the same rows (the baseline); hashes and keys are
// computed before the timing, so every loop times store reads only. And the history query with a
// filter that matches 1 000 translations (by account name, by failure), against reading and
// filtering every stored translation as the query did before (the baseline, by account name only:
// it takes seconds).
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians
// (bench/ratios.py).
#include "core/service/LocalServices.h"
#include "core/state/Globals.h"
#include "core/utils/IdGeneratorUtil.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

using namespace Corvanti::Core;

namespace {

constexpr int Rows = 1000000;
constexpr int Accounts = 20;
constexpr int Sample = 10000;
// One translation in 1 000 is of the account "VIP 客服 …", another one in 1 000 failed.
constexpr int Special = 1000;

struct Lookup {
    QString account, hash, key;
};

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<Store::DocumentStore> store;
    std::unique_ptr<Service::TranslateService> service;
    std::vector<QString> keys;
    std::vector<Lookup> hits, misses;

    Fixture()
    {
        store = std::make_shared<Store::DocumentStore>(dir.filePath("store.db"));
        service = std::make_unique<Service::TranslateService>(store);
        Store::Repository<Models::TranslateHistoryListModel> history(store);
        QList<Models::TranslateHistoryListModel> batch;
        keys.reserve(Rows);
        for (int i = 0; i < Rows; ++i) {
            Models::TranslateHistoryListModel h;
            h.ID = QString::number(Utils::IdGeneratorUtil::NextId());
            h.AppId = account(i);
            h.AppType = QStringLiteral("WhatsApp");
            h.AppName = i % Special == 7 ? QStringLiteral("VIP 客服 %1").arg(i % Accounts)
                                         : QStringLiteral("客服 %1").arg(i % Accounts);
            h.Lang = QStringLiteral("英语");
            h.LangTarget = QStringLiteral("简体中文");
            h.Message = QStringLiteral("Hello, how much is the shipping to Madrid? #%1").arg(i);
            h.MessageHash = hash(i);
            h.TranslatedText = QStringLiteral("你好，运到马德里的运费是多少？#%1").arg(i);
            h.ConversationId = QStringLiteral("+34 600 %1").arg(i % 5000);
            h.Succeeded = i % Special != 500;
            keys.push_back(h.ID);
            batch.append(h);
            if (batch.size() == 5000) {
                history.InsertIfAbsent(batch);
                batch.clear();
            }
        }
        for (int i = 0; i < Sample; ++i) {
            const int row = int((qint64(i) * 7919) % Rows);
            hits.push_back({account(row), hash(row), keys[size_t(row)]});
            misses.push_back({account(i), hash(Rows + i), {}});
        }
    }
    static QString account(int i) { return QStringLiteral("17000000000%1").arg(i % Accounts, 2, 10, QLatin1Char('0')); }
    static QString hash(int i) { return Utils::Globals::GenerateHash(QStringLiteral("简体中文") + QString::number(i)); }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_CacheHit(benchmark::State &state)
{
    auto &f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const Lookup &l = f.hits[i++ % f.hits.size()];
        auto found = f.service->GetTranslateHistory(l.account, l.hash);
        if (!found)
            state.SkipWithError("a stored translation was not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

void BM_CacheMiss(benchmark::State &state)
{
    auto &f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        const Lookup &l = f.misses[i++ % f.misses.size()];
        auto found = f.service->GetTranslateHistory(l.account, l.hash);
        if (found)
            state.SkipWithError("a translation that was never stored was found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CacheMiss)->Unit(benchmark::kMicrosecond);

// Baseline: the rows of the hit benchmark, each read by its primary key into a record.
void BM_BaselineKeyRead(benchmark::State &state)
{
    auto &f = fixture();
    Store::Repository<Models::TranslateHistoryListModel> history(f.store);
    size_t i = 0;
    for (auto _ : state) {
        const Lookup &l = f.hits[i++ % f.hits.size()];
        auto found = history.FindByID(l.key);
        if (!found)
            state.SkipWithError("a stored translation was not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BaselineKeyRead)->Unit(benchmark::kMicrosecond);

// The history query: range(0) 0 filters by account name ("VIP"), 1 by failure.
void BM_QueryHistory(benchmark::State &state)
{
    auto &f = fixture();
    const bool byName = state.range(0) == 0;
    for (auto _ : state) {
        const auto found = byName ? f.service->QueryTranslateHistory(QStringLiteral("VIP"), false, false)
                                  : f.service->QueryTranslateHistory(QString(), false, true);
        if (found.size() != Rows / Special)
            state.SkipWithError("wrong number of translations");
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(byName ? "by account name" : "failed");
}
BENCHMARK(BM_QueryHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: every stored translation read, parsed and filtered by the same rule.
void BM_QueryHistory_ReadAll(benchmark::State &state)
{
    auto &f = fixture();
    const bool byName = state.range(0) == 0;
    Store::Repository<Models::TranslateHistoryListModel> history(f.store);
    for (auto _ : state) {
        const auto found = history.Find([&](const Models::TranslateHistoryListModel &h) {
            return byName ? !h.AppName.isEmpty() && h.AppName.contains(QStringLiteral("VIP")) : !h.Succeeded;
        });
        if (found.size() != Rows / Special)
            state.SkipWithError("wrong number of translations");
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(byName ? "by account name" : "failed");
}
BENCHMARK(BM_QueryHistory_ReadAll)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
