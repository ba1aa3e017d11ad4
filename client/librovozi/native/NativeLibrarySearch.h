#pragma once
// Where a native library that ships beside the program is looked for, and loading the first that works.
//
// Folders are gathered when the sequence starts; file paths are produced one at a time, so a search
// stops at the first file that loads. Outside a development build neither the current folder nor the
// ancestors of the program's folder are searched: a library planted there would run in the process.

#include <QCoro/QCoroGenerator>
#include <QString>
#include <QStringList>

namespace Quelvan::LibRovozi::Native {

// What is searched for.
struct NativeLibrarySearch {
    QString EnvironmentVariable; // a file, or a folder searched first
    QStringList FileNames;       // joined to every folder, in order
    QStringList SolutionFiles;   // a folder holding one of these ends the upward walk
    bool WalkFromCurrentFolder = false;
    QStringList BareNames; // handed to the system loader when no file loads
};

// Where it is searched: the process's own values, or a test's.
struct NativeSearchPlaces {
    QString EnvironmentValue;
    QString BaseFolder;   // the program's folder
    QString ModuleFolder; // the folder of the file that holds this code, when known
    QString CurrentFolder;
    bool DevelopmentBuild = false; // adds the current folder and the development-tree folders

    static NativeSearchPlaces OfProcess(const QString &environmentVariable);
};

// Whether this program was built as a development build.
bool IsDevelopmentBuild();

// Joins folder and name, inserting a separator only when the folder ends in neither "/" nor "\".
QString JoinPath(const QString &folder, const QString &name);

// The candidate file paths in order, each offered once (letter case ignored); a file named by the
// environment variable comes first, exactly as written.
QCoro::Generator<QString> CandidateFilePaths(NativeLibrarySearch search, NativeSearchPlaces places);

// Loads the first candidate file that exists and loads, else the first bare name the system loader
// finds; the handle stays loaded for the life of the process. Null when nothing loads.
void *LoadFirstCandidate(const NativeLibrarySearch &search, const NativeSearchPlaces &places);

} // namespace Quelvan::LibRovozi::Native
