#pragma once
// Made-up camera pictures for the video tests: a colour gradient with a square that moves a little
// every frame, so the encoder has real motion to code.
#include <QByteArray>

#include <cstdlib>

namespace Quelvan::Tests {

inline QByteArray MovingPictureBgra(int frame, int width = 640, int height = 480)
{
    QByteArray out(qsizetype(width) * height * 4, Qt::Uninitialized);
    char *p = out.data();
    const int sx = (frame * 7) % (width - 80), sy = (frame * 5) % (height - 80);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            const bool square = x >= sx && x < sx + 80 && y >= sy && y < sy + 80;
            p[0] = char(square ? 240 : x * 255 / width);
            p[1] = char(square ? 30 : y * 255 / height);
            p[2] = char(square ? 60 : 128);
            p[3] = char(255);
        }
    return out;
}

// The mean absolute difference of two pictures' bytes (alpha included).
inline double MeanDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(quint8(a[i])) - int(quint8(b[i])));
    return sum / double(a.size());
}

} // namespace Quelvan::Tests
