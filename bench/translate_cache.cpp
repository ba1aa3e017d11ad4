// Translation-cache lookups on a store holding 1 000 000 translations: a hit and a miss by
// (account id, message hash), against a plain primary-key read of the same table (the baseline).
#include "core/service/LocalServices.h"
#include "core/state/Globals.h"
#include "core/utils/IdGeneratorUtil.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Corvanti::Core;

namespace {

constexpr int Rows = 1000000;
constexpr int Accounts = 20;

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<Store::DocumentStore> store;
    std::unique_ptr<Service::TranslateService> service;

    Fixture()
    {
        store = std::make_shared<Store::DocumentStore>(dir.filePath("store.db"));
        service = std::make_unique<Service::TranslateService>(store);
        Store::Repository<Models::TranslateHistoryListModel> history(store);
        QList<Models::TranslateHistoryListModel> batch;
        for (int i = 0; i < Rows; ++i) {
            Models::TranslateHistoryListModel h;
            h.ID = QString::number(Utils::IdGeneratorUtil::NextId());
            h.AppId = account(i);
            h.AppType = QStringLiteral("WhatsApp");
            h.AppName = QStringLiteral("客服 %1").arg(i % Accounts);
            h.Lang = QStringLiteral("英语");
            h.LangTarget = QStringLiteral("简体中文");
            h.Message = QStringLiteral("Hello, how much is the shipping to Madrid? #%1").arg(i);
            h.MessageHash = hash(i);
            h.TranslatedText = QStringLiteral("你好，运到马德里的运费是多少？#%1").arg(i);
            h.ConversationId = QStringLiteral("+34 600 %1").arg(i % 5000);
            batch.append(h);
            if (batch.size() == 5000) {
                history.InsertIfAbsent(batch);
                batch.clear();
            }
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
    int i = 0;
    for (auto _ : state) {
        const int row = (i++ * 7919) % Rows;
        auto found = f.service->GetTranslateHistory(Fixture::account(row), Fixture::hash(row));
        if (!found)
            state.SkipWithError("a stored translation was not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

void BM_CacheMiss(benchmark::State &state)
{
    auto &f = fixture();
    int i = 0;
    for (auto _ : state) {
        auto found = f.service->GetTranslateHistory(Fixture::account(i), Fixture::hash(Rows + i));
        ++i;
        if (found)
            state.SkipWithError("a translation that was never stored was found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CacheMiss)->Unit(benchmark::kMicrosecond);

// Baseline: the hash computation plus a primary-key read of one document of the same table.
void BM_BaselineKeyRead(benchmark::State &state)
{
    auto &f = fixture();
    const auto first = f.store->FindByFields("TranslateHistoryListModel", {}, 1);
    const QString key = QString::fromStdString(first.first()["ID"].get<std::string>());
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Fixture::hash(i++));
        benchmark::DoNotOptimize(f.store->FindById("TranslateHistoryListModel", key));
    }
}
BENCHMARK(BM_BaselineKeyRead)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
