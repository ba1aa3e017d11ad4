// The safety-number overlay on the fake facade: the number as the facade gives it, its QR image
// (read back by zbar), the image's release, the trust flags with the hint and the banner, marking
// as verified, and a group member's number.

#include "tests/client/ui/people/PeopleFixture.h"

#include "common/Errors.h"

#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

using namespace Quelvan::Testing;
using Quelvan::Core::Models::IdentityTrust;
using Quelvan::Core::Models::SafetyNumber;
namespace Testing = Corvanti::Testing;

namespace {

// The bytes a QR reader of its own reads from the picture (zbar in binary mode).
QByteArray decodeQr(const QImage &image)
{
    // The directory and the picture in it are deleted when this function returns, so the file has
    // to stay in scope until zbarimg has finished with it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    // A failure comes back as a marker text instead of an assertion, since ASSERT macros need a
    // function returning void. The caller's comparison with the expected bytes then fails and
    // prints the marker.
    if (!image.save(path, "PNG"))
        return "<not written>";
    QProcess zbar;
    // --raw leaves out the symbology prefix, and -Sbinary keeps zbar from converting the payload
    // as text, which would alter bytes above 127.
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
    // waitForFinished also returns false when the program could not be started, so a machine
    // without zbarimg ends up here too.
    if (!zbar.waitForFinished(60000))
        return "<zbarimg did not finish>";
    QByteArray out = zbar.readAllStandardOutput();
    // The payloads from scannableBytes end in byte 1, so a newline at the end can't belong to
    // them, and chopping one loses no data.
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

// The conversation id is aci-bob in every answer, also where a group member's number is asked for.
// Tests that care whose number was requested check the arguments of the call instead.
SafetyNumber Number(const QString &display, const QByteArray &scannable)
{
    SafetyNumber n;
    n.ConversationId = QStringLiteral("aci-bob");
    n.DisplayString = display;
    n.ScannableEncoding = scannable;
    return n;
}

// Builds 81 bytes: 80 that step by 37 modulo 256, then a 1. Seed 3 gives 3, 40, 77, 114, 151 and
// so on, so values above 127 occur and a reader that treats the data as text would be noticed.
// Different seeds give different codes.
QByteArray scannableBytes(char seed)
{
    QByteArray bytes;
    for (int i = 0; i < 80; ++i)
        bytes.append(char((seed + i * 37) & 0xff));
    bytes.append('\x01');
    return bytes;
}

} // namespace

TEST(SafetyNumbers, TheNumberIsShownAsGivenAndItsQrReadsBackToTheScannableBytes)
{
    PeopleFixture f;
    // Copies of a QImage share its cache key, so the key identifies one image across copies, and a
    // second release of it would show as a count of 2.
    QHash<qint64, int> released;
    f.vm->SetQrImageReleased([&](const QImage &image) { released[image.cacheKey()]++; });
    // The contact list is filled before the overlay opens because the peer's username is taken
    // from it. The stored capital in Bob.77 is shown in lower case.
    f.client->AnswerValue(QStringLiteral("ListContactsAsync"),
                          QList<ContactInfo>{Contact(QStringLiteral("aci-bob"), QStringLiteral("Bob"), QString(),
                                                     QStringLiteral("Bob.77"))});
    Testing::waitFor(f.vm->RefreshContactsAsync());
    f.Load({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob")),
            Chat(QStringLiteral("aci-self"), QStringLiteral("Me"))});
    f.Select(QStringLiteral("aci-self"));
    EXPECT_FALSE(f.vm->CanShowSafetyNumber()) << "Note to Self";
    // Called in spite of the false flag, to show that the action itself stops before it reaches
    // the facade.
    Testing::waitFor(f.vm->ShowSafetyNumberAsync());
    EXPECT_EQ(f.client->CallCount(QStringLiteral("GetSafetyNumberAsync")), 0);

    f.Select(QStringLiteral("aci-bob"));
    const QString display =
        QStringLiteral("12345  67890  12345  67890  12345  67890  12345  67890  12345  67890  12345  67890");
    const QByteArray first = scannableBytes(3);
    f.client->AnswerValue(QStringLiteral("GetSafetyNumberAsync"), Number(display, first));
    Testing::waitFor(f.vm->ShowSafetyNumberAsync());
    ASSERT_TRUE(f.vm->IsSafetyNumberOpen()) << f.vm->StatusText().toStdString();
    EXPECT_EQ(f.vm->SafetyNumberText(), display);
    EXPECT_EQ(f.vm->SafetyNumberPeerUsername(), QStringLiteral("@bob.77")) << "from the contact list";
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请与对方当面核对安全码"));
    EXPECT_EQ(f.vm->SafetyNumberHint(), QStringLiteral("请与对方当面核对下面的数字是否一致。"));
    EXPECT_TRUE(f.vm->CanMarkIdentityVerified());
    ASSERT_TRUE(f.vm->HasSafetyNumberQr());
    // This is a copy, so its pixels and cache key can still be read after the view model has let
    // go of its own image.
    const QImage firstImage = *f.vm->SafetyNumberQrImage();
    EXPECT_EQ(decodeQr(firstImage), first);
    // 4 pixels a module and a quiet zone of 2 modules: (modules + 4) * 4.
    EXPECT_EQ(firstImage.width() % 4, 0);
    // The quiet zone is 2 * 4 = 8 pixels wide, 0 to 7, so (7, 7) is its last pixel on the diagonal
    // and must be white. The finder pattern begins at (8, 8).
    EXPECT_EQ(qGray(firstImage.pixel(7, 7)), 255);
    EXPECT_TRUE(released.isEmpty());

    // Opening again replaces the image: the former one is released once, the new one not yet.
    const QByteArray second = scannableBytes(9);
    f.client->AnswerValue(QStringLiteral("GetSafetyNumberAsync"), Number(display, second));
    Testing::waitFor(f.vm->ShowSafetyNumberAsync());
    const QImage secondImage = *f.vm->SafetyNumberQrImage();
    EXPECT_EQ(decodeQr(secondImage), second);
    EXPECT_EQ(released, (QHash<qint64, int>{{firstImage.cacheKey(), 1}}));
    // Closing twice and then clearing must not release the second image again: its count stays at
    // 1.
    f.vm->CloseSafetyNumber();
    f.vm->CloseSafetyNumber();
    f.vm->ClearSafetyNumberQr();
    EXPECT_EQ(released, (QHash<qint64, int>{{firstImage.cacheKey(), 1}, {secondImage.cacheKey(), 1}}));
    EXPECT_FALSE(f.vm->HasSafetyNumberQr());
    EXPECT_TRUE(f.vm->SafetyNumberText().isEmpty());

    // The menu copy copies the display form unchanged without opening the overlay.
    f.vm->Seams.clear();
    EXPECT_TRUE(Testing::waitFor(f.vm->CopySafetyNumberFromMenuAsync()));
    // The whole list is compared, so any other seam call made by the copy would fail here as well.
    EXPECT_EQ(f.vm->Seams, QStringList{QStringLiteral("CopyTextToClipboard(") + display + u')'});
    EXPECT_FALSE(f.vm->IsSafetyNumberOpen());
}

TEST(SafetyNumbers, TrustFlagsHintBannerAndMarkingVerified)
{
    PeopleFixture f;
    f.Load({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob"))});
    f.Select(QStringLiteral("aci-bob"));
    // The first flag is verified, the second changed.
    f.client->AnswerValue(QStringLiteral("GetIdentityTrustAsync"), IdentityTrust{false, true});
    Testing::waitFor(f.vm->RefreshSelectedIdentityTrustAsync());
    EXPECT_TRUE(f.vm->ShowIdentityChangedBanner());
    EXPECT_TRUE(f.vm->CanMarkIdentityVerified());
    EXPECT_EQ(f.vm->SafetyNumberHint(), QStringLiteral("对方安全码已变化，请再次当面核对。"));

    f.client->AnswerValue(QStringLiteral("GetSafetyNumberAsync"),
                          Number(QStringLiteral("11111  22222"), scannableBytes(1)));
    Testing::waitFor(f.vm->ShowSafetyNumberAsync());
    // The status line has the same words as the hint but no closing full stop.
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("对方安全码已变化，请再次当面核对"));
    // The facade's trust answer still says unverified and changed, so the flags checked below come
    // from the marking itself and not from another read.
    Testing::waitFor(f.vm->MarkIdentityVerifiedAsync());
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("MarkIdentityVerifiedAsync")),
              (QStringList{QStringLiteral("aci-bob"), QStringLiteral("true")}));
    EXPECT_EQ(f.vm->SafetyNumberHint(), QStringLiteral("已当面核对。"));
    EXPECT_FALSE(f.vm->CanMarkIdentityVerified());
    EXPECT_FALSE(f.vm->ShowIdentityChangedBanner());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("已标记为当面核对"));

    // Closing reads the flags again for the selected chat.
    f.client->AnswerValue(QStringLiteral("GetIdentityTrustAsync"), IdentityTrust{true, false});
    // Counted before closing, because the close starts its read without handing back a task to
    // wait for.
    const int reads = f.client->CallCount(QStringLiteral("GetIdentityTrustAsync"));
    f.vm->CloseSafetyNumber();
    ASSERT_TRUE(
        Testing::waitUntil([&] { return f.client->CallCount(QStringLiteral("GetIdentityTrustAsync")) == reads + 1; }));
    EXPECT_TRUE(f.vm->IsPeerIdentityVerified());

    // A number the facade cannot give closes the overlay with the failure.
    f.client->Fail(QStringLiteral("GetSafetyNumberAsync"),
                   Corvanti::InvalidOperationException(QStringLiteral("对方没有身份密钥")));
    Testing::waitFor(f.vm->ShowSafetyNumberAsync());
    EXPECT_FALSE(f.vm->IsSafetyNumberOpen());
    EXPECT_FALSE(f.vm->HasSafetyNumberQr());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("无法显示安全码：对方没有身份密钥"));
}

TEST(SafetyNumbers, AGroupMembersNumberClosesThePanelAndTheFlagsDescribeTheMember)
{
    PeopleFixture f;
    f.SelectGroup(TeamDetails(true));
    f.OpenPanel();
    // Position 2 is Ann, the second entry of TeamDetails, as the id requested below confirms.
    ASSERT_TRUE(f.vm->SelectGroupMemberFromMenu(2));
    f.client->AnswerValue(QStringLiteral("GetSafetyNumberAsync"),
                          Number(QStringLiteral("33333  44444"), scannableBytes(5)));
    f.client->AnswerValue(QStringLiteral("GetIdentityTrustAsync"), IdentityTrust{true, false});
    Testing::waitFor(f.vm->ShowGroupMemberSafetyNumberAsync());
    EXPECT_FALSE(f.vm->IsGroupSettingsOpen());
    EXPECT_TRUE(f.vm->IsSafetyNumberOpen());
    // The member's id is sent, not the id of the selected group.
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("GetSafetyNumberAsync")), QStringList{QStringLiteral("aci-ann")});
    EXPECT_EQ(f.vm->SafetyNumberPeerUsername(), QStringLiteral("@ann.11"));
    EXPECT_EQ(f.vm->SafetyNumberHint(), QStringLiteral("已当面核对。"));
    EXPECT_FALSE(f.vm->CanMarkIdentityVerified());
    // The result tells whether an overlay was there to close, so the second call returns false.
    EXPECT_TRUE(f.vm->CloseSafetyNumberFromMenu());
    EXPECT_FALSE(f.vm->CloseSafetyNumberFromMenu());
}

TEST(SafetyNumbers, ANumberOrTrustReadArrivingAfterAnotherChatWasSelectedIsDropped)
{
    PeopleFixture f;
    f.Load({Chat(QStringLiteral("aci-bob"), QStringLiteral("Bob")),
            Chat(QStringLiteral("aci-ann"), QStringLiteral("Ann"))});
    f.Select(QStringLiteral("aci-bob"));
    f.client->AnswerValue(QStringLiteral("GetSafetyNumberAsync"),
                          Number(QStringLiteral("11111  22222"), scannableBytes(2)));
    // Bob's key changed.
    f.client->AnswerValue(QStringLiteral("GetIdentityTrustAsync"), IdentityTrust{false, true});

    // Holding the call keeps the answer pending while the selection changes.
    f.client->Hold(QStringLiteral("GetSafetyNumberAsync"));
    auto showing = f.vm->ShowSafetyNumberAsync();
    // Without this wait the selection could change before Bob's request is made, and the late
    // answer would not be tested.
    ASSERT_TRUE(Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("GetSafetyNumberAsync")) == 1; }));
    f.Select(QStringLiteral("aci-ann"));
    f.client->Release(QStringLiteral("GetSafetyNumberAsync"));
    // The task can't be copied, so it is moved into the wait.
    Testing::waitFor(std::move(showing));
    EXPECT_FALSE(f.vm->IsSafetyNumberOpen()) << "Bob's number does not open over Ann's chat";
    EXPECT_FALSE(f.vm->HasSafetyNumberQr());

    f.Select(QStringLiteral("aci-bob"));
    f.client->Hold(QStringLiteral("GetIdentityTrustAsync"));
    auto trusting = f.vm->RefreshSelectedIdentityTrustAsync();
    ASSERT_TRUE(Testing::waitUntil([&] { return f.client->Waiting(QStringLiteral("GetIdentityTrustAsync")) == 1; }));
    f.Select(QStringLiteral("aci-ann"));
    f.client->Release(QStringLiteral("GetIdentityTrustAsync"));
    Testing::waitFor(std::move(trusting));
    // Had the held answer been applied, its changed flag would be true here.
    EXPECT_FALSE(f.vm->IsPeerIdentityChanged()) << "Bob's changed key is no banner in Ann's chat";
    EXPECT_FALSE(f.vm->ShowIdentityChangedBanner());
}
