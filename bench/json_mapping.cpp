// Record mapping against hand-written nlohmann code for the same record (the baseline).
#include "common/Json.h"

#include <benchmark/benchmark.h>

// Writing is timed for both sides, the mapper and an ordered_json filled by hand, over the one
// record from sample(); reading is timed for the mapper alone.
struct BenchRecord {
    QString Name;
    int Count = 0;
    std::optional<QString> Note;
    QList<QString> Tags;
};
CORVANTI_JSON_RECORD(BenchRecord, Name, Count, Note, Tags)

static BenchRecord sample()
{
    return {QStringLiteral("customer"), 42, QStringLiteral("remark"), {QStringLiteral("a"), QStringLiteral("b")}};
}

static void BM_MapperWrite(benchmark::State &state)
{
    const BenchRecord r = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(Corvanti::Json::toText(r));
}
BENCHMARK(BM_MapperWrite);

static void BM_BaselineWrite(benchmark::State &state)
{
    const BenchRecord r = sample();
    for (auto _ : state) {
        nlohmann::ordered_json j;
        j["name"] = r.Name.toStdString();
        j["count"] = r.Count;
        // sample() sets Note, so this branch runs in every iteration and the baseline writes all
        // four keys.
        if (r.Note)
            j["note"] = r.Note->toStdString();
        auto tags = nlohmann::ordered_json::array();
        for (const auto &t : r.Tags)
            tags.push_back(t.toStdString());
        j["tags"] = tags;
        // The copy into a QByteArray belongs to the baseline's cost, since the mapper's text ends
        // up in one too.
        benchmark::DoNotOptimize(QByteArray::fromStdString(j.dump()));
    }
}
BENCHMARK(BM_BaselineWrite);

static void BM_MapperRead(benchmark::State &state)
{
    // Written once before the loop, so only parsing is timed.
    const QByteArray text = Corvanti::Json::toText(sample());
    for (auto _ : state)
        benchmark::DoNotOptimize(Corvanti::Json::fromText<BenchRecord>(text));
}
BENCHMARK(BM_MapperRead);

BENCHMARK_MAIN();
