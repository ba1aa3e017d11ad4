// Where revealed view-once copies live, and that an instance sweeps them when it starts and closes.

#include "client/client/files/ViewOnceFolder.h"
#include "tests/client/client/ClientTestSupport.h"

using namespace Quelvan::Testing::Client;
namespace Testing = Corvanti::Testing;
using Quelvan::Client::Files::ViewOnceFolder;

namespace {

// Each test changes the process-wide XDG_RUNTIME_DIR, so its value is read when the fixture is
// built and written back in TearDown, ahead of whichever test runs next.
class ViewOnceSweep : public Testing::TempDataDirTest {
protected:
    Testing::LocalHttpServer service;
    QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    void SetUp() override
    {
        // Every request gets a 503, so the sweep checked after ConnectAsync cannot depend on a
        // successful answer.
        service.setHandler([](const Testing::HttpRequest &) { return Testing::HttpResponse::text(503, "down"); });
        service.start();
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", runtimeBefore); }
    // The folder has to exist before the file can be opened. CopyPrefix is what marks the file for
    // the sweep; the voice file in the test lacks it and must stay.
    static QString Leave(const ViewOnceFolder &folder)
    {
        folder.Ensure();
        const QString path = QDir(folder.Path()).filePath(ViewOnceFolder::CopyPrefix + QStringLiteral("left.jpg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("old");
        return path;
    }
};

} // namespace

TEST_F(ViewOnceSweep, AnInstanceEmptiesItsOwnFolderWhenItStartsAndWhenItCloses)
{
    qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
    Instance instance(temp, service);
    const ViewOnceFolder &folder = instance.client->ViewOnce();
    EXPECT_TRUE(folder.Path().startsWith(temp.file(QStringLiteral("run")) + QLatin1Char('/')));
    // Another instance's folder is another one.
    EXPECT_NE(ViewOnceFolder(temp.file(QStringLiteral("other"))).Path(), folder.Path());

    // Planted after construction but before ConnectAsync, so its removal is the work of
    // connecting.
    const QString fromLastRun = Leave(folder);
    // A file the composer is still sending from the same folder is not the sweep's.
    const QString sending = QDir(folder.Path()).filePath(QStringLiteral("quelvan-voice-1.wav"));
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(sending).open(QIODevice::WriteOnly);
    Testing::waitFor(instance.client->ConnectAsync());
    EXPECT_FALSE(QFile::exists(fromLastRun));
    EXPECT_TRUE(QFile::exists(sending));
    const QString shown = Leave(folder);
    Testing::waitFor(instance.client->DisposeAsync());
    EXPECT_FALSE(QFile::exists(shown));
    EXPECT_TRUE(QFile::exists(sending));
}

TEST_F(ViewOnceSweep, WithoutARuntimeFolderTheDataFolderKeepsIt)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const ViewOnceFolder folder(temp.file(QStringLiteral("data")));
    // Here the path is exactly "tmp" under the data folder.
    EXPECT_EQ(folder.Path(), QDir(temp.file(QStringLiteral("data"))).filePath(QStringLiteral("tmp")));
}
