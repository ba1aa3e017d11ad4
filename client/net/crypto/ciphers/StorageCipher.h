#pragma once
// Storage-service keys derived from the master key, and the AES-GCM blobs of manifests and records.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Quelvan::Protocol::Crypto {

class StorageCipher {
public:
    static constexpr int IvLength = 12;
    static constexpr int TagLength = 16;
    static constexpr const char ItemKeyInfoPrefix[] = "20240801_ROVOZI_STORAGE_SERVICE_ITEM_";

    static QByteArray DeriveStorageServiceKey(QByteArrayView masterKey);
    static QByteArray DeriveManifestKey(QByteArrayView storageKey, quint64 version);
    // Without record key material: HMAC of "Item_" + itemIdBase64; with it: HKDF over the raw item id.
    static QByteArray DeriveItemKey(QByteArrayView storageKey, QByteArrayView recordIkm, QByteArrayView rawItemId,
                                    const QString &itemIdBase64);
    static QByteArray Encrypt(QByteArrayView key, QByteArrayView plaintext);
    static QByteArray Decrypt(QByteArrayView key, QByteArrayView data);
};

} // namespace Quelvan::Protocol::Crypto
