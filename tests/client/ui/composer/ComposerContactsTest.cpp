// Sharing a contact from the picker, and opening the chat of a contact card someone shared.

#include "tests/client/ui/composer/ComposerFixture.h"

#include <gtest/gtest.h>

using Quelvan::Core::Models::ContactInfo;
using Quelvan::Core::Models::SharedContactInfo;
using Quelvan::Testing::ComposerFixture;

// Shares a contact through the picker and opens chats from shared cards, checking the status text
// and the calls that reach the fake client. Picking a contact while the picker is open starts the
// send, which finishes later and then closes the picker and clears the pick. Opening a card goes
// directly to the chat if the card has an account id; otherwise its number is looked up first, and
// a failed or empty lookup ends in a status message.
TEST(ComposerContacts, ThePickerOpensOnlyWithContactsAndAPickIsSharedAtOnce)
{
    ComposerFixture f;
    f.vm->OpenContactSharePicker();
    EXPECT_FALSE(f.vm->IsContactSharePickerOpen());
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("没有可分享的联系人。请先同步通讯录。"));
    ContactInfo bob;
    bob.ServiceId = QStringLiteral("aci-bob");
    bob.ProfileName = QStringLiteral("Bob");
    f.vm->Contacts = {bob};
    // A contact is present by now, so the refusal comes from CanWrite and not from an empty list.
    f.vm->Target->CanWrite = false;
    f.vm->OpenContactSharePicker();
    EXPECT_EQ(f.vm->StatusText(), QStringLiteral("请先接受消息请求"));
    f.vm->Target->CanWrite = true;
    EXPECT_TRUE(f.vm->OpenContactShare());
    ASSERT_TRUE(f.vm->IsContactSharePickerOpen());
    EXPECT_TRUE(f.vm->CanShareContact(0));
    // One contact makes 0 the sole valid index; 1 is just past the end and must be refused.
    EXPECT_FALSE(f.vm->CanShareContact(1));
    EXPECT_FALSE(f.vm->ShareContactFromMenu(1));
    EXPECT_TRUE(f.vm->ShareContactFromMenu(0));
    // The menu call returns before the send is done, so the test waits for the final status.
    ASSERT_TRUE(Corvanti::Testing::waitUntil([&] { return f.vm->StatusText() == QStringLiteral("已分享联系人 Bob"); }));
    EXPECT_EQ(f.client->LastArgs(QStringLiteral("SendContactMessageAsync")).value(2), QStringLiteral("aci-bob"));
    EXPECT_FALSE(f.vm->IsContactSharePickerOpen());
    EXPECT_FALSE(f.vm->SelectedShareContact().has_value());
    // Picked while the picker is closed: nothing goes.
    f.vm->setSelectedShareContact(bob);
    EXPECT_EQ(f.client->CallCount(QStringLiteral("SendContactMessageAsync")), 1);
}

TEST(ComposerContacts, ACardOpensItsChatLookingUpANumberOnlyWhenItHasNoAccount)
{
    struct Case {
        const char *name;
        SharedContactInfo card;
        std::function<void(ComposerFixture &)> arrange;
        QString status;
        // Empty means that no chat may be opened.
        QString opened;
        int lookups;
    };
    // A found number keeps the searching text as its status, since nothing replaces it once the
    // chat opens. The card with a single space for a number counts as having none, so it ends
    // without a lookup.
    const std::vector<Case> cases = {
        {"account",
         {QStringLiteral("Eve"), QStringLiteral("+15550001"), QStringLiteral("aci-eve")},
         {},
         QString(),
         QStringLiteral("OpenDirectChatAsync(aci-eve,+15550001,Eve)"),
         0},
        {"number found",
         {QString(), QStringLiteral("+15550002"), std::nullopt},
         [](ComposerFixture &f) {
             f.client->AnswerValue(QStringLiteral("LookupPhoneAsync"),
                                   Quelvan::Core::Models::DirectoryLookup{QStringLiteral("aci-found")});
         },
         QStringLiteral("正在查找 +15550002…"),
         QStringLiteral("OpenDirectChatAsync(aci-found,+15550002,)"),
         1},
        {"number unknown",
         {QStringLiteral("Zed"), QStringLiteral("+15550003"), std::nullopt},
         {},
         QStringLiteral("找不到这个号码对应的 Rovozi 账号"),
         QString(),
         1},
        {"lookup fails",
         {QStringLiteral("Zed"), QStringLiteral("+15550004"), std::nullopt},
         [](ComposerFixture &f) { f.client->Fail(QStringLiteral("LookupPhoneAsync"), std::runtime_error("offline")); },
         QStringLiteral("查找号码失败：offline"),
         QString(),
         1},
        {"neither",
         {QStringLiteral("Nobody"), QStringLiteral(" "), std::nullopt},
         {},
         QStringLiteral("这条联系人没有号码，无法开聊"),
         QString(),
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case starts the call counts and Seams from nothing.
        ComposerFixture f;
        // An empty std::function tests false, so cases without preparation skip the call.
        if (c.arrange)
            c.arrange(f);
        // Cleared so that the account case can show that opening the chat writes no status.
        f.vm->setStatusText(QString());
        f.Run(f.vm->OpenSharedContactAsync(c.card));
        EXPECT_EQ(f.vm->StatusText(), c.status);
        EXPECT_EQ(f.client->CallCount(QStringLiteral("LookupPhoneAsync")), c.lookups);
        // Comparing the whole filtered list also catches a second opening.
        EXPECT_EQ(f.vm->Seams.filter(QStringLiteral("OpenDirectChatAsync")),
                  c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
    }
}
