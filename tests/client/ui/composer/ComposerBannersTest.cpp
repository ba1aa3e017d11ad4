// The reply and edit banners and the menu forms that pick their targets from the timeline.

#include "tests/client/ui/composer/ComposerFixture.h"

#include "tests/support/NoticeRecorder.h"

#include <gtest/gtest.h>

using Quelvan::Core::Models::MessageTextStyle;
using Quelvan::Core::Models::MessageTextStyleKind;
using Quelvan::Testing::ComposerFixture;
using Quelvan::Testing::ComposerVm;

namespace {

// Puts a composer view model into its reply and edit states and checks the banner, preview and
// target that each state leaves. The rows built here are either passed straight to ReplyToMessage
// and BeginEditMessage, or placed in vm->Rows, where the menu forms look up their own target. Both
// states share one banner text, and beginning an edit drops a pending reply. The second test also
// walks the expand, attach and poll menus, then turns CanWrite off. Rows are not editable unless
// asked, and all carry an attachment label for a blank body to fall back on.
ComposerVm::ComposeMessage Row(const QString &id, const QString &body, bool canEdit = false)
{
    ComposerVm::ComposeMessage row;
    row.Id = id;
    row.Body = body;
    row.CanEdit = canEdit;
    row.AttachmentLabel = QStringLiteral("[图片]");
    return row;
}

} // namespace

TEST(ComposerBanners, ReplyAndEditExcludeEachOtherAndShowTheirMessage)
{
    ComposerFixture f;
    // With both pauses at a minute, no delayed composer timer fires in the middle of the checks.
    f.vm->SetComposerDelays(60000, 60000);
    Corvanti::Testing::NoticeRecorder notices(f.vm.get());
    auto secret = Row(QStringLiteral("m1"), QStringLiteral("the secret word"));
    // The spoiler starts after the four characters of "the " and covers the six of "secret", so
    // the preview must hide exactly that word.
    secret.Styles = {{4, 6, MessageTextStyleKind::Spoiler}};
    secret.AuthorName = QStringLiteral("Alice");
    secret.AuthorUsernameLine = QStringLiteral("@alice.01");
    f.vm->ReplyToMessage(secret);
    EXPECT_TRUE(f.vm->HasComposerBanner());
    EXPECT_EQ(f.vm->ReplyBannerTitle(), QStringLiteral("回复 Alice"));
    EXPECT_TRUE(f.vm->HasReplyAuthorUsername());
    EXPECT_NE(f.vm->ReplyPreview(), secret.Body);
    EXPECT_FALSE(f.vm->ReplyPreview().contains(QStringLiteral("secret")));
    EXPECT_EQ(f.vm->ComposerBannerText(), f.vm->ReplyPreview());
    EXPECT_TRUE(f.vm->TryCopyReplyAuthorUsername());
    // Seams keeps calls as text, name first and arguments in brackets, so one string checks both.
    EXPECT_TRUE(f.vm->Seams.contains(QStringLiteral("CopyTextToClipboard(@alice.01)")));
    EXPECT_TRUE(notices.changed().contains(QStringLiteral("ComposerBannerText")));

    auto own = Row(QStringLiteral("m2"), QStringLiteral("my text"), true);
    own.Styles = {{0, 2, MessageTextStyleKind::Bold}};
    f.vm->BeginEditMessage(own);
    EXPECT_FALSE(f.vm->HasReplyTarget());
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("my text"));
    EXPECT_EQ(f.vm->ComposeTextStyles(), own.Styles);
    EXPECT_EQ(f.vm->EditPreview(), QStringLiteral("my text"));
    EXPECT_EQ(f.vm->ComposerBannerText(), QStringLiteral("my text"));
    EXPECT_EQ(f.vm->ComposerHint(), QStringLiteral("编辑消息…"));
    // Clearing the edit leaves the text.
    EXPECT_TRUE(f.vm->ClearEditFromMenu());
    // The second clear returns false because no edit is left to drop.
    EXPECT_FALSE(f.vm->ClearEditFromMenu());
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("my text"));
    EXPECT_FALSE(f.vm->HasComposerBanner());

    // Two spaces count as no body, so the preview takes the label; the row has no AuthorName, so
    // the title ends without a name.
    f.vm->ReplyToMessage(Row(QStringLiteral("m3"), QStringLiteral("  ")));
    EXPECT_EQ(f.vm->ReplyPreview(), QStringLiteral("[图片]"));
    EXPECT_EQ(f.vm->ReplyBannerTitle(), QStringLiteral("回复"));
    // A sent reply clears its target; the quote went with it.
    f.vm->setComposeText(QStringLiteral("answer"));
    EXPECT_TRUE(Corvanti::Testing::waitFor(f.vm->SendFromMenuAsync()));
    // Joining the arguments finds the quoted id wherever it stands in the list.
    EXPECT_TRUE(f.client->LastArgs(QStringLiteral("SendTextMessageAsync")).join(u' ').contains(QStringLiteral("m3")));
    EXPECT_FALSE(f.vm->HasReplyTarget());
    EXPECT_TRUE(f.vm->ReplyPreview().isEmpty());
}

TEST(ComposerBanners, TheMenuFormsTakeTheirRowFromTheTimeline)
{
    ComposerFixture f;
    f.vm->SetComposerDelays(60000, 60000);
    auto selectedOther = Row(QStringLiteral("a"), QStringLiteral("theirs"));
    selectedOther.IsSelected = true;
    auto older = Row(QStringLiteral("b"), QStringLiteral("older mine"), true);
    auto newest = Row(QStringLiteral("c"), QStringLiteral("newest mine"), true);
    // Rows run from oldest to newest. Searching back for an editable one passes over "d", which is
    // not editable, and stops at "c" before reaching "b".
    f.vm->Rows = {selectedOther, older, newest, Row(QStringLiteral("d"), QStringLiteral("theirs again"))};

    // The selected row "a" has CanEdit false, so it can be replied to but not edited.
    EXPECT_FALSE(f.vm->EditSelectionFromMenu());
    EXPECT_TRUE(f.vm->ReplySelectionFromMenu());
    EXPECT_EQ(f.vm->ReplyTargetId(), QStringLiteral("a"));
    // Not while a reply is pending, nor with text in the composer.
    EXPECT_FALSE(f.vm->TryEditLastOutgoingMessage());
    EXPECT_TRUE(f.vm->ClearReplyFromMenu());
    f.vm->setComposeText(QStringLiteral("typing"));
    EXPECT_FALSE(f.vm->TryEditLastOutgoingMessage());
    // Emptying the text removes the last obstacle, as the reply was cleared above.
    f.vm->setComposeText(QString());
    EXPECT_TRUE(f.vm->TryEditLastOutgoingFromMenu());
    EXPECT_EQ(f.vm->EditTargetId(), QStringLiteral("c"));
    EXPECT_EQ(f.vm->ComposeText(), QStringLiteral("newest mine"));

    // The composer's own menus.
    EXPECT_TRUE(f.vm->ExpandComposer());
    EXPECT_EQ(f.vm->ComposerBarHeight(), 168);
    EXPECT_TRUE(f.vm->CollapseComposerFromMenu());
    EXPECT_FALSE(f.vm->CollapseComposerFromMenu());
    EXPECT_EQ(f.vm->ComposerInputHeight(), 32);
    EXPECT_TRUE(f.vm->OpenAttachMenu());
    EXPECT_TRUE(f.vm->IsAttachMenuOpen());
    // Opening the poll form closes the attach menu it was chosen from.
    EXPECT_TRUE(f.vm->OpenPoll());
    EXPECT_FALSE(f.vm->IsAttachMenuOpen());
    EXPECT_TRUE(f.vm->IsPollComposerOpen());
    EXPECT_TRUE(f.vm->ClosePollComposerFromMenu());
    f.vm->Target->CanWrite = false;
    EXPECT_FALSE(f.vm->ExpandComposer());
    EXPECT_FALSE(f.vm->OpenAttachMenu());
    EXPECT_FALSE(f.vm->IsAttachMenuOpen());
    EXPECT_TRUE(f.vm->Command(QStringLiteral("SendCommand")));
    EXPECT_TRUE(f.vm->Command(QStringLiteral("ToggleVoiceRecordCommand")));
}
