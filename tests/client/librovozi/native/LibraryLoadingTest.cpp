#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/native/TelvoroNative.h"
#include "tests/client/librovozi/native/FakeLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <dlfcn.h>

using namespace Quelvan::LibRovozi::Native;

namespace {

QStringList candidates(const NativeSearchPlaces &places)
{
    QStringList paths;
    for (const QString &path : LibRovoziNative::CandidateFilePaths(places))
        paths.append(path);
    return paths;
}

QStringList namesIn(const QString &folder)
{
    QStringList paths;
    for (const char *name : {"rovozi_ffi.dll", "librovozi_ffi.dll", "librovozi_ffi.so", "rovozi_ffi.so"})
        paths.append(folder + "/" + name);
    return paths;
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
}

// A tree <root>/dev/a/b/app with the solution file in dev, three levels above app.
struct DevTree {
    QTemporaryDir dir;
    QString root = QDir::cleanPath(dir.path());
    QString dev = root + "/dev";
    QString app = dev + "/a/b/app";

    DevTree()
    {
        QDir().mkpath(app);
        touch(dev + "/Quelvan.sln");
    }

    NativeSearchPlaces places(bool development) const
    {
        NativeSearchPlaces p;
        p.BaseFolder = app;
        p.CurrentFolder = root;
        p.DevelopmentBuild = development;
        return p;
    }
};

} // namespace

TEST(LibraryLoading, EnvironmentFileComesFirstExactlyAsWritten)
{
    DevTree tree;
    const QString file = tree.root + "/lib/custom-name.so";
    touch(file);
    NativeSearchPlaces places = tree.places(false);
    places.EnvironmentValue = file;
    const QStringList paths = candidates(places);
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), file);
    EXPECT_EQ(paths.mid(1, 4), namesIn(tree.app));
}

TEST(LibraryLoading, EnvironmentFolderIsSearchedBeforeTheAppFolder)
{
    DevTree tree;
    NativeSearchPlaces places = tree.places(false);
    places.EnvironmentValue = tree.root + "/ffi/"; // need not exist
    const QStringList paths = candidates(places);
    EXPECT_EQ(paths.mid(0, 4), namesIn(tree.root + "/ffi"));
    EXPECT_EQ(paths.mid(4, 4), namesIn(tree.app));
}

TEST(LibraryLoading, BlankEnvironmentIsIgnored)
{
    DevTree tree;
    NativeSearchPlaces places = tree.places(false);
    places.EnvironmentValue = " \t ";
    EXPECT_EQ(candidates(places).mid(0, 4), namesIn(tree.app));
}

TEST(LibraryLoading, ReleaseBuildSearchesOnlyTheAppFolders)
{
    DevTree tree;
    // The module folder is the app folder written in other letters: offered once.
    NativeSearchPlaces places = tree.places(false);
    places.ModuleFolder = tree.app.toUpper();
    EXPECT_EQ(candidates(places), namesIn(tree.app) + namesIn(tree.app + "/native"));
}

TEST(LibraryLoading, DevelopmentWalkStopsAtTheSolutionFolder)
{
    DevTree tree;
    const QStringList paths = candidates(tree.places(true));
    QStringList expected =
        namesIn(tree.app) + namesIn(tree.root) + namesIn(tree.app + "/native") + namesIn(tree.dev + "/a/b");
    for (const char *bundle : {"MacOS", "MonoBundle", "Resources"})
        expected += namesIn(tree.dev + "/a/b/" + bundle);
    for (const QString &folder : {tree.dev + "/a/b", tree.dev + "/a", tree.dev})
        expected += namesIn(folder + "/native");
    EXPECT_EQ(paths, expected);
    for (const QString &path : paths)
        EXPECT_FALSE(path.startsWith(tree.root + "/native")) << path.toStdString();
}

TEST(LibraryLoading, DevelopmentWalkWithoutSolutionReachesTheRoot)
{
    QTemporaryDir dir;
    NativeSearchPlaces places;
    places.BaseFolder = QDir::cleanPath(dir.path()) + "/x";
    places.DevelopmentBuild = true;
    const QStringList paths = candidates(places);
    EXPECT_TRUE(paths.contains("/native/rovozi_ffi.dll"));
    EXPECT_EQ(paths.last(), "/native/rovozi_ffi.so");
}

TEST(LibraryLoading, TelvoroWalksFromTheCurrentFolderInDevelopmentOnly)
{
    DevTree tree;
    NativeSearchPlaces places = tree.places(true);
    places.CurrentFolder = tree.dev + "/a";
    QStringList paths;
    for (const QString &path : TelvoroNative::CandidateFilePaths(places))
        paths.append(path);
    EXPECT_TRUE(paths.contains(tree.dev + "/a/native/telvoro.dll"));
    EXPECT_TRUE(paths.contains(tree.dev + "/native/libtelvoro.so"));
    EXPECT_FALSE(paths.contains(tree.root + "/native/telvoro.dll"));

    paths.clear();
    for (const QString &path : TelvoroNative::CandidateFilePaths(tree.places(false)))
        paths.append(path);
    EXPECT_FALSE(paths.contains(tree.dev + "/a/native/telvoro.dll"));
    EXPECT_FALSE(paths.contains(tree.root + "/telvoro.dll")); // the current folder
}

TEST(LibraryLoading, ClaimedLibraryNames)
{
    for (const char *name : {"rovozi_ffi", "LIBROVOZI_FFI", "rovozi_ffi.dll", "C:\\x\\Rovozi_Ffi.DLL",
                             "librovozi_ffi.dylib", "/x/LIBROVOZI_FFI.SO", "librovozi_ffi.dll"})
        EXPECT_TRUE(LibRovoziNative::IsFfiLibraryName(QString::fromLatin1(name))) << name;
    for (const char *name :
         {"E_SQLCIPHER", "rovozi_ffi.so", "rovozi_ffi.dylib", "rovozi_ffi_extra", "rovozi_ffi2.dll", ""})
        EXPECT_FALSE(LibRovoziNative::IsFfiLibraryName(QString::fromLatin1(name))) << name;
    EXPECT_EQ(LibRovoziNative::Resolve(u"e_sqlcipher"), nullptr);
}

// The probe runs once per process, so each of these runs in a fresh child.
TEST(LibraryLoadingDeathTest, NoLibraryAnywhereRaisesNothingUntilAnEntryPointIsCalled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("ROVOZI_FFI_PATH");
            bool ok = !LibRovoziNative::IsAvailable();
            try {
                RovoziMutPointer address{nullptr};
                LibRovoziNative::AddressNew(&address, "", 1);
                ok = false;
            } catch (const NativeLibraryException &) {
            }
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LibraryLoadingDeathTest, FolderSearchSkipsFilesThatDoNotLoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    touch(dir.path() + "/rovozi_ffi.dll");
    touch(dir.path() + "/librovozi_ffi.dll");
    ASSERT_TRUE(QFile::copy(FakeRovozi::LibraryPath(), dir.path() + "/librovozi_ffi.so"));
    const QByteArray folder = QFile::encodeName(dir.path());
    const QString expected = dir.path() + "/librovozi_ffi.so";
    EXPECT_EXIT(
        {
            setenv("ROVOZI_FFI_PATH", folder.constData(), 1);
            bool ok = LibRovoziNative::IsAvailable();
            Dl_info info{};
            ok = ok && dladdr(reinterpret_cast<void *>(LibRovoziNative::AddressNew.Resolve()), &info) != 0 &&
                 QFile::decodeName(info.dli_fname) == expected;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Outside a development build a library planted in the current folder is never loaded.
TEST(LibraryLoadingDeathTest, LibraryInTheCurrentFolderIsNotLoaded)
{
    if (IsDevelopmentBuild())
        GTEST_SKIP() << "development builds search the current folder on purpose";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    for (const char *name : {"rovozi_ffi.dll", "librovozi_ffi.dll", "librovozi_ffi.so", "rovozi_ffi.so"})
        ASSERT_TRUE(QFile::copy(FakeRovozi::LibraryPath(), dir.path() + "/" + name));
    const QString planted = dir.path();
    EXPECT_EXIT(
        {
            unsetenv("ROVOZI_FFI_PATH");
            QDir::setCurrent(planted);
            std::_Exit(LibRovoziNative::IsAvailable() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// When no candidate file loads, the system loader searches for the Linux file name by itself.
TEST(LibraryLoadingDeathTest, SystemLoaderFindsTheBareName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString library = QFileInfo(FakeRovozi::LibraryPath()).canonicalFilePath();
    const bool hadPath = qEnvironmentVariableIsSet("LD_LIBRARY_PATH");
    const QByteArray savedPath = qgetenv("LD_LIBRARY_PATH");
    // The loader of the child reads it when the child starts.
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(QFileInfo(library).absolutePath()));
    EXPECT_EXIT(
        {
            unsetenv("ROVOZI_FFI_PATH");
            bool ok = LibRovoziNative::IsAvailable();
            Dl_info info{};
            ok = ok && dladdr(reinterpret_cast<void *>(LibRovoziNative::AddressNew.Resolve()), &info) != 0 &&
                 QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath() == library;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    if (hadPath)
        qputenv("LD_LIBRARY_PATH", savedPath);
    else
        qunsetenv("LD_LIBRARY_PATH");
}
