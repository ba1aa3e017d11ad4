#pragma once
// The desktop view, shown, over the real session view model on the fake facade: registered, with a
// few chats, the first selected; text copies recorded where the view model hands them to the
// clipboard; and helpers to find, press and read the view's elements by name.

#include "tests/client/ui/views/ShownText.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/overlays/Layout.h"

#include "tests/support/TaskWait.h"

#include <QTest>
#include <QWindow>

namespace Quelvan::Testing {

using Corvanti::Testing::waitUntil;

struct CopyRecordingModel : MainViewModel {
    using MainViewModel::MainViewModel;
    QStringList Copied;
    void CopyTextToClipboard(const QString &text) override
    {
        Copied << text;
        MainViewModel::CopyTextToClipboard(text);
    }
};

struct ChooserView {
    ViewFixture f;
    CopyRecordingModel *vm = nullptr;
    std::unique_ptr<RovoziAppView> view;

    explicit ChooserView(int chats = 3)
    {
        auto model = std::make_unique<CopyRecordingModel>(f.Client);
        vm = model.get();
        f.ViewModel = std::move(model);
        vm->setIsRegistered(true);
        f.FillConversations(chats, 0);
        if (chats > 0)
            vm->setSelectedConversation(vm->FilteredConversations().at(0).get());
        view = std::make_unique<RovoziAppView>(vm, &f.Host);
        view->resize(1100, 720);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        Settle();
    }
    ~ChooserView()
    {
        vm->setIsDarkTheme(false);
        view->DisposeView();
    }
    QString SelectedId() const { return vm->SelectedRow() ? vm->SelectedRow()->Id() : QString(); }

    template <typename W = QWidget>
    W *Find(const QString &name, QWidget *under = nullptr) const
    {
        W *w = (under ? under : view.get())->findChild<W *>(name);
        EXPECT_TRUE(w) << "no element " << name.toStdString();
        return w;
    }
    template <typename W = QWidget>
    QList<W *> All(const QString &name, QWidget *under = nullptr) const
    {
        return (under ? under : view.get())->findChildren<W *>(name);
    }
    static bool Shown(const QWidget *w) { return w && w->isVisible(); }
    void Settle() const
    {
        for (int i = 0; i < 3; ++i) {
            drainUiLoop();
            if (view->layout())
                view->layout()->activate();
        }
        drainUiLoop();
    }
    // A press and release of the button at the element's centre (or at a point of it).
    void Click(QWidget *w, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = std::nullopt) const
    {
        ASSERT_TRUE(w);
        const QPoint local = at.value_or(w->rect().center());
        QTest::mouseClick(view->windowHandle(), button, Qt::NoModifier, w->mapTo(view.get(), local));
        Settle();
    }
    // The shown texts under an element, in tree order.
    static QStringList Texts(QWidget *root)
    {
        QStringList out;
        for (QWidget *w : root->findChildren<QWidget *>())
            if (w->isVisible())
                if (const QString t = textOf(w).trimmed(); !t.isEmpty())
                    out << t;
        return out;
    }
    // The element's rectangle in the view's coordinates.
    QRect InView(const QWidget *w) const { return QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size()); }
    bool WaitStatus(const QString &text) const
    {
        return waitUntil([&] { return vm->StatusText() == text; }, std::chrono::seconds(20));
    }
};

} // namespace Quelvan::Testing
