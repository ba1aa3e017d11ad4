// A sticker pack as the CDN serves it: the manifest sealed under the pack key, decrypted, parsed
// and its stickers filed as the pack's download does (each sticker's own sealed image decrypted and
// written under the pack's folder, named by its id and content type). Mode 0 takes the input as the
// sealed manifest; mode 1 seals the input first, so that the parse and the filing are reached.
#include "client/client/lifecycle/TaskGroup.h"
#include "client/client/receiving/stickers/StickerPackHandler.h"
#include "client/net/crypto/ciphers/StickerPackCipher.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include "Stickers.pb.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace Corvanti::Fuzz {

using Quelvan::Protocol::Crypto::StickerPackCipher;

namespace {

const QByteArray PackKey(32, '\x5a');
const QString PackId = QStringLiteral("00112233445566778899aabbccddeeff");

struct Filing {
    QTemporaryDir dir;
    Quelvan::Client::TaskGroup tasks;
    Quelvan::Client::Handlers::StickerPackHandler handler{nullptr, nullptr, dir.path(), tasks};
};

Filing &filing()
{
    static Filing instance;
    return instance;
}

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "sticker pack: %s\n", what);
        std::abort();
    }
}

void fileStickers(const rovoziservice::StickerPackManifest &manifest, const QByteArray &image)
{
    Filing &f = filing();
    const QString packFolder = QDir(f.dir.path()).filePath(QStringLiteral("stickers/") + PackId);
    int filed = 0;
    for (const auto &entry : manifest.stickers()) {
        if (++filed > 4)
            break;
        const QString contentType = QString::fromStdString(entry.contenttype());
        // The sticker's image as the CDN serves it, sealed under the same key.
        const QByteArray plain = StickerPackCipher::Decrypt(StickerPackCipher::Encrypt(image, PackKey), PackKey);
        check(plain == image, "a sealed sticker image did not open to itself");
        const QString path = f.handler.WritePackFile(PackId, qint32(entry.id()), plain, contentType);
        // No content type or id of the sender's places the file anywhere but in the pack's folder.
        check(QFileInfo(path).absolutePath() == packFolder, "sticker filed outside its pack folder");
        QFile::remove(path);
    }
}

} // namespace

void RunStickerPack(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    const QByteArray image = in.take(in.byte());
    const QByteArray rest = in.rest();
    RejectingCleanly([&] {
        const QByteArray sealed = (mode & 1) ? StickerPackCipher::Encrypt(rest, PackKey) : rest;
        const QByteArray plain = StickerPackCipher::Decrypt(sealed, PackKey);
        if (mode & 1)
            check(plain == rest, "a sealed manifest did not open to itself");
        rovoziservice::StickerPackManifest manifest;
        if (!manifest.ParseFromArray(plain.constData(), int(plain.size())))
            return;
        (void)QString::fromStdString(manifest.title()).trimmed();
        (void)QString::fromStdString(manifest.author()).trimmed();
        fileStickers(manifest, image);
    });
}

QList<QByteArray> StickerPackSeeds()
{
    rovoziservice::StickerPackManifest manifest;
    manifest.set_title("Harbour cats");
    manifest.set_author("Lin");
    manifest.set_cover(1);
    const char *types[] = {"image/webp", "image/png", "", "image/gif"};
    for (int id = 0; id < 4; ++id) {
        auto *sticker = manifest.add_stickers();
        sticker->set_id(quint32(id));
        sticker->set_emoji(id % 2 ? "\xF0\x9F\x90\xB1" : "\xE2\x9D\xA4");
        if (*types[id])
            sticker->set_contenttype(types[id]);
    }
    const QByteArray plain = QByteArray::fromStdString(manifest.SerializeAsString());
    const QByteArray image("RIFF\x10\x00\x00\x00WEBPVP8 ", 16);
    QList<QByteArray> seeds;
    seeds << QByteArray(1, char(0)) + char(image.size()) + image + StickerPackCipher::Encrypt(plain, PackKey);
    seeds << QByteArray(1, char(1)) + char(image.size()) + image + plain;
    seeds << QByteArray(1, char(0)) + char(0) + StickerPackCipher::Encrypt(QByteArray(), PackKey);
    return seeds;
}

} // namespace Corvanti::Fuzz
