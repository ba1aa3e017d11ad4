// Every fuzz target over its seeds (made fresh by the builders), its checked-in corpus and the inputs
// kept from faults it found: none may crash or raise anything but our own errors, and a target that
// stores leaves a sound store.
#include "BuildPaths.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using Corvanti::Fuzz::FuzzTarget;

QByteArrayList filesIn(const QString &path)
{
    QByteArrayList out;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.append(file.readAll());
    }
    return out;
}

} // namespace

namespace Corvanti::Fuzz {
void PrintTo(const FuzzTarget &target, std::ostream *out)
{
    *out << target.Name;
}
} // namespace Corvanti::Fuzz

namespace {

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, SeedsCorpusAndRegressionsRunClean)
{
    const FuzzTarget &target = GetParam();
    const QString root = QStringLiteral(CORVANTI_FUZZ_DIR);
    const QString corpus = root + QStringLiteral("/corpus/") + QString::fromLatin1(target.Name);
    const QByteArrayList seeds = target.Seeds();
    ASSERT_FALSE(seeds.isEmpty());
    const QByteArrayList kept = filesIn(corpus);
    EXPECT_FALSE(kept.isEmpty()) << "no corpus in " << corpus.toStdString();
    QByteArrayList inputs =
        seeds + kept + filesIn(root + QStringLiteral("/regressions/") + QString::fromLatin1(target.Name));
    for (const QByteArray &input : std::as_const(inputs))
        target.Run(input);
    if (target.Verify)
        target.Verify();
    if (target.Release)
        target.Release();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::ValuesIn(Corvanti::Fuzz::AllTargets().begin(), Corvanti::Fuzz::AllTargets().end()),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
