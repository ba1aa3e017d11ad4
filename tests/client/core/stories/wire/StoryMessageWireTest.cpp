/*
 * Checks how stories are built as protobuf messages, read back for display and storage, and
 * measured for captions and time on screen. CreateOutgoingText and CreateOutgoingFile build a
 * StoryMessage, TryView turns one into what a viewer shows, and TryCreate stores one in a Payload
 * that TryParse reads back. Refused input comes back as an empty optional or false, so many cases
 * expect exactly that. The tests share no changing state; they start from uploaded(), a pointer
 * that is accepted as it stands, and from family(), whose text has far more code units than
 * visible characters.
 */
#include "client/core/stories/wire/StoryMessageWire.h"
#include "client/core/stories/StoryRules.h"
#include "client/core/stories/StorySend.h"
#include "client/core/stories/wire/StoryBackgroundWire.h"
#include "client/core/stories/wire/StoryCaptionWire.h"
#include "client/core/stories/wire/StoryDurationWire.h"
#include "client/core/stories/wire/StoryLinkPreviewWire.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using namespace Quelvan::Core::Models;
using rovoziservice::AttachmentPointer;
using rovoziservice::StoryMessage;
using rovoziservice::TextAttachment;

namespace {

const QString kAuthor = "1a2b3c4d-0000-4000-8000-00000000000a";
const QString kSelf = "5e1f0000-0000-4000-8000-0000000000ff";

// CreateOutgoingFile accepts this pointer unchanged, and the refusal cases copy it and spoil one
// field. If the production check gains a requirement, meet it here too, or those cases will be
// refused for a reason they don't mean to test.
AttachmentPointer uploaded(const char *contentType = "image/jpeg")
{
    AttachmentPointer p;
    p.set_cdnkey("abc");
    p.set_cdnnumber(3);
    p.set_contenttype(contentType);
    p.set_key(std::string(64, 'k'));
    p.set_size(1234);
    return p;
}

// n copies of a family emoji: one text element of 7 code units each.
QString family(int n)
{
    // Three surrogate pairs and two zero-width joiners make 2+1+2+1+2 = 8 UTF-16 units that
    // display as one character. Code that cuts or counts by QString::size() gives visibly
    // different results on this text.
    return QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(n);
}

} // namespace

TEST(StoryBackgroundWire, TableAndApply)
{
    // An index out of range falls back to 0. It is neither clamped nor wrapped: 9 gives 0, not 7
    // or 1.
    EXPECT_EQ(StoryBackgroundWire::Normalize(9), 0);
    EXPECT_EQ(StoryBackgroundWire::Normalize(-1), 0);
    // Index 7 is the last one and wraps to 0. Next normalizes before it steps, so 9 becomes 0 and
    // then 1.
    EXPECT_EQ(StoryBackgroundWire::Next(7), 0);
    EXPECT_EQ(StoryBackgroundWire::Next(9), 1);
    EXPECT_EQ(StoryBackgroundWire::Next(3), 4);
    // The label counts from one: index 7 reads 8, and 42 falls back to index 0, which reads 1.
    EXPECT_EQ(StoryBackgroundWire::Label(7), QString::fromUtf8("背景：8"));
    EXPECT_EQ(StoryBackgroundWire::Label(42), QString::fromUtf8("背景：1"));
    EXPECT_FALSE(StoryBackgroundWire::IsGradient(4));
    EXPECT_TRUE(StoryBackgroundWire::IsGradient(5));
    EXPECT_EQ(StoryBackgroundWire::DisplayColor(2), 0xFFB47F8Cu);
    EXPECT_EQ(StoryBackgroundWire::DisplayColor(7), 0xFF004044u);
    EXPECT_EQ(StoryBackgroundWire::Brush(0), "#688BD4");
    // The number is padded to six hex digits. Without the padding 0x0A0B would give "#A0B", a
    // different colour in short notation.
    EXPECT_EQ(StoryBackgroundWire::ToBrush(0x00000A0B), "#000A0B");

    TextAttachment t;
    // A solid colour is set first so that applying gradient 6 has something to remove; a message
    // must not carry both.
    t.set_color(1);
    StoryBackgroundWire::Apply(t, 6);
    ASSERT_TRUE(t.has_gradient());
    EXPECT_FALSE(t.has_color());
    const auto &g = t.gradient();
    EXPECT_EQ(g.startcolor(), 0xFF4437D8u);
    EXPECT_EQ(g.endcolor(), 0xFFFF8E8Eu);
    EXPECT_EQ(g.angle(), 180u);
    // The size is asserted, not just expected, because indexing a repeated field past its end is
    // not allowed.
    ASSERT_EQ(g.colors_size(), 4);
    EXPECT_EQ(g.colors(1), 0xFF6B70DEu);
    ASSERT_EQ(g.positions_size(), 4);
    EXPECT_EQ(g.positions(0), 0.0f);
    // Exact float comparison works because both sides round the same decimal. Positions computed
    // as 1/3 and 2/3 would fail here.
    EXPECT_EQ(g.positions(1), 0.33f);
    EXPECT_EQ(g.positions(2), 0.66f);
    EXPECT_EQ(g.positions(3), 1.0f);

    // The same message still holds the gradient, so this shows the switch back to a solid colour
    // clearing it.
    StoryBackgroundWire::Apply(t, 9); // applied as 0
    EXPECT_FALSE(t.has_gradient());
    EXPECT_EQ(t.color(), 0xFF688BD4u);
}

TEST(StoryTextWire, ChipsAndStyles)
{
    using B = StoryTextBackground;
    EXPECT_EQ(StoryTextBackgroundWire::Label(B::None), QString::fromUtf8("字底：无"));
    EXPECT_EQ(StoryTextBackgroundWire::Label(B::Background), QString::fromUtf8("字底：白"));
    EXPECT_EQ(StoryTextBackgroundWire::Label(B::Inverse), QString::fromUtf8("字底：反"));
    EXPECT_EQ(StoryTextBackgroundWire::ChipBrush(B::None), "Transparent");
    EXPECT_EQ(StoryTextBackgroundWire::ChipBrush(B::Inverse), "#000000");
    EXPECT_EQ(StoryTextBackgroundWire::ForegroundBrush(B::Background), "#000000");

    TextAttachment t;
    StoryTextBackgroundWire::Apply(t, B::Background);
    EXPECT_EQ(t.textforegroundcolor(), 0xFF000000u);
    EXPECT_EQ(t.textbackgroundcolor(), 0xFFFBFBFBu);
    // 7 lies outside the enum and falls back to white text. The background colour set by the
    // previous call has to be cleared, or it would stay in the reused message.
    StoryTextBackgroundWire::Apply(t, static_cast<B>(7));
    EXPECT_EQ(t.textforegroundcolor(), 0xFFFFFFFFu);
    EXPECT_FALSE(t.has_textbackgroundcolor());

    // Style 0 and unknown numbers such as 9 and -3 go out as REGULAR. The number is streamed
    // because all four cases fail on the same line.
    for (int style : {0, 1, 9, -3})
        EXPECT_EQ(StoryTextStyleWire::ToProto(static_cast<StoryTextStyle>(style)), TextAttachment::REGULAR) << style;
    EXPECT_EQ(StoryTextStyleWire::ToProto(StoryTextStyle::Script), TextAttachment::SCRIPT);
    // Reading is just as tolerant: an unknown 9 from the wire becomes Regular, while the known 5
    // keeps its meaning.
    EXPECT_EQ(StoryTextStyleWire::FromProto(9), StoryTextStyle::Regular);
    EXPECT_EQ(StoryTextStyleWire::FromProto(5), StoryTextStyle::Condensed);
    EXPECT_EQ(StoryTextStyleWire::Label(StoryTextStyleWire::FromProto(0)), QString::fromUtf8("常规"));
}

TEST(StoryMessageWire, TextStories)
{
    // All three strings are trimmed, and the URL is normalized: the host goes to lower case and an
    // empty path becomes "/".
    const auto preview = StoryLinkPreviewWire::TryCreate(" https://Example.com ", " T ", " D ");
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->url(), "https://example.com/");
    EXPECT_EQ(preview->title(), "T");
    EXPECT_EQ(preview->description(), "D");

    // A text story needs words or a link preview. Blank text alone is refused, while the next call
    // passes because it has a preview, and it leaves the text field unset instead of storing
    // spaces.
    EXPECT_FALSE(StoryMessageWire::CreateOutgoingText("   ", {}, true, StoryTextStyle::Bold, std::nullopt, 0,
                                                      StoryTextBackground::None));
    const auto linkOnly = StoryMessageWire::CreateOutgoingText("   ", {}, true, StoryTextStyle::Bold, preview, 0,
                                                               StoryTextBackground::None);
    ASSERT_TRUE(linkOnly.has_value());
    EXPECT_FALSE(linkOnly->textattachment().has_text());
    EXPECT_EQ(linkOnly->textattachment().preview().url(), "https://example.com/");

    // Trimming comes before the 700-character cut: the two leading spaces go first and 700 of the
    // 750 letters remain. Cutting first would leave 698. Style 9 and background 9 fall back
    // instead of failing the whole story.
    const auto story = StoryMessageWire::CreateOutgoingText("  " + QString(750, 'x') + " ", QByteArray(32, 'p'), false,
                                                            static_cast<StoryTextStyle>(9), std::nullopt, 9,
                                                            StoryTextBackground::Inverse);
    ASSERT_TRUE(story.has_value());
    const TextAttachment &t = story->textattachment();
    EXPECT_EQ(t.text(), std::string(700, 'x'));
    EXPECT_EQ(t.textstyle(), TextAttachment::REGULAR);
    EXPECT_EQ(t.color(), 0xFF688BD4u);
    EXPECT_EQ(t.textforegroundcolor(), 0xFFFBFBFBu);
    EXPECT_EQ(t.textbackgroundcolor(), 0xFF000000u);
    EXPECT_EQ(story->profilekey(), std::string(32, 'p'));
    // The flag is written even when it is false, so a reader can tell a refusal of replies from a
    // field that was not sent.
    EXPECT_TRUE(story->has_allowsreplies());
    EXPECT_FALSE(story->allowsreplies());
    // A profile key must have 32 bytes. One of 31 is left out, but the story is still built.
    EXPECT_FALSE(StoryMessageWire::CreateOutgoingText("x", QByteArray(31, 'p'), false, StoryTextStyle::Bold,
                                                      std::nullopt, 0, StoryTextBackground::None)
                     ->has_profilekey());

    // The viewer: defaults for a text story without background and with foreground 0.
    StoryMessage bare;
    bare.mutable_textattachment()->set_text("hi");
    auto view = StoryMessageWire::TryView(bare, std::nullopt);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->Kind, StoryViewKind::Text);
    EXPECT_EQ(view->Text, "hi");
    // An unset colour reads as 0, which as ARGB is fully transparent. The view puts in dark grey
    // behind and opaque white in front, so the text stays visible.
    EXPECT_EQ(view->BackgroundColor, 0xFF1B1B1Bu);
    EXPECT_EQ(view->ForegroundColor, 0xFFFFFFFFu);
    EXPECT_EQ(view->TextStyle, StoryTextStyle::Regular);
    EXPECT_FALSE(view->PreviewUrl.has_value());
    EXPECT_FALSE(view->ContentType.has_value());

    view = StoryMessageWire::TryView(*linkOnly, std::nullopt);
    // A text story without words has an engaged but empty Text. A media story leaves Text unset,
    // as checked in MediaStories.
    EXPECT_EQ(view->Text, "");
    EXPECT_EQ(view->PreviewUrl, "https://example.com/");
    EXPECT_EQ(view->PreviewTitle, "T");
    EXPECT_EQ(view->BackgroundColor, 0xFF688BD4u);
    EXPECT_EQ(view->TextStyle, StoryTextStyle::Bold);
    EXPECT_FALSE(view->TextBackgroundColor.has_value());

    // The first entry of colors wins, then startcolor, then the default, and a zero counts as
    // absent at each step. With startcolor 0xFF000001, adding a zero entry changes nothing, but
    // setting that entry to 0xFF000002 makes it the result.
    TextAttachment::Gradient g;
    EXPECT_EQ(StoryMessageWire::GradientStart(nullptr), 0xFF1B1B1Bu);
    EXPECT_EQ(StoryMessageWire::GradientStart(&g), 0xFF1B1B1Bu);
    g.set_startcolor(0xFF000001);
    EXPECT_EQ(StoryMessageWire::GradientStart(&g), 0xFF000001u);
    g.add_colors(0);
    EXPECT_EQ(StoryMessageWire::GradientStart(&g), 0xFF000001u);
    g.set_colors(0, 0xFF000002);
    EXPECT_EQ(StoryMessageWire::GradientStart(&g), 0xFF000002u);
}

TEST(StoryMessageWire, MediaStories)
{
    struct Case {
        const char *name;
        AttachmentPointer pointer;
        bool built;
    };
    AttachmentPointer shortKey = uploaded(), zero = uploaded(), noSize = uploaded(), noId = uploaded(),
                      blankKey = uploaded(), cdnId = uploaded();
    // Each copy breaks one requirement, except cdnId, which sets a numeric id and stays
    // acceptable.
    shortKey.set_key(std::string(32, 'k'));
    zero.set_size(0);
    noSize.clear_size();
    noId.clear_cdnkey();
    // A key of blanks counts as no key, since it could not locate an upload.
    blankKey.set_cdnkey(" ");
    cdnId.set_cdnid(77);
    // Content types are compared without regard to case and against specific types. Testing just
    // for an image/ or video/ prefix would let SVG and AVI through.
    const Case cases[] = {
        {"jpeg", uploaded(), true},
        {"upper-case png", uploaded("IMAGE/PNG"), true},
        {"mp4", uploaded("video/mp4"), true},
        {"quicktime upper", uploaded("Video/QuickTime"), true},
        {"cdn id", cdnId, true},
        {"svg", uploaded("image/svg+xml"), false},
        {"SVG upper", uploaded("IMAGE/SVG+XML"), false},
        {"avi", uploaded("video/x-msvideo"), false},
        {"pdf", uploaded("application/pdf"), false},
        {"32-byte key", shortKey, false},
        {"size 0", zero, false},
        {"no size", noSize, false},
        {"no cdn id or key", noId, false},
        {"blank cdn key", blankKey, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StoryMessageWire::CreateOutgoingFile(&c.pointer, {}, true, "").has_value(), c.built) << c.name;
    EXPECT_FALSE(StoryMessageWire::CreateOutgoingFile(nullptr, {}, true, "").has_value());

    const AttachmentPointer jpeg = uploaded();
    // The caption is trimmed and then cut to 700 text elements. Counting UTF-16 units instead
    // would stop inside the 88th emoji, since 700 / 8 = 87.5.
    const auto story = StoryMessageWire::CreateOutgoingFile(&jpeg, QByteArray(32, 'p'), true, "  " + family(800));
    ASSERT_TRUE(story.has_value());
    EXPECT_EQ(QString::fromStdString(story->fileattachment().caption()), family(700));
    EXPECT_EQ(story->fileattachment().cdnkey(), "abc");
    EXPECT_EQ(StoryMessageWire::CreateOutgoingFile(&jpeg, {}, true, "  ")->fileattachment().has_caption(), false);

    // The local path is passed in separately because the message itself does not carry it. The
    // default background belongs to text stories, so a media view keeps 0.
    const auto view = StoryMessageWire::TryView(*story, QString("/tmp/a.jpg"));
    EXPECT_EQ(view->Kind, StoryViewKind::Image);
    EXPECT_EQ(view->LocalPath, "/tmp/a.jpg");
    EXPECT_EQ(view->ContentType, "image/jpeg");
    EXPECT_EQ(view->Caption, family(700));
    EXPECT_EQ(view->BackgroundColor, 0u);
    EXPECT_FALSE(view->Text.has_value());
    const AttachmentPointer mov = uploaded("VIDEO/mp4"), doc = uploaded("application/pdf");
    // CreateOutgoingFile refuses a PDF, so this message is put together by hand. Reading accepts
    // more than sending does: an unsupported type is shown as a plain file.
    StoryMessage docStory;
    *docStory.mutable_fileattachment() = doc;
    docStory.mutable_fileattachment()->set_filename(" report.pdf ");
    EXPECT_EQ(StoryMessageWire::TryView(*StoryMessageWire::CreateOutgoingFile(&mov, {}, true, ""), {})->Kind,
              StoryViewKind::Video);
    EXPECT_EQ(StoryMessageWire::TryView(docStory, {})->Kind, StoryViewKind::File);
    // A file is listed under its trimmed name. An image is listed by its kind, even though this
    // one has a caption.
    EXPECT_EQ(StoryMessageWire::Preview(docStory), "report.pdf");
    EXPECT_EQ(StoryMessageWire::Preview(*story), QString::fromUtf8("图片"));
    EXPECT_FALSE(StoryMessageWire::TryView(StoryMessage(), {}).has_value());
}

TEST(StoryMessageWire, StoredItems)
{
    StoryMessage text;
    text.mutable_textattachment()->set_text("  hello ");
    text.set_allowsreplies(true);
    // The item keeps two forms of the text: Preview is trimmed for lists, while Payload holds the
    // message as it was, spaces included.
    const auto item = StoryMessageWire::TryCreate(text, " " + kAuthor + " ", 1000, false, kSelf);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->AuthorServiceId, kAuthor);
    EXPECT_EQ(item->ConversationId, " " + kAuthor + " "); // as passed in
    // Expiry is the sent time plus 24 hours: 1000 + 86,400,000 = 86,401,000 ms.
    EXPECT_EQ(item->ExpiresAtMs, 1000 + 86'400'000);
    EXPECT_EQ(item->Preview, "hello");
    EXPECT_TRUE(item->AllowsReplies);
    EXPECT_FALSE(item->IsGroup);
    EXPECT_EQ(StoryMessageWire::TryParse(item->Payload)->textattachment().text(), "  hello ");

    EXPECT_EQ(StoryMessageWire::TryCreate(text, kSelf, 5, true, kSelf)->ConversationId, kSelf);
    // A blank author, a zero time or a message without an attachment each prevents an item from
    // being created.
    EXPECT_FALSE(StoryMessageWire::TryCreate(text, "  ", 5, false, kSelf));
    EXPECT_FALSE(StoryMessageWire::TryCreate(text, kAuthor, 0, false, kSelf));
    EXPECT_FALSE(StoryMessageWire::TryCreate(StoryMessage(), kAuthor, 5, false, kSelf));

    const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    const auto grouped = StoryMessageWire::AttachGroup(text, key, 4);
    ASSERT_TRUE(grouped.has_value());
    EXPECT_EQ(grouped->group().revision(), 4u);
    // The group key must be exactly as long as expected: 32 bytes pass and 31 do not.
    EXPECT_FALSE(StoryMessageWire::AttachGroup(text, key.left(31), 4));
    EXPECT_FALSE(StoryMessageWire::AttachGroup(std::nullopt, key, 4));
    const auto groupItem = StoryMessageWire::TryCreate(*grouped, kAuthor, 5, true, kSelf);
    EXPECT_TRUE(groupItem->IsGroup);
    // Without a function to derive the group id, the key itself in hex names the conversation. The
    // extra "mk:" keeps such names apart from those made from a derived id.
    EXPECT_EQ(groupItem->ConversationId, "group:mk:" + key.toHex());
    // The callback ignores its key and returns fixed bytes, so the expected name can only come
    // from its result.
    const auto derived = StoryMessageWire::TryCreate(*grouped, kAuthor, 5, true, kSelf, [](QByteArrayView) {
        return std::optional<QByteArray>(QByteArray(32, '\x01'));
    });
    EXPECT_EQ(derived->ConversationId, "group:" + QByteArray(32, '\x01').toHex());

    // Zero bytes are a valid encoding of an empty protobuf message, so TryParse has to refuse them
    // itself. Three 0xFF bytes are an unfinished varint, which the parser rejects.
    EXPECT_FALSE(StoryMessageWire::TryParse({}).has_value());
    EXPECT_FALSE(StoryMessageWire::TryParse("\xff\xff\xff").has_value());

    // Reply-quote thumbnails come only from image stories with a local file.
    const AttachmentPointer jpeg = uploaded(), mp4 = uploaded("video/mp4");
    StoryItem image = *StoryMessageWire::TryCreate(*StoryMessageWire::CreateOutgoingFile(&jpeg, {}, true, ""), kAuthor,
                                                   5, false, kSelf);
    EXPECT_FALSE(StoryMessageWire::TryQuoteImagePath(image).has_value());
    image.LocalPath = "/data/s.jpg";
    EXPECT_EQ(StoryMessageWire::TryQuoteImagePath(image), "/data/s.jpg");
    StoryItem video = *StoryMessageWire::TryCreate(*StoryMessageWire::CreateOutgoingFile(&mp4, {}, true, ""), kAuthor,
                                                   5, false, kSelf);
    // Having a local file is not enough; the kind of story decides as well.
    video.LocalPath = "/data/s.mp4";
    EXPECT_FALSE(StoryMessageWire::TryQuoteImagePath(video).has_value());
    EXPECT_EQ(video.Preview, QString::fromUtf8("视频"));
    EXPECT_FALSE(StoryMessageWire::TryQuoteImagePath(std::nullopt).has_value());
}

TEST(StoryCaptionWire, TextElements)
{
    EXPECT_EQ(StoryCaptionWire::TextElementCount(family(3)), 3);
    // The cut falls between text elements, so no emoji is split. A limit equal to the length
    // returns the text whole.
    EXPECT_EQ(StoryCaptionWire::Truncate(family(3), 2), family(2));
    EXPECT_EQ(StoryCaptionWire::Truncate(family(3), 3), family(3));
    EXPECT_EQ(StoryCaptionWire::Truncate(family(3), 0), "");
    EXPECT_FALSE(StoryCaptionWire::Normalize(" \n ").has_value());
    EXPECT_EQ(StoryCaptionWire::Normalize(" a "), "a");

    // Collapsing starts at 220 elements but shows 200, so expanding reveals at least 20 more. At
    // 219 the whole caption is shown and there is nothing to expand.
    const QString c230 = family(230);
    EXPECT_TRUE(StoryCaptionWire::HasReadMore(c230, false));
    EXPECT_FALSE(StoryCaptionWire::HasReadMore(c230, true));
    EXPECT_EQ(StoryCaptionWire::Display(c230, false), family(200));
    EXPECT_EQ(StoryCaptionWire::Display(c230, true), c230);
    EXPECT_FALSE(StoryCaptionWire::HasReadMore(family(219), false));
    EXPECT_EQ(StoryCaptionWire::Display(family(219), false), family(219));
    EXPECT_TRUE(StoryCaptionWire::HasReadMore(family(220), false));
    // Expanding still stops at the 700-element caption limit.
    EXPECT_EQ(StoryCaptionWire::Display(family(800), true), family(700));
    EXPECT_EQ(StoryCaptionWire::Display("", false), "");
}

TEST(StoryDurationWire, TimeOnScreen)
{
    // Base time is 4 seconds plus 1 second for each started block of 15 characters: 15 characters
    // give 5000 and 16 give 6000. A link preview adds 2 seconds.
    EXPECT_EQ(StoryDurationWire::TextMs(QString(15, 'a'), false), 5000);
    EXPECT_EQ(StoryDurationWire::TextMs(QString(16, 'a'), false), 6000);
    // Length is counted in text elements. By UTF-16 units these 16 emoji would be 128 long, or
    // nine blocks and 13000 ms.
    EXPECT_EQ(StoryDurationWire::TextMs(family(16), false), 6000);
    EXPECT_EQ(StoryDurationWire::TextMs(family(15), false), 5000); // 105 code units, 15 elements
    EXPECT_EQ(StoryDurationWire::TextMs("", false), 4000);
    EXPECT_EQ(StoryDurationWire::TextMs(QString(15, 'a'), true), 7000);

    using K = StoryViewKind;
    // A GIF gets three times its length, held between 5 and 30 seconds: 2000 gives 6000, 1000
    // would give 3000 and is raised to 5000, and 20000 would give 60000 and is lowered to 30000.
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Image, "image/gif", 2000), 6000);
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Image, "IMAGE/GIF", 1000), 5000);
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Image, "image/gif+mp4", 20000), 30000);
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Image, "image/gif", std::nullopt), 5000);
    // A video plays once, up to 30 seconds, and a length of 0 falls back to 5 seconds. A still
    // image ignores the length it is given.
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Video, "video/mp4", 40000), 30000);
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Video, "video/mp4", 12000), 12000);
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Video, "video/mp4", 0), 5000);
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Image, "image/jpeg", 9000), 5000);
    // Tripling this value would overflow a signed 64-bit integer, so the limit has to apply before
    // the multiplication.
    EXPECT_EQ(StoryDurationWire::MediaMs(K::Image, "image/gif", std::numeric_limits<qint64>::max()), 30000);

    EXPECT_EQ(StoryDurationWire::DurationMs(std::nullopt, 9000), 5000);
    StoryView text;
    // Twenty characters are two started blocks: 4000 + 2000, plus 2000 for the link, gives 8000.
    text.Text = QString(20, 'a');
    text.PreviewUrl = "https://a.example/";
    EXPECT_EQ(StoryDurationWire::DurationMs(text, std::nullopt), 8000);
    StoryView video;
    video.Kind = K::Video;
    video.ContentType = "video/mp4";
    EXPECT_EQ(StoryDurationWire::DurationMs(video, 40000), 30000);
}

TEST(StoryLinkPreviewWire, PreviewsAndDomains)
{
    // Only absolute http and https links make a preview; text without a scheme is not completed.
    EXPECT_FALSE(StoryLinkPreviewWire::TryCreate(" ", "t", "d"));
    EXPECT_FALSE(StoryLinkPreviewWire::TryCreate("ftp://example.com/x", "t", "d"));
    EXPECT_FALSE(StoryLinkPreviewWire::TryCreate("example.com/x", "t", "d"));
    AttachmentPointer image = uploaded();
    const auto withImage = StoryLinkPreviewWire::TryCreate("http://a.example/p?q=1", QString(), QString(), &image);
    ASSERT_TRUE(withImage.has_value());
    EXPECT_EQ(withImage->url(), "http://a.example/p?q=1");
    EXPECT_EQ(withImage->title(), "");
    EXPECT_EQ(withImage->image().cdnkey(), "abc");

    StoryMessage media;
    *media.mutable_fileattachment() = uploaded();
    EXPECT_FALSE(StoryLinkPreviewWire::Attach(&media, withImage));
    EXPECT_FALSE(StoryLinkPreviewWire::Attach(nullptr, withImage));
    StoryMessage text;
    // This call creates an empty text attachment. Attach needs one to be present and does not turn
    // a media story into a text story.
    text.mutable_textattachment();
    EXPECT_FALSE(StoryLinkPreviewWire::Attach(&text, std::nullopt));
    EXPECT_TRUE(StoryLinkPreviewWire::Attach(&text, withImage));
    EXPECT_TRUE(StoryLinkPreviewWire::HasPreview(text.textattachment()));

    EXPECT_EQ(StoryLinkPreviewWire::Domain("https://WWW.Example.com/x"), "example.com");
    EXPECT_EQ(StoryLinkPreviewWire::Domain("https://m.example.com/x"), "m.example.com");
    EXPECT_FALSE(StoryLinkPreviewWire::Domain("not a url").has_value());

    // The list line uses the first of these that isn't blank: the story's words, the preview
    // title, the URL, then a general label. The fields are filled in one at a time to show each
    // step.
    rovoziservice::Preview p;
    p.set_url(" https://a.example/ ");
    EXPECT_EQ(StoryLinkPreviewWire::ListPreview("  ", &p), "https://a.example/");
    p.set_title(" Title ");
    EXPECT_EQ(StoryLinkPreviewWire::ListPreview("", &p), "Title");
    EXPECT_EQ(StoryLinkPreviewWire::ListPreview(" words ", &p), "words");
    EXPECT_EQ(StoryLinkPreviewWire::ListPreview("", nullptr), QString::fromUtf8("动态"));
    EXPECT_EQ(StoryMessageWire::Preview(StoryMessage()), QString::fromUtf8("动态"));
}

TEST(StorySend, ContentRules)
{
    EXPECT_FALSE(StorySend::TryNormalizeText(" \t ").has_value());
    EXPECT_EQ(StorySend::TryNormalizeText(" a "), "a");
    EXPECT_EQ(StorySend::TryNormalizeText(QString(701, 'z'))->size(), 700);
    EXPECT_TRUE(StorySend::IsGif("IMAGE/GIF"));
    // The match is on the whole type, so a longer name that merely starts like a GIF is refused.
    EXPECT_FALSE(StorySend::IsGif("image/gif2"));
    EXPECT_FALSE(StorySend::IsMediaContentType(" "));
    EXPECT_TRUE(StorySend::IsMediaContentType("image/webp"));
    // Case is ignored for GIFs, but stray spaces are not trimmed from a media type.
    EXPECT_FALSE(StorySend::IsMediaContentType("video/mp4 "));
    // Zero means no expiry. Adding 24 hours to it would make such a story look long expired.
    EXPECT_EQ(StoryExpire::ExpiresAt(0), 0);
    EXPECT_FALSE(StoryExpire::IsExpired(0, std::numeric_limits<qint64>::max()));
}
