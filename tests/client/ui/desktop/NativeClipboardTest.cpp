/*
 * Checks how clipboard images, text and file lists, dropped files and the save dialog behave,
 * through calls into the classes and a real dialog driven by a timer. The image tests build
 * device-independent bitmaps in memory, since the clipboard carries them without the 14-byte file
 * header that a .bmp file needs, and read the result back byte by byte. The clipboard tests share
 * the single application clipboard, so each sets its own content before reading. The picker test
 * also sets a process-wide owner window, which it must clear before that window is destroyed.
 */
#include "client/ui/desktop/NativeClipboard.h"
#include "client/ui/desktop/NativeFilePicker.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace Quelvan::Controls::Desktop;

namespace {

// A DIB: the information header of headerSize bytes (the fields the wrapper reads filled in), then
// extra bytes of palette, masks and pixels.
QByteArray dib(quint32 headerSize, quint16 bitCount, quint32 compression, quint32 coloursUsed, qsizetype extra,
               qint32 width = 2, qint32 height = 2)
{
    // Zero-filled, so every field not written below reads as 0, and so do the palette and pixels
    // until a test replaces them.
    QByteArray d(qsizetype(headerSize) + extra, '\0');
    auto *p = reinterpret_cast<uchar *>(d.data());
    qToLittleEndian<quint32>(headerSize, p);
    // The last field written ends at byte 36, so a header of 40 bytes holds them all; a shorter
    // one, such as the 30-byte case, carries only its size.
    if (headerSize >= 40) {
        qToLittleEndian<qint32>(width, p + 4);
        qToLittleEndian<qint32>(height, p + 8);
        qToLittleEndian<quint16>(1, p + 12);
        qToLittleEndian<quint16>(bitCount, p + 14);
        qToLittleEndian<quint32>(compression, p + 16);
        qToLittleEndian<quint32>(coloursUsed, p + 32);
    }
    return d;
}

// Checks no bounds: the caller must make sure that four bytes exist from the given position.
quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Joins three dialog properties into one string, so a single comparison covers them. With nothing
// selected, value(0) yields an empty string and the middle part is empty.
QString dialogSuffixAndSelection(QFileDialog *dialog)
{
    return dialog->defaultSuffix() + u'|' + QFileInfo(dialog->selectedFiles().value(0)).fileName() + u'|' +
           dialog->selectedNameFilter();
}

// Each test leaves the clipboard empty again: it is the one clipboard of the process.
class NativeClipboardTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so content left by a broken test does not reach the next
    // one.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

TEST(DibWrapperTest, PixelOffsetFollowsHeaderPaletteAndMasks)
{
    // The offset is 14 bytes of file header, plus the information header, plus what lies before
    // the pixels. At 8 bits with 0 colours used the palette has 256 entries of 4 bytes, giving 14
    // + 40 + 1024 = 1078; 16 colours give 118. Compression 3 puts three 4-byte masks behind a
    // 40-byte header (66), while a 124-byte header already contains them (138). The 0xF0 case
    // claims a 240-byte header in a 48-byte block and must be refused.
    const struct {
        const char *name;
        QByteArray dib;
        std::optional<quint32> pixelOffset;
    } cases[] = {
        {"40-byte header, 8 bpp, colours used 0", dib(40, 8, 0, 0, 1024 + 4), 14 + 40 + 1024},
        {"40-byte header, 8 bpp, 16 colours used", dib(40, 8, 0, 16, 64 + 4), 14 + 40 + 64},
        {"124-byte header with bit fields", dib(124, 32, 3, 0, 16), 14 + 124},
        {"40-byte header with bit fields", dib(40, 32, 3, 0, 12 + 16), 14 + 40 + 12},
        {"40-byte header, 24 bpp", dib(40, 24, 0, 0, 16), 14 + 40},
        {"header size 30", dib(30, 24, 0, 0, 40), std::nullopt},
        {"header size beyond the DIB", dib(40, 24, 0, 0, 8).replace(0, 1, "\xF0"), std::nullopt},
        {"palette beyond the DIB", dib(40, 8, 0, 0, 100), std::nullopt},
        {"DIB of 40 bytes", dib(40, 24, 0, 0, 0), std::nullopt},
        {"DIB of 12 bytes", QByteArray(12, '\x0C'), std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QByteArray> file = NativeClipboardImage::TryWrapDib(c.dib);
        // Compared with ASSERT so that the optional is never dereferenced when the outcome
        // differs; refused cases have nothing further to check.
        ASSERT_EQ(file.has_value(), c.pixelOffset.has_value()) << c.name;
        if (!file)
            continue;
        EXPECT_TRUE(file->startsWith("BM")) << c.name;
        EXPECT_EQ(le32(*file, 2), quint32(c.dib.size() + 14)) << c.name;
        EXPECT_EQ(le32(*file, 6), 0u) << c.name;
        EXPECT_EQ(le32(*file, 10), *c.pixelOffset) << c.name;
        // The wrapper only prepends: the bitmap itself must follow unchanged.
        EXPECT_EQ(file->mid(14), c.dib) << c.name;
    }
}

TEST_F(NativeClipboardTest, ShortPngLeavesTheClipboardAsItWas)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Seven bytes, one short of the 8-byte PNG signature.
    EXPECT_FALSE(NativeClipboardImage::TryCopyPng(QByteArray("\x89PNG\r\n\x1a", 7)));
    EXPECT_FALSE(NativeClipboardImage::TryCopyPng(QByteArray()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(NativeClipboardText::TryGet(), QStringLiteral("kept"));

    const QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452000000010000000108000000003A7E9B55"
                                               "0000000A49444154789C63600000000200015E2E61F70000000049454E44AE426082");
    ASSERT_TRUE(NativeClipboardImage::TryCopyPng(png));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // PNG is the sole format offered, with the bytes exactly as passed in rather than encoded
    // again.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("image/png")});
    EXPECT_EQ(data->data(QStringLiteral("image/png")), png);
    // Both start at the opposite of the expected answer, so the checks fail if TryPeek leaves
    // either one unwritten.
    bool hasImage = false, hasText = true;
    ASSERT_TRUE(NativeClipboardImage::TryPeek(hasImage, hasText));
    EXPECT_TRUE(hasImage);
    EXPECT_FALSE(hasText);
}

TEST_F(NativeClipboardTest, ImageOnTheClipboardIsSavedAsPngOrAsBmp)
{
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    auto *pngOnly = new QMimeData;
    pngOnly->setData(QStringLiteral("image/png"), png);
    // The clipboard takes ownership of the QMimeData, hence the plain new and no delete here or
    // below.
    QGuiApplication::clipboard()->setMimeData(pngOnly);
    // A folder of its own per run: the count of saved files below is of this run's.
    QTemporaryDir run;
    // Neither level of this path exists yet; saving has to create both.
    const QString folder = run.filePath(QStringLiteral("paste/here"));
    const std::optional<QString> savedPng = NativeClipboardImage::TrySave(folder);
    ASSERT_TRUE(savedPng);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^clipboard-[0-9a-f]{32}\\.png$"))
                    .match(QFileInfo(*savedPng).fileName())
                    .hasMatch())
        << savedPng->toStdString();
    QFile pngFile(*savedPng);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(pngFile.readAll(), png);

    // A bitmap without its file header: 8 bits with a palette of 256 grays, 4 × 2 pixels.
    QByteArray bare = dib(40, 8, 0, 0, 1024 + 8, 4, 2);
    // Each palette entry is four bytes: blue, green, red and a reserved one that stays 0. Equal
    // values make entry i the gray i, so a pixel's index is also its brightness.
    for (int i = 0; i < 256; ++i)
        bare.replace(40 + 4 * i, 3, QByteArray(3, char(i)));
    // Pixels start after header and palette, at byte 1064. A row of 4 one-byte pixels already
    // fills the 4-byte row alignment, so two rows take exactly 8 bytes.
    bare.replace(40 + 1024, 8, QByteArray::fromHex("00FF00FF80808080"));
    auto *bitmapOnly = new QMimeData;
    bitmapOnly->setData(QStringLiteral("image/bmp"), bare);
    QGuiApplication::clipboard()->setMimeData(bitmapOnly);
    const std::optional<QString> savedBmp = NativeClipboardImage::TrySave(folder);
    ASSERT_TRUE(savedBmp);
    EXPECT_TRUE(savedBmp->endsWith(QStringLiteral(".bmp")));
    QFile bmpFile(*savedBmp);
    ASSERT_TRUE(bmpFile.open(QIODevice::ReadOnly));
    const QByteArray bmp = bmpFile.readAll();
    EXPECT_EQ(le32(bmp, 10), 14u + 40u + 1024u);
    const QImage read = QImage::fromData(bmp, "BMP");
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), QSize(4, 2));
    EXPECT_EQ(qGray(read.pixel(1, 1)), 255); // bottom-up: the first row stored is the lowest
    EXPECT_EQ(qGray(read.pixel(0, 0)), 128);

    // PNG bytes without the signature are no image, and the bitmap is not looked at then.
    auto *broken = new QMimeData;
    broken->setData(QStringLiteral("image/png"), QByteArray("not a png at all"));
    broken->setData(QStringLiteral("image/bmp"), bare);
    QGuiApplication::clipboard()->setMimeData(broken);
    EXPECT_FALSE(NativeClipboardImage::TrySave(folder));
    QGuiApplication::clipboard()->setText(QStringLiteral("text only"));
    EXPECT_FALSE(NativeClipboardImage::TrySave(folder));
    // One PNG and one BMP: the two refused saves left no file behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST_F(NativeClipboardTest, FileListsGiveTheirLocalFilesWithoutBlankEntries)
{
    auto *files = new QMimeData;
    // Of the entries, the blank line and the web address are dropped, and %20 is decoded to a
    // space in the path that remains.
    files->setData(QStringLiteral("text/uri-list"),
                   "file:///tmp/a%20b.txt\r\n\r\nhttps://example.org/x\r\nfile:///tmp/c.png\r\n");
    QGuiApplication::clipboard()->setMimeData(files);
    EXPECT_EQ(NativeClipboardFiles::TryGetPaths(),
              (QStringList{QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/c.png")}));
    QMimeData drop;
    drop.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/x/1.jpg")), QUrl(), QUrl::fromLocalFile(QStringLiteral("/x/2.jpg"))});
    EXPECT_EQ(NativeFileDrop::PathsFromHandle(&drop),
              (QStringList{QStringLiteral("/x/1.jpg"), QStringLiteral("/x/2.jpg")}));
    EXPECT_TRUE(NativeFileDrop::PathsFromHandle(nullptr).isEmpty());
    QGuiApplication::clipboard()->setText(QStringLiteral("no files"));
    EXPECT_TRUE(NativeClipboardFiles::TryGetPaths().isEmpty());
}

TEST(NativeFilePickerTest, FiltersSuffixAndSuggestedNameReachTheDialog)
{
    const FileFilter filter{{QStringLiteral("PDF 文档"), QStringLiteral("*.pdf")},
                            {QStringLiteral("图片"), QStringLiteral("*.png; *.jpg;")},
                            {QStringLiteral("所有文件"), QString()}};
    // Semicolons between patterns become spaces, a trailing one adds nothing, and an empty pattern
    // turns into *.
    EXPECT_EQ(NativeFilePicker::NameFilters(filter),
              (QStringList{QStringLiteral("PDF 文档 (*.pdf)"), QStringLiteral("图片 (*.png *.jpg)"),
                           QStringLiteral("所有文件 (*)")}));
    // Surrounding blanks and all leading dots go, as the dialog gets its suffix without a dot.
    EXPECT_EQ(NativeFilePicker::DefaultSuffix(QStringLiteral(" ..pdf ")), QStringLiteral("pdf"));
    EXPECT_EQ(NativeFilePicker::DefaultSuffix(QStringLiteral("  ")), QString());
    EXPECT_EQ(NativeFilePicker::SuggestedName(QString(2000, u'n')).size(), 1023);

    QTemporaryDir dir;
    QWidget owner;
    NativeFilePicker::OwnerHwnd() = &owner;
    QString seen;
    QWidget *parentSeen = nullptr;
    const QString suggested = dir.filePath(QStringLiteral("报告"));
    // Queued before the picker is called, because that call blocks until the dialog closes; the
    // timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = dialogSuffixAndSelection(dialog);
        parentSeen = dialog->parentWidget();
        // Invoked by name since accept is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const std::optional<QString> saved =
        NativeFilePicker::PickSaveFile(QStringLiteral("保存"), filter, suggested, QStringLiteral(".pdf"));
    // The suggested name already carries the suffix when the dialog opens, and the first filter is
    // the selected one.
    EXPECT_EQ(seen, QStringLiteral("pdf|报告.pdf|PDF 文档 (*.pdf)"));
    EXPECT_EQ(parentSeen, &owner);
    EXPECT_EQ(saved, suggested + QStringLiteral(".pdf"));

    // Until this runs, seen still holds the first dialog's text, so the empty string expected
    // below also proves that the second dialog was reached.
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            seen = dialog->defaultSuffix();
            dialog->reject();
        }
    });
    // Rejecting the dialog yields no path, and a blank suffix leaves the dialog without a default
    // one.
    EXPECT_FALSE(NativeFilePicker::PickSaveFile(QStringLiteral("保存"), filter, QString(), QStringLiteral(" ")));
    EXPECT_EQ(seen, QString());
    // The owner is a local of this test, so the shared pointer must not outlive it.
    NativeFilePicker::OwnerHwnd() = nullptr;
}

} // namespace
