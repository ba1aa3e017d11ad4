// A message row built from its stored message: the texts and flags the views bind, the style key
// and spoilers, and the shared image cache.

#include "tests/client/ui/timeline/TimelineFixture.h"
#include "tests/client/ui/SessionFixture.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace Quelvan::Testing {
namespace {

using Core::Models::MessageTextStyle;
using Core::Models::MessageTextStyleKind;
using Core::Models::PollInfo;
using Core::Models::PollVoteInfo;

// Fixes the time zone and the rows' idea of now for one test. The clock is static, shared by the
// rows of the whole process, so the destructor takes it away again and the fixed time does not
// leak into later tests. Declare it before building a row, because times and age limits are worked
// out against it.
struct RowClock {
    PinnedZone zone{"Asia/Shanghai"};
    RowClock() { MessageItemViewModel::UseClock([] { return TimelineNow; }); }
    ~RowClock() { MessageItemViewModel::UseClock({}); }
};

TEST(MessageRow, DeletedByAnAdministratorIsAStubWithoutActions)
{
    RowClock clock;
    for (bool outgoing : {true, false}) {
        // Both directions are tried because an outgoing and an incoming message can have different
        // rights to be deleted; the stub has none either way.
        ChatMessage m = Msg(QStringLiteral("m1"), QStringLiteral("group:g1"), outgoing, TimelineNow - 60'000);
        m.IsDeleted = true;
        m.DeletedByAdminName = QStringLiteral("Bob");
        // The message carries a running expiry, a reaction and a poll, so that their absence from
        // the row below comes from the deletion and not from missing data.
        m.ExpiresAtMs = TimelineNow + 3'600'000;
        m.Reactions = {{QStringLiteral("👍"), QStringLiteral("aci-a"), false}};
        m.Poll = PollInfo{QStringLiteral("Q"), false, {QStringLiteral("a"), QStringLiteral("b")}, {}, false};
        MessageItemViewModel row(m);
        EXPECT_EQ(row.Body(), QStringLiteral("管理员 Bob 删除了这条消息"));
        EXPECT_FALSE(row.CanAct());
        EXPECT_FALSE(row.CanDelete()) << outgoing;
        // Giving the user the administrator's right does not bring deletion back for a message
        // that is already deleted.
        row.ApplyAdminDelete(true);
        EXPECT_FALSE(row.CanDelete()) << outgoing;
        EXPECT_FALSE(row.HasPoll());
        EXPECT_FALSE(row.Poll().has_value());
        EXPECT_TRUE(row.ReactionsLabel().isEmpty());
        EXPECT_FALSE(row.HasExpireCountdown());
        EXPECT_FALSE(row.MetaLabel().contains(QStringLiteral(" · "))) << row.MetaLabel().toStdString();
    }
}

// Delivery marks belong to outgoing messages: one tick while pending, two for delivered and for
// read alike, "!" for failed. The edited part and the sealed part follow, each led by a dot, and
// the sealed part needs its indicator switched on. A message with no send time starts directly
// with its mark.
TEST(MessageRow, MetaLines)
{
    RowClock clock;
    struct Case {
        const char *name;
        bool outgoing;
        qint64 sentAt;
        bool edited;
        bool sealed;
        bool showSealed;
        MessageStatus status;
        QString expected; // whole line, or its end when it starts with "…"
    } cases[] = {
        {"pending", true, TimelineNow - 60'000, false, false, false, MessageStatus::Pending, QStringLiteral("…  ✔")},
        {"no time", true, 0, false, false, false, MessageStatus::Pending, QStringLiteral("✔")},
        {"no time delivered", true, 0, false, false, false, MessageStatus::Delivered, QStringLiteral("✔✔")},
        {"failed", true, 0, false, false, false, MessageStatus::Failed, QStringLiteral("!")},
        {"incoming no time", false, 0, false, false, false, MessageStatus::Delivered, QString()},
        {"edited sealed", false, TimelineNow - 60'000, true, true, true, MessageStatus::Delivered,
         QStringLiteral("… · 已编辑 · 密送")},
        {"edited not sealed", true, 0, true, false, true, MessageStatus::Read, QStringLiteral("✔✔ · 已编辑 · 非密送")},
        {"indicators off", false, 0, true, true, false, MessageStatus::Delivered, QStringLiteral(" · 已编辑")},
    };
    for (const auto &c : cases) {
        ChatMessage m = Msg(QStringLiteral("m"), QStringLiteral("c1"), c.outgoing, c.sentAt);
        m.Status = c.status;
        m.IsSealedSender = c.sealed;
        // One is added so that the edit time is non-zero even where the send time is 0; those
        // cases still have to count as edited.
        if (c.edited)
            m.EditedAtMs = c.sentAt + 1;
        MessageItemViewModel row(m, std::nullopt, false, false, c.showSealed);
        // The leading time is left out of the comparison. For "pending" the line must end in two
        // spaces and a tick, three characters, and be longer than the four of the expected text,
        // so at least two characters of time stand before them.
        if (c.expected.startsWith(u'…')) {
            EXPECT_TRUE(row.MetaLabel().endsWith(c.expected.mid(1))) << c.name << ": " << row.MetaLabel().toStdString();
            EXPECT_GT(row.MetaLabel().size(), c.expected.size()) << c.name;
        } else {
            // These cases have no time, so the whole line is known. In the last one the edited
            // part keeps its leading dot even though nothing precedes it.
            EXPECT_EQ(row.MetaLabel(), c.expected) << c.name;
        }
    }
}

TEST(MessageRow, StatusOnlyRises)
{
    RowClock clock;
    ChatMessage m = Msg(QStringLiteral("m"), QStringLiteral("c1"), true, 0);
    m.Status = MessageStatus::Pending;
    MessageItemViewModel row(m);
    EXPECT_EQ(row.MetaLabel(), QStringLiteral("✔"));
    row.ApplyStatus(MessageStatus::Delivered);
    EXPECT_EQ(row.MetaLabel(), QStringLiteral("✔✔"));
    EXPECT_EQ(row.Status(), MessageStatus::Delivered);
    // The spy is attached after the rise to Delivered, so its count covers the lower status alone.
    QSignalSpy changed(&row, &MessageItemViewModel::PropertyChanged);
    // A Sent report that comes in after Delivered is dropped: status and ticks stay, and no view
    // is told of a change.
    row.ApplyStatus(MessageStatus::Sent);
    EXPECT_EQ(row.MetaLabel(), QStringLiteral("✔✔"));
    EXPECT_EQ(row.Status(), MessageStatus::Delivered);
    EXPECT_EQ(changed.count(), 0);
}

TEST(MessageRow, PollSlotsBarsAndHint)
{
    RowClock clock;
    ChatMessage m = Msg(QStringLiteral("m"), QStringLiteral("c1"), false, TimelineNow - 60'000);
    PollInfo poll;
    poll.Question = QStringLiteral("午饭?");
    poll.AllowMultiple = true;
    for (int i = 0; i < 12; ++i)
        poll.Options << QStringLiteral("opt%1").arg(i);
    // The first voter chose options 0 and 1, the other two chose option 0. That makes three votes
    // for option 0 and one for option 1, but three voters in the hint, since a person with two
    // choices counts once.
    poll.Votes = {{QStringLiteral("aci-a"), {0, 1}, 1}, {QStringLiteral("ACI-SELF"), {0}, 1}, {QStringLiteral("aci-c"), {0}, 1}};
    m.Poll = poll;
    // The own id is given in lower case while the vote has it in capitals. The tick on option 0
    // shows that ids are matched without regard to case.
    MessageItemViewModel row(m, QStringLiteral("aci-self"));
    EXPECT_TRUE(row.HasPoll());
    EXPECT_EQ(row.PollHint(), QStringLiteral("可多选 · 3 人投票"));
    EXPECT_EQ(row.PollOption0(), QStringLiteral("✓ opt0  ·  3"));
    EXPECT_EQ(row.PollOption1(), QStringLiteral("opt1  ·  1"));
    // Option 0 was chosen by all three voters and gets the full bar of 164. An option without
    // votes has a bar of zero length, not a minimum stub.
    EXPECT_DOUBLE_EQ(row.PollBar0(), 164.0);
    EXPECT_DOUBLE_EQ(row.PollBar2(), 0.0);
    EXPECT_TRUE(row.ShowPollOption9());
    EXPECT_EQ(row.PollOption9(), QStringLiteral("opt9  ·  0"));
    // Slots end at 10: nothing names the eleventh and twelfth options.
    EXPECT_FALSE(row.HasProperty(QStringLiteral("PollOption10")));
    // Properties are read by name here, as a view with numbered slots would bind them. Twelve
    // options fill all ten slots.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(row.GetValue(QStringLiteral("ShowPollOption%1").arg(i)).toBool()) << i;

    // The row made from the first copy of the message is untouched by this; the ended poll needs a
    // row of its own.
    m.Poll->IsTerminated = true;
    m.Poll->Votes.clear();
    MessageItemViewModel ended(m);
    // Once the poll is over and has no votes, the hint is the single word for ended. The
    // multiple-choice part is gone although the poll still allows it.
    EXPECT_EQ(ended.PollHint(), QStringLiteral("已结束"));
    EXPECT_FALSE(ended.CanVote());
}

TEST(MessageRow, ReactionsAreCountedInOrderOfFirstAppearance)
{
    RowClock clock;
    ChatMessage m = Msg(QStringLiteral("m"), QStringLiteral("c1"), false, TimelineNow);
    // The third reaction repeats the first emoji, so it raises that count to 2 and adds no third
    // entry. Entries are parted by two spaces.
    m.Reactions = {{QStringLiteral("👍"), QStringLiteral("a"), false},
                   {QStringLiteral("❤"), QStringLiteral("b"), false},
                   {QStringLiteral("👍"), QStringLiteral("c"), false}};
    MessageItemViewModel row(m);
    EXPECT_EQ(row.ReactionsLabel(), QStringLiteral("👍 2  ❤ 1"));
    EXPECT_TRUE(row.HasReactions());
}

TEST(MessageRow, GroupIdsOfBothFormsGetSenderLabelsAndTheAdminRule)
{
    RowClock clock;
    for (const QString id : {QStringLiteral("group:g1"), QStringLiteral("GVMK:abc"), QStringLiteral("direct")}) {
        // Two id prefixes mark a group; an id with neither is a direct chat, which gets no sender
        // label.
        const bool group = id != u"direct";
        ChatMessage recent = Msg(QStringLiteral("m"), id, false, TimelineNow - HourMs);
        MessageItemViewModel row(recent);
        EXPECT_EQ(row.IsGroup(), group) << id.toStdString();
        EXPECT_EQ(row.HasSenderLabel(), group) << id.toStdString();
        // The message is incoming, so deleting it depends on the administrator's right. That right
        // counts in groups alone: the direct chat stays undeletable even with the flag set.
        row.ApplyAdminDelete(true);
        EXPECT_EQ(row.CanDelete(), group) << id.toStdString();
        // One millisecond more than 24 hours. At that age the administrator's right no longer
        // helps, in a group or elsewhere.
        ChatMessage old = Msg(QStringLiteral("m"), id, false, TimelineNow - 86'400'001);
        MessageItemViewModel late(old);
        late.ApplyAdminDelete(true);
        EXPECT_FALSE(late.CanDelete()) << id.toStdString();
    }
}

TEST(MessageRow, DerivedPropertiesAreAnnouncedWithTheirSource)
{
    RowClock clock;
    MessageItemViewModel row(Msg(QStringLiteral("m"), QStringLiteral("c1"), false, TimelineNow));
    QStringList names;
    QObject::connect(&row, &MessageItemViewModel::PropertyChanged, [&](const QString &n) { names << n; });
    row.SetDayHeader(QStringLiteral("今天"));
    // A view bound to the derived flag hears of it only if it is announced by name. The source
    // comes first and the flag after it, and the comparison is exact, so an extra or reordered
    // announcement fails here.
    EXPECT_EQ(names, (QStringList{QStringLiteral("DayHeader"), QStringLiteral("HasDayHeader")}));
    EXPECT_TRUE(row.GetValue(QStringLiteral("HasDayHeader")).toBool());
    // Emptied so that the names gathered next come from the second setter alone.
    names.clear();
    // Blanks around the text are trimmed before it is stored, so both the line and its display
    // form come out without them.
    row.SetProcessedLine(QStringLiteral("  译文 "));
    EXPECT_EQ(row.ProcessedLine(), QStringLiteral("译文"));
    EXPECT_EQ(row.GetValue(QStringLiteral("ProcessedDisplay")).toString(), QStringLiteral("译文"));
    EXPECT_TRUE(names.contains(QStringLiteral("HasProcessedLine")));
    EXPECT_EQ(row.SelectionMark(), QStringLiteral("☐"));
}

TEST(MessageRowStyles, SignatureAndSpoilers)
{
    RowClock clock;
    MessageItemViewModel row(Msg(QStringLiteral("m"), QStringLiteral("c1"), false, TimelineNow));
    // Each style goes into the signature as start, length and kind number, so bold over the first
    // four characters is "0:4:1". Commas join the styles, and the revealed spoiler indexes follow
    // the bar. The signature thus changes with either, and one property tells the views to restyle
    // the text.
    row.ApplyTextStyles({{0, 4, MessageTextStyleKind::Bold}, {6, 2, MessageTextStyleKind(5)}});
    row.RevealSpoiler(1);
    EXPECT_EQ(row.TextStyleSignature(), QStringLiteral("0:4:1,6:2:5|1"));
    int changes = 0;
    // Connected after the first reveal, so the count starts at zero with index 1 already shown.
    QObject::connect(&row, &MessageItemViewModel::PropertyChanged, [&](const QString &n) {
        if (n == u"TextStyleSignature")
            ++changes;
    });
    // Of these three calls the first alone changes something: the second repeats an index and the
    // third is negative. Neither adds to the signature or announces a change.
    row.RevealSpoiler(3);
    row.RevealSpoiler(3);
    row.RevealSpoiler(-1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(row.TextStyleSignature(), QStringLiteral("0:4:1,6:2:5|1,3"));
    EXPECT_TRUE(row.IsSpoilerRevealed(3));
    // Revealed indexes are listed in ascending numeric order, whatever order they came in.
    for (int index : {12, 7, 2, 10})
        row.RevealSpoiler(index);
    // In text order 10 and 12 would come before 2, so the expected list also shows that the
    // indexes are compared as numbers.
    EXPECT_EQ(row.TextStyleSignature(), QStringLiteral("0:4:1,6:2:5|1,2,3,7,10,12"));
    // One change from index 3 and four from the new indexes in the loop.
    EXPECT_EQ(changes, 5);
}

// Writes a small picture of one colour, replacing a file already at that path, and hands the path
// back so that calls can be nested. PNG is lossless, so a single pixel read back equals the colour
// exactly and tells which version of the file was loaded.
QString writePng(const QString &path, QColor colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    // A non-fatal check, because a fatal one needs a function that returns void.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

TEST(MessageRowImages, TheCacheKeepsTheLatest48AndComparesPathsExactly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    // One file more than the cache holds. Loading them in order pushes the first out and leaves
    // the second as the oldest entry. The cache is static, but 49 new paths also displace whatever
    // earlier tests put in it.
    for (int i = 0; i < 49; ++i)
        paths << writePng(dir.filePath(QStringLiteral("p%1.png").arg(i)), QColor(Qt::red));
    for (const QString &p : paths)
        ASSERT_FALSE(MessageItemViewModel::TryLoadImage(p).isNull());
    // Rewritten files show whether their old picture is still cached.
    writePng(paths.at(0), QColor(Qt::blue));
    // The cache goes by path and does not notice the new content: an entry still held gives the
    // old red, while an evicted one is read from disk and gives blue.
    writePng(paths.at(1), QColor(Qt::blue));
    // (The second is read first: reading the first again adds it and evicts the next oldest.)
    EXPECT_EQ(MessageItemViewModel::TryLoadImage(paths.at(1)).pixelColor(0, 0), QColor(Qt::red));  // kept
    EXPECT_EQ(MessageItemViewModel::TryLoadImage(paths.at(0)).pixelColor(0, 0), QColor(Qt::blue)); // evicted

    const QString upper = writePng(dir.filePath(QStringLiteral("A.png")), QColor(Qt::green));
    // The names differ in case alone. If the cache ignored case, the second read would return the
    // green picture held for the first. They are two files only on a case-sensitive file system.
    const QString lower = writePng(dir.filePath(QStringLiteral("a.png")), QColor(Qt::yellow));
    EXPECT_EQ(MessageItemViewModel::TryLoadImage(upper).pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(MessageItemViewModel::TryLoadImage(lower).pixelColor(0, 0), QColor(Qt::yellow));
    // A file that cannot be read and a path that is not given both come back as a null image, so
    // callers test isNull.
    EXPECT_TRUE(MessageItemViewModel::TryLoadImage(dir.filePath(QStringLiteral("missing.png"))).isNull());
    EXPECT_TRUE(MessageItemViewModel::TryLoadImage(std::nullopt).isNull());
}

TEST(MessageRowImages, PreviewsLoadAfterARowBuiltWithoutThem)
{
    RowClock clock;
    QTemporaryDir dir;
    ChatMessage m = Msg(QStringLiteral("m"), QStringLiteral("c1"), false, TimelineNow);
    Core::Models::AttachmentInfo a;
    a.FileName = QStringLiteral("pic.png");
    a.ContentType = QStringLiteral("image/png");
    a.LocalPath = writePng(dir.filePath(QStringLiteral("pic.png")), QColor(Qt::red));
    m.Attachments = {a};
    // The last argument switches off loading pictures during construction. Until they are loaded,
    // the attachment's label stands where the preview would be.
    MessageItemViewModel row(m, std::nullopt, false, false, false, {}, {}, false);
    EXPECT_FALSE(row.HasImagePreview());
    EXPECT_TRUE(row.HasAttachmentLabel());
    std::stop_source stopped;
    // Stopped before the load begins, so the outcome does not hang on timing. The cancelled load
    // throws and leaves the row marked as not loaded, which keeps the later attempt possible.
    stopped.request_stop();
    EXPECT_THROW(Corvanti::Testing::waitFor(row.LoadMediaPreviewsAsync(stopped.get_token())), Corvanti::OperationCanceled);
    EXPECT_FALSE(row.MediaPreviewsLoaded());
    // The same row loads on a second try with a token that cannot be stopped. The preview then
    // replaces the label, so the attachment is not shown twice.
    Corvanti::Testing::waitFor(row.LoadMediaPreviewsAsync({}));
    EXPECT_TRUE(row.HasImagePreview());
    EXPECT_FALSE(row.HasAttachmentLabel());
    EXPECT_TRUE(row.MediaPreviewsLoaded());
}

TEST(MessageRowActions, RequestsReachTheOwnerOnlyWhereTheyApply)
{
    RowClock clock;
    ChatMessage m = Msg(QStringLiteral("m"), QStringLiteral("c1"), false, TimelineNow);
    // The last field ends the poll, and that alone rules out voting.
    m.Poll = PollInfo{QStringLiteral("Q"), false, {QStringLiteral("a"), QStringLiteral("b")}, {}, true};
    // The third argument puts the row in selection mode, where a click is meant for selecting the
    // row and not for what lies under it.
    MessageItemViewModel row(m, std::nullopt, true);
    // All three callbacks write to one list, so a request that gets through by mistake shows up in
    // the final comparison whichever it is.
    QStringList seen;
    row.PollVoteRequested = [&](MessageItemViewModel *, int i) { seen << QStringLiteral("vote%1").arg(i); };
    row.MentionOpened = [&](const QString &id) { seen << id; };
    row.OpenStoryRequested = [&](MessageItemViewModel *) { seen << QStringLiteral("story"); };
    // Three chips take slots 0 to 2 and leave slot 3 empty. The third alone has a username.
    row.ApplyMentionChips({{QStringLiteral("a1"), QStringLiteral("@A"), QString()},
                           {QStringLiteral("a2"), QStringLiteral("@B"), QString()},
                           {QStringLiteral("a3"), QStringLiteral("@C"), QStringLiteral("@c.01")}});
    row.RequestPollVote(0);   // ended poll
    row.RequestOpenStory();   // selection mode
    row.OpenMentionChip(2);   // selection mode
    // This call passes over the selection check but not the slot check: index 2 reports its id,
    // while 5, -1 and the empty slot 3 are ignored.
    row.OpenMentionChipIgnoringSelection(2);
    row.OpenMentionChipIgnoringSelection(5);
    row.OpenMentionChipIgnoringSelection(-1);
    row.OpenMentionChipIgnoringSelection(3); // empty slot
    EXPECT_EQ(seen, QStringList{QStringLiteral("a3")});
    EXPECT_TRUE(row.HasMentionChip2Username());
    EXPECT_FALSE(row.ShowMentionChip3());
}

TEST(MessageRowActions, OnlyWebAddressesReachTheBrowserAndMediaStaysInTheApp)
{
    RowClock clock;
    // The schemes that must be refused are listed too, so that an address wrongly let through
    // lands in this list and is counted.
    OpenedUrls opened({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("mailto")});
    for (const QString url : {QStringLiteral("mailto:a@example.org"), QStringLiteral("file:///etc/hosts"),
                              QStringLiteral("relative/page"), QStringLiteral("  "), QStringLiteral("https://example.org/a")})
        MessageItemViewModel::OpenExternalHttpUrl(url);
    // Of the five addresses just the https one gets through; mail, file, relative and blank ones
    // are dropped without an error.
    ASSERT_EQ(opened.Opened.size(), 1);
    EXPECT_EQ(opened.Opened.first().toString(), QStringLiteral("https://example.org/a"));
    // Cleared so that the counts below cover attachments alone.
    opened.Opened.clear();

    QTemporaryDir dir;
    // Builds a row with one attachment. Empty bytes mean that no file is written while the path is
    // still set, which is how the missing attachment is made.
    const auto rowFor = [&](const QString &name, const QString &type, bool voice, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        if (!bytes.isEmpty()) {
            // The file object ends with this block, which flushes and closes it before a row looks
            // at the path.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        ChatMessage m = Msg(QStringLiteral("m"), QStringLiteral("c1"), false, TimelineNow);
        Core::Models::AttachmentInfo a;
        a.FileName = name;
        a.ContentType = type;
        a.LocalPath = path;
        a.IsVoiceMessage = voice;
        m.Attachments = {a};
        return std::make_unique<MessageItemViewModel>(m, std::nullopt, false, false, false, QStringList{},
                                                      MessageItemViewModel::UrlOpener{}, false);
    };
    int media = 0;
    auto pdf = rowFor(QStringLiteral("doc.pdf"), QStringLiteral("application/pdf"), false,
                      QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n"));
    pdf->MediaRequested = [&](MessageItemViewModel *) { ++media; };
    // A document goes to the system's own program as a local file address, although a file address
    // passed as a web link was refused above. The media callback stays silent.
    pdf->OpenAttachment();
    ASSERT_EQ(opened.Opened.size(), 1);
    EXPECT_TRUE(opened.Opened.first().isLocalFile());
    EXPECT_EQ(media, 0);

    auto voice = rowFor(QStringLiteral("note.ogg"), QStringLiteral("audio/ogg"), true, QByteArray("OggS"));
    voice->MediaRequested = [&](MessageItemViewModel *) { ++media; };
    // A voice message is handed to the owner through the callback, and the count of opened
    // addresses stays at one, as the last check confirms. The four bytes are enough because
    // nothing here plays them.
    voice->OpenAttachment();
    EXPECT_EQ(media, 1);
    auto missing = rowFor(QStringLiteral("gone.pdf"), QStringLiteral("application/pdf"), false, {});
    missing->MediaRequested = [&](MessageItemViewModel *) { ++media; };
    // With no file on disk neither route is taken: both counts keep the values they had.
    missing->OpenAttachment();
    EXPECT_EQ(media, 1);
    EXPECT_EQ(opened.Opened.size(), 1);
}

} // namespace
} // namespace Quelvan::Testing
