/*
 * Fixture for tests that drive agent code which would otherwise stop at a dialog. SetUp swaps the
 * AgentDialogs hooks for lambdas that log their arguments and return the members answer and
 * chosen, so a test sets those two before the code under test asks. The service writes to the same
 * store that agentCount reads, so a test can check directly what was saved.
 */
#pragma once
// An agent store in a temporary folder for the agent file, dialog and window tests, a signed-in
// user id, and recorders in place of the agent windows' message boxes and file choosers.

#include "core/service/OpenAiService.h"
#include "core/state/CurrentUserUtil.h"
#include "core/store/DocumentStore.h"
#include "shell/assistant/AgentDialogs.h"
#include "tests/support/TempDataDir.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace Corvanti::Testing {

struct ShownBox {
    QString text;
    QString caption;
    View::AgentDialogs::MessageBoxButton buttons;
};

class AgentTest : public TempDataDirTest {
protected:
    static constexpr const char *UserId = "agent-user";

    void SetUp() override
    {
        // The whole user record is kept, not just the id, so TearDown also undoes other fields a
        // test changes.
        saved = Core::Utils::CurrentUserUtil::Instance().CurrentUser;
        Core::Utils::CurrentUserUtil::Instance().CurrentUser.userId = QString::fromLatin1(UserId);
        View::AgentDialogs::Show() = [this](QWidget *, const QString &text, const QString &caption,
                                            View::AgentDialogs::MessageBoxButton buttons,
                                            View::AgentDialogs::MessageBoxImage) {
            boxes.append({text, caption, buttons});
            return answer;
        };
        View::AgentDialogs::SaveFile() = [this](QWidget *, const QString &title, const QString &name,
                                                const QString &filter) {
            chooserTitles << title;
            proposedNames << name;
            filters << filter;
            return chosen;
        };
        // The suggested name is ignored here, so proposedNames grows for save choosers only, while
        // chooserTitles and filters mix both kinds in call order.
        View::AgentDialogs::OpenFile() = [this](QWidget *, const QString &title, const QString &,
                                                const QString &filter) {
            chooserTitles << title;
            filters << filter;
            return chosen;
        };
    }

    void TearDown() override
    {
        // The hooks capture this, so they must be gone before the fixture is destroyed.
        View::AgentDialogs::Reset();
        Core::Utils::CurrentUserUtil::Instance().CurrentUser = saved;
    }

    qint64 agentCount() { return store->Count(QStringLiteral("OpenAiChatModel")); }

    // Must stay declared above service, which is built from it during member initialisation.
    std::shared_ptr<Core::Store::DocumentStore> store =
        std::make_shared<Core::Store::DocumentStore>(temp.file(QStringLiteral("store.db")));
    std::shared_ptr<Core::Service::OpenAiService> service = std::make_shared<Core::Service::OpenAiService>(store);

    QList<ShownBox> boxes;
    View::AgentDialogs::MessageBoxResult answer = View::AgentDialogs::MessageBoxResult::OK;
    QString chosen; // what the file chooser answers
    QStringList chooserTitles, proposedNames, filters;

private:
    Core::Models::AccessTokenModel saved;
};

} // namespace Corvanti::Testing
