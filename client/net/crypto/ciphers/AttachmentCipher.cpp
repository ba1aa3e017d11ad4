#include "client/net/crypto/ciphers/AttachmentCipher.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

namespace Quelvan::Protocol::Crypto {

namespace {

using namespace Corvanti::Crypto;

constexpr qsizetype MinPadded = 541;
// Below this the three passes run one after the other; above it they overlap on three threads.
constexpr qsizetype PipelineThreshold = qsizetype(4) << 20;
constexpr qsizetype Chunk = qsizetype(256) << 10;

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
    const QByteArray mac = hmacSha256(keyMaterial.sliced(32), signedPart);
    if (!constantTimeEquals(mac, encrypted.sliced(length - MacSize)))
        throw Corvanti::InvalidOperationException(QStringLiteral("Attachment MAC mismatch"));

    const QByteArrayView ciphertext = signedPart.sliced(IvSize);
    if (ciphertext.isEmpty())
        return {};
    QByteArray plaintext = aesCbcDecrypt(keyMaterial.first(32), encrypted.first(IvSize), ciphertext);
    if (plaintextSize && plaintext.size() >= qsizetype(*plaintextSize))
        plaintext.truncate(qsizetype(*plaintextSize));
    return plaintext;
}

} // namespace Quelvan::Protocol::Crypto
