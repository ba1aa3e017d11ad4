// The instance's group refresh hands new members with a profile key to its contact-profile handler.

#include "tests/client/client/groups/GroupTestSupport.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/storage/credentials/CredentialStore.h"

using namespace GroupTesting;

namespace {

struct GroupMemberProfiles : GroupFixture {};

// The group's ciphertext of a member's profile key, as the stand-in library reads it.
std::string encryptedProfileKey(const QByteArray &secret, const QString &serviceId, const QByteArray &key)
{
    QByteArray userId;
    EXPECT_TRUE(GroupV2Native::TryEncodeServiceId(serviceId, userId));
    QByteArray out(65, '\0');
    for (int i = 0; i < 32; ++i)
        out[1 + i] = char(key[i] ^ userId[i % 17]);
    out.replace(33, 32, secret.left(32));
    return out.toStdString();
}

} // namespace

TEST_F(GroupMemberProfiles, ANewMemberWithAProfileKeyHasItsProfileAsked)
{
    // The instance's own handlers run on today's date.
    clock = QDateTime::currentDateTimeUtc();
    credentialsForToday();
    storeGroup(1);
    rovoziservice::GroupResponse response;
    rovoziservice::Group group = groupState(2, {SelfAci, MemberA, MemberB});
    group.mutable_members(2)->set_profilekey(encryptedProfileKey(secret, MemberB, QByteArray(32, 'k')));
    *response.mutable_group() = group;
    answer("GET", "/storage/v2/groups", protobuf(200, response));

    auto credentials = std::make_shared<Storage::CredentialStore>(options->DataDirectory);
    Client::RovoziClientOrchestrator client(options, credentials, store, rest);
    auto account = std::make_shared<Core::Models::AccountCredentials>();
    account->Aci = SelfAci;
    account->Pni = SelfPni;
    account->DeviceId = 1;
    client.State().SetAccount(account);
    const std::shared_ptr<Client::Handlers::IGroupRefresh> refresh = client.MessageSocket().Groups;
    ASSERT_NE(refresh, nullptr);
    const QString id = conversationId;
    Testing::waitFor(client.OnInstanceThread([refresh, id] { return refresh->RefreshAsync(id, true, {}); }));

    EXPECT_EQ(Testing::waitFor(store->ListGroupMembersAsync(conversationId)), (QStringList{SelfAci, MemberA, MemberB}));
    QStringList profileRequests;
    for (const RestTesting::SentRequest &r : transports->log->requests)
        if (r.path.contains(QStringLiteral("v1/profile/")))
            profileRequests << r.path;
    // Only the member whose key the group carries; MemberA has none.
    ASSERT_FALSE(profileRequests.isEmpty());
    for (const QString &path : profileRequests)
        EXPECT_TRUE(path.contains(QStringLiteral("v1/profile/") + MemberB)) << path.toStdString();
    client.Dispose();
}
