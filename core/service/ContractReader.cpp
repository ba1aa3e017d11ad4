#include "core/service/ContractReader.h"

#include "common/Logging.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <freexl.h>

#include <cmath>

namespace Corvanti::Core::Service {

namespace {

QByteArray readEntry(QuaZip &zip, const QString &name, bool required)
{
    if (!zip.setCurrentFile(name, QuaZip::csInsensitive)) {
        if (required)
            throw SpreadsheetError(QStringLiteral("the workbook has no part %1").arg(name));
        return {};
    }
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("the workbook part %1 cannot be read").arg(name));
    QByteArray data = entry.readAll();
    const bool damaged = entry.getZipError() != UNZ_OK;
    entry.close();
    if (damaged || entry.getZipError() != UNZ_OK)
        throw SpreadsheetError(QStringLiteral("the workbook part %1 is damaged").arg(name));
    return data;
}

void failOnXmlError(const QXmlStreamReader &xml, const QString &part)
{
    if (xml.hasError())
        throw SpreadsheetError(
            QStringLiteral("the workbook part %1 is not valid XML: %2").arg(part, xml.errorString()));
}

// Text of an <si> or <is> element: its <t> children and the <t> of its runs, without phonetic runs.
QString readRichText(QXmlStreamReader &xml)
{
    const QString end = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

// The non-empty fields of comma-separated text in reading order; quoted fields may hold commas,
// doubled quotes and line breaks.
QStringList readCsv(QString text)
{
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList cells;
    QString field;
    bool quoted = false;
    const auto flush = [&] {
        if (!field.isEmpty())
            cells << field;
        field.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"'))
                    field += text[++i];
                else
                    quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('\n')) {
            flush();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    if (quoted)
        throw SpreadsheetError("the text file ends inside a quoted field");
    flush();
    return cells;
}

QStringList readSharedStrings(const QByteArray &data)
{
    QStringList strings;
    if (data.isEmpty())
        return strings; // the workbook has no shared texts
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings.append(readRichText(xml));
    }
    failOnXmlError(xml, QStringLiteral("sharedStrings"));
    return strings;
}

// A workbook's limits: columns A to XFD, rows 1 to 1048576.
constexpr int MaxColumns = 16384;
constexpr int MaxRows = 1048576;
// The cells read from one workbook, empty ones included: a sheet whose cells lie far apart would
// otherwise be spread into billions of empty texts.
constexpr qint64 MaxCells = 1000000;

// "BC12" -> column 54 (0-based), row 11 (0-based); -1 when absent. A reference past the limits is
// an error.
void parseReference(QStringView ref, int &column, int &row)
{
    column = -1;
    row = -1;
    qint64 c = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > MaxColumns || c < 1)
            throw SpreadsheetError(QStringLiteral("the cell reference %1 is outside a sheet").arg(ref.toString()));
        ++i;
    }
    if (i > 0)
        column = int(c - 1);
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (ok && r > MaxRows)
        throw SpreadsheetError(QStringLiteral("the cell reference %1 is outside a sheet").arg(ref.toString()));
    if (ok && r > 0)
        row = r - 1;
}

struct Sheet {
    QMap<int, QMap<int, QString>> rows;
    int columnCount = 0;
};

Sheet readSheet(const QByteArray &data, const QStringList &shared, const QString &part)
{
    Sheet sheet;
    QXmlStreamReader xml(data);
    int rowIndex = -1;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("dimension")) {
            const QString ref = xml.attributes().value(QLatin1String("ref")).toString();
            int column, row;
            parseReference(QStringView(ref).mid(ref.indexOf(QLatin1Char(':')) + 1), column, row);
            sheet.columnCount = std::max(sheet.columnCount, column + 1);
        } else if (name == QLatin1String("row")) {
            int column, row;
            parseReference(xml.attributes().value(QLatin1String("r")), column, row);
            rowIndex = row >= 0 ? row : rowIndex + 1;
            nextColumn = 0;
            sheet.rows[rowIndex];
        } else if (name == QLatin1String("c")) {
            const auto attributes = xml.attributes();
            int column, row;
            parseReference(attributes.value(QLatin1String("r")), column, row);
            if (column < 0)
                column = nextColumn;
            nextColumn = column + 1;
            const QString type = attributes.value(QLatin1String("t")).toString();
            QString stored;
            bool hasValue = false;
            bool inlineText = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
                    stored = xml.readElementText();
                    hasValue = true;
                } else if (xml.isStartElement() && xml.name() == QLatin1String("is")) {
                    stored = readRichText(xml);
                    hasValue = inlineText = true;
                } else if (xml.isStartElement()) {
                    xml.skipCurrentElement();
                } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                    break;
                }
            }
            if (!hasValue)
                continue;
            QString text;
            if (inlineText || type == QLatin1String("inlineStr") || type == QLatin1String("str") ||
                type == QLatin1String("d")) {
                text = stored;
            } else if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = stored.trimmed().toInt(&ok);
                if (!ok || index < 0 || index >= shared.size())
                    throw SpreadsheetError(QStringLiteral("%1 names a missing shared text").arg(part));
                text = shared.at(index);
            } else if (type == QLatin1String("b")) {
                text = stored.trimmed() == QLatin1String("1") ? QStringLiteral("True") : QStringLiteral("False");
            } else if (type == QLatin1String("e")) {
                continue; // an error value counts as no value
            } else {
                text = ContractReader::NumberText(stored);
            }
            sheet.rows[rowIndex][column] = text;
            sheet.columnCount = std::max(sheet.columnCount, column + 1);
        }
    }
    failOnXmlError(xml, part);
    return sheet;
}

struct SheetRef {
    QString name;
    QString relationId;
};

QString resolveTarget(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QStringLiteral("xl/") + target;
}

// A binary workbook (BIFF in a compound file), sheet by sheet through freexl. Dates and times come
// as freexl's text; numbers as the reader's number text.
QStringList readBinaryWorkbook(const QString &path)
{
    const void *book = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &book);
    struct Closer {
        const void *book;
        ~Closer()
        {
            if (book)
                freexl_close(book);
        }
    } closer{book};
    if (opened != FREEXL_OK || !book)
        throw SpreadsheetError(QStringLiteral("%1 is not a readable workbook (freexl error %2)").arg(path).arg(opened));
    unsigned int sheetCount = 0;
    if (freexl_get_info(book, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        throw SpreadsheetError(QStringLiteral("the sheets of %1 cannot be read").arg(path));
    QStringList cells;
    for (unsigned short s = 0; s < sheetCount; ++s) {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(book, s) != FREEXL_OK ||
            freexl_worksheet_dimensions(book, &rows, &columns) != FREEXL_OK)
            throw SpreadsheetError(QStringLiteral("sheet %1 of %2 cannot be read").arg(s + 1).arg(path));
        if (qint64(rows) * columns > MaxCells - cells.size())
            throw SpreadsheetError(QStringLiteral("sheet %1 spans more than %2 cells, empty ones included; "
                                                  "too many to import")
                                       .arg(s + 1)
                                       .arg(MaxCells));
        for (unsigned int r = 0; r < rows; ++r) {
            QString line;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(book, r, c, &cell) != FREEXL_OK)
                    throw SpreadsheetError(
                        QStringLiteral("cell %1,%2 of sheet %3 cannot be read").arg(r + 1).arg(c + 1).arg(s + 1));
                QString text;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = ContractReader::NumberText(
                        QString::number(cell.value.double_value, 'g', QLocale::FloatingPointShortest));
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    text = QString::fromUtf8(cell.value.text_value);
                    break;
                default:
                    break; // no value
                }
                line += text + QLatin1Char('\t');
                cells.append(text);
            }
            Log::info(line);
        }
    }
    return cells;
}

} // namespace

QString ContractReader::NumberText(const QString &stored)
{
    bool ok = false;
    const double d = stored.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return stored;
    if (d == 0)
        return QStringLiteral("0");
    // Shortest digits that read back as the same double, then laid out as fixed or E notation.
    const QString e = QString::number(std::fabs(d), 'e', QLocale::FloatingPointShortest);
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(ePos);
    digits.remove(QLatin1Char('.'));
    const int exponent = e.mid(ePos + 1).toInt();
    QString text;
    if (exponent >= 15 || exponent < -4) {
        text = digits.left(1);
        if (digits.size() > 1)
            text += QLatin1Char('.') + digits.mid(1);
        text += QString(QLatin1Char('E')) + QLatin1Char(exponent < 0 ? '-' : '+') +
                QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        text = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        text = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    } else {
        text = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    }
    return d < 0 ? QLatin1Char('-') + text : text;
}

QStringList ContractReader::WhatsAppReader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SpreadsheetError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return readCsv(QString::fromUtf8(file.readAll()));
    const QByteArray magic = file.peek(8);
    if (magic.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")))
        return readBinaryWorkbook(path);
    if (!magic.startsWith(QByteArrayLiteral("PK\x03\x04")))
        throw SpreadsheetError(QStringLiteral("%1 is not a workbook").arg(path));

    QuaZip zip(&file);
    if (!zip.open(QuaZip::mdUnzip))
        throw SpreadsheetError(QStringLiteral("%1 is not a readable workbook").arg(path));
    struct Closer {
        QuaZip &zip;
        ~Closer() { zip.close(); }
    } closer{zip};

    // Workbook: the sheets in their order, and where each one's part lives.
    const QByteArray workbook = readEntry(zip, QStringLiteral("xl/workbook.xml"), true);
    QList<SheetRef> sheets;
    {
        QXmlStreamReader xml(workbook);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                SheetRef ref;
                ref.name = xml.attributes().value(QLatin1String("name")).toString();
                for (const auto &a : xml.attributes()) {
                    if (a.name() == QLatin1String("id"))
                        ref.relationId = a.value().toString();
                }
                sheets.append(ref);
            }
        }
        failOnXmlError(xml, QStringLiteral("workbook"));
    }
    QHash<QString, QString> targets;
    QString sharedPart = QStringLiteral("xl/sharedStrings.xml");
    {
        QXmlStreamReader xml(readEntry(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), true));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
                const auto a = xml.attributes();
                const QString target = resolveTarget(a.value(QLatin1String("Target")).toString());
                targets.insert(a.value(QLatin1String("Id")).toString(), target);
                if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")))
                    sharedPart = target;
            }
        }
        failOnXmlError(xml, QStringLiteral("workbook relationships"));
    }
    const QStringList shared = readSharedStrings(readEntry(zip, sharedPart, false));

    QStringList cells;
    for (const SheetRef &ref : std::as_const(sheets)) {
        const QString part = targets.value(ref.relationId);
        if (part.isEmpty())
            throw SpreadsheetError(QStringLiteral("the sheet %1 has no part").arg(ref.name));
        const Sheet sheet = readSheet(readEntry(zip, part, true), shared, part);
        if (sheet.rows.isEmpty())
            continue;
        const int lastRow = sheet.rows.lastKey();
        if (qint64(lastRow + 1) * sheet.columnCount > MaxCells - cells.size())
            throw SpreadsheetError(QStringLiteral("the sheet %1 spans more than %2 cells, empty ones included; "
                                                  "too many to import")
                                       .arg(ref.name)
                                       .arg(MaxCells));
        for (int r = 0; r <= lastRow; ++r) {
            const QMap<int, QString> row = sheet.rows.value(r);
            QString line;
            for (int c = 0; c < sheet.columnCount; ++c) {
                const QString text = row.value(c);
                line += text + QLatin1Char('\t');
                cells.append(text);
            }
            Log::info(line);
        }
    }
    return cells;
}

} // namespace Corvanti::Core::Service
