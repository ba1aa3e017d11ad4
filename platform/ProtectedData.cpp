#include "platform/ProtectedData.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace Corvanti::Platform {

namespace {

constexpr char Version = 1;
constexpr int KeyLength = 32;
constexpr int NonceLength = 12;
constexpr int TagLength = 16;

struct UserKey {
    std::array<unsigned char, KeyLength> bytes{};
    ~UserKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool readKeyFile(const QString &path, UserKey &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    if (content.size() != KeyLength) {
        OPENSSL_cleanse(content.data(), size_t(content.size()));
        throw ProtectedDataError("the data protection key file is damaged");
    }
    std::copy(content.cbegin(), content.cend(), key.bytes.begin());
    OPENSSL_cleanse(content.data(), size_t(content.size()));
    return true;
}

void loadOrCreateKey(const QString &path, UserKey &key)
{
    if (readKeyFile(path, key))
        return;
    if (QFileInfo::exists(path))
        throw ProtectedDataError("the data protection key file cannot be read");
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ProtectedDataError("cannot create the data protection key folder");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    UserKey fresh;
    if (RAND_bytes(fresh.bytes.data(), KeyLength) != 1)
        throw ProtectedDataError("no secure random source");
    QByteArray content(reinterpret_cast<const char *>(fresh.bytes.data()), KeyLength);
    bool created = false;
    try {
        created = AtomicFile::WriteNew(path, content, 0600);
    } catch (...) {
        OPENSSL_cleanse(content.data(), size_t(content.size()));
        throw;
    }
    OPENSSL_cleanse(content.data(), size_t(content.size()));
    if (created) {
        key.bytes = fresh.bytes;
        return;
    }
    // Another process created it meanwhile: use theirs.
    if (!readKeyFile(path, key))
        throw ProtectedDataError("the data protection key file cannot be read");
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

QString ProtectedData::UserKeyPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Corvanti/protected-data.key");
}

QByteArray ProtectedData::Protect(const QByteArray &data) { return Protect(data, UserKeyPath()); }
QByteArray ProtectedData::Unprotect(const QByteArray &blob) { return Unprotect(blob, UserKeyPath()); }

QByteArray ProtectedData::Protect(const QByteArray &data, const QString &keyPath)
{
    UserKey key;
    loadOrCreateKey(keyPath, key);
    QByteArray out(1 + NonceLength + data.size() + TagLength, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    p[0] = Version;
    if (RAND_bytes(p + 1, NonceLength) != 1)
        throw ProtectedDataError("no secure random source");
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), p + 1) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &len, p, 1) != 1 // the version byte is authenticated
        || EVP_EncryptUpdate(ctx.get(), p + 1 + NonceLength, &len,
                             reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), p + 1 + NonceLength + len, &len) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagLength, p + 1 + NonceLength + data.size()) != 1)
        throw ProtectedDataError("data protection failed");
    return out;
}

QByteArray ProtectedData::Unprotect(const QByteArray &blob, const QString &keyPath)
{
    if (blob.size() < 1 + NonceLength + TagLength || blob[0] != Version)
        throw ProtectedDataError("the protected data is damaged or of an unknown form");
    UserKey key;
    loadOrCreateKey(keyPath, key);
    const auto *p = reinterpret_cast<const unsigned char *>(blob.constData());
    const int cipherLength = int(blob.size()) - 1 - NonceLength - TagLength;
    QByteArray out(cipherLength, Qt::Uninitialized);
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0;
    std::array<unsigned char, TagLength> tag{};
    std::copy(p + 1 + NonceLength + cipherLength, p + blob.size(), tag.begin());
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), p + 1) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, p, 1) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len, p + 1 + NonceLength, cipherLength) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagLength, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &len) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        throw ProtectedDataError("the protected data cannot be unprotected for this user (other user or damaged)");
    }
    return out;
}

} // namespace Corvanti::Platform
