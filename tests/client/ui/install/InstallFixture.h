#pragma once
// The install screen in a shown window over the session view model on the fake facade, with the
// opened captcha pages recorded, and the ways a test finds, reads and drives its elements.

#include "client/ui/install/InstallScreen.h"
#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/ZoomMetrics.h"

#include "tests/client/ui/SessionFixture.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TaskWait.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace Quelvan::Testing {

struct InstallFixture : SessionFixture {
    Controls::Rendering::ZoomMetrics zoom;
    std::unique_ptr<QWidget> window;
    QWidget *screen = nullptr;
    QList<QUrl> openedPages;

    InstallFixture()
    {
        vm->SetOpenUrl([this](const QUrl &url, QString &) {
            openedPages << url;
            return true;
        });
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("installWindow"));
        window->setStyleSheet(QStringLiteral("#installWindow { background: #F3F4F6; }"));
        new Controls::Overlays::LayerStack(window.get());
        screen = Controls::Install::InstallScreen::BuildInstallScreen(*vm, zoom);
        screen->setParent(window.get());
        window->layout()->addWidget(screen);
        window->resize(1100, 960);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~InstallFixture()
    {
        // The commands the test started end before the view goes.
        Corvanti::Testing::waitUntil([this] { return vm->RunningCommands() == 0; });
    }

    template <typename T = QWidget>
    T *Find(const QString &name) const
    {
        T *found = screen->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool Shown(const QString &name) const
    {
        QWidget *w = Find(name);
        return w && w->isVisible();
    }
    QString TextOf(const QString &name) const
    {
        if (auto *label = screen->findChild<QLabel *>(name))
            return label->text();
        if (auto *box = screen->findChild<QLineEdit *>(name))
            return box->text();
        ADD_FAILURE() << "no text element " << name.toStdString();
        return {};
    }
    bool Enabled(const QString &name) const
    {
        QWidget *w = Find(name);
        return w && w->isEnabled();
    }
    QString FillOf(const QString &name) const
    {
        auto *button = Find<Controls::Overlays::ContentButton>(name);
        return button ? button->Background() : QString();
    }
    // A click on a shown, enabled button, as a user makes it.
    void Click(const QString &name)
    {
        QWidget *w = Find(name);
        ASSERT_TRUE(w && w->isVisible() && w->isEnabled()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Replaces a box's text by typing, key by key.
    void Type(const QString &name, const QString &text)
    {
        QWidget *w = Find(name);
        ASSERT_TRUE(w);
        w->setFocus();
        if (auto *line = qobject_cast<QLineEdit *>(w))
            line->selectAll();
        else
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, text);
    }
    // The element's top edge in the window.
    int TopOf(const QString &name) const
    {
        QWidget *w = Find(name);
        return w ? w->mapTo(window.get(), QPoint(0, 0)).y() : -1;
    }
    // Lets the layouts place what changed.
    void Settle() const
    {
        // Nested layouts ask one after another.
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }
    bool WaitFor(const std::function<bool()> &condition)
    {
        return Corvanti::Testing::waitUntil(condition, std::chrono::seconds(20));
    }
    void Shot(const QString &name)
    {
        Settle();
        Corvanti::Testing::saveShot(window.get(), name);
    }
};

} // namespace Quelvan::Testing
