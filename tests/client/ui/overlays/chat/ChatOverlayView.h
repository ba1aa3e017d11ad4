#pragma once
// The whole desktop view, shown, over the chat-management view model (fixed clock, recorded
// header features) on the fake facade: the chat menu and the chat settings page as a user reaches
// them, clicked where the window shows them.

#include "tests/client/ui/chatmanagement/ChatManagementFixture.h"
#include "tests/client/ui/views/ViewFixture.h"

#include "client/ui/overlays/Elements.h"
#include "client/ui/overlays/Layout.h"

#include <QLayout>
#include <QTest>
#include <QWindow>

namespace Quelvan::Testing {

struct ChatOverlayView {
    ManagementFixture f;
    RecordingHost host;
    // Made after the view model and gone before it.
    std::unique_ptr<RovoziAppView> view;

    explicit ChatOverlayView(const QList<Conversation> &chats)
    {
        f.Load(chats);
        view = std::make_unique<RovoziAppView>(f.vm.get(), &host);
        view->resize(1100, 720);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        drainUiLoop();
    }
    ~ChatOverlayView()
    {
        Settle();
        view.reset();
    }

    void Open(const QString &id)
    {
        f.Open(id);
        drainUiLoop();
    }
    // The commands run to their end, the view model's posts and the view's layout passes with them.
    void Settle()
    {
        EXPECT_TRUE(Corvanti::Testing::waitUntil([this] { return f.vm->RunningCommands() == 0; }));
        f.RunPosts();
        drainUiLoop();
    }

    template <typename W = QWidget>
    W *Find(const QString &name) const
    {
        return view->findChild<W *>(name);
    }
    bool Shown(const QString &name) const
    {
        const QWidget *w = Find(name);
        return w && w->isVisible();
    }
    // A press and release where the window shows the widget's centre: whatever lies on top there
    // takes it.
    void Click(const QString &name)
    {
        QWidget *w = Find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_TRUE(w->isVisible()) << name.toStdString();
        QWidget *window = view->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window, w->rect().center()));
        Settle();
    }
    // The text of a menu row (its label) or of any text block.
    QString TextOf(const QString &name) const
    {
        const QWidget *w = Find(name);
        if (!w)
            return QStringLiteral("<none>");
        if (auto *block = qobject_cast<const Controls::Overlays::TextBlock *>(w))
            return block->text();
        if (auto *label = w->findChild<Controls::Overlays::TextBlock *>(QStringLiteral("label")))
            return label->text();
        if (auto *title = w->findChild<Controls::Overlays::TextBlock *>(QStringLiteral("title")))
            return title->text();
        return QStringLiteral("<no text>");
    }
    // The shown children of a panel in layout order: each row's text, "—" for a divider.
    QStringList ShownRows(const QString &panel) const
    {
        QStringList out;
        QWidget *rows = Find(panel);
        if (!rows || !rows->layout())
            return {QStringLiteral("<no panel>")};
        for (int i = 0; i < rows->layout()->count(); ++i) {
            QWidget *w = rows->layout()->itemAt(i)->widget();
            if (!w || !w->isVisible())
                continue;
            if (w->objectName() == QLatin1String("chatMenuDivider")) {
                out << QStringLiteral("—");
                continue;
            }
            const auto *label = w->findChild<Controls::Overlays::TextBlock *>(QStringLiteral("label"));
            out << (label ? label->text() : QStringLiteral("<no label>"));
        }
        return out;
    }
};

} // namespace Quelvan::Testing
