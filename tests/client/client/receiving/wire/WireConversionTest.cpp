// Mentions, styles, quotes and shared contacts between data messages and stored records.

#include "client/client/receiving/wire/ContactShareWire.h"
#include "client/client/receiving/wire/MentionWire.h"
#include "client/client/receiving/wire/QuoteWire.h"
#include "tests/client/client/receiving/ReceiveFixture.h"

#include <QImage>
#include <QProcess>

using namespace Quelvan::Testing::Client;
namespace Models = Quelvan::Core::Models;
namespace MentionWire = Quelvan::Client::MentionWire;
namespace QuoteWire = Quelvan::Client::Handlers::QuoteWire;
namespace ContactShareWire = Quelvan::Client::Handlers::ContactShareWire;

namespace {

// Converts in both directions between protocol messages and the client's own records, and checks
// what is dropped, trimmed or defaulted on the way. This helper adds one body range and hands it
// back, so a test can make it a mention or a style. The pure conversions run without a fixture;
// the tests that fetch or upload thumbnails use the receive fixture with its server stub and data
// folder, and check files as well as records.
rovoziservice::BodyRange *Range(rovoziservice::DataMessage &data, quint32 start, quint32 length)
{
    rovoziservice::BodyRange *range = data.add_bodyranges();
    range->set_start(start);
    range->set_length(length);
    return range;
}

using Quotes = ReceiveTest;

} // namespace

TEST(MentionWire, ReceivedRangesBecomeMentionsAndUsableStyles)
{
    rovoziservice::DataMessage data;
    // Sixteen raw bytes become the hyphenated lowercase form, 01234567-89ab-… in the expectation
    // below.
    Range(data, 0, 1)->set_mentionacibinary(QByteArray::fromHex("0123456789ABCDEF0011223344556677").toStdString());
    Range(data, 2, 1)->set_mentionacibinary(std::string(15, 'x')); // neither mention nor style
    // Of the style ranges that follow, styles 6 and 0 are not usable, and the ones with length 0
    // cover no text. Only the last, style 4 at start 3 with length 2, is kept.
    Range(data, 0, 4)->set_style(6);
    Range(data, 0, 4)->set_style(0);
    Range(data, 1, 0)->set_style(3);
    data.add_bodyranges()->set_style(2); // start and length absent: length 0
    Range(data, 3, 2)->set_style(4);

    EXPECT_EQ(MentionWire::Parse(data),
              (QList<Models::MessageMention>{{0, 1, QStringLiteral("01234567-89ab-cdef-0011-223344556677")}}));
    EXPECT_EQ(MentionWire::ParseStyles(data),
              (QList<Models::MessageTextStyle>{{3, 2, Models::MessageTextStyleKind::Strikethrough}}));

    rovoziservice::DataMessage mentionsOnly;
    // An ACI that arrives as text is taken over as it is, capitals included.
    Range(mentionsOnly, 0, 1)->set_mentionaci("Some-Aci");
    EXPECT_EQ(MentionWire::Parse(mentionsOnly).value().value(0).Aci, QStringLiteral("Some-Aci"));
    // Without a usable entry the result is absent, not an empty list, so callers must test for a
    // value first.
    EXPECT_EQ(MentionWire::ParseStyles(mentionsOnly), std::nullopt);
    EXPECT_EQ(MentionWire::Parse(rovoziservice::DataMessage()), std::nullopt);
}

TEST(MentionWire, OutgoingMentionsCarryOnlyTheTextAciAndPrecedeStyles)
{
    rovoziservice::DataMessage data;
    // Both calls append to the same list of ranges, so applying mentions first is what puts them
    // ahead of the styles.
    MentionWire::Apply(data, {{0, 1, OtherAci}});
    // Only the first style is sent: the second has length 0 and the third starts at -1. With the
    // mention that makes two ranges.
    MentionWire::ApplyStyles(data, {{0, 3, Models::MessageTextStyleKind::Bold},
                                    {0, 0, Models::MessageTextStyleKind::Italic},
                                    {-1, 2, Models::MessageTextStyleKind::Italic}});
    ASSERT_EQ(data.bodyranges_size(), 2);
    EXPECT_EQ(data.bodyranges(0).mentionaci(), OtherAci.toStdString());
    EXPECT_FALSE(data.bodyranges(0).has_mentionacibinary());
    EXPECT_EQ(data.bodyranges(1).style(), 1);
}

TEST(QuoteWire, AuthorAndRecordFromTheWire)
{
    rovoziservice::DataMessage_Quote quote;
    // The length is right, but sixteen zero bytes do not count as an author.
    quote.set_authoracibinary(std::string(16, '\0'));
    EXPECT_EQ(QuoteWire::ResolveAuthor(quote), std::nullopt);
    // There is no id yet, so there is no record. Once the id is set below a record appears
    // although the author is still unresolved: the id decides, not the author.
    EXPECT_EQ(QuoteWire::FromProto(&quote), std::nullopt);
    quote.set_id(42);
    quote.set_text("t");
    // The folder part is cut from the quoted file's name as well, leaving a.png.
    quote.add_attachments()->set_filename("pics/a.png");
    const auto record = QuoteWire::FromProto(&quote);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->SentAtMs, 42);
    EXPECT_EQ(record->AttachmentFileName, QStringLiteral("a.png"));
}

TEST_F(Quotes, ThumbnailsUpTo600KiBAreKept)
{
    // The limit is inclusive: 614400 bytes (600 × 1024) are kept and 614401 are not.
    for (const qint64 size : {QuoteWire::MaxThumbnailBytes, QuoteWire::MaxThumbnailBytes + 1}) {
        rovoziservice::DataMessage_Quote quote;
        quote.set_id(1);
        quote.set_authoraci(OtherAci.toStdString());
        *quote.add_attachments()->mutable_thumbnail() = Upload(QByteArray(size, 'j'), "t" + QByteArray::number(size));
        // Each size gets its own message id and so its own file, such as quote-m614400.jpg;
        // otherwise the kept thumbnail would still be there when the second pass checks that none
        // exists.
        const QString messageId = QStringLiteral("m") + QString::number(size);
        const auto record = instance->OnInstance([&] {
            return QuoteWire::PersistThumbnailAsync(quote, QuoteWire::FromProto(&quote), messageId, *instance->rest,
                                                    dataDir(), {});
        });
        const QString path = QDir(dataDir()).filePath(QStringLiteral("attachments/quote-") + messageId + ".jpg");
        if (size == QuoteWire::MaxThumbnailBytes) {
            EXPECT_EQ(record->ThumbnailPath, path);
            EXPECT_EQ(QFileInfo(path).size(), size);
        } else {
            // The quote itself survives an oversized thumbnail; only the path is missing from the
            // record.
            EXPECT_EQ(record->ThumbnailPath, std::nullopt);
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
    // Announced too large: not even fetched.
    for (const auto &request : service.requests())
        EXPECT_NE(request.path, QByteArray("/attachments/t614401"));

    // Without an announced size the fetched bytes decide.
    rovoziservice::DataMessage_Quote unsized;
    unsized.set_id(2);
    unsized.set_authoraci(OtherAci.toStdString());
    auto *pointer = unsized.add_attachments()->mutable_thumbnail();
    *pointer = Upload(QByteArray(QuoteWire::MaxThumbnailBytes + 1, 'j'), "unsized");
    // With the size gone, the check before the download has nothing to go by and the limit must be
    // applied to the bytes received.
    pointer->clear_size();
    const auto record = instance->OnInstance([&] {
        return QuoteWire::PersistThumbnailAsync(unsized, QuoteWire::FromProto(&unsized), QStringLiteral("unsized"),
                                                *instance->rest, dataDir(), {});
    });
    EXPECT_EQ(record->ThumbnailPath, std::nullopt);

    // Nor is a far larger unsized one read past the cap: the download itself is refused.
    rovoziservice::DataMessage_Quote huge = unsized;
    // The copy shares everything with the previous quote except this pointer, which now leads to 4
    // × 614400 = 2457600 bytes.
    auto *hugePointer = huge.mutable_attachments(0)->mutable_thumbnail();
    *hugePointer = Upload(QByteArray(4 * QuoteWire::MaxThumbnailBytes, 'j'), "huge");
    hugePointer->clear_size();
    // Unlike the two oversized cases before, which return a record without a path, this one
    // throws. Callers must be ready for both outcomes.
    EXPECT_ANY_THROW(instance->OnInstance([&] {
        return QuoteWire::PersistThumbnailAsync(huge, QuoteWire::FromProto(&huge), QStringLiteral("huge"),
                                                *instance->rest, dataDir(), {});
    }));
    EXPECT_FALSE(QFileInfo::exists(QDir(dataDir()).filePath(QStringLiteral("attachments/quote-huge.jpg"))));
}

TEST_F(Quotes, AReceivedTextGetsItsQuoteThumbnail)
{
    // This goes through the whole receiving path, from envelope to stored message, to show that
    // the thumbnail step is wired in there and not just working when called directly.
    rovoziservice::Content content = Text(QStringLiteral("reply"), 10);
    auto *quote = content.mutable_datamessage()->mutable_quote();
    quote->set_id(5);
    quote->set_authoraci(SelfAci.toStdString());
    *quote->add_attachments()->mutable_thumbnail() = Upload("jpeg", "thumb");
    Handle(Envelope(content, OtherAci));
    const auto messages = Messages(OtherAci);
    ASSERT_EQ(messages.size(), 1);
    // The file is named after the id of the stored reply, not after the quoted message's id 5.
    EXPECT_EQ(messages[0].Quote->ThumbnailPath,
              QDir(dataDir()).filePath(QStringLiteral("attachments/quote-") + messages[0].Id + ".jpg"));
}

TEST(ContactShareWire, BothWays)
{
    // The display name is split at the space into given and family name.
    const auto wire = ContactShareWire::ToProto({QStringLiteral("Ann Lee"), QStringLiteral("+15551234"), OtherAci});
    EXPECT_EQ(wire.name().givenname(), "Ann");
    EXPECT_EQ(wire.name().familyname(), "Lee");
    ASSERT_EQ(wire.number_size(), 1);
    EXPECT_EQ(wire.number(0).type(), 2);
    EXPECT_EQ(wire.number(0).value(), "+15551234");

    rovoziservice::DataMessage_Contact nickname;
    // With no other name part present, the nickname becomes the display name. A contact with
    // nothing in it gives no record at all.
    nickname.mutable_name()->set_nickname("Annie");
    EXPECT_EQ(ContactShareWire::FromProto(nickname).value().DisplayName, QStringLiteral("Annie"));
    EXPECT_EQ(ContactShareWire::FromProto(rovoziservice::DataMessage_Contact()), std::nullopt);
}

TEST_F(Quotes, OutgoingQuotesOfViewOncePollsAndSvgsCarryNoThumbnail)
{
    Models::ChatMessage quoted;
    quoted.SenderServiceId = OtherAci;
    quoted.SentAtMs = 77;
    Models::AttachmentInfo svg;
    svg.ContentType = QStringLiteral("image/svg+xml");
    svg.FileName = QStringLiteral("logo.svg");
    quoted.Attachments = {svg};

    auto built =
        instance->OnInstance([&] { return QuoteWire::BuildOutgoingAsync(quoted, *instance->rest, dataDir(), {}); });
    EXPECT_EQ(built.Proto.id(), 77u);
    // The author is sent as 16 raw bytes, converted from the text form held in SenderServiceId.
    EXPECT_EQ(built.Proto.authoracibinary().size(), 16u);
    // The attachment is still described by its file name; it is only the picture that is left out,
    // both on the wire and locally.
    ASSERT_EQ(built.Proto.attachments_size(), 1);
    EXPECT_EQ(built.Proto.attachments(0).filename(), "logo.svg");
    EXPECT_FALSE(built.Proto.attachments(0).has_thumbnail());
    EXPECT_EQ(built.LocalThumbnailPath, std::nullopt);

    // The SVG is still attached to the message, so the empty list below shows that the entry
    // itself is now dropped, not just its thumbnail.
    quoted.IsViewOnce = true;
    quoted.Poll =
        Models::PollInfo{QStringLiteral("Lunch?"), false, {QStringLiteral("a"), QStringLiteral("b")}, {}, false};
    built = instance->OnInstance([&] { return QuoteWire::BuildOutgoingAsync(quoted, *instance->rest, dataDir(), {}); });
    EXPECT_EQ(built.Proto.attachments_size(), 0);
    EXPECT_EQ(built.Proto.type(), rovoziservice::DataMessage_Quote_Type_POLL);
    // The quoted message has no text of its own, so the poll's question stands in for it.
    EXPECT_EQ(built.Proto.text(), "Lunch?");
}

TEST_F(Quotes, AQuotedVideoCarriesAThumbnailOfItsFirstPicture)
{
    // The clip is made on the spot: one second of a single colour at 320x240. That makes both the
    // size and the colour of the thumbnail predictable. It needs an ffmpeg with libx264 on the
    // path.
    const QString video = QDir(dataDir()).filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x1e64c8:s=320x240:d=1",
                                            "-c:v", "libx264", "-pix_fmt", "yuv420p", video});
    // Also false when ffmpeg could not be started, so a missing program stops the test here and
    // not at a puzzling later check.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

    Models::ChatMessage quoted;
    quoted.SenderServiceId = OtherAci;
    quoted.SentAtMs = 78;
    Models::AttachmentInfo clip;
    clip.ContentType = QStringLiteral("video/mp4");
    clip.FileName = QStringLiteral("clip.mp4");
    // The picture is taken from this local file, so the path must be set for a thumbnail to exist.
    clip.LocalPath = video;
    quoted.Attachments = {clip};
    // The thumbnail goes up through the upload form to a CDN that takes it.
    QByteArray uploaded;
    service.setHandler([&](const Corvanti::Testing::HttpRequest &request) {
        // The form sends the upload back to this same server, under /upload, and names the key
        // that must later appear in the thumbnail's pointer.
        if (request.path == "/v4/attachments/form/upload")
            return Corvanti::Testing::HttpResponse::json(
                200, "{\"cdn\":3,\"key\":\"thumb-key\",\"signedUploadLocation\":\"" +
                         service.url(QStringLiteral("/upload")).toEncoded() + "\"}");
        if (request.path == "/upload") {
            // The handler and the test body share this buffer, so it is written under the lock.
            QMutexLocker lock(&blobGate);
            uploaded = request.body;
            return Corvanti::Testing::HttpResponse::text(201, "");
        }
        return Corvanti::Testing::HttpResponse::text(404, "");
    });
    // Set before the build, because building the quote asks the service for the upload form.
    instance->rest->SetDeviceAuth(SelfAci, 1, QStringLiteral("pw"));
    const auto built =
        instance->OnInstance([&] { return QuoteWire::BuildOutgoingAsync(quoted, *instance->rest, dataDir(), {}); });
    ASSERT_EQ(built.Proto.attachments_size(), 1);
    // The entry keeps the type of the quoted video, while the thumbnail inside it is described as
    // the JPEG it is.
    EXPECT_EQ(built.Proto.attachments(0).contenttype(), "video/mp4");
    ASSERT_TRUE(built.Proto.attachments(0).has_thumbnail());
    EXPECT_EQ(built.Proto.attachments(0).thumbnail().contenttype(), "image/jpeg");
    EXPECT_EQ(built.Proto.attachments(0).thumbnail().cdnkey(), "thumb-key");
    EXPECT_FALSE(uploaded.isEmpty());
    ASSERT_TRUE(built.LocalThumbnailPath);
    const QImage thumbnail(*built.LocalThumbnailPath, "JPEG");
    ASSERT_FALSE(thumbnail.isNull());
    // The width is scaled to 150 and the height follows: 240 × 150 / 320 = 112.5, cut to 112.
    EXPECT_EQ(thumbnail.size(), QSize(150, 112));
    const QColor centre = thumbnail.pixelColor(75, 56);
    // The source colour is 30, 100, 200. Video and JPEG compression both shift it slightly, hence
    // the tolerance of 10 per channel.
    EXPECT_NEAR(centre.red(), 0x1e, 10);
    EXPECT_NEAR(centre.green(), 0x64, 10);
    EXPECT_NEAR(centre.blue(), 0xc8, 10);

    // A file that is no video has none.
    clip.LocalPath = QDir(dataDir()).filePath(QStringLiteral("missing.mp4"));
    // A path with no file behind it gives an empty result, not an exception.
    EXPECT_EQ(QuoteWire::TryQuoteJpeg(clip), std::nullopt);
}
