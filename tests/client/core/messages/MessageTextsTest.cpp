/*
 * Checks the rules for copying messages, describing them, saving and sending their files, and
 * picking group members. Nearly all of these are static calls on literal values, where an empty
 * optional or false means that the action is not offered. The file checks create a real file in a
 * temporary folder, because they depend on what exists on disk. Chinese labels are compared
 * literally and have to change together with the code.
 */
#include "client/core/messages/MessageTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::MessageStatus;

namespace {

TEST(MessageCopyTextTest, ForClipboard)
{
    EXPECT_EQ(MessageCopyText::ForClipboard(QStringLiteral(" hi "), false, false, {}, {}, {}, {}), "hi");
    // Either flag blocks copying, even though there is text.
    EXPECT_FALSE(MessageCopyText::ForClipboard(QStringLiteral("hi"), false, true, {}, {}, {}, {}));
    EXPECT_FALSE(MessageCopyText::ForClipboard(QStringLiteral("hi"), true, false, {}, {}, {}, {}));
    // A blank name is left out together with its separator, so the number has no leading space.
    EXPECT_EQ(MessageCopyText::ForClipboard({}, false, false, QStringLiteral(" "), QStringLiteral("+1555"), {}, {}),
              "+1555");
    EXPECT_EQ(MessageCopyText::ForClipboard({}, false, false, QStringLiteral("Ann"), QStringLiteral("+1555"), {}, {}),
              "Ann +1555");
    // When both are given, the question wins over the last argument, which is used only when
    // nothing else is left.
    EXPECT_EQ(MessageCopyText::ForClipboard({}, false, false, {}, {}, QStringLiteral(" Q? "), QStringLiteral("f")),
              "Q?");
    EXPECT_EQ(MessageCopyText::ForClipboard({}, false, false, {}, {}, {}, QStringLiteral(" f.png ")), "f.png");
    EXPECT_FALSE(MessageCopyText::ForClipboard({}, false, false, {}, {}, {}, {}));
}

TEST(MessageDetailsTextTest, LinesAndLabels)
{
    EXPECT_EQ(MessageDetailsText::FormatTime(0), QStringLiteral("—"));
    // Only the shape is checked, because the exact digits would depend on the time zone of the
    // machine.
    const QRegularExpression timePattern(QStringLiteral("^\\d{4}年\\d{1,2}月\\d{1,2}日 \\d{2}:\\d{2}:\\d{2}$"));
    EXPECT_TRUE(timePattern.match(MessageDetailsText::FormatTime(1'700'000'000'000)).hasMatch());

    const qint64 now = 1'700'000'000'000;
    // Only two lines remain: a received time of 0, a missing edit time and an expiry already 1 ms
    // in the past each drop their line. The fourth line from the end of the full form is not shown
    // as blank but left out.
    const QStringList incoming = MessageDetailsText::Format(now, 0, false, MessageStatus::Delivered, std::nullopt,
                                                            now - 1, true, false, false, now)
                                     .split(u'\n');
    // Must be an ASSERT, since the lines are indexed next.
    ASSERT_EQ(incoming.size(), 2);
    EXPECT_TRUE(incoming[0].startsWith(QStringLiteral("发送  ")));
    EXPECT_EQ(incoming[1], QStringLiteral("状态  已接收"));

    // With every optional part present there are six lines in a fixed order. The expiry is 61,000
    // ms after the last argument, so the time left reads 1:01.
    const QStringList full = MessageDetailsText::Format(now, now + 1, false, MessageStatus::Read, now + 2, now + 61'000,
                                                        false, true, false, now)
                                 .split(u'\n');
    ASSERT_EQ(full.size(), 6);
    const QStringList labels{"发送  ", "收到  ", "状态  ", "编辑  ", "限时  ", "密送  "};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(full[i].startsWith(labels[i])) << i;
    EXPECT_EQ(full[2], QStringLiteral("状态  已读"));
    EXPECT_EQ(full[4], QStringLiteral("限时  1:01"));
    EXPECT_EQ(full[5], QStringLiteral("密送  否"));
    // An outgoing message leaves out the received time even though 5 is given, and an edit time of
    // 0 counts as not edited. A sent time of 0 still keeps its line, with a dash.
    EXPECT_EQ(MessageDetailsText::Format(0, 5, true, MessageStatus::Sent, 0, std::nullopt, true, true, false, now),
              QStringLiteral("发送  —\n状态  已发送\n密送  是"));

    // Delivered reads differently by direction: this is the outgoing label, while the incoming
    // message above shows "已接收".
    EXPECT_EQ(MessageDetailsText::StatusLabel(MessageStatus::Delivered, true, false), "已送达");
    EXPECT_EQ(MessageDetailsText::StatusLabel(MessageStatus::Pending, true, false), "发送中");
    EXPECT_EQ(MessageDetailsText::StatusLabel(MessageStatus::Failed, true, false), "发送失败");
    EXPECT_EQ(MessageDetailsText::StatusLabel(MessageStatus::Unspecified, true, false), "未知");
    // Deletion overrides the delivery status.
    EXPECT_EQ(MessageDetailsText::StatusLabel(MessageStatus::Read, true, true), "已删除");
}

TEST(AttachmentSaveNameTest, ForDialog)
{
    // Characters such as colons, slashes and tabs become underscores, and outer dots and spaces
    // are trimmed. A name without an extension borrows that of the local path, so "report" becomes
    // "report.pdf", but its own ".doc" is kept. A blank name takes the local file name. " . " is
    // not blank but trims to nothing, so it gives "attachment" plus ".png". The dot in "dir.v2"
    // belongs to a folder and is not an extension.
    struct Case {
        QString fileName, localPath, expected;
    } cases[] = {
        {"..", {}, "attachment"},
        {" a:b?.txt ", {}, "a_b_.txt"},
        {"report", "/data/att/123.pdf", "report.pdf"},
        {"report.doc", "/data/att/123.pdf", "report.doc"},
        {"  ", "/data/att/photo.jpg", "photo.jpg"},
        {"...name...", {}, "name"},
        {"a/b\\c", {}, "a_b_c"},
        {QStringLiteral("x\ty"), {}, "x_y"},
        {{}, {}, "attachment"},
        {" . ", "/d/f.png", "attachment.png"},
        {"noext", "/d/dir.v2/file", "noext"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        EXPECT_EQ(AttachmentSaveName::ForDialog(c.fileName, c.localPath), c.expected);
    }
}

TEST(FileChecksTest, ExistingFilesAndReveal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The name mixes spaces, quotes and shell syntax on purpose. It needs a file system that
    // allows double quotes in names, which Windows does not.
    const QString file = dir.filePath(QStringLiteral("a b \"$(x)\".txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The folder, the blank path and the missing file are dropped; only the existing file is left.
    EXPECT_EQ(FileDropSend::ExistingFiles({file, dir.path(), QStringLiteral(" "), dir.filePath("missing")}),
              (QStringList{file}));
    EXPECT_TRUE(RevealInExplorer::CanReveal(file));
    EXPECT_FALSE(RevealInExplorer::CanReveal(dir.path()));
    EXPECT_FALSE(RevealInExplorer::CanReveal(QString()));
    // One argument, a file URI: quotes, spaces and shell characters cannot split or escape it.
    const QStringList args = RevealInExplorer::Arguments(file);
    ASSERT_EQ(args.size(), 1);
    EXPECT_TRUE(args[0].startsWith(QStringLiteral("file:///")));
    EXPECT_FALSE(args[0].contains(u' ') || args[0].contains(u'"'));
    // Decoding the URI must give back exactly the same path, so the escaping loses nothing.
    EXPECT_EQ(QUrl(args[0]).toLocalFile(), file);

    // These flags are positional and all of type bool, so the compiler does not notice if two are
    // swapped. Here the first one is required, and the last one blocks the send.
    EXPECT_TRUE(FileDropSend::ShouldSend(true, false, false, false, false));
    EXPECT_FALSE(FileDropSend::ShouldSend(true, false, false, false, true));
    EXPECT_FALSE(FileDropSend::ShouldSend(false, false, false, false, false));
    EXPECT_TRUE(ClipboardPaste::ShouldSendImage(true, false));
    EXPECT_FALSE(ClipboardPaste::ShouldSendImage(true, true));
    EXPECT_TRUE(CopyImageAttachment::CanCopy(true, true));
    EXPECT_FALSE(CopyImageAttachment::CanCopy(true, false));
    EXPECT_TRUE(ReplyBannerMedia::NeedsPoster(false, true, false, false));
    EXPECT_FALSE(ReplyBannerMedia::NeedsPoster(true, false, true, false));
    EXPECT_FALSE(ReplyBannerMedia::NeedsPoster(false, false, true, true));
}

TEST(SentImageQualityTest, FitKeepAndNames)
{
    using Size = std::pair<int, int>;
    // The longer edge sets the scale: 1600 / 4000 is 0.4, and 3000 becomes 1200.
    EXPECT_EQ(SentImageQuality::Fit(4000, 3000, 1600), (Size{1600, 1200}));
    EXPECT_EQ(SentImageQuality::Fit(1600, 1, 1600), (Size{1600, 1}));
    // The short edge would scale to 0.32 and round to 0, but is held to at least 1 pixel.
    EXPECT_EQ(SentImageQuality::Fit(5000, 1, 1600), (Size{1600, 1}));
    EXPECT_EQ(SentImageQuality::Fit(3200, 5, 1600), (Size{1600, 2})); // 2.5 rounds to even
    EXPECT_EQ(SentImageQuality::Fit(3200, 7, 1600), (Size{1600, 4})); // 3.5 rounds to even
    // A size with a zero edge comes back unchanged, even though 7000 is over the limit.
    EXPECT_EQ(SentImageQuality::Fit(0, 7000, 1600), (Size{0, 7000}));

    const qint64 fiveMb = 5'000'000;
    // A JPEG within the edge limit is kept even at 5 MB.
    EXPECT_TRUE(SentImageQuality::ShouldKeepOriginal(QStringLiteral("IMAGE/JPEG"), 1200, 900, fiveMb, false));
    // A PNG also has to be small enough: 300,000 bytes are too many here, but pass with the last
    // flag set, where the threshold is 419,430.
    EXPECT_FALSE(SentImageQuality::ShouldKeepOriginal(QStringLiteral("image/png"), 1200, 900, 300'000, false));
    EXPECT_TRUE(SentImageQuality::ShouldKeepOriginal(QStringLiteral("image/png"), 1200, 900, 300'000, true));
    EXPECT_TRUE(SentImageQuality::ShouldKeepOriginal(QStringLiteral("image/png"), 1200, 900, 209'715, false));
    // One pixel over the 1600 limit is enough to refuse, however small the file is.
    EXPECT_FALSE(SentImageQuality::ShouldKeepOriginal(QStringLiteral("image/jpeg"), 1601, 900, 10, false));
    // An unknown width keeps the original, since there is nothing to scale from.
    EXPECT_TRUE(SentImageQuality::ShouldKeepOriginal(QStringLiteral("image/png"), 0, 900, fiveMb, false));

    // The type is compared regardless of case. GIF and SVG are images but are not scaled, and the
    // second argument switches scaling off.
    EXPECT_TRUE(SentImageQuality::ShouldScale(QStringLiteral("Image/PNG"), false, false));
    EXPECT_FALSE(SentImageQuality::ShouldScale(QStringLiteral("image/GIF"), false, false));
    EXPECT_FALSE(SentImageQuality::ShouldScale(QStringLiteral("image/svg+xml"), false, false));
    EXPECT_FALSE(SentImageQuality::ShouldScale(QStringLiteral("image/png"), true, false));
    EXPECT_FALSE(SentImageQuality::ShouldScale(QStringLiteral("video/mp4"), false, false));
    EXPECT_EQ(SentImageQuality::MaxEdge(true), 4096);
    EXPECT_EQ(SentImageQuality::JpegQuality(false), 70);
    EXPECT_EQ(SentImageQuality::ThresholdBytes(true), 419430);

    EXPECT_EQ(SentImageQuality::JpegFileName(QStringLiteral("shot.png")), "shot.jpg");
    // Only the last extension is replaced. ".png" has nothing before it, so it gets the default
    // name.
    EXPECT_EQ(SentImageQuality::JpegFileName(QStringLiteral("a.b.png")), "a.b.jpg");
    EXPECT_EQ(SentImageQuality::JpegFileName(QString()), "image.jpg");
    EXPECT_EQ(SentImageQuality::JpegFileName(QStringLiteral(".png")), "image.jpg");
}

TEST(GroupMemberFormsTest, AppendAndPick)
{
    EXPECT_EQ(NewGroupMemberList::TryAppend(QString(), QStringLiteral(" a1 "), QStringLiteral("me")), "a1");
    // Trailing separators are removed before the new id is joined with a comma and a space.
    // Separators inside the list stay as typed, as "x1,y1" shows next.
    EXPECT_EQ(NewGroupMemberList::TryAppend(QStringLiteral("x1; "), QStringLiteral("a1"), {}), "x1, a1");
    EXPECT_EQ(NewGroupMemberList::TryAppend(QStringLiteral("x1,y1,,"), QStringLiteral("a1"), {}), "x1,y1, a1");
    // A tab separates ids as well, and the duplicate is found regardless of case. The user's own
    // id and a blank one are refused in the same way.
    EXPECT_FALSE(NewGroupMemberList::TryAppend(QStringLiteral("x1\tA1"), QStringLiteral("a1"), {}));
    EXPECT_FALSE(NewGroupMemberList::TryAppend(QStringLiteral("x1"), QStringLiteral("ME"), QStringLiteral("me")));
    EXPECT_FALSE(NewGroupMemberList::TryAppend(QStringLiteral("x1"), QStringLiteral(" "), {}));

    // The candidate is trimmed before the comparison, unlike the entries of the list.
    EXPECT_TRUE(GroupAddCandidate::CanPick(QStringLiteral(" a1 "), {"b1"}, QStringLiteral("me")));
    EXPECT_FALSE(GroupAddCandidate::CanPick(QStringLiteral("A1"), {"b1", "a1"}, {}));
    EXPECT_TRUE(GroupAddCandidate::CanPick(QStringLiteral("a1"), {" a1"}, {})); // entries are not trimmed
    EXPECT_FALSE(GroupAddCandidate::CanPick(QStringLiteral("me"), {}, QStringLiteral("ME")));
    EXPECT_FALSE(GroupAddCandidate::CanPick(QString(), {}, {}));
}

} // namespace
