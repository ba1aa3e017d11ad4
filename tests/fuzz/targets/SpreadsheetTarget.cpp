// A contact spreadsheet the user imports: the workbook's XML parts (split at 0x1e: workbook,
// relations, shared strings, first and second sheet) packed into a real .xlsx, or, for an input
// that starts with "PK", the bytes as the file itself.
#include "core/service/ContractReader.h"
#include "tests/fuzz/targets/FuzzTargets.h"

#include <QFile>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace Corvanti::Fuzz {

namespace {

// The order is part of the input format: the part at index i of the split input is stored under
// the name at index i. The relations in the seeds point to the last three names.
const QStringList PartNames = {QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels"),
                               QStringLiteral("xl/strings.xml"), QStringLiteral("xl/worksheets/first.xml"),
                               QStringLiteral("xl/worksheets/second.xml")};

const QString &workbookPath()
{
    // Both statics live until the process ends, so every run writes and reads the same path and
    // each input replaces the one before.
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("contacts.xlsx"));
    return path;
}

void writeFile(const QByteArray &bytes)
{
    QFile file(workbookPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

void writeWorkbook(const QByteArrayList &parts)
{
    // The old file goes first, so that nothing of the previous input's archive can remain.
    QFile::remove(workbookPath());
    QuaZip zip(workbookPath());
    if (!zip.open(QuaZip::mdCreate))
        std::abort();
    // Parts after the fifth are dropped, and missing ones are left out of the archive. Empty input
    // still splits into one empty part, which gives a workbook.xml without content.
    for (qsizetype i = 0; i < parts.size() && i < PartNames.size(); ++i) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(PartNames[i])))
            std::abort();
        entry.write(parts[i]);
        // The zip takes one entry at a time, so this one must be closed before the next is opened.
        entry.close();
    }
    // Closing writes the archive's central directory, without which the reader could not open the
    // file as a zip.
    zip.close();
}

} // namespace

void RunSpreadsheet(QByteArrayView data)
{
    if (data.startsWith("PK"))
        writeFile(data.toByteArray());
    else
        writeWorkbook(data.toByteArray().split('\x1e'));
    // A new reader for each input, so no state of the reader object carries over between runs.
    Core::Service::ContractReader reader;
    RejectingCleanly([&] { (void)reader.WhatsAppReader(workbookPath()); });
}

QList<QByteArray> SpreadsheetSeeds()
{
    // Sheet "B" is listed first but leads through rId7 to second.xml, so the order of the sheets
    // differs from both their ids and the order of the parts.
    const QByteArray workbook = R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                                R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                                R"(<sheets><sheet name="B" sheetId="2" r:id="rId7"/><sheet name="A" sheetId="1" )"
                                R"(r:id="rId3"/></sheets></workbook>)";
    // One sheet target is relative and the other starts at the package root, so both ways of
    // resolving a path are covered.
    const QByteArray relations =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
        R"(Target="worksheets/first.xml"/><Relationship Id="rId7" )"
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" )"
        R"(Target="/xl/worksheets/second.xml"/><Relationship Id="rId9" )"
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>)"
        R"(</Relationships>)";
    // Index 0 has spaces to keep, index 1 is split into two runs plus a phonetic one, and index 2
    // looks like a phone number.
    const QByteArray shared =
        R"(<sst count="3"><si><t xml:space="preserve"> a </t></si><si><r><t>rich </t></r>)"
        R"(<r><t>text</t></r><rPh sb="0" eb="1"><t>x</t></rPh></si><si><t>+86 139</t></si></sst>)";
    const QByteArray first = R"(<worksheet><dimension ref="A1:D2"/><sheetData><row r="1"><c r="A1" t="str"><f>1</f>)"
                             R"(<v>12</v></c><c r="B1" t="e"><v>#DIV/0!</v></c><c r="C1"><v>-0.00001</v></c></row>)"
                             R"(<row r="2"><c r="B2" s="1"><v>45000.25</v></c><c r="C2" t="inlineStr"><is><t>in</t>)"
                             R"(</is></c></row></sheetData></worksheet>)";
    // A1 and B1 refer to shared strings 0 and 2. The cells of row 2 carry no reference, so their
    // column follows from position alone, and the next row jumps to 9 and to the last column, XFD.
    const QByteArray second = R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s">)"
                              R"(<v>2</v></c></row><row r="2"><c t="s"><v>1</v></c><c t="b"><v>1</v></c></row>)"
                              R"(<row r="9"><c r="XFD9"><v>1E+20</v></c></row></sheetData></worksheet>)";
    const QByteArrayList parts = {workbook, relations, shared, first, second};
    // The second seed stops after the relations, so the sheets they name are absent from the
    // archive.
    return {parts.join('\x1e'), QByteArrayList{workbook, relations}.join('\x1e')};
}

} // namespace Corvanti::Fuzz
