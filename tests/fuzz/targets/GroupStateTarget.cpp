// The groups service's replies as the group sync reads them: a group-state reply parsed and its
// snapshot written to a stored group in a real store, a signed change's revision and change-log
// line, and a change-log page's Content-Range. The member ids, titles and other attributes are
// sealed with the group's zero-knowledge keys, which only the native library opens; without it
// they read as absent, and what the snapshot stores besides (roles, access, version, password,
// flags) is reached.
#include "client/client/groups/GroupChangeLogFormatter.h"
#include "client/client/groups/GroupV2SyncHandler.h"
#include "client/client/lifecycle/ClientState.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "tests/client/client/ClientTestSupport.h"
#include "tests/fuzz/targets/FuzzTargets.h"
#include "tests/fuzz/targets/StoreHarness.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TaskWait.h"

#include "Groups.pb.h"

namespace Corvanti::Fuzz {

namespace Groups = Quelvan::Client::Groups;

namespace {

// Feeds fuzz input to the group sync's readers: the first byte modulo 3 picks a group-state reply,
// a signed change or a Content-Range text, and the remaining bytes are the payload. The runs share
// one harness, which holds a real store, a local HTTP service and one group already stored. A
// reply that parses is written to that store as a snapshot, while the other two inputs only read,
// and there it is the return or the abort that counts. The seeds carry the same leading byte, so
// each path starts from a well-formed message.
const QByteArray MasterKey(32, '\x07');
// A constant fill, not derived from MasterKey. The snapshot and change-log paths are both given
// this value.
const QByteArray SecretParams(289, '\x05');

// Members are destroyed in reverse order, so the handler goes first and the borrowed store pointer
// goes before stores, which owns the database.
struct GroupHarness {
    StoreHarness stores;
    QTemporaryDir dir;
    Corvanti::Testing::LocalHttpServer service;
    Quelvan::Client::Handlers::ClientState state;
    std::shared_ptr<Quelvan::Storage::SqliteMessageStore> store;
    std::unique_ptr<Groups::GroupV2SyncHandler> handler;
    Quelvan::Core::Models::Conversation conversation;

    GroupHarness()
    {
        // Each request is answered 404 with an empty body, so a fetch made during a run ends on
        // this machine.
        service.setHandler(
            [](const Corvanti::Testing::HttpRequest &) { return Corvanti::Testing::HttpResponse::text(404, ""); });
        service.start();
        auto options = std::make_shared<Quelvan::Core::RovoziServerOptions>();
        options->ApplyProfile(Quelvan::Core::RovoziServerProfile::SelfHosted);
        // Set after ApplyProfile, so these addresses win over whatever the profile put there.
        options->ApiBaseUrl = service.origin() + u'/';
        options->CdnUrl = options->Cdn2Url = options->Cdn3Url = service.origin() + u'/';
        options->Proxy.reset();
        options->DataDirectory = dir.path();
        auto rest = std::make_shared<Quelvan::Net::Http::RovoziRestClient>(options);
        const auto account =
            std::make_shared<Quelvan::Core::Models::AccountCredentials>(Quelvan::Testing::Client::MakeAccount());
        state.SetAccount(account);
        // The empty deleter makes this a loan: stores keeps ownership, and dropping the last
        // shared pointer must not delete the database object.
        store = std::shared_ptr<Quelvan::Storage::SqliteMessageStore>(&stores.store(), [](auto *) {});
        store->SetSelfAci(account->Aci);
        handler = std::make_unique<Groups::GroupV2SyncHandler>(rest, store, state, nullptr);
        // Both ids carry the key as hex, so its 32 bytes become 64 digits after each prefix.
        conversation.Id = QStringLiteral("group:mk:") + QString::fromLatin1(MasterKey.toHex());
        conversation.ServiceId = QStringLiteral("gvmk:") + QString::fromLatin1(MasterKey.toHex());
        conversation.Title = QStringLiteral("the group");
        conversation.IsGroup = true;
        // Waits for the write, so the group is stored before a run applies a snapshot to it.
        Corvanti::Testing::waitFor(store->UpsertConversationAsync(conversation));
    }
};

using Slot = HarnessSlot<GroupHarness>;

} // namespace

void RunGroupState(QByteArrayView data)
{
    InputReader in(data);
    const quint8 mode = in.byte();
    const QByteArray bytes = in.rest();
    GroupHarness &h = Slot::get();
    switch (mode % 3) {
    case 0: {
        std::optional<QByteArray> endorsements;
        const std::optional<rovoziservice::Group> group =
            Groups::GroupV2SyncHandler::TryParseGroup(bytes, endorsements);
        // Returning here also skips CountRun, so a reply that does not parse is not counted as a
        // run on the store.
        if (!group)
            return;
        const QString own = h.state.Account()->Aci;
        // The wait is inside the lambda, so anything thrown while the task finishes is still
        // raised within RejectingCleanly.
        RejectingCleanly([&] {
            Corvanti::Testing::waitFor(
                h.handler->ApplySnapshotAsync(h.conversation, own, SecretParams, *group, endorsements, {}));
        });
        h.stores.CountRun();
        break;
    }
    case 1: {
        rovoziservice::GroupChange change;
        if (!change.ParseFromArray(bytes.constData(), int(bytes.size())))
            return;
        (void)Groups::GroupV2SyncHandler::TryReadRevision(change);
        const auto contacts = Corvanti::Testing::waitFor(h.store->ListContactsAsync());
        // Summarize gets the change before its actions are parsed below, so the rule also covers a
        // change whose actions bytes are malformed.
        if (Groups::GroupChangeLogFormatter::Summarize(SecretParams, change, contacts, h.state.Account()->Aci)
                .isEmpty())
            std::abort(); // a line is always written
        // The actions are a serialized message inside the change's bytes field, hence a second
        // parse that can fail although the outer one succeeded.
        rovoziservice::GroupChange_Actions actions;
        if (actions.ParseFromString(change.actions()))
            (void)Groups::GroupChangeLogFormatter::Describe(actions);
        break;
    }
    default: {
        quint32 next = 0;
        (void)Groups::GroupV2SyncHandler::TryNextLogVersion(QString::fromUtf8(bytes), next);
        break;
    }
    }
}

void VerifyGroupState()
{
    Slot::get().stores.Verify();
}

void ReleaseGroupState()
{
    Slot::reset();
}

QList<QByteArray> GroupStateSeeds()
{
    rovoziservice::Group group;
    // The keys, ids and sealed texts in these seeds are one repeated letter at a chosen length,
    // not real ciphertext.
    group.set_publickey(std::string(32, 'P'));
    group.set_title(std::string(60, 't'));
    group.set_description(std::string(80, 'd'));
    group.set_avatarurl("groups/avatar/abc");
    group.set_disappearingmessagestimer(std::string(40, 'x'));
    group.mutable_accesscontrol()->set_attributes(rovoziservice::AccessControl::MEMBER);
    group.mutable_accesscontrol()->set_members(rovoziservice::AccessControl::ADMINISTRATOR);
    group.mutable_accesscontrol()->set_addfrominvitelink(rovoziservice::AccessControl::ANY);
    group.set_version(5);
    for (int i = 0; i < 2; ++i) {
        auto *member = group.add_members();
        member->set_user_id(std::string(65, char('a' + i)));
        member->set_role(i == 0 ? rovoziservice::Member::ADMINISTRATOR : rovoziservice::Member::DEFAULT);
        member->set_profilekey(std::string(65, 'k'));
        // The loop gives an administrator 'a' joined at version 0 and a default member 'b' joined
        // at version 1.
        member->set_joinedatversion(uint32_t(i));
    }
    group.add_memberspendingprofilekey()->mutable_member()->set_user_id(std::string(65, 'p'));
    group.add_memberspendingadminapproval()->set_user_id(std::string(65, 'q'));
    group.set_invitelinkpassword(std::string(16, 'w'));
    group.set_announcements_only(true);
    rovoziservice::GroupResponse response;
    *response.mutable_group() = group;
    // Only the wrapped reply has endorsements; the bare group seed below carries none, so
    // TryParseGroup starts with both shapes.
    response.set_group_send_endorsements_response(std::string(40, 'e'));

    rovoziservice::GroupChange_Actions actions;
    actions.set_sourceuserid(std::string(65, 'a'));
    // One past the group's version 5. The change continues that group: administrator 'a' adds 'c'
    // and removes 'b'.
    actions.set_version(6);
    actions.add_addmembers()->mutable_added()->set_user_id(std::string(65, 'c'));
    actions.mutable_modifytitle()->set_title(std::string(60, 'u'));
    actions.add_deletemembers()->set_deleteduserid(std::string(65, 'b'));
    rovoziservice::GroupChange change;
    change.set_actions(actions.SerializeAsString());
    change.set_serversignature(std::string(64, 's'));
    change.set_changeepoch(2);

    const auto with = [](char mode, const std::string &bytes) {
        return QByteArray(1, mode) + QByteArray::fromStdString(bytes);
    };
    return {with(0, response.SerializeAsString()), with(0, group.SerializeAsString()),
            with(1, change.SerializeAsString()), with(2, "versions 0-5/12")};
}

} // namespace Corvanti::Fuzz
