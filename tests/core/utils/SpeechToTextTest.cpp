/*
 * Checks the test for Chinese characters and the upload of audio to the speech service. The
 * fixture starts a local HTTP server and points the server settings at it, AudioToText1 posts to
 * it, and the test then examines the recorded request or the result made from a canned answer. The
 * helpers take the multipart body apart so that the uploaded bytes can be compared exactly.
 */
#include "common/Errors.h"
#include "core/utils/TranslateHelper.h"
#include "tests/core/net/NetTestSupport.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace Corvanti;
using Corvanti::HttpRequestException;
using Corvanti::Core::Net::ServerSettings;
using Corvanti::Core::Utils::TranslateHelper;
using Corvanti::Testing::HttpRequest;
using Corvanti::Testing::HttpResponse;
using Corvanti::Testing::LocalHttpServer;

TEST(ContainsChinese, OnlyCodePointsFromU4E00ToU9FFFCount)
{
    // The cases sit on both edges of the range: U+4E00 and U+9FFF count, U+4DFF and U+A000 do not.
    // U+20000 is stored as the surrogates D840 DC00, which both lie above U+9FFF, so it gives
    // false whether the text is read by code unit or by code point.
    const struct {
        QString text;
        bool expected;
    } cases[] = {
        {QStringLiteral("abc"), false},
        {QString(), false},
        {QStringLiteral("ひらがなカタカナ"), false},
        {QStringLiteral("ab\u4E2Dcd"), true},
        {QStringLiteral("\u4E00"), true},
        {QStringLiteral("\u9FFF"), true},
        {QStringLiteral("\u4DFF\uA000"), false},
        {QString::fromUcs4(U"\U00020000"), false},             // a supplementary-plane ideograph
        {QString(QChar(0xD840)) + QStringLiteral("x"), false}, // a lone surrogate is itself
        {QStringLiteral("한국어"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslateHelper::ContainsChinese(c.text), c.expected) << c.text.toStdString();
}

namespace {

struct FormPart {
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// Cuts the body between successive delimiters, so the closing one only ends the last part. Without
// a boundary in the Content-Type the list is empty.
QList<FormPart> formParts(const HttpRequest &r)
{
    const QByteArray type = r.header("Content-Type");
    const int at = type.indexOf("boundary=");
    if (at < 0)
        return {};
    // Skips the 9 characters of "boundary=" and takes the rest of the header, so the boundary has
    // to be its last parameter. Quotes around it are not part of the delimiter.
    QByteArray boundary = type.mid(at + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    QList<FormPart> parts;
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArray> pieces;
    qsizetype from = r.body.indexOf(delimiter);
    while (from >= 0) {
        const qsizetype next = r.body.indexOf(delimiter, from + delimiter.size());
        if (next < 0)
            break;
        // Leaves out the CRLF after this delimiter and the one before the next. With a delimiter
        // of 5 bytes at 0 and the next at 30, the piece is the 21 bytes from 7 to 27.
        pieces << r.body.mid(from + delimiter.size() + 2, next - from - delimiter.size() - 4);
        from = next;
    }
    for (const QByteArray &piece : pieces) {
        // The first blank line ends the headers; later ones belong to the body and stay in it.
        const qsizetype split = piece.indexOf("\r\n\r\n");
        FormPart part;
        for (const QByteArray &line : piece.left(split).split('\n')) {
            // Splitting at the line feed leaves a carriage return at the end, which trimming
            // removes.
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon > 0)
                part.headers.append({l.left(colon).trimmed().toLower(), l.mid(colon + 1).trimmed()});
        }
        part.body = piece.mid(split + 4);
        parts << part;
    }
    return parts;
}

// Names were lower-cased when the part was read, so the name asked for must be in lower case. A
// missing header gives an empty array.
QByteArray headerOf(const FormPart &p, const QByteArray &name)
{
    for (const auto &[k, v] : p.headers)
        if (k == name)
            return v;
    return {};
}

// The settings are made in SetUp because the address is known only once the server has started.
// Members are destroyed in reverse order, so the settings are restored before the server goes
// away.
struct SpeechFixture : ::testing::Test {
    LocalHttpServer service;
    std::unique_ptr<Testing::ScopedServerSettings> settings;
    // The explicit length of 16 keeps the zero bytes, at which a plain C string would end. The
    // tail resembles a delimiter line, to show that such bytes inside the audio arrive unchanged.
    QByteArray wav = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(300, '\x01') +
                     QByteArray("\r\n--not-a-boundary\r\n");
    void SetUp() override
    {
        service.start();
        ServerSettings s;
        // The request path must still come out as /api/Audio, without a doubled slash.
        s.SpeechToTextBaseAddress = service.url(QStringLiteral("/")).toString(); // with a trailing slash
        settings = std::make_unique<Testing::ScopedServerSettings>(s);
    }
};

} // namespace

TEST_F(SpeechFixture, UploadsOneAudioPartAndReturnsTheTextWhateverTheSuccessFlag)
{
    service.route("POST", "/api/Audio", HttpResponse::json(200, R"({"success":false,"text":"x"})"));
    Testing::LogCapture log;
    EXPECT_EQ(Testing::waitFor(TranslateHelper::AudioToText1(QStringLiteral("T"), wav)), QStringLiteral("x"));
    // Stops the test here if nothing arrived, since first() needs an element.
    ASSERT_EQ(service.requestCount(), 1);
    const HttpRequest r = service.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/Audio");
    EXPECT_EQ(r.header("Authorization"), "Bearer T");
    EXPECT_TRUE(r.header("Content-Type").startsWith("multipart/form-data")) << r.header("Content-Type").constData();
    const QList<FormPart> parts = formParts(r);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(headerOf(parts[0], "content-disposition"), "form-data; name=\"audio\"; filename=\"audio.wav\"");
    EXPECT_EQ(headerOf(parts[0], "content-type"), "application/octet-stream");
    EXPECT_EQ(parts[0].body, wav);
    EXPECT_EQ(log.matching(QStringLiteral("转换服务:")).size(), 1);
}

TEST_F(SpeechFixture, AnswersThatCannotBeReadGiveNothingAndFailureStatusesThrow)
{
    // Keys are accepted in either case. A missing text and an answer that is not JSON both give
    // nullopt, not an exception.
    const struct {
        QByteArray answer;
        std::optional<QString> expected;
    } cases[] = {
        {R"({"success":true,"text":"你好"})", QStringLiteral("你好")},
        {R"({"Success":true,"Text":"y"})", QStringLiteral("y")},
        {R"({"success":true})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto &c : cases) {
        // The handler captures its own copy, so it does not depend on the loop variable.
        const QByteArray answer = c.answer;
        service.setHandler([answer](const HttpRequest &) { return HttpResponse::json(200, answer); });
        EXPECT_EQ(Testing::waitFor(TranslateHelper::AudioToText1(QStringLiteral("T"), wav)), c.expected)
            << c.answer.constData();
    }
    // An error status throws, so a caller can tell a failing service from an answer without text.
    service.setHandler([](const HttpRequest &) { return HttpResponse::text(500, "broken"); });
    EXPECT_THROW(Testing::waitFor(TranslateHelper::AudioToText1(QStringLiteral("T"), wav)), HttpRequestException);
}
