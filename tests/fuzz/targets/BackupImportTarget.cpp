// Backup files into the importer: the encrypted file's header, MAC and compressed stream, and the
// frames of a plaintext (sealed with fixed keys on the way, as a real file would be) written into a
// real encrypted store.
#include "client/client/backup/MessageBackupFile.h"
#include "client/client/backup/MessageBackupImporter.h"
#include "tests/client/client/backup/BackupTestSupport.h"
#include "tests/fuzz/targets/FuzzTargets.h"
#include "tests/fuzz/targets/StoreHarness.h"

namespace Corvanti::Fuzz {

namespace B = Quelvan::Testing::Backup;
using Quelvan::Protocol::Backup::MessageBackupFile;

namespace {

using Slot = HarnessSlot<StoreHarness>;

const QByteArray fixedIv(16, '\x33');

} // namespace

void RunBackupImport(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    const QByteArray bytes = in.rest();
    // Mode bytes divisible by 4 (0, 4, 8 and so on) hand the input to Decrypt as a whole file. The
    // store is not touched on that path, so it returns before CountRun.
    if (mode % 4 == 0) {
        RejectingCleanly([&] { (void)MessageBackupFile::Decrypt(bytes, B::testKeys(), 1 << 20); });
        return;
    }
    RejectingCleanly([&] {
        // Sealed with the same keys that Decrypt is given next, so the MAC matches and the fuzzed
        // bytes themselves get as far as the frame reader and the importer.
        const QByteArray file = MessageBackupFile::Encrypt(MessageBackupFile::Gzip(bytes), B::testKeys(), fixedIv);
        const QByteArray plaintext = MessageBackupFile::Decrypt(file, B::testKeys(), 1 << 20);
        std::vector<rovozi::backup::Frame> frames = MessageBackupFile::ReadFrames(plaintext);
        (void)Corvanti::Testing::waitFor(
            Quelvan::LibRovozi::MessageBackupImporter::ImportAsync(Slot::get().store(), B::SelfAci, std::move(frames)));
    });
    // Placed after the wrapper, not within it, so that a run whose bytes are rejected inside it is
    // counted too.
    Slot::get().CountRun();
}

void VerifyBackupImport()
{
    Slot::get().Verify();
}

void ReleaseBackupImport()
{
    Slot::reset();
}

QList<QByteArray> BackupImportSeeds()
{
    rovozi::backup::BackupInfo info;
    info.set_version(1);
    info.set_backuptimems(1700000000000);
    // Leads with mode 1, and 1 % 4 is not 0, so the plaintext is stored unsealed and
    // RunBackupImport does the compressing and encrypting.
    const auto plain = [&](std::vector<rovozi::backup::Frame> frames) {
        return QByteArray(1, char(1)) + MessageBackupFile::WritePlaintext(info, frames);
    };
    QByteArray file = MessageBackupFile::Encrypt(
        MessageBackupFile::Gzip(MessageBackupFile::WritePlaintext(info, B::framesOf({B::selfRecipient()}))),
        B::testKeys(), fixedIv);
    // Frames build on ids given earlier: chat 10 names recipient 2 and the text items name chat
    // 10, so recipients come first, then chats, then items. The last seed leads with mode 0
    // because its file is sealed already.
    return {
        plain(B::framesOf({B::selfRecipient(), B::contactRecipient(2, B::AliceAci, QStringLiteral("Alice")),
                           B::groupRecipient(3, 'g', QStringLiteral("Team")), B::chat(10, 2), B::chat(11, 3),
                           B::textItem(10, 2, 1000, QStringLiteral("hello")),
                           B::textItem(10, 1, 1001, QStringLiteral("back"), true),
                           B::unreadItem(11, 2, 1002, QStringLiteral("in group"))})),
        plain(B::framesOf(
            {B::selfRecipient(), B::contactRecipient(2, B::BobAci), B::chat(10, 2), B::textItem(10, 2, 2000, {})})),
        QByteArray(1, char(0)) + file,
    };
}

} // namespace Corvanti::Fuzz
