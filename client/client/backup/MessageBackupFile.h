#pragma once
// The byte format of a message backup (the remote backup and the device-link transfer archive):
//
//   [magic "RBACKUP\x01", varint M, M bytes of metadata]   optional, never covered by the MAC
//   IV (16) | AES-256-CBC/PKCS#7 of gzip(plaintext) | HMAC-SHA256 over IV and ciphertext (32)
//
// The plaintext is a stream of length-delimited protobuf messages: one BackupInfo, then Frames to
// the end. Everything here is a pure function over bytes, callable from any thread.

#include "client/librovozi/zk/BackupNative.h"

#include "Backup.pb.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace Quelvan::Protocol::Backup {

class MessageBackupFile {
public:
    // The file's two keys, 32 bytes each: the very type the protocol library derives them as (from
    // the account entropy pool or the one-time key of a device link), so its answer is used as is.
    using Keys = Quelvan::LibRovozi::Native::MessageBackupKeys;

    struct Contents {
        rovozi::backup::BackupInfo Info;
        std::vector<rovozi::backup::Frame> Frames;
    };

    static constexpr char MagicNumber[8] = {'R', 'B', 'A', 'C', 'K', 'U', 'P', '\x01'};
    static constexpr qsizetype AesIvLength = 16;
    static constexpr qsizetype HmacLength = 32;
    // A decompressed backup larger than this is refused rather than grown without bound in memory;
    // the export's own limits keep real backups far below it.
    static constexpr qsizetype MaxPlaintextLength = qsizetype(1) << 30;

    static QByteArray WritePlaintext(const rovozi::backup::BackupInfo &info,
                                     const std::vector<rovozi::backup::Frame> &frames);
    static QByteArray Gzip(QByteArrayView plaintext);
    // Raises ArgumentException for keys other than 32 bytes or an IV other than 16 bytes.
    static QByteArray Encrypt(QByteArrayView compressed, const Keys &keys, QByteArrayView iv);
    // Checks the MAC before anything is decrypted; returns the decompressed plaintext, refusing one
    // longer than maxPlaintextLength.
    static QByteArray Decrypt(QByteArrayView file, const Keys &keys, qsizetype maxPlaintextLength = MaxPlaintextLength);
    // Raises FormatException for a stream that is not length-delimited protobuf of these types.
    static Contents Read(QByteArrayView plaintext);
    static std::vector<rovozi::backup::Frame> ReadFrames(QByteArrayView plaintext);
    // The bytes after magic, metadata length and metadata; the input itself when there is no magic.
    static QByteArrayView SkipModernHeader(QByteArrayView bytes);
    // Reads one unsigned varint from the front of `bytes` and drops what it consumed.
    static quint64 ReadVarint(QByteArrayView &bytes);
};

} // namespace Quelvan::Protocol::Backup
