/*
 * Creates, registers and shuts down the client's instances, with at most one live instance per
 * folder in this process. Create and CreateIsolated work out the folder, start the tightening of
 * the data directory's permissions and go through createRegistered, which claims the folder before
 * CreateCore builds the parts from the installed factories. UseComponents must therefore have run
 * before either of them. The folder stays claimed until DisposeAsync or the destructor gives it
 * back. The installed factories, the claimed folders and the permission walks are shared by the
 * whole process, each behind its own mutex.
 */
#include "client/core/config/QuelvanApp.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <exception>

namespace Quelvan::Core {

namespace {

QMutex &componentsMutex()
{
    static QMutex m;
    return m;
}

QuelvanApp::Components &installedComponents()
{
    static QuelvanApp::Components c;
    return c;
}

// The folders of the live instances of this process, by full path without regard to letter case.
struct FolderRegister {
    QMutex mutex;
    QSet<QString> folders;

    // Folded on every platform, so "Work" and "work" count as one folder even where the file
    // system tells them apart.
    static QString key(const QString &folder) { return folder.toCaseFolded(); }

    // The look-up and the insertion share one lock, so of two threads opening the same folder
    // exactly one gets true.
    bool tryAdd(const QString &folder)
    {
        QMutexLocker lock(&mutex);
        const QString k = key(folder);
        if (folders.contains(k))
            return false;
        folders.insert(k);
        return true;
    }
    void remove(const QString &folder)
    {
        QMutexLocker lock(&mutex);
        folders.remove(key(folder));
    }
    bool contains(const QString &folder)
    {
        QMutexLocker lock(&mutex);
        return folders.contains(key(folder));
    }
};

FolderRegister &activeIsolatedDirectories()
{
    static FolderRegister r;
    return r;
}

// Gives one spelling per path, so that relative and absolute forms, or "data/x/.." and "data",
// meet in the same register key.
QString fullPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

template <typename Part>
void disposeDetached(const std::shared_ptr<Part> &part)
{
    if (!part)
        return;
    // The part is passed as a parameter and not captured: a coroutine keeps its parameters in its
    // own frame, whereas captures would vanish with this temporary lambda while the disposal is
    // still suspended.
    Corvanti::fireAndForget([](std::shared_ptr<Part> p) -> QCoro::Task<void> { co_await p->DisposeAsync(); }(part),
                            QStringLiteral("DisposeAsync"));
}

// The characters Windows forbids in file names, refused on every platform so that an instance name
// is judged alike everywhere.
bool isForbiddenFileNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return u < 32 || u == u'"' || u == u'<' || u == u'>' || u == u'|' || u == u':' || u == u'*' || u == u'?' ||
           u == u'\\' || u == u'/';
}

} // namespace

// Replaces the whole set. Instances that already exist keep the parts they were built with.
void QuelvanApp::UseComponents(Components components)
{
    QMutexLocker lock(&componentsMutex());
    installedComponents() = std::move(components);
}

QuelvanApp::QuelvanApp(OptionsPtr options, CredentialsPtr credentials, MessagesPtr messages, RestPtr rest,
                       ClientPtr client, std::optional<QString> registeredFolder)
    : m_options(std::move(options)),
      m_credentials(std::move(credentials)),
      m_messages(std::move(messages)),
      m_rest(std::move(rest)),
      m_client(std::move(client)),
      m_registeredFolder(std::move(registeredFolder))
{}

QuelvanApp::~QuelvanApp()
{
    // An instance dropped without DisposeAsync must not keep its folder locked for the rest of the process.
    releaseFolder();
}

void QuelvanApp::releaseFolder()
{
    // Resetting the member makes a second call harmless. Otherwise the destructor of an instance
    // already disposed could free the folder after a new instance had claimed it.
    if (m_registeredFolder) {
        activeIsolatedDirectories().remove(*m_registeredFolder);
        m_registeredFolder.reset();
    }
}

bool QuelvanApp::IsFolderActive(const QString &folder)
{
    return activeIsolatedDirectories().contains(fullPath(folder));
}

// The result has no registered folder yet; createRegistered sets it once the build has succeeded.
std::unique_ptr<QuelvanApp> QuelvanApp::CreateCore(OptionsPtr options, std::optional<QString> isolatedFolder)
{
    Q_UNUSED(isolatedFolder);
    Components c;
    {
        // The factories are copied out so that they run without the lock held; one that called
        // UseComponents would otherwise deadlock.
        QMutexLocker lock(&componentsMutex());
        c = installedComponents();
    }
    if (!c.Credentials || !c.Messages || !c.Rest || !c.Client)
        throw Corvanti::InvalidOperationException(QStringLiteral("No Quelvan components are installed."));

    // Declared outside the try block so that the handler can reach whatever was built. Those not
    // reached are still null, which disposeDetached skips.
    MessagesPtr messages;
    RestPtr rest;
    ClientPtr client;
    try {
        CredentialsPtr credentials = c.Credentials(options);
        messages = c.Messages(options);
        rest = c.Rest(options);
        client = c.Client(options, credentials, messages, rest);
        return std::unique_ptr<QuelvanApp>(new QuelvanApp(std::move(options), std::move(credentials),
                                                          std::move(messages), std::move(rest), std::move(client),
                                                          std::nullopt));
    } catch (...) {
        // Parts built before the failure are disposed rather than leaked.
        disposeDetached(client);
        disposeDetached(rest);
        disposeDetached(messages);
        throw;
    }
}

std::unique_ptr<QuelvanApp> QuelvanApp::createRegistered(OptionsPtr options, const QString &folder,
                                                         const QString &nameAsPassed,
                                                         std::optional<QString> isolatedFolder)
{
    // The folder is claimed before any part is built, so a second instance is turned away before
    // its factories run on the same folder.
    if (!activeIsolatedDirectories().tryAdd(folder))
        throw Corvanti::InvalidOperationException(QStringLiteral("A Quelvan instance using '") + nameAsPassed +
                                                  QStringLiteral("' is already active in this process."));
    // No instance exists to release the claim if the build fails, so it is undone here; otherwise
    // the folder would stay blocked until the process ends.
    try {
        auto app = CreateCore(std::move(options), std::move(isolatedFolder));
        app->m_registeredFolder = folder;
        return app;
    } catch (...) {
        activeIsolatedDirectories().remove(folder);
        throw;
    }
}

std::shared_future<QuelvanApp::PrivateRootWalk> QuelvanApp::PreparePrivateRoot(const QString &root)
{
    // There is nothing to walk, so the caller gets a future that is already complete and holds a
    // default result.
    if (root.isEmpty()) {
        std::promise<PrivateRootWalk> none;
        none.set_value({});
        return none.get_future().share();
    }
    // A failure is reported to the user but does not stop the start.
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(root))
        Corvanti::Log::tellUser(QStringLiteral("The Rovozi client's data folder %1 cannot be made.").arg(root));
    Corvanti::Platform::PrivateFiles::Tighten(root);
    // One walk per cleaned path for the life of the process; later calls share its future. Keeping
    // a copy here matters as well: the last future of a std::async task waits in its destructor,
    // so Create, which discards the result, would otherwise block until the walk had finished.
    static QMutex mutex;
    static QHash<QString, std::shared_future<PrivateRootWalk>> walks;
    const QString key = QDir::cleanPath(root);
    QMutexLocker lock(&mutex);
    if (const auto found = walks.constFind(key); found != walks.constEnd())
        return *found;
    // Earlier versions left the folder, the database, the logs and the copies readable by every user;
    // the tree holds every account's attachments, so it is walked once, away from the interface.
    std::shared_future<PrivateRootWalk> walk = std::async(std::launch::async, [key] {
                                                   PrivateRootWalk done;
                                                   done.Thread = std::this_thread::get_id();
                                                   done.Changed = Corvanti::Platform::PrivateFiles::TightenTree(key);
                                                   return done;
                                               }).share();
    walks.insert(key, walk);
    return walk;
}

std::unique_ptr<QuelvanApp> QuelvanApp::Create(std::optional<RovoziServerOptions> options)
{
    auto opts =
        std::make_shared<RovoziServerOptions>(options ? std::move(*options) : RovoziServerOptions::FromEnvironment());
    // The data directory itself is registered too, so the first account cannot be opened twice.
    const QString root = fullPath(opts->DataDirectory);
    PreparePrivateRoot(root);
    return createRegistered(std::move(opts), root, QStringLiteral("default"), std::nullopt);
}

std::unique_ptr<QuelvanApp> QuelvanApp::CreateIsolated(const QString &instanceName,
                                                       std::optional<RovoziServerOptions> options)
{
    // Checked before anything touches the disk, so an invalid name throws without creating a
    // folder.
    const QString normalized = NormalizeInstanceName(instanceName);
    RovoziServerOptions source = options ? std::move(*options) : RovoziServerOptions::FromEnvironment();
    // Prepares the data directory shared by the accounts, not the instance's own folder, so
    // opening several accounts starts only one walk.
    PreparePrivateRoot(fullPath(source.DataDirectory));
    const QString folder = QDir::cleanPath(fullPath(source.DataDirectory) + QStringLiteral("/instances/") + normalized);
    // The instance gets its own options with the data directory pointing at its folder: for "work"
    // under /data that is /data/instances/work. The name as passed is kept only for the error
    // message.
    auto copy = std::make_shared<RovoziServerOptions>(CloneOptions(source));
    copy->DataDirectory = folder;
    return createRegistered(std::move(copy), folder, instanceName, folder);
}

QCoro::Task<void> QuelvanApp::DisposeAsync()
{
    // The exchange lets one caller through. A later or concurrent call returns at once and does
    // not wait for the first to finish.
    if (m_disposed.exchange(1) != 0)
        co_return;
    // The client goes first because it was built on the other two. A failure does not stop the
    // remaining steps; the first exception is kept and thrown at the end, and later ones are
    // dropped.
    std::exception_ptr first;
    if (m_client) {
        try {
            co_await m_client->DisposeAsync();
        } catch (...) {
            first = std::current_exception();
        }
    }
    if (m_messages) {
        try {
            co_await m_messages->DisposeAsync();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (m_rest) {
        try {
            co_await m_rest->DisposeAsync();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    // Released only after the parts have shut down, so a new instance cannot open the folder while
    // they still use it, and before the rethrow, so a failed shutdown does not keep it blocked.
    releaseFolder();
    if (first)
        std::rethrow_exception(first);
}

bool QuelvanApp::IsWindowsReservedDeviceName(const QString &value)
{
    // Windows reserves these names with an extension too, so only the text before the first dot
    // counts: "com1.txt" is judged as "COM1".
    const qsizetype dot = value.indexOf(QLatin1Char('.'));
    const QString stem = (dot >= 0 ? value.left(dot) : value).toUpper();
    if (stem == QLatin1String("CON") || stem == QLatin1String("PRN") || stem == QLatin1String("AUX") ||
        stem == QLatin1String("NUL"))
        return true;
    // Exactly one digit from 1 to 9 may follow: "LPT9" is reserved, while "COM0" and "COM10" are
    // not.
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar last = stem.at(3);
    return last >= QLatin1Char('1') && last <= QLatin1Char('9');
}

bool QuelvanApp::TryNormalizeInstanceName(const QString &instanceName, QString &normalized)
{
    // The output is emptied before the input is read, so the two must not be the same string.
    // After a failure it stays empty.
    normalized = QStringLiteral("");
    if (instanceName.isNull())
        return false;
    const QString name = instanceName.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (QDir::isAbsolutePath(name))
        return false;
    // Together with the refusal of ".." above, this keeps the name to a single folder, so a path
    // built from it stays under "instances".
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name)
        if (isForbiddenFileNameChar(c))
            return false;
    // Windows drops trailing dots from file names, so "work." would open the folder of "work"
    // under a different register key.
    if (name.endsWith(QLatin1Char('.')))
        return false;
    if (IsWindowsReservedDeviceName(name))
        return false;
    normalized = name;
    return true;
}

QString QuelvanApp::NormalizeInstanceName(const QString &instanceName)
{
    if (instanceName.isNull())
        throw Corvanti::ArgumentNullException(QStringLiteral("instanceName"));
    QString normalized;
    if (!TryNormalizeInstanceName(instanceName, normalized))
        throw Corvanti::ArgumentException(QStringLiteral("Instance name must be a single valid directory name."),
                                          QStringLiteral("instanceName"));
    return normalized;
}

// Copied field by field: an option added to RovoziServerOptions reaches isolated instances only if
// it is added here too, and has its default value otherwise.
RovoziServerOptions QuelvanApp::CloneOptions(const RovoziServerOptions &source)
{
    RovoziServerOptions copy;
    copy.Profile = source.Profile;
    copy.ApiBaseUrl = source.ApiBaseUrl;
    copy.CdnUrl = source.CdnUrl;
    copy.Cdn2Url = source.Cdn2Url;
    copy.Cdn3Url = source.Cdn3Url;
    copy.StorageUrl = source.StorageUrl;
    copy.ChallengeUrl = source.ChallengeUrl;
    copy.UserAgent = source.UserAgent;
    copy.DeviceName = source.DeviceName;
    copy.AllowInsecureTls = source.AllowInsecureTls;
    copy.EnablePqKeys = source.EnablePqKeys;
    copy.DataDirectory = source.DataDirectory;
    // SfuUrl, ResourcesUrl and Proxy keep the constructor defaults (none, none, the process's proxy).
    return copy;
}

} // namespace Quelvan::Core
