#include "BuildPaths.h"
#include "core/service/ContractReader.h"
#include "tests/core/service/BinaryWorkbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <gtest/gtest.h>

using namespace Corvanti::Core::Service;

namespace {

const QString Fixtures = QStringLiteral(CORE_TEST_DATA);

void writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &parts)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &[name, data] : parts) {
        QuaZipFile f(&zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        f.write(data);
        f.close();
    }
    zip.close();
}

const QByteArray Workbook = R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="B" sheetId="2" r:id="rId7"/><sheet name="A" sheetId="1" r:id="rId3"/></sheets></workbook>)";

const QByteArray Relations = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/first.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/second.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
</Relationships>)";

const QByteArray Shared = R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">
<si><t xml:space="preserve"> 王五 </t></si>
<si><r><rPr><b/></rPr><t>rich </t></r><r><t>text</t></r><rPh sb="0" eb="1"><t>ignored</t></rPh></si>
<si><t>+86 139</t></si></sst>)";

// Listed second in the workbook order, but its relation is the first sheet element.
const QByteArray SheetB = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>2</v></c></row>
<row r="2"><c t="s"><v>1</v></c><c t="b"><v>1</v></c></row>
</sheetData></worksheet>)";

const QByteArray SheetA =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:D2"/><sheetData>
<row r="1"><c r="A1" t="str"><f>1&amp;2</f><v>12</v></c><c r="B1" t="e"><v>#DIV/0!</v></c><c r="C1"><v>-0.00001</v></c></row>
<row r="2"><c r="B2" s="1"><v>45000.25</v></c><c r="C2" t="inlineStr"><is><t>内联</t></is></c></row>
</sheetData></worksheet>)";

} // namespace

TEST(ContractReader, FixtureWithTwoSheetsInSheetRowColumnOrder)
{
    ContractReader reader;
    const QStringList cells = reader.WhatsAppReader(Fixtures + "/contacts.xlsx");
    const QStringList expected = {
        // sheet "联系人": 3 columns, numbers as plain text, missing cells as ""
        QStringLiteral("姓名"),
        QStringLiteral("电话"),
        QStringLiteral("备注"),
        QStringLiteral("张三"),
        "13800138000",
        QStringLiteral("老客户"),
        QStringLiteral("李四"),
        "8613912345678",
        "",
        "Bob",
        "1.5",
        "",
        "Ann",
        "",
        "0.1",
        // "Sheet2": one column of five numbers, a gap row, then a second column
        "1",
        "",
        "2",
        "",
        "3",
        "",
        "4",
        "",
        "5",
        "",
        "",
        "",
        "",
        "1E+20",
    };
    EXPECT_EQ(cells, expected);
}

TEST(ContractReader, BinaryWorkbookIsReadByItsContent)
{
    using Corvanti::Testing::BinaryWorkbook;
    // Two sheets; the first one's last row is short, the second has a gap and a one-byte text.
    const QByteArray book = BinaryWorkbook::Make(
        {{QStringLiteral("联系人"),
          {{QStringLiteral("姓名"), QStringLiteral("电话"), QStringLiteral("备注")},
           {QStringLiteral("张三"), 13800138000.0, QStringLiteral("老客户")},
           {QStringLiteral("Bob"), 1.5}}},
         {QStringLiteral("Sheet2"), {{1.0}, {QVariant(), QStringLiteral("x")}, {1e20}}}});
    const QStringList expected = {
        QStringLiteral("姓名"), QStringLiteral("电话"), QStringLiteral("备注"), QStringLiteral("张三"),
        "13800138000",          QStringLiteral("老客户"), "Bob", "1.5", "", // the short row
        "1", "", "", "x", "1E+20", "",
    };
    QTemporaryDir dir;
    ContractReader reader;
    // The format is told by the content, not by the name.
    for (const char *name : {"contacts.xls", "contacts.xlsx"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(book);
        f.close();
        EXPECT_EQ(reader.WhatsAppReader(path), expected) << name;
    }
}

TEST(ContractReader, SharedAndInlineTextsBooleansAndWorkbookOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("made.xlsx");
    writeZip(path, {{"[Content_Types].xml", "<Types/>"},
                    {"xl/workbook.xml", Workbook},
                    {"xl/_rels/workbook.xml.rels", Relations},
                    {"xl/strings.xml", Shared},
                    {"xl/worksheets/first.xml", SheetA},
                    {"xl/worksheets/second.xml", SheetB}});
    ContractReader reader;
    const QStringList expected = {
        QStringLiteral(" 王五 "),
        "+86 139",
        "rich text",
        "True", // sheet B (first in the workbook)
        "12",
        "",
        "-1E-05",
        "",
        "",
        "45000.25",
        QStringLiteral("内联"),
        "", // sheet A, 4 columns by its dimension
    };
    EXPECT_EQ(reader.WhatsAppReader(path), expected);
}

TEST(ContractReader, NumberTexts)
{
    struct Case {
        const char *stored;
        const char *text;
    } cases[] = {
        {"13800138000", "13800138000"},
        {"1.5", "1.5"},
        {"0.1", "0.1"},
        {"1e+20", "1E+20"},
        {"1.2345678901234567E+17", "1.2345678901234566E+17"},
        {"100000000000000", "100000000000000"},
        {"1000000000000000", "1E+15"},
        {"0.0001", "0.0001"},
        {"0.00001", "1E-05"},
        {"-42", "-42"},
        {"0", "0"},
        {"3.0", "3"},
        {"not a number", "not a number"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContractReader::NumberText(c.stored), QString::fromLatin1(c.text)) << c.stored;
}

TEST(ContractReader, MissingCorruptAndForeignFilesThrow)
{
    QTemporaryDir dir;
    ContractReader reader;
    EXPECT_THROW(reader.WhatsAppReader(dir.filePath("none.xlsx")), SpreadsheetError);

    QFile fixture(Fixtures + "/contacts.xlsx");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray good = fixture.readAll();
    const QString cut = dir.filePath("cut.xlsx");
    const QString text = dir.filePath("text.xlsx");
    const QString xls = dir.filePath("old.xls");
    const QString noBook = dir.filePath("nobook.xlsx");
    const QString badXml = dir.filePath("badxml.xlsx");
    for (const auto &[path, bytes] :
         {std::pair{cut, good.left(good.size() / 2)}, std::pair{text, QByteArray("name,phone\nbob,1\n")},
          std::pair{xls, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 and more", 17)}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    writeZip(noBook, {{"hello.txt", "hi"}});
    writeZip(badXml, {{"xl/workbook.xml", Workbook},
                      {"xl/_rels/workbook.xml.rels", Relations},
                      {"xl/worksheets/second.xml", "<worksheet><sheetData><row><c><v>1</v></row>"},
                      {"xl/worksheets/first.xml", SheetA}});
    for (const QString &path : {cut, text, xls, noBook, badXml})
        EXPECT_THROW(reader.WhatsAppReader(path), SpreadsheetError) << path.toStdString();
}

TEST(ContractReader, CellsPastTheSheetLimitsOrTooManyCellsThrow)
{
    QTemporaryDir dir;
    ContractReader reader;
    // Sheet B holds one cell, in the row and at the reference given.
    const auto read = [&](const QByteArray &row, const QByteArray &reference) {
        const QString path = dir.filePath(QStringLiteral("far.xlsx"));
        QFile::remove(path);
        writeZip(path, {{"xl/workbook.xml", Workbook},
                        {"xl/_rels/workbook.xml.rels", Relations},
                        {"xl/strings.xml", Shared},
                        {"xl/worksheets/first.xml", SheetA},
                        {"xl/worksheets/second.xml", "<worksheet><sheetData><row r=\"" + row + "\"><c r=\"" +
                                                         reference + "\"><v>7</v></c></row></sheetData></worksheet>"}});
        return reader.WhatsAppReader(path);
    };
    // The last column of a sheet is read, every cell before it empty; then sheet A's 8 cells.
    const QStringList wide = read("1", "XFD1");
    ASSERT_EQ(wide.size(), 16384 + 8);
    EXPECT_EQ(wide.at(16383), QStringLiteral("7"));
    // A reference past the limits is named; a sheet within them but too large says so.
    const struct {
        QByteArray row, reference;
        const char *says;
    } far[] = {
        {"1", "XFE1", "outside a sheet"},
        {"1048577", "A1048577", "outside a sheet"},
        {"1", "neStr", "outside a sheet"},
        {"1", "AAAAAAAAAAAAAAAA1", "outside a sheet"},
        {"1048576", "XFD1048576", "too many to import"},
        {"99999", "Z99999", "too many to import"},
    };
    for (const auto &c : far) {
        try {
            read(c.row, c.reference);
            ADD_FAILURE() << "no error for " << c.reference.toStdString();
        } catch (const SpreadsheetError &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}
