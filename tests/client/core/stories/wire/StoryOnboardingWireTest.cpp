/*
 * Checks onboarding stories from manifest to stored slide: TryParseManifest fills a version and a
 * language map, PickFiles chooses a file list from that map, ImagePath names each image, and
 * CreateImageSlide makes a story item that StoryMessageWire can read. Separate helpers decide when
 * to download or delete and recognize the sender.
 */
#include "client/core/stories/wire/StoryOnboardingWire.h"
#include "client/core/stories/wire/StoryMessageWire.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Util;
using Quelvan::Core::Models::StoryViewKind;
using L = StoryOnboardingWire::LanguageMap;

TEST(StoryOnboardingWire, Manifest)
{
    QString version;
    L languages;
    // The expected version is checked even on failure: a usable version is still reported when the
    // languages are not. A list of blank names counts as empty.
    const struct {
        const char *json;
        bool ok;
        const char *version;
    } cases[] = {
        {R"({"version":3,"languages":{"en":["a"]}})", false, ""},
        {R"({"version":"  ","languages":{"en":["a"]}})", false, ""},
        {R"({"version":" v2 ","languages":{"en":[""," "],"de":[]}})", false, "v2"},
        {R"({"version":"v2","languages":["en"]})", false, "v2"},
        {R"({"version":"v2"})", false, "v2"},
        {R"(["v2"])", false, ""},
        {"{broken", false, ""},
        {"  ", false, ""},
        {R"({"version":"v3","languages":{"en":[" a ",1,"b"],"de":"x"},"other":1})", true, "v3"},
    };
    for (const auto &c : cases) {
        // The stale entry shows that the map is emptied on failure and replaced on success, not
        // merged.
        languages.insert("stale", {"x"});
        EXPECT_EQ(StoryOnboardingWire::TryParseManifest(c.json, version, languages), c.ok) << c.json;
        EXPECT_EQ(version, c.version) << c.json;
        if (!c.ok) {
            EXPECT_TRUE(languages.isEmpty()) << c.json;
        }
    }
    // In the last row names are trimmed, the number is skipped, and "de" is dropped because it is
    // not a list.
    EXPECT_EQ(languages, (L{{"en", {"a", "b"}}}));

    // Keys that differ only in case collide, and the later one in the document wins. QJsonObject
    // iterates in sorted key order, so it could not tell these two manifests apart.
    ASSERT_TRUE(StoryOnboardingWire::TryParseManifest(
        R"({"version":"v","languages":{"en":["first"],"EN":["second"],"Zh-CN":["z"]}})", version, languages));
    EXPECT_EQ(StoryOnboardingWire::PickFiles(languages, "En"), QStringList{"second"});
    ASSERT_TRUE(StoryOnboardingWire::TryParseManifest(R"({"version":"v","languages":{"EN":["second"],"en":["first"]}})",
                                                      version, languages));
    EXPECT_EQ(StoryOnboardingWire::PickFiles(languages, "en"), QStringList{"first"});
}

TEST(StoryOnboardingWire, PickingFiles)
{
    // The whole tag is tried first, then the part before the dash, then English. "-de" has nothing
    // before its dash, so it gets English, not German.
    const L deEn{{"de", {"d1"}}, {"en", {"e1"}}, {"zh", {"z1"}}, {"zh-cn", {"zc"}}};
    EXPECT_EQ(StoryOnboardingWire::PickFiles(deEn, "de-AT"), QStringList{"d1"});
    EXPECT_EQ(StoryOnboardingWire::PickFiles(deEn, " ZH-CN "), QStringList{"zc"});
    EXPECT_EQ(StoryOnboardingWire::PickFiles(deEn, "zh-TW"), QStringList{"z1"});
    EXPECT_EQ(StoryOnboardingWire::PickFiles(deEn, "pt"), QStringList{"e1"});
    EXPECT_EQ(StoryOnboardingWire::PickFiles(deEn, "-de"), QStringList{"e1"});
    EXPECT_EQ(StoryOnboardingWire::PickFiles(deEn, ""), QStringList{"e1"});
    EXPECT_TRUE(StoryOnboardingWire::PickFiles(L{{"de", {"d1"}}}, "fr").isEmpty());
    EXPECT_TRUE(StoryOnboardingWire::PickFiles(L{}, "de").isEmpty());
}

TEST(StoryOnboardingWire, TimestampsAndDecisions)
{
    EXPECT_EQ(StoryOnboardingWire::DecodeTimestamps(" 5, x,-3,7"), (QList<qint64>{5, 7}));
    // Entries that aren't positive numbers are skipped, and so is one too large for 64 bits; the
    // rest survive.
    EXPECT_EQ(StoryOnboardingWire::DecodeTimestamps("+9,0,,99999999999999999999, 12 "), (QList<qint64>{9, 12}));
    EXPECT_TRUE(StoryOnboardingWire::DecodeTimestamps("  ").isEmpty());
    EXPECT_EQ(StoryOnboardingWire::EncodeTimestamps({5, 1700000000000}), "5,1700000000000");
    EXPECT_EQ(StoryOnboardingWire::EncodeTimestamps({}), "");

    // Deletion is due once the time is reached, when it is 0, or when it lies more than 48 hours
    // ahead. Exactly 48 hours ahead still waits.
    const qint64 now = 1'700'000'000'000, h48 = 172'800'000;
    EXPECT_TRUE(StoryOnboardingWire::ShouldDeleteNow(0, now));
    EXPECT_TRUE(StoryOnboardingWire::ShouldDeleteNow(now, now));
    EXPECT_FALSE(StoryOnboardingWire::ShouldDeleteNow(now + 1, now));
    EXPECT_FALSE(StoryOnboardingWire::ShouldDeleteNow(now + h48, now));
    EXPECT_TRUE(StoryOnboardingWire::ShouldDeleteNow(now + h48 + 1, now));

    using A = StoryOnboardingWire::SyncAction;
    // Something happens only when both flags agree; the mixed cases do nothing.
    EXPECT_EQ(StoryOnboardingWire::Next(false, false), A::Download);
    EXPECT_EQ(StoryOnboardingWire::Next(true, true), A::DeleteIfExpired);
    EXPECT_EQ(StoryOnboardingWire::Next(true, false), A::None);
    EXPECT_EQ(StoryOnboardingWire::Next(false, true), A::None);
}

TEST(StoryOnboardingWire, SenderPathsAndSlides)
{
    EXPECT_TRUE(StoryOnboardingWire::IsRovozi(" 11111111-1111-4111-8111-111111111111 "));
    EXPECT_FALSE(StoryOnboardingWire::IsRovozi(""));
    EXPECT_EQ(StoryOnboardingWire::DisplayTitle("11111111-1111-4111-8111-111111111111"), "Rovozi");
    EXPECT_FALSE(StoryOnboardingWire::DisplayTitle("x").has_value());
    EXPECT_FALSE(StoryOnboardingWire::ShouldSendViewed("11111111-1111-4111-8111-111111111111"));
    EXPECT_TRUE(StoryOnboardingWire::ShouldSendViewed("someone"));
    // Slashes at the end of the base are removed and both names trimmed, so the joined path has no
    // doubled slash.
    EXPECT_EQ(StoryOnboardingWire::ImagePath("https://res.example//", " v1 ", " a "),
              "https://res.example/static/desktop/stories/onboarding/v1/a.jpg");
    // A JPEG starts with FF D8 and must have at least 32 bytes here: 2 + 30 passes, 2 + 29 does
    // not.
    EXPECT_TRUE(StoryOnboardingWire::IsJpeg(QByteArray("\xFF\xD8") + QByteArray(30, 'x')));
    EXPECT_FALSE(StoryOnboardingWire::IsJpeg(QByteArray("\xFF\xD8") + QByteArray(29, 'x')));
    EXPECT_FALSE(StoryOnboardingWire::IsJpeg(QByteArray(32, 'x')));

    const auto slide = StoryOnboardingWire::CreateImageSlide(77, "/data/o1.jpg", 4096);
    EXPECT_EQ(slide.AuthorServiceId, "11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(slide.ConversationId, slide.AuthorServiceId);
    // Zero keeps the slide from expiring by the usual 24-hour rule.
    EXPECT_EQ(slide.ExpiresAtMs, 0);
    EXPECT_EQ(slide.Preview, QString::fromUtf8("图片"));
    EXPECT_EQ(slide.LocalPath, "/data/o1.jpg");
    const auto story = StoryMessageWire::TryParse(slide.Payload);
    ASSERT_TRUE(story.has_value());
    EXPECT_EQ(story->fileattachment().contenttype(), "image/jpeg");
    EXPECT_EQ(story->fileattachment().size(), 4096u);
    EXPECT_TRUE(story->has_allowsreplies());
    EXPECT_EQ(StoryMessageWire::TryView(*story, slide.LocalPath)->Kind, StoryViewKind::Image);
}
