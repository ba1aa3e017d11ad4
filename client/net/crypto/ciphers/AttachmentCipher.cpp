#include "client/net/crypto/ciphers/AttachmentCipher.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Quelvan::Protocol::Crypto {

namespace {

using namespace Corvanti::Crypto;

constexpr qsizetype MinPadded = 541;
// Below this the passes run one after the other; above it they overlap on threads of their own (the
// AES, MAC and digest passes of encryption; the MAC and the decryption parts of decryption).
constexpr qsizetype PipelineThreshold = qsizetype(4) << 20;
constexpr qsizetype Chunk = qsizetype(256) << 10;
// Decryption of a large blob: parts of this size (whole blocks), on at most this many helper threads.
constexpr qsizetype DecryptPart = qsizetype(4) << 20;
constexpr qsizetype MaxDecryptHelpers = 2;

const char *zeros()
{
    static const char block[Chunk] = {};
    return block;
}

// Encrypts plaintext followed by padLength zero bytes into out, calling progress with the number of
// bytes of out that are final after each chunk.
template <typename Progress>
qsizetype encryptPadded(Aes256CbcEncryptStream &aes, QByteArrayView plaintext, qsizetype padLength, char *out,
                        Progress progress)
{
    qsizetype written = 0;
    for (qsizetype done = 0; done < plaintext.size();) {
        const qsizetype n = std::min(Chunk, plaintext.size() - done);
        written += aes.update(plaintext.data() + done, n, out + written);
        done += n;
        progress(written);
    }
    for (qsizetype done = 0; done < padLength;) {
        const qsizetype n = std::min(Chunk, padLength - done);
        written += aes.update(zeros(), n, out + written);
        done += n;
        progress(written);
    }
    written += aes.final(out + written);
    progress(written);
    return written;
}

} // namespace

qsizetype AttachmentCipher::PaddedLength(qsizetype n)
{
    if (n == 0)
        return MinPadded;
    const double e = std::ceil(std::log(double(n)) / std::log(1.05));
    double s = std::floor(std::pow(1.05, e));
    s = std::max(double(MinPadded), s);
    return std::max(qsizetype(s), n);
}

QByteArray AttachmentCipher::ApplyAttachmentPadding(QByteArrayView plaintext)
{
    QByteArray out(PaddedLength(plaintext.size()), '\0');
    if (!plaintext.isEmpty())
        memcpy(out.data(), plaintext.data(), size_t(plaintext.size()));
    return out;
}

QByteArray AttachmentCipher::Concat(QByteArrayView a, QByteArrayView b)
{
    QByteArray out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
}

AttachmentCipher::EncryptResult AttachmentCipher::Encrypt(QByteArrayView plaintext)
{
    const qsizetype n = plaintext.size();
    const qsizetype padded = PaddedLength(n);
    const qsizetype cbcLength = (padded / 16 + 1) * 16;
    const qsizetype bodyLength = IvSize + cbcLength;

    EncryptResult result;
    result.KeyMaterial = randomBytes(KeySize);
    result.PlaintextLength = quint32(n);
    const QByteArray iv = randomBytes(IvSize);
    const QByteArrayView aesKey = QByteArrayView(result.KeyMaterial).first(32);
    const QByteArrayView macKey = QByteArrayView(result.KeyMaterial).sliced(32);

    // The padding is never materialised: the cipher reads the plaintext and then zeros, and writes straight
    // into the blob, which the MAC and the digest read in place.
    QByteArray blob(bodyLength + MacSize, Qt::Uninitialized);
    char *out = blob.data();
    memcpy(out, iv.constData(), IvSize);

    Aes256CbcEncryptStream aes(aesKey, iv);
    HmacSha256Stream hmac(macKey);
    Sha256Stream sha;

    if (bodyLength < PipelineThreshold) {
        encryptPadded(aes, plaintext, padded - n, out + IvSize, [](qsizetype) {});
        hmac.update(out, bodyLength);
        sha.update(out, bodyLength);
    } else {
        // The AES pass is the slowest; the MAC and the digest follow it chunk by chunk on their own threads.
        std::atomic<qsizetype> ready{IvSize};
        std::exception_ptr failures[2];
        auto follow = [&](auto &stream, std::exception_ptr &failure) {
            try {
                qsizetype done = 0;
                while (done < bodyLength) {
                    const qsizetype available = ready.load(std::memory_order_acquire);
                    if (available == done) {
                        ready.wait(done, std::memory_order_acquire);
                        continue;
                    }
                    stream.update(out + done, available - done);
                    done = available;
                }
            } catch (...) {
                failure = std::current_exception();
            }
        };
        std::thread macThread([&] { follow(hmac, failures[0]); });
        std::thread digestThread([&] { follow(sha, failures[1]); });
        std::exception_ptr producerFailure;
        try {
            encryptPadded(aes, plaintext, padded - n, out + IvSize, [&](qsizetype written) {
                ready.store(IvSize + written, std::memory_order_release);
                ready.notify_all();
            });
        } catch (...) {
            producerFailure = std::current_exception();
            // Let the followers run to the end over whatever is there, so that they can be joined.
            ready.store(bodyLength, std::memory_order_release);
            ready.notify_all();
        }
        macThread.join();
        digestThread.join();
        for (const auto &failure : {producerFailure, failures[0], failures[1]})
            if (failure)
                std::rethrow_exception(failure);
    }

    const QByteArray mac = hmac.final();
    memcpy(out + bodyLength, mac.constData(), MacSize);
    sha.update(out + bodyLength, MacSize);
    result.Digest = sha.final();
    result.Ciphertext = std::move(blob);
    return result;
}

QByteArray AttachmentCipher::Decrypt(QByteArrayView encrypted, QByteArrayView keyMaterial,
                                     std::optional<quint32> plaintextSize)
{
    if (keyMaterial.size() != KeySize)
        throw Corvanti::InvalidOperationException(QStringLiteral("Attachment key must be %1 bytes").arg(KeySize));
    const qsizetype length = encrypted.size();
    if (length < IvSize + MacSize)
        throw Corvanti::InvalidOperationException(QStringLiteral("Attachment ciphertext too short"));

    const QByteArrayView signedPart = encrypted.first(length - MacSize);
    const QByteArrayView theirMac = encrypted.sliced(length - MacSize);
    const QByteArrayView iv = encrypted.first(IvSize);
    const QByteArrayView ciphertext = signedPart.sliced(IvSize);
    const QByteArrayView aesKey = keyMaterial.first(32);
    auto cut = [&](QByteArray plaintext) {
        if (plaintextSize && plaintext.size() >= qsizetype(*plaintextSize))
            plaintext.truncate(qsizetype(*plaintextSize));
        return plaintext;
    };

    if (ciphertext.size() < PipelineThreshold || ciphertext.size() % 16 != 0) {
        const QByteArray mac = hmacSha256(keyMaterial.sliced(32), signedPart);
        if (!constantTimeEquals(mac, theirMac))
            throw Corvanti::InvalidOperationException(QStringLiteral("Attachment MAC mismatch"));
        if (ciphertext.isEmpty())
            return {};
        return cut(aesCbcDecrypt(aesKey, iv, ciphertext));
    }

    // A large blob: this thread computes the MAC while helpers decrypt every block but the last, in
    // parts (each CBC block needs only the ciphertext block before it). The result stays in a private
    // buffer until the MAC holds; then the last block, which carries the padding, goes through the
    // decryptor as a whole decryption would, with its errors.
    const qsizetype body = ciphertext.size() - 16;
    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    char *out = plaintext.data();
    auto wipe = [&] { secureClear(out, plaintext.size()); };
    const qsizetype parts = (body + DecryptPart - 1) / DecryptPart;
    std::atomic<qsizetype> nextPart{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto decryptParts = [&] {
        try {
            for (qsizetype p = nextPart.fetch_add(1); p < parts; p = nextPart.fetch_add(1)) {
                const qsizetype from = p * DecryptPart;
                const QByteArrayView partIv = from == 0 ? iv : ciphertext.sliced(from - 16, 16);
                aesCbcDecryptBlocks(aesKey, partIv, ciphertext.data() + from, std::min(DecryptPart, body - from),
                                    out + from);
            }
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    const qsizetype helperCount = std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()) - 1, 1,
                                                        std::min(MaxDecryptHelpers, parts));
    helpers.reserve(size_t(helperCount));
    try {
        for (qsizetype i = 0; i < helperCount; ++i)
            helpers.emplace_back(decryptParts);
    } catch (const std::system_error &) {
        // No more threads: this thread decrypts what is left after the MAC.
    }
    std::exception_ptr macFailure;
    QByteArray mac;
    try {
        mac = hmacSha256(keyMaterial.sliced(32), signedPart);
    } catch (...) {
        macFailure = std::current_exception();
    }
    decryptParts();
    for (std::thread &helper : helpers)
        helper.join();

    if (macFailure) {
        wipe();
        std::rethrow_exception(macFailure);
    }
    if (!constantTimeEquals(mac, theirMac)) {
        wipe();
        throw Corvanti::InvalidOperationException(QStringLiteral("Attachment MAC mismatch"));
    }
    QByteArray last;
    try {
        if (failure)
            std::rethrow_exception(failure);
        last = aesCbcDecrypt(aesKey, ciphertext.sliced(body - 16, 16), ciphertext.sliced(body));
    } catch (...) {
        wipe();
        throw;
    }
    memcpy(out + body, last.constData(), size_t(last.size()));
    secureClear(last.data(), last.size());
    plaintext.truncate(body + last.size());
    return cut(std::move(plaintext));
}

} // namespace Quelvan::Protocol::Crypto
