// The group settings card over the real client facade without the native library (self-hosted, the
// managed fallback protocol): the stored group opens, and every change is refused with the
// facade's reason behind the action's own prefix, the card staying open as it was typed.

#include "client/ui/overlays/chatsettings/GroupSettingsOverlay.h"

#include "client/client/RovoziClientOrchestrator.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/librovozi/protocol/IRovoziProtocolService.h"
#include "client/librovozi/protocol/RovoziProtocolFactory.h"
#include "client/net/rest/RovoziRestClient.h"
#include "client/storage/SqliteMessageStore.h"
#include "client/storage/credentials/CredentialStore.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/viewmodels/MainViewModel.h"

#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace Quelvan;
using Quelvan::Controls::ViewModels::MainViewModel;
namespace O = Quelvan::Controls::Overlays;
namespace Waits = Corvanti::Testing;

// Upper bound for the waits of this fixture and its test; a wait that runs out fails the case
// instead of hanging the run.
const auto Long = std::chrono::seconds(60);

class GroupCardOnTheRealFacade : public Corvanti::Testing::TempDataDirTest {
protected:
    // Read when the fixture is constructed, so it holds the value from before SetUp replaces the
    // variable.
    QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    std::shared_ptr<Core::RovoziServerOptions> options = std::make_shared<Core::RovoziServerOptions>();
    std::shared_ptr<Storage::SqliteMessageStore> store;
    std::shared_ptr<Client::RovoziClientOrchestrator> facade;

    void SetUp() override
    {
        // The variable belongs to the whole process, so it is set before the facade exists and put
        // back in TearDown, after the facade is disposed.
        qputenv("XDG_RUNTIME_DIR", temp.file(QStringLiteral("run")).toUtf8());
        const QString folder = temp.file(QStringLiteral("instance"));
        // The profile goes first and the single fields after it, so that nothing the profile sets
        // can replace the addresses below.
        options->ApplyProfile(Core::RovoziServerProfile::SelfHosted);
        // Nothing listens there: no change may reach a server.
        const QString nowhere = QStringLiteral("http://127.0.0.1:9/");
        options->ApiBaseUrl = nowhere;
        options->CdnUrl = nowhere;
        options->StorageUrl = nowhere;
        options->Proxy.reset();
        options->DataDirectory = folder;
        options->EnablePqKeys = false;
        Client::RovoziClientOrchestrator::Parts parts;
        // The predicate handed to the factory is a fixed false, so the choice of protocol does not
        // hang on what the machine has installed.
        parts.Protocols = [](std::shared_ptr<Storage::IMessageStore> messages,
                             Client::Handlers::ClientState::AccountPtr account) {
            return std::shared_ptr<LibRovozi::Protocol::IRovoziProtocolService>(
                LibRovozi::Protocol::RovoziProtocolFactory::Create(std::move(messages), std::move(account),
                                                                   [] { return false; }));
        };
        // Kept as a member because the test writes the group through the same store object that
        // the facade reads. It shares its folder with the credentials and the data directory.
        store = std::make_shared<Storage::SqliteMessageStore>(folder);
        // The options are shared by pointer with the REST client, so they are complete by now. The
        // parts are moved in and must not be used afterwards.
        facade = std::make_shared<Client::RovoziClientOrchestrator>(
            options, std::make_shared<Storage::CredentialStore>(folder), store,
            std::make_shared<Net::Http::RovoziRestClient>(options), std::move(parts));
    }
    void TearDown() override
    {
        // Disposal is awaited while the temporary folder and the replaced environment still stand.
        // The check covers a SetUp that stopped before the facade was made.
        if (facade)
            Waits::waitFor(facade->DisposeAsync(), Long);
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }
};

TEST_F(GroupCardOnTheRealFacade, EveryChangeIsRefusedWithItsPrefixAndTheReason)
{
    // Not registered: connecting only opens the stores.
    Waits::waitFor(facade->ConnectAsync(), Long);
    // The group and its two members are written straight into the store, since no server can
    // deliver them here.
    Core::Models::Conversation group;
    group.Id = QStringLiteral("group-team");
    group.Title = QStringLiteral("Team");
    group.IsGroup = true;
    Waits::waitFor(store->UpsertConversationAsync(group), Long);
    Waits::waitFor(store->ReplaceGroupMembersAsync(group.Id,
                                                   QList<Storage::GroupMemberRow>{{QStringLiteral("aci-ann"), true},
                                                                                  {QStringLiteral("aci-bob"), false}},
                                                   1),
                   Long);

    MainViewModel vm(facade);
    Controls::Rendering::ZoomMetrics zoom;
    // The card is built on references to the view model and the zoom, so it is declared after both
    // and destroyed before them.
    std::unique_ptr<QWidget> layer(O::GroupSettingsOverlay::Build(vm, zoom));
    layer->resize(900, 1400);
    layer->show();
    // The rows went in behind the view model's back, so its list has to be read again before the
    // group can be selected.
    Waits::waitFor(vm.RefreshConversationsAsync(std::nullopt), Long);
    ASSERT_EQ(vm.Conversations().size(), 1);
    vm.setSelectedConversation(vm.Conversations().first().get());
    Waits::waitFor(vm.OpenGroupSettingsAsync(), Long);
    ASSERT_TRUE(vm.IsGroupSettingsOpen()) << vm.StatusText().toStdString();
    EXPECT_EQ(vm.GroupSettingsTitle(), QStringLiteral("Team"));
    EXPECT_EQ(vm.GroupSettingsMembers().size(), 2);
    EXPECT_TRUE(layer->isVisible());

    const QString reason = QStringLiteral("官方群管理需要 ROVOZI_SERVER_PROFILE=official（或 staging）和 rovozi_ffi。");
    // Typed into the card's boxes and later read back from the view model, so the binding between
    // them is tested as well.
    layer->findChild<O::TextBox *>(QStringLiteral("groupTitle"))->setText(QStringLiteral("New name"));
    layer->findChild<O::TextBox *>(QStringLiteral("groupAddText"))->setText(QStringLiteral("aci-cat"));
    struct Case {
        const char *button;
        QString status;
    };
    for (const Case &c : {Case{"saveGroupSettings", QStringLiteral("无法更新群资料：") + reason},
                          Case{"saveInviteLink", QStringLiteral("无法更新群链接：") + reason},
                          Case{"resetInviteLink", QStringLiteral("无法重置群链接：") + reason},
                          Case{"addGroupMember", QStringLiteral("无法添加成员：") + reason},
                          // The own label needs the own account before anything else.
                          Case{"saveMemberLabel", QStringLiteral("无法保存成员标签：Not registered")}}) {
        // Emptied before the click, otherwise the previous case's refusal would satisfy the wait
        // at once and be compared with this case's text.
        vm.setStatusText(QString());
        auto *button = layer->findChild<O::ContentButton *>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        button->click();
        // The click only starts the command. Text alone is not enough: the command must also have
        // ended, so that it cannot change the status after the comparison.
        EXPECT_TRUE(Waits::waitUntil([&] { return !vm.StatusText().isEmpty() && vm.RunningCommands() == 0; }, Long))
            << c.button;
        EXPECT_EQ(vm.StatusText(), c.status) << c.button << ": " << vm.StatusText().toStdString();
        EXPECT_TRUE(vm.IsGroupSettingsOpen()) << c.button;
        // A refusal must not put the stored "Team" back over the typed title.
        EXPECT_EQ(vm.GroupSettingsTitle(), QStringLiteral("New name")) << c.button;
    }
    EXPECT_EQ(vm.GroupSettingsAddText(), QStringLiteral("aci-cat"));
    // The card goes while the view model it is bound to still lives, and then the last commands
    // may finish before the view model leaves scope.
    layer.reset();
    Waits::waitUntil([&] { return vm.RunningCommands() == 0; }, Long);
}

} // namespace
