// The engine's "Preferences" file of a profile as the start-up finds it after a crashed exit: the
// rewrite on bytes, and the whole start-up pass over a data root holding the file (and a
// "Sessions" folder it removes). Mode 1 runs the pass on disk.
#include "core/browser/BrowserRuntime.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

using Core::BrowserRuntime;

namespace {

// The checks in RunPreferences look for these exact bytes, with no space after the colon. A file
// that spells the pair as "exit_type": "Crashed" therefore does not count as crashed there.
const QByteArray Crashed = QByteArrayLiteral("\"exit_type\":\"Crashed\"");

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "preferences: %s\n", what);
        std::abort();
    }
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void RunPreferences(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    const QByteArray content = in.rest();
    const QByteArray repaired = BrowserRuntime::RepairPreferences(content);
    // Null means that no rewrite was needed, so the input must not hold the marker; otherwise the
    // rewrite must have removed every copy of it.
    if (repaired.isNull()) {
        check(!content.contains(Crashed), "a crashed exit left as it was");
    } else {
        check(!repaired.contains(Crashed), "a crashed exit still in the rewrite");
    }
    if (!(mode & 1))
        return;
    // One root serves all runs of the process. The pass removes "Sessions" each time, so mkpath
    // below makes it anew, and Truncate drops the previous input's file.
    static QTemporaryDir root;
    const QString profile = QDir(BrowserRuntime::CacheRoot(root.path())).filePath(QStringLiteral("1700000000000"));
    QDir().mkpath(profile + QStringLiteral("/Sessions"));
    const QString path = profile + QStringLiteral("/Preferences");
    {
        // The scope closes the file, and so flushes it, before the pass reads it by its path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return;
    }
    BrowserRuntime::DiscardCrashedCefSessions(root.path());
    check(!QFileInfo::exists(profile + QStringLiteral("/Sessions")), "the sessions of the crashed exit stayed");
    // The pass on disk must agree with the rewrite in memory: the same bytes, or the untouched
    // content where that returned null.
    check(readFile(path) == (repaired.isNull() ? content : repaired), "the file does not hold the rewrite");
}

QList<QByteArray> PreferencesSeeds()
{
    const QByteArray crashed =
        R"({"profile":{"exit_type":"Crashed","exited_cleanly":false,"name":"Person 1"},"intl":{"accept_languages":"zh-CN"}})";
    QList<QByteArray> seeds;
    seeds << QByteArray(1, char(0)) + crashed;
    seeds << QByteArray(1, char(1)) + QByteArray("\xEF\xBB\xBF") + crashed;
    seeds << QByteArray(1, char(1)) + QByteArray(R"({"profile":{"exit_type":"Normal","exited_cleanly":true}})");
    // Two markers around bytes that are not valid UTF-8: a rewrite that stopped after the first
    // marker would fail the check.
    seeds << QByteArray(1, char(1)) + QByteArray("\"exit_type\":\"Crashed\"\xff\xfe\"exit_type\":\"Crashed\"");
    return seeds;
}

} // namespace Corvanti::Fuzz
