#include "core/startup/App.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class RefusingWindow : public QWidget {
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (refuse)
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
};

} // namespace

TEST(EndWithWindow, TheFirstWindowsCloseDisposesTheOthersAndEndsTheLoop)
{
    RefusingWindow first;
    QPointer<QWidget> other = new QWidget;
    auto *child = new QWidget(&first, Qt::Dialog); // belongs to the first window, not disposed
    first.show();
    other->show();
    int exits = 0;
    Corvanti::Core::App::EndWithWindow(&first, [&] { ++exits; });

    // A close the window refuses ends nothing.
    first.close();
    QTest::qWait(20);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(other);

    // Hiding is not closing.
    first.hide();
    QTest::qWait(20);
    EXPECT_EQ(exits, 0);
    first.show();

    first.refuse = false;
    first.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1; }));
    EXPECT_FALSE(other);
    EXPECT_EQ(child->parentWidget(), &first);
}

namespace {

// A parentless window that deletes another parentless one with it, as a window may a menu or a dialog.
class Owner : public QWidget {
public:
    QPointer<QWidget> owned = new QWidget;
    ~Owner() override { delete owned.data(); }
};

} // namespace

TEST(EndWithWindow, AWindowThatDeletesAnotherWithItMakesNoDoubleDelete)
{
    QWidget first;
    // Several pairs: the windows come in no set order, so some owner goes before its window.
    QList<QPointer<QWidget>> windows;
    for (int i = 0; i < 8; ++i) {
        auto *owner = new Owner;
        windows << owner << owner->owned;
        owner->show();
        owner->owned->show();
    }
    first.show();
    int exits = 0;
    Corvanti::Core::App::EndWithWindow(&first, [&] { ++exits; });
    first.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits == 1; }));
    for (const QPointer<QWidget> &w : windows)
        EXPECT_FALSE(w);
}
