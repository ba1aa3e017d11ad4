#include "client/librovozi/native/NativeLibrarySearch.h"

#include "client/core/config/Environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dlfcn.h>

namespace Quelvan::LibRovozi::Native {

namespace {

QString normalisedFolder(const QString &folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

void addFolder(QStringList &folders, const QString &folder)
{
    if (Core::IsBlank(folder))
        return;
    folders.append(normalisedFolder(folder));
}

QString parentOf(const QString &folder)
{
    return QFileInfo(folder).absolutePath();
}

void *loadFile(const QString &path)
{
    // A name without a slash would send dlopen to its own search instead of this file.
    const QString target = path.contains(QLatin1Char('/')) ? path : QFileInfo(path).absoluteFilePath();
    return dlopen(QFile::encodeName(target).constData(), RTLD_NOW | RTLD_LOCAL);
}

int anchor;

} // namespace

bool IsDevelopmentBuild()
{
#ifdef QUELVAN_DEVELOPMENT_BUILD
    return true;
#else
    return false;
#endif
}

NativeSearchPlaces NativeSearchPlaces::OfProcess(const QString &environmentVariable)
{
    NativeSearchPlaces places;
    places.EnvironmentValue = Core::ProcessEnvironment()(environmentVariable);
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!executable.isEmpty())
        places.BaseFolder = QFileInfo(executable).absolutePath();
    Dl_info info{};
    if (dladdr(&anchor, &info) != 0 && info.dli_fname && *info.dli_fname)
        places.ModuleFolder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    places.CurrentFolder = QDir::currentPath();
    places.DevelopmentBuild = IsDevelopmentBuild();
    return places;
}

QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QCoro::Generator<QString> CandidateFilePaths(NativeLibrarySearch search, NativeSearchPlaces places)
{
    QStringList folders;
    if (!Core::IsBlank(places.EnvironmentValue)) {
        if (QFileInfo(places.EnvironmentValue).isFile()) {
            QString named = places.EnvironmentValue;
            co_yield named;
        } else {
            addFolder(folders, places.EnvironmentValue);
        }
    }
    addFolder(folders, places.BaseFolder);
    addFolder(folders, places.ModuleFolder);
    if (places.DevelopmentBuild)
        addFolder(folders, places.CurrentFolder);
    if (!places.BaseFolder.isEmpty()) {
        addFolder(folders, JoinPath(places.BaseFolder, QStringLiteral("native")));
        if (places.DevelopmentBuild) {
            const QString parent = JoinPath(places.BaseFolder, QStringLiteral(".."));
            addFolder(folders, parent);
            for (const char *bundle : {"MacOS", "MonoBundle", "Resources"})
                addFolder(folders, JoinPath(parent, QLatin1String(bundle)));
        }
    }
    const QString walkStart = search.WalkFromCurrentFolder ? places.CurrentFolder : places.BaseFolder;
    if (places.DevelopmentBuild && !Core::IsBlank(walkStart)) {
        QString folder = normalisedFolder(walkStart);
        for (;;) {
            addFolder(folders, JoinPath(folder, QStringLiteral("native")));
            bool holdsSolution = false;
            for (const QString &solution : std::as_const(search.SolutionFiles))
                holdsSolution = holdsSolution || QFileInfo(JoinPath(folder, solution)).isFile();
            const QString parent = parentOf(folder);
            if (holdsSolution || parent == folder)
                break;
            folder = parent;
        }
    }

    QSet<QString> offered;
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &name : std::as_const(search.FileNames)) {
            QString path = JoinPath(folder, name);
            const QString key = path.toCaseFolded();
            if (offered.contains(key))
                continue;
            offered.insert(key);
            co_yield path;
        }
    }
}

void *LoadFirstCandidate(const NativeLibrarySearch &search, const NativeSearchPlaces &places)
{
    for (const QString &path : CandidateFilePaths(search, places)) {
        if (!QFileInfo(path).isFile())
            continue;
        if (void *handle = loadFile(path))
            return handle;
    }
    for (const QString &name : search.BareNames) {
        if (void *handle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL))
            return handle;
    }
    return nullptr;
}

} // namespace Quelvan::LibRovozi::Native
