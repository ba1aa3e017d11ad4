#pragma once
// The stories tab and the story details card built over the stories view model on the fake facade,
// in a shown window, as the account view lays them: the tab under the card.

#include "client/ui/overlays/Layout.h"
#include "client/ui/rendering/AppTheme.h"
#include "client/ui/rendering/ZoomMetrics.h"
#include "client/ui/stories/StoriesTab.h"
#include "client/ui/stories/StoryDetailsOverlay.h"

#include "tests/client/ui/stories/StoriesFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace Quelvan::Testing {

struct StoriesView {
    StoriesFixture f;
    bool followed = (Controls::Rendering::AppTheme::Follow(*f.vm), true);
    Controls::Rendering::ZoomMetrics zoom;
    QWidget window;
    QWidget *tab = nullptr;
    QWidget *details = nullptr;

    explicit StoriesView(QSize size = {1200, 800})
    {
        f.vm->SetMainNavTab(Controls::ViewModels::MainNavTab::Stories);
        auto *layers = new Controls::Overlays::LayerStack(&window);
        tab = Controls::Stories::StoriesTab::BuildStoriesTab(*f.vm, zoom);
        layers->addWidget(tab);
        details = Controls::Stories::StoryDetailsOverlay::BuildStoryDetailsOverlay(*f.vm, zoom);
        layers->addWidget(details);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
    }

    template <typename T = QWidget>
    T *Find(const QString &name) const
    {
        T *found = window.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool Shown(const QString &name) const
    {
        const QWidget *w = Find(name);
        return w && w->isVisibleTo(&window);
    }
    // The texts of the labels that show inside an element, top to bottom.
    QStringList ShownTexts(const QString &name) const
    {
        QList<QLabel *> labels = Find(name)->findChildren<QLabel *>();
        std::stable_sort(labels.begin(), labels.end(), [this](QLabel *a, QLabel *b) {
            return a->mapTo(&window, QPoint()).y() < b->mapTo(&window, QPoint()).y();
        });
        QStringList out;
        for (QLabel *label : labels)
            if (label->isVisibleTo(&window) && !label->text().isEmpty())
                out << label->text();
        return out;
    }
    // An element's rectangle in the window.
    QRect InWindow(const QWidget *w) const { return QRect(w->mapTo(&window, QPoint()), w->size()); }
    void Click(QWidget *w, QPoint at = {}) const
    {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }
    void Settle()
    {
        f.Settle();
        QCoreApplication::processEvents();
    }
};

} // namespace Quelvan::Testing
