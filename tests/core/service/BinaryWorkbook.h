#pragma once
// Writes a small binary workbook for the reader tests: BIFF8 records in the "Workbook" stream of a
// compound file with 512-byte sectors (one FAT sector, one directory sector, the stream after them).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstring>

namespace Corvanti::Testing {

class BinaryWorkbook {
public:
    // A sheet: rows of cells, each a QString (a shared text) or a double (a number); an invalid
    // QVariant leaves the cell out.
    struct Sheet {
        QString name;
        QList<QList<QVariant>> rows;
    };

    static QByteArray Make(const QList<Sheet> &sheets)
    {
        return compoundFile(workbookStream(sheets));
    }

private:
    static void u16(QByteArray &b, quint32 v)
    {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    }
    static void u32(QByteArray &b, quint32 v)
    {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    }
    static void record(QByteArray &stream, quint16 type, const QByteArray &body)
    {
        u16(stream, type);
        u16(stream, quint32(body.size()));
        stream += body;
    }
    // A text as BIFF8 writes it: one byte a character when every one fits, else UTF-16.
    static QByteArray characters(const QString &text)
    {
        bool narrow = true;
        for (QChar c : text)
            narrow = narrow && c.unicode() < 0x100;
        QByteArray b;
        b.append(char(narrow ? 0 : 1));
        for (QChar c : text) {
            if (narrow)
                b.append(char(c.unicode()));
            else
                u16(b, c.unicode());
        }
        return b;
    }
    static QByteArray bof(quint16 kind)
    {
        QByteArray b;
        u16(b, 0x0600);
        u16(b, kind);
        u16(b, 0x0DBB);
        u16(b, 0x07CC);
        u32(b, 0);
        u32(b, 0x06);
        return b;
    }

    static QByteArray workbookStream(const QList<Sheet> &sheets)
    {
        QStringList shared;
        for (const Sheet &sheet : sheets)
            for (const auto &row : sheet.rows)
                for (const QVariant &cell : row)
                    if (cell.typeId() == QMetaType::QString && !shared.contains(cell.toString()))
                        shared << cell.toString();

        QByteArray globals;
        record(globals, 0x0809, bof(0x0005));
        QByteArray codepage;
        u16(codepage, 1200);
        record(globals, 0x0042, codepage);
        QList<qsizetype> offsetAt; // where each BOUNDSHEET's stream offset is to be written
        for (const Sheet &sheet : sheets) {
            QByteArray b;
            offsetAt << globals.size() + 4;
            u32(b, 0);
            u16(b, 0);
            b.append(char(sheet.name.size()));
            b += characters(sheet.name);
            record(globals, 0x0085, b);
        }
        QByteArray sst;
        u32(sst, quint32(shared.size()));
        u32(sst, quint32(shared.size()));
        for (const QString &text : shared) {
            u16(sst, quint32(text.size()));
            sst += characters(text);
        }
        record(globals, 0x00FC, sst);
        record(globals, 0x000A, {});

        QByteArray stream = globals;
        for (qsizetype s = 0; s < sheets.size(); ++s) {
            const quint32 at = quint32(stream.size());
            for (int i = 0; i < 4; ++i)
                stream[offsetAt[s] + i] = char((at >> (8 * i)) & 0xFF);
            const Sheet &sheet = sheets[s];
            qsizetype columns = 0;
            for (const auto &row : sheet.rows)
                columns = std::max(columns, row.size());
            record(stream, 0x0809, bof(0x0010));
            QByteArray dimensions;
            u32(dimensions, 0);
            u32(dimensions, quint32(sheet.rows.size()));
            u16(dimensions, 0);
            u16(dimensions, quint32(columns));
            u16(dimensions, 0);
            record(stream, 0x0200, dimensions);
            for (qsizetype r = 0; r < sheet.rows.size(); ++r)
                for (qsizetype c = 0; c < sheet.rows[r].size(); ++c) {
                    const QVariant &cell = sheet.rows[r][c];
                    if (!cell.isValid())
                        continue;
                    QByteArray b;
                    u16(b, quint32(r));
                    u16(b, quint32(c));
                    u16(b, 0);
                    if (cell.typeId() == QMetaType::QString) {
                        u32(b, quint32(shared.indexOf(cell.toString())));
                        record(stream, 0x00FD, b);
                    } else {
                        const double d = cell.toDouble();
                        char bytes[8];
                        std::memcpy(bytes, &d, 8);
                        b.append(bytes, 8);
                        record(stream, 0x0203, b);
                    }
                }
            record(stream, 0x000A, {});
        }
        return stream;
    }

    static QByteArray compoundFile(QByteArray stream)
    {
        constexpr int Sector = 512;
        constexpr quint32 Free = 0xFFFFFFFF, End = 0xFFFFFFFE, FatSector = 0xFFFFFFFD, NoStream = 0xFFFFFFFF;
        const quint32 size = quint32(stream.size());
        // A stream under 4096 bytes would belong in the mini stream: this one is kept in sectors.
        stream.append(QByteArray(std::max(0, 4096 - int(stream.size())), '\0'));
        const quint32 sectors = quint32((stream.size() + Sector - 1) / Sector);
        stream.append(QByteArray(int(sectors * Sector - stream.size()), '\0'));

        QByteArray header;
        header += QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        header += QByteArray(16, '\0');
        u16(header, 0x003E);
        u16(header, 0x0003);
        u16(header, 0xFFFE);
        u16(header, 9);
        u16(header, 6);
        header += QByteArray(6, '\0');
        u32(header, 0); // directory sectors (none counted in version 3)
        u32(header, 1); // FAT sectors
        u32(header, 1); // the directory's first sector
        u32(header, 0);
        u32(header, 0x1000);
        u32(header, End); // no mini FAT
        u32(header, 0);
        u32(header, End); // no DIFAT sectors
        u32(header, 0);
        u32(header, 0); // the FAT is sector 0
        while (header.size() < Sector)
            u32(header, Free);

        QByteArray fat;
        u32(fat, FatSector);
        u32(fat, End);
        for (quint32 i = 0; i < sectors; ++i)
            u32(fat, i + 1 < sectors ? 2 + i + 1 : End);
        while (fat.size() < Sector)
            u32(fat, Free);

        const auto entry = [&](const QString &name, quint8 type, quint32 child, quint32 start, quint32 length) {
            QByteArray e;
            for (QChar c : name)
                u16(e, c.unicode());
            if (!name.isEmpty())
                u16(e, 0);
            e.append(QByteArray(64 - e.size(), '\0'));
            u16(e, name.isEmpty() ? 0 : quint32((name.size() + 1) * 2));
            e.append(char(type));
            e.append(char(1)); // black
            u32(e, NoStream);
            u32(e, NoStream);
            u32(e, child);
            e.append(QByteArray(16 + 4 + 16, '\0'));
            u32(e, start);
            u32(e, length);
            u32(e, 0);
            return e;
        };
        QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 1, End, 0) +
                               entry(QStringLiteral("Workbook"), 2, NoStream, 2, size) +
                               entry(QString(), 0, NoStream, 0, 0) + entry(QString(), 0, NoStream, 0, 0);
        return header + fat + directory + stream;
    }
};

} // namespace Corvanti::Testing
