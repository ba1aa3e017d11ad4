/*
 * Checks how a file is shown in the file manager and which files are passed on to their default
 * application. The reveal tests talk over a private session bus: the fixture installs a file
 * manager client on one connection, and a test that wants an answer registers a fake on another.
 * Requests to open a file address are caught by a handler and listed, so nothing opens on the real
 * desktop. Answers arrive through the event loop, so tests poll for them before they look at the
 * lists.
 */
#include "client/ui/desktop/ExplorerReveal.h"
#include "client/ui/desktop/ShellOpen.h"

#include "DesktopServicesFakes.h"
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <optional>

#include <gtest/gtest.h>

using namespace Quelvan::Controls::Desktop;
using Quelvan::Testing::FakeFileManager;
using Quelvan::Testing::PrivateSessionBus;

namespace {

// Runs the event loop between checks, since D-Bus replies and queued calls are delivered there and
// a plain sleep would not let them in. The condition is tested before the deadline, so one that
// already holds succeeds at once.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// Takes the desktop's "open this file address" requests instead of the desktop.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt keeps one handler per scheme for the whole process and calls the slot by its name, so
    // "open" must match the slot below. The destructor has to remove the handler before the object
    // goes.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content,
                  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty path reports a failed or short write; callers have to check for it before they use
    // the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    file.close();
    // Set after the content is written, so a case may ask for any mode without hindering the
    // write.
    QFile::setPermissions(path, permissions);
    return path;
}

// Members are destroyed in reverse order, so the bus outlives the connection made on it.
class ExplorerRevealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
        client = bus.connect(QStringLiteral("reveal-client"));
        ASSERT_TRUE(client.isConnected());
        ExplorerReveal::UseFileManager(Corvanti::Platform::Desktop::CreateFreedesktopFileManager(client));
    }
    // The file manager is set through a static call and would otherwise stay in place, with this
    // test's connection, after the test.
    void TearDown() override { ExplorerReveal::UseFileManager(nullptr); }

    PrivateSessionBus bus;
    // QDBusConnection has no default constructor; this unconnected one is a placeholder until
    // SetUp assigns the real one.
    QDBusConnection client{QString()};
    QTemporaryDir dir;
    OpenedUrls opened;
};

TEST_F(ExplorerRevealTest, FileManagerShowsTheFileByItsUri)
{
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.registerOn(bus.connect(QStringLiteral("file-manager"))));
    // The space and the '#' need escaping in a URI: a bare '#' would start a fragment, and the
    // path read back would end at "a b".
    const QString path = writeFile(dir, QStringLiteral("a b#c.txt"), "text");
    ASSERT_TRUE(ExplorerReveal::TryReveal(path));
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    ASSERT_EQ(fileManager.shown.first().size(), 1);
    EXPECT_EQ(QUrl(fileManager.shown.first().first()).toLocalFile(), path);
    // The file manager answers in order: once a later call of the test's own is answered on the same
    // connection, the reveal has had its answer too.
    QDBusMessage later = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // An empty list is enough, as only the order of the answers matters. The fake records this
    // call as well, which is why two entries are expected below.
    later << QStringList() << QString();
    QDBusPendingCallWatcher answered(client.asyncCall(later));
    bool delivered = false;
    QObject::connect(&answered, &QDBusPendingCallWatcher::finished, [&] { delivered = true; });
    ASSERT_TRUE(waitUntil([&] { return delivered; }));
    ASSERT_FALSE(answered.isError()) << answered.error().message().toStdString();
    // One more pass lets whatever the reveal's answer has queued run before the test claims that
    // no folder was opened.
    QCoreApplication::processEvents();
    EXPECT_EQ(fileManager.shown.size(), 2);
    EXPECT_TRUE(opened.urls.isEmpty()) << "the folder was opened although the file manager answered";
}

TEST_F(ExplorerRevealTest, WithoutAFileManagerTheFolderOpens)
{
    const QString path = writeFile(dir, QStringLiteral("note.txt"), "text");
    ASSERT_TRUE(ExplorerReveal::TryReveal(path));
    // The folder opens only after the bus has reported that nobody owns the file manager's name,
    // so it may come later than TryReveal's return.
    ASSERT_TRUE(waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.first(), QUrl::fromLocalFile(dir.path()));
}

TEST_F(ExplorerRevealTest, WithoutASessionBusTheFolderOpensAndTheAnswerIsGiven)
{
    // A desktop that runs no session bus: the connection to it never comes up.
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")),
                                      QStringLiteral("reveal-no-bus"));
    ASSERT_FALSE(none.isConnected());
    // Replaces the file manager that SetUp installed on the working bus.
    ExplorerReveal::UseFileManager(Corvanti::Platform::Desktop::CreateFreedesktopFileManager(none));
    const QString path = writeFile(dir, QStringLiteral("note.txt"), "text");
    // Empty until the callback runs, so "no answer yet" stays distinct from an answer of false.
    std::optional<bool> answer;
    ASSERT_TRUE(ExplorerReveal::TryReveal(path, [&](bool shown) { answer = shown; }));
    // Five seconds is well below the usual D-Bus call timeout of about 25, so a reveal that sat
    // waiting for a reply would fail here.
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    // The folder opened (the test's handler took it), so it was shown.
    EXPECT_TRUE(*answer);
    // Qt keeps a named connection until it is disconnected by that name.
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-no-bus"));
}

// The fake is registered so that an empty list means no call was made, rather than that nobody was
// there to receive it.
TEST_F(ExplorerRevealTest, NothingStartsForMissingFilesOrFolders)
{
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.registerOn(bus.connect(QStringLiteral("file-manager"))));
    EXPECT_FALSE(ExplorerReveal::TryReveal(dir.filePath(QStringLiteral("gone.txt"))));
    EXPECT_FALSE(ExplorerReveal::TryReveal(QStringLiteral("  ")));
    EXPECT_FALSE(ExplorerReveal::TryReveal(dir.path())); // a folder is not a file to select
    EXPECT_FALSE(ExplorerReveal::TryOpenDirectory(dir.filePath(QStringLiteral("gone"))));
    EXPECT_FALSE(ExplorerReveal::TryOpenDirectory(QString()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fileManager.shown.isEmpty());
    EXPECT_TRUE(opened.urls.isEmpty());
    // The counterpart to the refusals: an existing folder does open, and the handler has it as
    // soon as the call returns.
    EXPECT_TRUE(ExplorerReveal::TryOpenDirectory(dir.path()));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

TEST(ShellOpenTest, OnlyRecognisedDocumentsReachTheDefaultApplication)
{
    QTemporaryDir dir;
    OpenedUrls opened;
    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452000000010000000108000000003A7E9B55"
                                               "0000000A49444154789C63600000000200015E2E61F70000000049454E44AE426082");
    const QByteArray elf = QByteArray::fromHex("7F454C46020101000000000000000000") + QByteArray(64, '\0');
    const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // A file opens only if its content fits its name and it has no execute bit. Empty permissions
    // stand for owner read and write.
    const struct {
        QString name;
        QByteArray content;
        QFile::Permissions permissions;
        bool opens;
    } cases[] = {
        {QStringLiteral("photo.png"), png, {}, true},
        {QStringLiteral("notes.txt"), "plain words\n", {}, true},
        {QStringLiteral("report.pdf"), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n", {}, true},
        {QStringLiteral("photo.png"), png, exec, false},                      // an execute bit
        {QStringLiteral("photo.jpg"), elf, {}, false},                        // a program named as a picture
        {QStringLiteral("notes.txt"), "#!/bin/sh\nrm -rf ~\n", {}, false},    // a script named as text
        {QStringLiteral("run.sh"), "#!/bin/sh\necho\n", {}, false},
        {QStringLiteral("app.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n", {}, false},
        {QStringLiteral("notes.txt"), "[Desktop Entry]\nType=Application\nExec=sh\n", {}, false},
        {QStringLiteral("page.html"), "<html><script>alert(1)</script></html>", {}, false},
        {QStringLiteral("tool.exe"), "MZ\x90\x00\x03\x00\x00\x00", {}, false},
        {QStringLiteral("report.pdf"), elf, {}, false},
        // A drawing that carries a script runs it in the browser that opens drawings.
        {QStringLiteral("drawing.svg"),
         "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\" "
         "onload=\"alert(document.cookie)\"><rect width=\"4\" height=\"4\"/></svg>\n",
         {}, false},
        {QStringLiteral("drawing.svgz"), QByteArray::fromHex("1F8B0800000000000003") + QByteArray(20, '\0'), {}, false},
    };
    int index = 0;
    for (const auto &c : cases) {
        // Names repeat among the cases, so each gets a folder of its own and no file inherits
        // content or mode from an earlier one.
        QTemporaryDir caseDir;
        const QString path = writeFile(caseDir, c.name, c.content,
                                       c.permissions ? c.permissions : QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_FALSE(path.isEmpty());
        // The list grows over all cases, so each is judged by the difference. Checking it besides
        // the return value catches a file that is reported as refused but opened anyway.
        const qsizetype before = opened.urls.size();
        EXPECT_EQ(ShellOpen::TryOpenFile(path), c.opens) << "case " << index << " " << c.name.toStdString();
        EXPECT_EQ(opened.urls.size() - before, c.opens ? 1 : 0) << "case " << index;
        ++index;
    }
    EXPECT_FALSE(ShellOpen::TryOpenFile(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_FALSE(ShellOpen::TryOpenFile(dir.path()));
}

} // namespace

#include "ExplorerRevealTest.moc"
