#pragma once
// The phone layout over real session view models on the fake facade: a host that records the
// captcha pages it is asked to show, a real account workspace whose instances each get a fake
// facade of their own, and small finders for the view's elements.

#include "tests/client/ui/views/FakeInstances.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/core/config/QuelvanApp.h"
#include "client/core/config/RovoziServerOptions.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/viewmodels/AccountSlotViewModel.h"
#include "client/ui/viewmodels/AccountWindowRegistry.h"
#include "client/ui/viewmodels/AccountWorkspace.h"
#include "client/ui/views/phone/RovoziAppMobileView.h"

#include "tests/support/TaskWait.h"
#include "tests/support/TempDataDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace Quelvan::Testing {

using Controls::RovoziAppMobileView;
using Controls::ViewModels::AccountSession;
using Controls::ViewModels::AccountSlotViewModel;
using Controls::ViewModels::AccountWorkspace;

// Records every captcha page it is asked for; shows them (answers true) only when told to.
class CaptchaHost : public RecordingHost {
public:
    bool ShowsCaptcha = false;
    QStringList CaptchaPages;
    std::function<void(const QString &)> OnToken;
    bool TryShowCaptcha(const QString &url, const std::function<void(const QString &)> &onToken) override
    {
        CaptchaPages << url;
        OnToken = onToken;
        return ShowsCaptcha;
    }
};

// The phone view over the fixture's view model; the system browser replaced by a recorder.
struct PhoneViewFixture : ViewFixture {
    CaptchaHost Captcha;
    QStringList OpenedPages;
    PhoneViewFixture()
    {
        ViewModel->SetOpenUrl([this](const QUrl &url, QString &) {
            OpenedPages << url.toString();
            return true;
        });
    }
    std::unique_ptr<RovoziAppMobileView> MakeView(int width = 400, int height = 700)
    {
        auto view = std::make_unique<RovoziAppMobileView>(ViewModel.get(), &Captcha);
        view->resize(width, height);
        return view;
    }
};

// A window bridge that only records what it is asked to show.
struct RecordingBridge : Controls::ViewModels::IPhoneAccountShell {
    QList<MainViewModel *> Shown;
    void Present(MainViewModel *vm) override { Shown << vm; }
    void Activate(MainViewModel *vm) override { Shown << vm; }
    void ShowAccountList() override {}
    void Close(MainViewModel *) override {}
    void ShowPicker() override {}
    void ShowSession(MainViewModel *vm) override { Shown << vm; }
};

// The account's saved profile name, loaded from its client as the settings do (a typed name is the
// account's only once saved). The account must be registered.
inline void LoadOwnName(MainViewModel &vm, FakeSidecarClient &client, const QString &name)
{
    Core::Models::OwnProfile profile;
    profile.Name = name;
    client.AnswerValue(QStringLiteral("GetOwnProfileAsync"), profile);
    Corvanti::Testing::waitFor(vm.LoadOwnProfileIntoSettingsAsync());
}

struct WorkspaceFixture {
    Corvanti::Testing::TempDataDir Temp;
    std::shared_ptr<FakeInstances> Instances;
    std::shared_ptr<Core::RovoziServerOptions> Options =
        std::make_shared<Core::RovoziServerOptions>(Core::RovoziServerOptions::FromEnvironment());
    std::unique_ptr<AccountWorkspace> Workspace;
    explicit WorkspaceFixture(std::function<void(FakeSidecarClient &)> prepare = {})
        : Instances(InstallFakeInstances(std::move(prepare)))
    {
        Workspace = std::make_unique<AccountWorkspace>(Options);
    }
    ~WorkspaceFixture()
    {
        if (Workspace)
            Corvanti::Testing::waitFor(Workspace->DisposeAsync());
        // Posted deletions of views and rows run before the workspace's objects go.
        drainUiLoop();
    }
    QStringList InstanceNames() const
    {
        QStringList names;
        for (const auto &entry : Workspace->Catalog().Accounts)
            names << entry.InstanceName;
        return names;
    }
};

template <typename T = QWidget>
T *Named(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The button among root's children whose property has that value.
inline QAbstractButton *ButtonWith(QWidget *root, const char *objectName, const char *property, const QString &value)
{
    for (auto *button : root->findChildren<QAbstractButton *>(QString::fromLatin1(objectName)))
        if (button->property(property).toString() == value)
            return button;
    return nullptr;
}

inline bool Shown(const QWidget *widget)
{
    return widget && !widget->isHidden();
}

// Answers the next modal question by a button of its own, keeping its text.
struct ConfirmationAnswer {
    QString Text;
    void Press(const char *buttonName)
    {
        const QString name = QString::fromLatin1(buttonName);
        QTimer::singleShot(0, [this, name] { poll(name, 200); });
    }

private:
    void poll(const QString &name, int left)
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            Text = box->text();
            box->findChild<QAbstractButton *>(name)->click();
        } else if (left > 0) {
            QTimer::singleShot(25, [this, name, left] { poll(name, left - 1); });
        }
    }
};

} // namespace Quelvan::Testing
