/*
 * Checks the contact records of the store and the conversations made from them. The first tests
 * cover the merge of an upsert into an existing row, the separate setters for nickname, note and
 * username, and the order of the listings. The last two run EnsureContactInboxAsync, which creates
 * missing conversations for contacts and replaces titles that are mere identifiers. Contacts and
 * conversations are therefore written first and the inbox call follows. Raw SQL sets up states
 * that the store's own methods would normalise or refuse.
 */
#include "tests/client/storage/StorageTestSupport.h"

using namespace Quelvan::Storage;
using namespace Quelvan::Storage::Testing;
using Quelvan::Core::Models::Conversation;

namespace {

// Fields other than the id stay unset, which an upsert treats as "no news" and not as a request to
// clear them.
ContactRecord rec(const QString &serviceId)
{
    ContactRecord c;
    c.ServiceId = serviceId;
    return c;
}

class ContactsTest : public StoreTest {
protected:
    // A missing contact gives an empty record, so a comparison fails in the ordinary way instead
    // of dereferencing an empty optional.
    ContactRecord contact(const QString &sid) { return sync(store->GetContactAsync(sid)).value_or(ContactRecord{}); }
    // SQLite's quote() writes NULL as a bare word, text in single quotes and a blob as X'..', so
    // NULL and an empty value stay distinguishable. The nine columns follow one another without a
    // separator, and the id is matched exactly.
    QString row(const QString &sid)
    {
        auto st = raw->prepare("SELECT quote(number) || quote(profile_name) || quote(profile_key) || quote(about) || "
                               "quote(about_emoji) || quote(avatar_path) || quote(nickname) || quote(note) || "
                               "quote(username) FROM contacts WHERE service_id=$s;");
        st.bind("$s", sid);
        return st.step() ? st.text(0) : QStringLiteral("<no row>");
    }
    // The marker keeps a missing conversation apart from one whose title is empty.
    QString titleOf(const QString &id)
    {
        const auto c = sync(store->GetConversationAsync(id));
        return c ? c->Title : QStringLiteral("<no row>");
    }
    void conversation(const QString &id, const QString &title, bool group = false)
    {
        Conversation c;
        c.Id = id;
        c.ServiceId = id;
        c.Title = title;
        c.IsGroup = group;
        sync(store->UpsertConversationAsync(c));
    }
};

} // namespace

TEST_F(ContactsTest, UpsertMergesAndNeverTouchesLocalValues)
{
    sync(store->UpsertContactAsync(rec("a")));
    EXPECT_EQ(row("a"), "NULLNULLNULLNULLNULLNULLNULLNULLNULL");

    ContactRecord full = rec("a");
    full.Number = "+1555";
    full.ProfileName = "Alice";
    full.ProfileKey = QByteArray("\x01\x02", 2);
    full.About = "about";
    full.AboutEmoji = "😀";
    full.AvatarPath = "/av.jpg";
    sync(store->UpsertContactAsync(full));
    sync(store->SetContactNicknameAsync("a", "  Al "));
    sync(store->SetContactNoteAsync("a", "note"));
    sync(store->SetContactUsernameAsync("a", "alice.42"));
    // Shows the merge rule. Fields left unset, such as the profile name, keep their stored value;
    // the number and the key are set but empty, so they overwrite it with '' and X''. The nickname
    // is ignored because it is a local value with its own setter.
    ContactRecord partial = rec("a");
    partial.Number = "";
    partial.ProfileKey = QByteArray();
    partial.Nickname = "ignored";
    sync(store->UpsertContactAsync(partial));
    EXPECT_EQ(row("a"), "'''Alice'X'''about''😀''/av.jpg''Al''note''alice.42'");

    ContactRecord expected = full;
    expected.Number = "";
    expected.ProfileKey = QByteArray();
    expected.Nickname = "Al";
    expected.Note = "note";
    expected.Username = "alice.42";
    EXPECT_EQ(contact("A"), expected); // found without regard to case
}

TEST_F(ContactsTest, NicknameNoteAndUsernameAreNormalised)
{
    // No contact n exists yet, so the setter has to create the row; the other eight columns stay
    // NULL.
    sync(store->SetContactNicknameAsync("n", " Bob "));
    EXPECT_EQ(row("n"), "NULLNULLNULLNULLNULLNULL'Bob'NULLNULL");
    for (const std::optional<QString> &blank :
         {std::optional<QString>("   "), std::optional<QString>(""), std::optional<QString>()}) {
        // Puts a value back before each blank one, so the missing nickname can only come from the
        // call that follows.
        sync(store->SetContactNicknameAsync("n", "Bob"));
        sync(store->SetContactNicknameAsync("n", blank));
        EXPECT_EQ(contact("n").Nickname, std::nullopt);
    }
    sync(store->SetContactNoteAsync("n", "  remember \n"));
    EXPECT_EQ(contact("n").Note, "remember");

    struct Case {
        const char *given;
        std::optional<QString> stored;
    };
    // Outer spaces and a leading @ are dropped and letters are lower-cased, while the digits keep
    // their leading zeros, as in bob.007. The cases without an expected value must end as NULL.
    const Case cases[] = {
        {"@Alice_1.42", "alice_1.42"}, {"ab.12", std::nullopt}, {"alice", std::nullopt},
        {"  Bob.007 ", "bob.007"},     {"", std::nullopt},
    };
    for (const Case &c : cases) {
        // A refused username clears the stored one rather than leaving it, so keep.01 must be gone
        // in every case.
        sync(store->SetContactUsernameAsync("n", "keep.01"));
        sync(store->SetContactUsernameAsync("n", QString::fromUtf8(c.given)));
        EXPECT_EQ(contact("n").Username, c.stored) << c.given;
    }
}

TEST_F(ContactsTest, ListingOrderDirectoryAndDisplayName)
{
    EXPECT_TRUE(sync(store->ListContactsAsync()).isEmpty());
    for (auto [sid, name] :
         {std::pair<const char *, const char *>{"1", "bob"}, {"2", nullptr}, {"3", "Zed"}, {"4", "Amy"}}) {
        ContactRecord c = rec(sid);
        if (name)
            c.ProfileName = name;
        sync(store->UpsertContactAsync(c));
    }
    QStringList order;
    for (const ContactRecord &c : sync(store->ListContactsAsync()))
        order << c.ServiceId;
    // The contact without a name comes first. The others follow by profile name with capitals
    // before small letters: Amy, Zed, bob.
    EXPECT_EQ(order, (QStringList{"2", "4", "3", "1"}));

    sync(store->SetContactUsernameAsync("1", "bob.12"));
    sync(store->SetContactUsernameAsync("3", "bad"));
    // The setter would store an empty username as NULL, so the empty text is written directly. The
    // directory must leave out both forms, which leaves contact 1.
    raw->exec("UPDATE contacts SET username='' WHERE service_id='4';");
    EXPECT_EQ(sync(store->ListContactDirectoryAsync()), (QList<ContactDirectoryEntry>{{"1", "bob.12"}}));

    // Works on a plain record, without the store. The name is taken from the nickname, the profile
    // name, the number and then the service id. A blank nickname is skipped, but a number that is
    // set and empty still wins over the id.
    ContactRecord r = rec("sid");
    EXPECT_EQ(r.DisplayName(), "sid");
    r.Number = "";
    EXPECT_EQ(r.DisplayName(), "");
    r.ProfileName = "Alice";
    r.Nickname = "  ";
    EXPECT_EQ(r.DisplayName(), "Alice");
    r.Nickname = "Al";
    EXPECT_EQ(r.DisplayName(), "Al");
}

TEST_F(ContactsTest, InboxGivesContactsConversationsButNotTheOwnAccount)
{
    const QString self = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a");
    // The own account is stored in upper case while the id passed later is in lower case, so it
    // must be recognised without regard to case. The contact with an empty id must get no
    // conversation.
    for (const QString &sid : {self.toUpper(), QStringLiteral(""), QStringLiteral("b-new"), QStringLiteral("c-known"),
                               QStringLiteral("d-noname")}) {
        ContactRecord c = rec(sid);
        if (sid == "b-new")
            c.ProfileName = "Bea";
        sync(store->UpsertContactAsync(c));
    }
    // Differs from the contact c-known just in case. The inbox must take it as that contact's
    // conversation and not create a second one.
    conversation("C-KNOWN", "Cy");
    sync(store->EnsureContactInboxAsync(self));
    QStringList ids;
    for (const Conversation &c : sync(store->ListConversationsAsync()))
        ids << c.Id + "=" + c.Title;
    // Sorted so that the check doesn't depend on the times given to new conversations; capitals
    // come before small letters, which puts C-KNOWN first.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"C-KNOWN=Cy", "b-new=Bea", "d-noname=d-noname"}));
    const Conversation created = *sync(store->GetConversationAsync("b-new"));
    EXPECT_EQ(created.ServiceId, "b-new");
    EXPECT_GT(created.LastMessageAtMs, 0);
    EXPECT_FALSE(created.IsGroup);

    // Without an own id every contact with an id is included.
    sync(store->EnsureContactInboxAsync(std::nullopt));
    // This contact has no name at all, so its title falls back to its id, spelled as it was
    // stored.
    EXPECT_EQ(titleOf(self.toUpper()), self.toUpper());
}

TEST_F(ContactsTest, InboxRetitlesOnlyIdLikeTitlesUnlessANicknameExists)
{
    const QString self = QStringLiteral("self");
    const QString uuidShaped = QStringLiteral("12345678-ABCD-ABCD-ABCD-123456789012");
    struct Case {
        const char *id;
        QString title;
        bool group;
        const char *nickname;
        QString expected;
    };
    // Titles that are UUID-shaped, empty or equal to the id give way to the profile name, while
    // Custom stays. A nickname replaces even Custom, as u5 shows. The group u6 and the own account
    // keep their titles in spite of a nickname.
    const Case cases[] = {
        {"u1", uuidShaped, false, nullptr, "Profile u1"},
        {"u2", "", false, nullptr, "Profile u2"},
        {"u3", "U3", false, nullptr, "Profile u3"},
        {"u4", "Custom", false, nullptr, "Custom"},
        {"u5", "Custom", false, "Nick", "Nick"},
        {"u6", uuidShaped, true, "Nick", uuidShaped},
        {"SELF", "SELF", false, "Me", "SELF"},
    };
    for (const Case &c : cases) {
        conversation(c.id, c.title, c.group);
        // The contact's id is the lower-case form, so SELF becomes self, which equals the own id
        // passed to the inbox call.
        ContactRecord contact = rec(QString::fromLatin1(c.id).toLower());
        contact.ProfileName = "Profile " + contact.ServiceId;
        sync(store->UpsertContactAsync(contact));
        if (c.nickname)
            sync(store->SetContactNicknameAsync(contact.ServiceId, c.nickname));
    }
    // Written straight into the row: titles the upsert's own protection would not let through.
    raw->exec(QStringLiteral("UPDATE conversations SET title=%1 WHERE id IN ('u1', 'u6');")
                  .arg(SqliteSqlCipher::SqlQuote(uuidShaped)));
    raw->exec("UPDATE conversations SET title='' WHERE id='u2';");
    raw->exec("UPDATE conversations SET title='U3' WHERE id='u3';");
    // Runs once, after every contact, nickname and title is in place, so one pass has to settle
    // all the cases.
    sync(store->EnsureContactInboxAsync(self));
    for (const Case &c : cases)
        EXPECT_EQ(titleOf(c.id), c.expected) << c.id;
}
