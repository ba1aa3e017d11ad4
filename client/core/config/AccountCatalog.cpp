/*
 * Builds the list of accounts from two sources, the catalog file and the folders found on disk,
 * and writes it back. LoadOrCreate reads the file, normalises what it says, adds the accounts only
 * the folders show and then makes sure the active name is one of the list. Save normalises again
 * before it writes, so edits made in between follow the same rules. Names are compared without
 * regard to letter case throughout, and the name "default" stands for the data directory itself
 * while other names stand for folders under "instances".
 */
#include "client/core/config/AccountCatalog.h"

#include "common/Errors.h"
#include "common/Identifiers.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace Quelvan::Core::AccountCatalog {

namespace Json = Corvanti::Json;

namespace {

// Only a null directory is refused here; an empty one passes. The reference points into the
// options, which must outlive its use.
const QString &dataDirectoryOf(const RovoziServerOptions &options)
{
    if (options.DataDirectory.isNull())
        throw Corvanti::ArgumentNullException(QStringLiteral("DataDirectory"));
    return options.DataDirectory;
}

bool isLegacyName(const QString &name)
{
    return name.trimmed().compare(LegacyInstanceName, Qt::CaseInsensitive) == 0;
}

AccountCatalogEntry legacyEntry()
{
    AccountCatalogEntry e;
    e.InstanceName = LegacyInstanceName;
    e.UseLegacyRoot = true;
    return e;
}

int compareNames(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

std::optional<AccountCatalogState> parseState(QByteArray text)
{
    // A UTF-8 byte order mark, as some editors add, is cut off before parsing so that it cannot
    // make the text unreadable as JSON.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    try {
        const Json::Value v = Json::parse(text);
        // A file holding just the JSON word null counts as an empty catalog. Text that does not
        // parse or does not fit the record gives nullopt, and LoadOrCreate then goes on with its
        // default state.
        if (v.is_null())
            return AccountCatalogState{};
        return Json::read<AccountCatalogState>(v, JsonOpts().strict());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

Json::Options JsonOpts()
{
    return Json::Formats::ClientFile;
}

QString CatalogPath(const RovoziServerOptions &options)
{
    return QDir(dataDirectoryOf(options)).filePath(QString(CatalogFileName));
}

bool HasLegacyCredentials(const RovoziServerOptions &options)
{
    return QFileInfo(QDir(dataDirectoryOf(options)).filePath(QStringLiteral("credentials.bin"))).isFile();
}

bool HasCredentials(const AccountCatalogEntry &entry, const RovoziServerOptions &rootOptions)
{
    const QDir root(dataDirectoryOf(rootOptions));
    // The folder follows from the name alone and UseLegacyRoot is not consulted: "default" looks
    // in the data directory, "work" in instances/work.
    const QString folder = isLegacyName(entry.InstanceName)
                               ? root.path()
                               : root.filePath(QStringLiteral("instances/") + entry.InstanceName.trimmed());
    return QFileInfo(QDir(folder).filePath(QStringLiteral("credentials.bin"))).isFile();
}

QStringList DiscoverIsolatedInstanceNames(const RovoziServerOptions &options)
{
    const QDir instances(QDir(dataDirectoryOf(options)).filePath(QStringLiteral("instances")));
    if (!instances.exists())
        return {};
    QStringList names;
    // Hidden folders are listed as well, since a valid instance name may start with a dot. Folders
    // whose names could not be opened as an instance are passed over.
    for (const QString &folder : instances.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QString normalized;
        if (QuelvanApp::TryNormalizeInstanceName(folder, normalized))
            names.append(normalized);
    }
    // Names equal but for letter case are ordered by their exact text, so the result does not
    // depend on the order of the folder listing. Given "work" and "Work", "Work" comes first, and
    // MergeDiscovered then adds only that one.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = compareNames(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// The pointer leads into the state's own list, so it is good only until that list is changed.
const AccountCatalogEntry *Find(const AccountCatalogState &state, const QString &instanceName)
{
    for (const auto &entry : state.Accounts)
        if (compareNames(entry.InstanceName, instanceName) == 0)
            return &entry;
    return nullptr;
}

AccountCatalogEntry *Find(AccountCatalogState &state, const QString &instanceName)
{
    // as_const selects the const overload; without it this function would call itself without end.
    // Casting the const away is allowed because the caller's state is not const.
    return const_cast<AccountCatalogEntry *>(Find(std::as_const(state), instanceName));
}

bool Contains(const AccountCatalogState &state, const QString &instanceName)
{
    return Find(state, instanceName) != nullptr;
}

void Normalize(AccountCatalogState &state)
{
    QList<AccountCatalogEntry> kept;
    for (const auto &entry : state.Accounts) {
        QString name;
        if (!QuelvanApp::TryNormalizeInstanceName(entry.InstanceName, name))
            continue;
        // The first of several entries with one name wins: "Work" followed by " work " keeps only
        // "Work", with its display name and unread count.
        const bool seen = std::any_of(kept.begin(), kept.end(), [&](const AccountCatalogEntry &k) {
            return compareNames(k.InstanceName, name) == 0;
        });
        if (seen)
            continue;
        AccountCatalogEntry copy = entry;
        copy.InstanceName = name;
        // Only "default" lives in the data directory itself; a flag copied from the file could
        // otherwise open the first account's database a second time under another name.
        copy.UseLegacyRoot = isLegacyName(name);
        kept.append(copy);
    }
    state.Accounts = kept;
    // Only the form of the active name is checked here. Whether an account of that name exists is
    // settled by LoadOrCreate after the merge, because the folders may still supply it.
    QString active;
    if (QuelvanApp::TryNormalizeInstanceName(state.ActiveInstanceName, active))
        state.ActiveInstanceName = active;
    else
        state.ActiveInstanceName =
            state.Accounts.isEmpty() ? QString(LegacyInstanceName) : state.Accounts.first().InstanceName;
}

void MergeDiscovered(AccountCatalogState &state, const RovoziServerOptions &options)
{
    // The first account is added when its credentials exist or when nothing else is listed, so a
    // catalog naming only "work" gains no "default" entry unless credentials lie in the data
    // directory.
    if (!Contains(state, LegacyInstanceName) && (HasLegacyCredentials(options) || state.Accounts.isEmpty()))
        state.Accounts.prepend(legacyEntry());
    for (const QString &name : DiscoverIsolatedInstanceNames(options)) {
        if (Contains(state, name))
            continue;
        AccountCatalogEntry e;
        e.InstanceName = name;
        state.Accounts.append(e);
    }
}

AccountCatalogState LoadOrCreate(const RovoziServerOptions &options)
{
    const QString root = dataDirectoryOf(options);
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(root))
        throw Corvanti::StorageException("cannot create the data directory " + root);

    AccountCatalogState state;
    QFile file(CatalogPath(options));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw Corvanti::StorageException("cannot read " + file.fileName() + ": " + file.errorString());
        QByteArray text = file.readAll();
        // readAll cannot report a failure itself. Without this check a half-read file would look
        // like a damaged one, become a fresh state and be lost at the next Save.
        if (file.error() != QFileDevice::NoError)
            throw Corvanti::StorageException("cannot read " + file.fileName() + ": " + file.errorString());
        if (auto parsed = parseState(std::move(text)))
            state = std::move(*parsed);
    }
    // Must come before the merge: Contains does not trim, so an entry " work " would not match the
    // folder "work" and the account would be listed twice.
    Normalize(state);
    MergeDiscovered(state, options);
    if (state.Accounts.isEmpty())
        state.Accounts.append(legacyEntry());
    if (!Contains(state, state.ActiveInstanceName))
        state.ActiveInstanceName = state.Accounts.first().InstanceName;
    return state;
}

void Save(const RovoziServerOptions &options, AccountCatalogState &state)
{
    // This changes the caller's state too, so it matches what is written; pointers obtained from
    // Find before the call no longer hold.
    Normalize(state);
    const QString root = dataDirectoryOf(options);
    if (!Corvanti::Platform::PrivateFiles::EnsureFolder(root))
        throw Corvanti::StorageException("cannot create the data directory " + root);
    QSaveFile file(CatalogPath(options));
    if (!file.open(QIODevice::WriteOnly))
        throw Corvanti::StorageException("cannot write " + file.fileName() + ": " + file.errorString());
    const QByteArray text = Json::toText(state, JsonOpts());
    // QSaveFile writes to a temporary file and replaces the catalog only at commit. After a short
    // write or a failed commit the earlier catalog is still in place.
    if (file.write(text) != text.size() || !file.commit())
        throw Corvanti::StorageException("cannot write " + file.fileName() + ": " + file.errorString());
    // Done after the commit because the commit puts a different file under this name.
    Corvanti::Platform::PrivateFiles::Tighten(CatalogPath(options));
}

// Numbering starts at 2 and ignores letter case: with "account-2" and "Account-3" in use the
// answer is "account-4".
QString NextInstanceName(const QStringList &namesInUse)
{
    QSet<QString> used;
    for (const QString &name : namesInUse)
        used.insert(name.toCaseFolded());
    for (int n = 2; n <= 9999; ++n) {
        const QString candidate = QStringLiteral("account-") + QString::number(n);
        if (!used.contains(candidate.toCaseFolded()))
            return candidate;
    }
    return QStringLiteral("account-") + Corvanti::Uuid::ToText(QUuid::createUuid()).left(8);
}

std::unique_ptr<QuelvanApp> OpenApp(const AccountCatalogEntry &entry, std::optional<RovoziServerOptions> rootOptions)
{
    // As in HasCredentials, the name decides and not the entry's flag, so a wrong flag cannot send
    // another account to the data directory.
    if (isLegacyName(entry.InstanceName))
        return QuelvanApp::Create(std::move(rootOptions));
    return QuelvanApp::CreateIsolated(entry.InstanceName, std::move(rootOptions));
}

} // namespace Quelvan::Core::AccountCatalog
