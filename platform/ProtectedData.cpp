/*
 * Encrypts small byte arrays with AES-GCM under a key read from a file, and reverses it. Both
 * directions load the key through loadOrCreateKey, which makes the file when there is none, and
 * hold it in a UserKey that wipes itself. The blob is version byte, nonce, ciphertext, tag, in
 * that order, and Protect and Unprotect must agree on it.
 */
#include "platform/ProtectedData.h"

#include "platform/AtomicFile.h"

#include "common/crypto/Crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <exception>

namespace Corvanti::Platform {

namespace {

constexpr char Version = 1;
constexpr int KeyLength = 32;
constexpr int NonceLength = 12;
constexpr int TagLength = 16;

// Wipes the key on every way out, exceptions included. Any copy made elsewhere, such as a
// QByteArray, has to be cleared by the code that made it.
struct UserKey {
    std::array<unsigned char, KeyLength> bytes{};
    ~UserKey() { Crypto::secureClear(bytes.data(), KeyLength); }
};

void fillRandom(void *out, qsizetype size)
{
    try {
        Crypto::fillRandom(out, size);
    } catch (const std::exception &) {
        throw ProtectedDataError("no secure random source");
    }
}

QByteArrayView keyView(const UserKey &key)
{
    return QByteArrayView(reinterpret_cast<const char *>(key.bytes.data()), KeyLength);
}

// Has three outcomes: false when the file cannot be opened, an exception when its size is not
// exactly KeyLength, and true with the key filled in.
bool readKeyFile(const QString &path, UserKey &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    if (content.size() != KeyLength) {
        Crypto::secureClear(content.data(), content.size());
        throw ProtectedDataError("the data protection key file is damaged");
    }
    std::copy(content.cbegin(), content.cend(), key.bytes.begin());
    Crypto::secureClear(content.data(), content.size());
    return true;
}

// Never replaces an existing key file, because every blob made under the old key would become
// unreadable.
void loadOrCreateKey(const QString &path, UserKey &key)
{
    if (readKeyFile(path, key))
        return;
    // It may have been created between the failed open and this check: read it once more.
    if (QFileInfo::exists(path)) {
        if (readKeyFile(path, key))
            return;
        throw ProtectedDataError("the data protection key file cannot be read");
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ProtectedDataError("cannot create the data protection key folder");
    // mkpath leaves a folder that is already there as it is, so the mode is set here for both
    // cases.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UserKey fresh;
    fillRandom(fresh.bytes.data(), KeyLength);
    QByteArray content(reinterpret_cast<const char *>(fresh.bytes.data()), KeyLength);
    bool created = false;
    try {
        created = AtomicFile::WriteNew(path, content, 0600);
    } catch (...) {
        // This buffer is a second copy of the key that UserKey does not cover, so it is wiped on
        // the failure path too.
        Crypto::secureClear(content.data(), content.size());
        throw;
    }
    Crypto::secureClear(content.data(), content.size());
    if (created) {
        // The key is handed out only once its file is in place, so nothing is encrypted under a
        // key that was not stored.
        key.bytes = fresh.bytes;
        return;
    }
    // Another process created it meanwhile: use theirs.
    if (!readKeyFile(path, key))
        throw ProtectedDataError("the data protection key file cannot be read");
}

} // namespace

// A relative XDG_CONFIG_HOME is ignored, as the key's place would then change with the working
// directory.
QString ProtectedData::UserKeyPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Corvanti/protected-data.key");
}

QByteArray ProtectedData::Protect(const QByteArray &data)
{
    return Protect(data, UserKeyPath());
}
QByteArray ProtectedData::Unprotect(const QByteArray &blob)
{
    return Unprotect(blob, UserKeyPath());
}

QByteArray ProtectedData::Protect(const QByteArray &data, const QString &keyPath)
{
    UserKey key;
    loadOrCreateKey(keyPath, key);
    char head[1 + NonceLength];
    head[0] = Version;
    // GCM must not see the same nonce twice under one key, so each call draws a new one. Equal
    // data therefore gives different blobs.
    fillRandom(head + 1, NonceLength);
    const QByteArrayView version(head, 1), nonce(head + 1, NonceLength);
    try {
        QByteArray tag;
        // The version byte is authenticated.
        const QByteArray ciphertext = Crypto::AesGcm(keyView(key), TagLength).Encrypt(nonce, data, tag, version);
        QByteArray out;
        out.reserve(1 + NonceLength + ciphertext.size() + TagLength);
        // Five bytes of data give 1 + 12 + 5 + 16 = 34 bytes; empty data gives 29, the least
        // Unprotect accepts.
        out.append(head, sizeof head).append(ciphertext).append(tag);
        return out;
    } catch (const std::exception &) {
        throw ProtectedDataError("data protection failed");
    }
}

QByteArray ProtectedData::Unprotect(const QByteArray &blob, const QString &keyPath)
{
    // Checked before the key is touched, so a malformed blob creates no key file, and cipherLength
    // below cannot become negative.
    if (blob.size() < 1 + NonceLength + TagLength || blob[0] != Version)
        throw ProtectedDataError("the protected data is damaged or of an unknown form");
    UserKey key;
    loadOrCreateKey(keyPath, key);
    const QByteArrayView all(blob);
    const qsizetype cipherLength = blob.size() - 1 - NonceLength - TagLength;
    try {
        return Crypto::AesGcm(keyView(key), TagLength)
            .Decrypt(all.sliced(1, NonceLength), all.sliced(1 + NonceLength, cipherLength),
                     all.sliced(1 + NonceLength + cipherLength), all.first(1));
    } catch (const std::exception &) {
        // The cipher wipes what it decrypted before it fails.
        throw ProtectedDataError("the protected data cannot be unprotected for this user (other user or damaged)");
    }
}

} // namespace Corvanti::Platform
