#pragma once
// Re-encodes an image the user sends as a JPEG of bounded size when the sending-quality rules say
// it should be scaled; otherwise, and on any problem, there is no result and the file goes as it is.

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>

namespace Quelvan::Net::Imaging {

class SentImageEncoder {
public:
    struct Result {
        QByteArray Bytes;
        QString FileName;
        QString ContentType; // always "image/jpeg"

        bool operator==(const Result &) const = default;
        friend size_t qHash(const Result &r, size_t seed = 0)
        {
            return qHashMulti(seed, r.Bytes, r.FileName, r.ContentType);
        }
    };

    static std::optional<Result> TryEncode(const QString &path, const QString &contentType, const QString &fileName,
                                           bool highQuality);
    static std::optional<Result> EncodeWindows(const QString &path, const QString &contentType, const QString &fileName,
                                               qint64 fileBytes, bool highQuality);
};

} // namespace Quelvan::Net::Imaging
