#pragma once
// The settings tab of a registered account's view over the real view model on the fake facade:
// the view shown in a window, the tab opened, and helpers that find its rows and press them
// through the window as a user would.

#include "tests/client/ui/views/ShownText.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"

#include "tests/support/TaskWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

namespace Quelvan::Testing {

using Controls::ViewModels::SettingsSection;

struct SettingsPanelFixture {
    ViewFixture f;
    std::unique_ptr<RovoziAppView> view;

    SettingsPanelFixture()
    {
        f.ViewModel->setIsRegistered(true);
        build();
    }
    // A new view over the same view model, built with the theme now in force.
    void build()
    {
        view.reset();
        view = std::make_unique<RovoziAppView>(f.ViewModel.get(), &f.Host);
        view->resize(1100, 800);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    ~SettingsPanelFixture()
    {
        view.reset();
        settle();
    }

    MainViewModel &vm() { return *f.ViewModel; }

    // Opens the tab the way the navigation rail does (the settings are loaded from the facade).
    void open(SettingsSection section)
    {
        if (!vm().SettingsOpen())
            vm().ToggleSettings();
        vm().SelectSettingsSection(section);
        settle();
        EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return vm().RunningCommands() == 0; }));
        settle();
    }

    // The account's saved profile name, loaded from the facade (a name typed into the box is the
    // account's only once saved).
    void loadOwnName(const QString &name)
    {
        Core::Models::OwnProfile profile;
        profile.Name = name;
        f.Client->AnswerValue(QStringLiteral("GetOwnProfileAsync"), profile);
        Corvanti::Testing::waitFor(vm().LoadOwnProfileIntoSettingsAsync());
        settle();
    }

    // Runs the posted work and the saves the changes started.
    void settle()
    {
        EXPECT_TRUE(Corvanti::Testing::waitUntil([&] { return vm().PendingPersists() == 0; }));
        drainUiLoop(6);
    }

    QWidget *panel() const { return view->findChild<QWidget *>(QStringLiteral("SettingsPanel")); }
    template <typename W = QWidget>
    W *named(const QString &name) const
    {
        return view->findChild<W *>(name);
    }

    // The shown element with exactly that text (a label, button or check box), or null.
    template <typename W = QWidget>
    W *shown(const QString &text) const
    {
        for (W *w : view->findChildren<W *>())
            if (w->isVisible() && textOf(w) == text)
                return w;
        return nullptr;
    }
    // The element with exactly that text whether shown or not.
    template <typename W = QWidget>
    W *any(const QString &text) const
    {
        for (W *w : view->findChildren<W *>())
            if (textOf(w) == text)
                return w;
        return nullptr;
    }

    // A press through the window at a point of the element (its centre by default).
    void click(QWidget *element, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = std::nullopt)
    {
        ASSERT_TRUE(element);
        ASSERT_TRUE(element->isVisible()) << element->objectName().toStdString();
        const QPoint local = at.value_or(element->rect().center());
        QTest::mouseClick(view->windowHandle(), button, Qt::NoModifier, element->mapTo(view->window(), local));
        settle();
    }
    // A check box is pressed on its box.
    void toggle(QAbstractButton *box)
    {
        ASSERT_TRUE(box);
        click(box, Qt::LeftButton, QPoint(8, box->height() / 2));
    }

    // Puts a known text on the clipboard and checks it took it.
    static void setClipboard(const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text) << "the clipboard did not take the text";
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

} // namespace Quelvan::Testing
