/*
 * Fixes the JSON text in which message details, group change logs and recent GIFs are stored, and
 * how that text is read back. Key names, key order and nulls are compared as exact text, so
 * renaming a member changes the stored form and makes older text read as defaults. Reading does
 * not throw on bad text: a single record comes back as none, a list as empty. The last two tests
 * also cover the functions that add to the change log and the GIF list; these return a new list
 * and keep it within a fixed length.
 */
#include "client/core/models/StoredJson.h"

#include <gtest/gtest.h>

using namespace Quelvan::Core::Models;
namespace SJ = Quelvan::Core::Models::StoredJson;

TEST(StoredJson, QuoteKeepsDeclaredNamesAndWritesNulls)
{
    const auto text = SJ::SerializeQuote(MessageQuote{"a", 5, std::nullopt});
    // The serializers return an optional, so the test has to stop here when it is empty;
    // dereferencing it below would be undefined.
    ASSERT_TRUE(text);
    // Absent members are written as null instead of being left out, including those the
    // initializer above does not name.
    EXPECT_EQ(*text, R"({"AuthorServiceId":"a","SentAtMs":5,"Text":null,"AttachmentContentType":null,)"
                     R"("AttachmentFileName":null,"ThumbnailPath":null})");
    EXPECT_EQ(SJ::DeserializeQuote(text), (MessageQuote{"a", 5, std::nullopt}));

    // A quote whose texts are all none is still written and reads back equal.
    const MessageQuote empty{};
    EXPECT_EQ(SJ::DeserializeQuote(SJ::SerializeQuote(empty)), empty);
    // Only a missing quote produces no text, which keeps "no quote" apart from a quote with no
    // content.
    EXPECT_FALSE(SJ::SerializeQuote(std::nullopt));
}

TEST(StoredJson, ListsWriteKindAsNumberAndEmptyListsAsNone)
{
    const QList<MessageTextStyle> styles{{0, 3, MessageTextStyleKind::Bold}, {4, 2, MessageTextStyleKind::Monospace}};
    const auto text = SJ::SerializeStyles(styles);
    ASSERT_TRUE(text);
    // The kind is stored as its number, here Bold as 1 and Monospace as 5. Renumbering the
    // enumeration would change the meaning of text already stored.
    EXPECT_EQ(*text, R"([{"Start":0,"Length":3,"Kind":1},{"Start":4,"Length":2,"Kind":5}])");
    EXPECT_EQ(SJ::DeserializeStyles(text), styles);

    const QList<MessageMention> mentions{{2, 1, "0f0e0d0c-0000-4000-8000-000000000001"}};
    EXPECT_EQ(SJ::DeserializeMentions(SJ::SerializeMentions(mentions)), mentions);

    // An empty list is stored as none and not as "[]".
    EXPECT_FALSE(SJ::SerializeStyles({}));
    EXPECT_FALSE(SJ::SerializeMentions({}));
}

TEST(StoredJson, BlankContextsAndPreviewsAreNotStored)
{
    // A story context needs both a non-blank author and a time other than 0; missing either one,
    // nothing is written.
    EXPECT_FALSE(SJ::SerializeStoryContext(MessageStoryContext{"   ", 5}));
    EXPECT_FALSE(SJ::SerializeStoryContext(MessageStoryContext{"a", 0}));
    const MessageStoryContext ctx{"a", 7};
    EXPECT_EQ(SJ::DeserializeStoryContext(SJ::SerializeStoryContext(ctx)), ctx);

    // The URL decides whether a preview is stored. A title alone does not save it.
    EXPECT_FALSE(SJ::SerializePreview(LinkPreview{" ", "title", std::nullopt}));
    const LinkPreview preview{"https://x.example/a", std::nullopt, "d", "/p.jpg"};
    const auto text = SJ::SerializePreview(preview);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"Url":"https://x.example/a","Title":null,"Description":"d","ImagePath":"/p.jpg"})");
    EXPECT_EQ(SJ::DeserializePreview(text), preview);
}

TEST(StoredJson, UnreadableTextReadsAsNone)
{
    // These range from no text at all to well-formed JSON of the wrong shape: "null" and "[1,2]"
    // parse, but are not objects. In the last ones a single wrong type or a missing brace is
    // enough to reject the whole record, not just the one member.
    const std::vector<std::optional<QString>> unreadable{
        std::nullopt,
        QString(),
        QString(""),
        QString("   "),
        QString("abc"),
        QString("null"),
        QString("[1,2]"),
        QString(R"({"AuthorServiceId":"a","SentAtMs":"5"})"), // a string for a number
        QString(R"({"AuthorServiceId":"a","SentAtMs":5)"),    // cut off
        QString(R"({"AuthorServiceId":7,"SentAtMs":5})"),
    };
    for (const auto &text : unreadable) {
        // Quote and story context are read from the same texts, since both have AuthorServiceId
        // and SentAtMs. The streamed text names the failing case.
        EXPECT_FALSE(SJ::DeserializeQuote(text)) << text.value_or("<none>").toStdString();
        EXPECT_FALSE(SJ::DeserializeStoryContext(text)) << text.value_or("<none>").toStdString();
    }
    // Members the record does not have are ignored; a member of the wrong type is not.
    EXPECT_EQ(SJ::DeserializePreview(QString(R"({"Other":1})")), LinkPreview{});
    EXPECT_FALSE(SJ::DeserializePreview(QString(R"({"Url":5})")));
    EXPECT_FALSE(SJ::DeserializePreview(QString("abc")));
    // A list reader needs an array; a lone object is not taken as a list of one.
    EXPECT_TRUE(SJ::DeserializeStyles(QString("{\"Start\":1}")).isEmpty());
    EXPECT_TRUE(SJ::DeserializeStyles(QString("[{\"Start\":\"1\",\"Length\":1,\"Kind\":1}]")).isEmpty());
    EXPECT_TRUE(SJ::DeserializeMentions(QString("not json")).isEmpty());
}

TEST(StoredJson, NamesAreMatchedWithTheirExactCase)
{
    const auto quote = SJ::DeserializeQuote(QString(R"({"authorServiceId":"a","sentAtMs":5,"Text":"t"})"));
    ASSERT_TRUE(quote);
    // Keys in the wrong case count as unknown and are skipped without an error, so the members
    // keep their defaults, none and 0, while "Text" is still read.
    EXPECT_FALSE(quote->AuthorServiceId);
    EXPECT_EQ(quote->SentAtMs, 0);
    EXPECT_EQ(quote->Text, "t");

    const auto styles = SJ::DeserializeStyles(QString(R"([{"start":2,"Length":1,"Kind":2}])"));
    ASSERT_EQ(styles.size(), 1);
    // The text holds 2 under "start", so 0 here shows that the key was ignored and the default
    // kept.
    EXPECT_EQ(styles[0].Start, 0);
    EXPECT_EQ(styles[0].Kind, MessageTextStyleKind::Italic);
}

TEST(GroupChangeLog, StoredFormAppendAndLimit)
{
    const QByteArray stored = R"([{"Revision":3,"Summary":"你结束了群组"}])";
    const auto log = SJ::DeserializeGroupChangeLog(stored);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], (GroupChangeLogEntry{3, "你结束了群组"}));
    EXPECT_EQ(SJ::SerializeGroupChangeLog(log), stored);

    QList<GroupChangeLogEntry> appended;
    // The result has to be assigned back, because the function returns the new list. Of 45 entries
    // the newest 40 stay: the five oldest drop out, leaving revisions 6 to 45, oldest first.
    for (quint32 i = 1; i <= 45; ++i)
        appended = AppendGroupChangeLog(appended, {GroupChangeLogEntry{i, QString("change %1").arg(i)}});
    ASSERT_EQ(appended.size(), 40);
    EXPECT_EQ(appended.front().Revision, 6u);
    EXPECT_EQ(appended.back().Revision, 45u);

    // Equal entries are not added again, also within one call; a differing summary is a new entry.
    const auto again = AppendGroupChangeLog(appended, {GroupChangeLogEntry{45, "change 45"}, {20, "change 20"}});
    // Revision 20 lies in the middle of the log, so the search for an equal entry covers more than
    // the last one. Nothing is added and nothing is pushed out.
    EXPECT_EQ(again, appended);
    const auto twice = AppendGroupChangeLog({}, {GroupChangeLogEntry{1, "x"}, {1, "x"}, {1, "X"}});
    // The second "x" equals the first and is dropped; "X" differs in case and counts as a new
    // entry.
    EXPECT_EQ(twice.size(), 2);

    // Keys in another case are not read; broken or null text gives an empty log.
    const auto lower = SJ::DeserializeGroupChangeLog(R"([{"revision":3,"summary":"x"}])");
    ASSERT_EQ(lower.size(), 1);
    // The element is not dropped: it stays in the list as an entry with default values.
    EXPECT_EQ(lower[0], GroupChangeLogEntry{});
    EXPECT_TRUE(SJ::DeserializeGroupChangeLog("null").isEmpty());
    EXPECT_TRUE(SJ::DeserializeGroupChangeLog("[{").isEmpty());
    // Revision is unsigned, so -1 does not fit and the log reads as empty.
    EXPECT_TRUE(SJ::DeserializeGroupChangeLog(R"([{"Revision":-1,"Summary":"x"}])").isEmpty());
}

TEST(RecentGifs, StoredFormAndRemember)
{
    const GifSearchHit hit{"g1", "", "https://media.example/p.webp", "https://media.example/d.mp4", true};
    const QByteArray text = SJ::SerializeGifRecents({hit});
    // GIF keys start with a small letter, unlike the other records here.
    EXPECT_EQ(text, R"([{"id":"g1","title":"","previewUrl":"https://media.example/p.webp",)"
                    R"("downloadUrl":"https://media.example/d.mp4","isRecent":true}])");
    const auto read = SJ::DeserializeGifRecents(R"([{"ID":"g1","Title":"","PREVIEWURL":"https://media.example/p.webp",)"
                                                R"("downloadurl":"https://media.example/d.mp4","IsRecent":true}])");
    // The text above mixes the case of its keys and is still read in full. For GIFs the case of
    // keys is ignored, while quotes, styles and change logs need an exact match.
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0], hit);
    EXPECT_TRUE(SJ::DeserializeGifRecents("{broken").isEmpty());
    EXPECT_TRUE(SJ::DeserializeGifRecents("").isEmpty());

    // The caller supplies the rule for permitted addresses. This one compares the scheme as well,
    // so an http address on the same host is refused.
    const auto allowed = [](const QString &url) { return url.startsWith("https://media.example/"); };
    QList<GifSearchHit> recents;
    // New hits go to the front and the list holds 16, so after 17 hits g17 is first and g1 has
    // dropped out. The hits are built without the recent flag; remembering them sets it.
    for (int i = 1; i <= 17; ++i) {
        const QString id = QString("g%1").arg(i);
        recents = RememberRecentGif(
            recents, GifSearchHit{id, id, "https://media.example/" + id, "https://media.example/d" + id}, allowed);
    }
    ASSERT_EQ(recents.size(), 16);
    EXPECT_EQ(recents.front().Id, "g17");
    EXPECT_EQ(recents.back().Id, "g2");
    for (const auto &r : recents)
        EXPECT_TRUE(r.IsRecent);

    // Sending a GIF again moves it to the front without a duplicate.
    const auto again = RememberRecentGif(recents, recents[5], allowed);
    EXPECT_EQ(again.size(), 16);
    // The list runs down from g17, so index 5 holds g12.
    EXPECT_EQ(again.front().Id, "g12");
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const GifSearchHit &h) { return h.Id == "g12"; }), 1);

    // A hit from a refused host, or without an id, leaves the list unchanged; refused entries drop out.
    const GifSearchHit foreign{"x", "", "http://media.example/p", "https://media.example/d"};
    // Only the preview address of this hit is refused, and that is enough to turn the whole hit
    // away.
    EXPECT_EQ(RememberRecentGif(recents, foreign, allowed), recents);
    EXPECT_EQ(RememberRecentGif(recents, GifSearchHit{" ", "", "https://media.example/a", "https://media.example/b"},
                                allowed),
              recents);
    // A refused entry already in the list is removed when a permitted hit is added. From foreign
    // and g17, adding g16 gives g16, g17.
    QList<GifSearchHit> mixed{foreign, recents[0]};
    const auto cleaned = RememberRecentGif(mixed, recents[1], allowed);
    ASSERT_EQ(cleaned.size(), 2);
    EXPECT_EQ(cleaned[0].Id, recents[1].Id);
    EXPECT_EQ(cleaned[1].Id, recents[0].Id);
}
