// The safety number card in a shown account view over the real view model: which lines collapse
// without a username or a QR code, the digits wrapped inside the card, marking as verified, what a
// press on the username copies, and the facade's refusal as the view model reports it.

#include "tests/client/ui/overlays/choosers/ChooserViewFixture.h"

#include "client/ui/overlays/Elements.h"
#include "common/Errors.h"

#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

namespace Quelvan::Testing {
namespace {

using Controls::Overlays::BorderBox;
using Controls::Overlays::ImageBox;
using Core::Models::IdentityTrust;
using Core::Models::SafetyNumber;

const QString Display =
    QStringLiteral("12345  67890  12345  67890  12345  67890  12345  67890  12345  67890  12345  67890");

SafetyNumber number(const QByteArray &scannable)
{
    SafetyNumber n;
    n.ConversationId = QStringLiteral("c0");
    n.DisplayString = Display;
    n.ScannableEncoding = scannable;
    return n;
}

struct SafetyView : ChooserView {
    QWidget *overlay = Find(QStringLiteral("SafetyNumberOverlay"));
    // Opens the card for the selected chat with the facade's answer and the chat's username.
    void Open(const QByteArray &scannable, const QString &username = {}, IdentityTrust trust = IdentityTrust::None)
    {
        Core::Models::Conversation chat;
        chat.Id = QStringLiteral("c0");
        chat.ServiceId = QStringLiteral("00000000-0000-4000-8000-000000000000");
        chat.Title = QStringLiteral("联系人 0");
        if (!username.isEmpty())
            chat.Username = username;
        f.Client->AnswerValue(QStringLiteral("ListConversationsAsync"), QList<Core::Models::Conversation>{chat});
        Corvanti::Testing::waitFor(vm->RefreshConversationsAsync(std::nullopt));
        vm->setSelectedConversation(vm->FilteredConversations().at(0).get());
        f.Client->AnswerValue(QStringLiteral("GetSafetyNumberAsync"), number(scannable));
        f.Client->AnswerValue(QStringLiteral("GetIdentityTrustAsync"), trust);
        vm->Command(QStringLiteral("ShowSafetyNumberCommand"))->Execute({});
        EXPECT_TRUE(waitUntil([&] { return vm->IsSafetyNumberOpen() && !vm->StatusText().isEmpty(); }))
            << vm->StatusText().toStdString();
        Settle();
    }
    QWidget *Part(const char *name) const { return Find(QString::fromLatin1(name), overlay); }
    BorderBox *Card() const
    {
        const auto frames = overlay->findChildren<BorderBox *>(Qt::FindDirectChildrenOnly);
        return frames.size() == 2 ? frames[1] : nullptr;
    }
};

TEST(SafetyNumberView, WithoutUsernameOrQrTheirLinesCollapseAndTheDigitsWrapInsideTheCard)
{
    SafetyView s;
    EXPECT_FALSE(ChooserView::Shown(s.overlay));
    s.Open({});
    ASSERT_TRUE(ChooserView::Shown(s.overlay));
    EXPECT_FALSE(ChooserView::Shown(s.Part("SafetyNumberUsername")));
    EXPECT_FALSE(ChooserView::Shown(s.Part("SafetyNumberQr")));
    EXPECT_FALSE(ChooserView::Shown(s.Part("SafetyNumberQrCaption")));
    QStringList texts = ChooserView::Texts(s.Card());
    ASSERT_GE(texts.size(), 3);
    // The hint is the first line under the title.
    EXPECT_EQ(texts.mid(0, 3), (QStringList{QStringLiteral("安全码"), QStringLiteral("请与对方当面核对下面的数字是否一致。"),
                                            Display}));
    EXPECT_FALSE(texts.contains(QStringLiteral("对方可用手机扫描二维码核对。")));
    EXPECT_EQ(texts.mid(3), (QStringList{QStringLiteral("复制"), QStringLiteral("标记为已核对"), QStringLiteral("关闭")}));
    // 360 wide, 80 below the top; the digits stay inside the card on several lines.
    const QRect card = s.InView(s.Card());
    EXPECT_EQ(card.width(), 360);
    EXPECT_EQ(card.top() - s.InView(s.Find(QStringLiteral("ChatBody"))).top(), 80);
    QWidget *digits = s.Part("SafetyNumberDigits");
    EXPECT_TRUE(card.contains(s.InView(digits))) << "digits " << s.InView(digits).width();
    EXPECT_GE(digits->height(), 2 * digits->fontMetrics().height());
    EXPECT_LE(digits->width(), 360 - 2 * 20);
    EXPECT_TRUE(card.contains(s.InView(s.Part("SafetyNumberClose"))));

    // With a username and a QR code both show, the picture 160 square.
    s.vm->CloseSafetyNumber();
    QByteArray scannable(40, '\x07');
    s.Open(scannable, QStringLiteral("Bob.77"));
    EXPECT_TRUE(ChooserView::Shown(s.Part("SafetyNumberUsername")));
    EXPECT_EQ(textOf(s.Part("SafetyNumberUsername")), QStringLiteral("@bob.77"));
    ASSERT_TRUE(ChooserView::Shown(s.Part("SafetyNumberQr")));
    EXPECT_TRUE(ChooserView::Shown(s.Part("SafetyNumberQrCaption")));
    EXPECT_EQ(s.Part("SafetyNumberQr")->size(), QSize(160, 160));
    EXPECT_FALSE(static_cast<ImageBox *>(s.Part("SafetyNumberQr"))->Source().isNull());
    EXPECT_EQ(ChooserView::Texts(s.Card()).mid(0, 4),
              (QStringList{QStringLiteral("安全码"), QStringLiteral("@bob.77"),
                           QStringLiteral("请与对方当面核对下面的数字是否一致。"),
                           QStringLiteral("对方可用手机扫描二维码核对。")}));
    Corvanti::Testing::saveShot(s.view.get(), QStringLiteral("safety-number-light"));
    s.vm->setIsDarkTheme(true);
    s.Settle();
    Corvanti::Testing::saveShot(s.view.get(), QStringLiteral("safety-number-dark"));
    s.vm->setIsDarkTheme(false);

    // "关闭" empties the card and hides it.
    s.Click(s.Part("SafetyNumberClose"));
    EXPECT_FALSE(s.vm->IsSafetyNumberOpen());
    EXPECT_FALSE(ChooserView::Shown(s.overlay));
    EXPECT_TRUE(s.vm->SafetyNumberText().isEmpty());
}

TEST(SafetyNumberView, MarkingHidesTheButtonAndOnlyALeftPressOnTheUsernameCopies)
{
    SafetyView s;
    s.Open(QByteArray(40, '\x03'), QStringLiteral("bob.77"), IdentityTrust{.Changed = true});
    EXPECT_EQ(textOf(s.Part("SafetyNumberHint")), QStringLiteral("对方安全码已变化，请再次当面核对。"));
    QWidget *mark = s.Part("SafetyNumberMark");
    ASSERT_TRUE(ChooserView::Shown(mark));

    // Right and middle presses on the username copy nothing.
    s.vm->setStatusText(QString());
    s.Click(s.Part("SafetyNumberUsername"), Qt::RightButton);
    s.Click(s.Part("SafetyNumberUsername"), Qt::MiddleButton);
    EXPECT_TRUE(s.vm->Copied.isEmpty());
    EXPECT_TRUE(s.vm->StatusText().isEmpty()) << s.vm->StatusText().toStdString();
    s.Click(s.Part("SafetyNumberUsername"));
    EXPECT_EQ(s.vm->Copied, QStringList{QStringLiteral("@bob.77")});
    EXPECT_TRUE(s.vm->IsSafetyNumberOpen());

    s.Click(s.Part("SafetyNumberCopy"));
    EXPECT_EQ(s.vm->Copied.value(1), Display);

    s.Click(mark);
    ASSERT_TRUE(s.WaitStatus(QStringLiteral("已标记为当面核对")));
    s.Settle();
    EXPECT_EQ(s.f.Client->LastArgs(QStringLiteral("MarkIdentityVerifiedAsync")).value(0),
              QStringLiteral("00000000-0000-4000-8000-000000000000"));
    EXPECT_FALSE(ChooserView::Shown(mark));
    EXPECT_EQ(textOf(s.Part("SafetyNumberHint")), QStringLiteral("已当面核对。"));

    // Reopened for a peer whose identity changed again: the button is back.
    s.vm->CloseSafetyNumber();
    s.Open(QByteArray(40, '\x03'), QStringLiteral("bob.77"), IdentityTrust{.Changed = true});
    EXPECT_TRUE(ChooserView::Shown(mark));
    EXPECT_EQ(textOf(s.Part("SafetyNumberHint")), QStringLiteral("对方安全码已变化，请再次当面核对。"));

    // A press on the backdrop closes the card.
    const auto frames = s.overlay->findChildren<BorderBox *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(frames.size(), 2);
    s.Click(frames[0], Qt::LeftButton, QPoint(10, 10));
    EXPECT_FALSE(s.vm->IsSafetyNumberOpen());
}

TEST(SafetyNumberView, TheFacadesRefusalWithoutTheNativeLibraryKeepsTheCardClosedAndSaysWhy)
{
    SafetyView s;
    // What the facade answers when the protocol library is missing.
    s.f.Client->Fail(QStringLiteral("GetSafetyNumberAsync"),
                     Corvanti::InvalidOperationException(QStringLiteral("无法生成安全码。请确认 rovozi_ffi 可用。")));
    s.vm->Command(QStringLiteral("ShowSafetyNumberCommand"))->Execute({});
    const QString shown = QStringLiteral("无法显示安全码：无法生成安全码。请确认 rovozi_ffi 可用。");
    ASSERT_TRUE(s.WaitStatus(shown)) << s.vm->StatusText().toStdString();
    s.Settle();
    EXPECT_FALSE(s.vm->IsSafetyNumberOpen());
    EXPECT_FALSE(ChooserView::Shown(s.overlay));
    EXPECT_TRUE(s.vm->SafetyNumberText().isEmpty());
    EXPECT_FALSE(s.vm->HasSafetyNumberQr());
}

} // namespace
} // namespace Quelvan::Testing
