#pragma once
// The desktop view inside a plain host window of the test's own, with the host's input router on
// it and a line edit elsewhere in the window, over the real view model on the fake facade with
// one chat selected. The view names every operation its rules run (and still runs it); the host
// answers the clipboard from the real system clipboard.

#include "client/ui/desktop/NativeClipboard.h"
#include "client/ui/views/keys/HostInputRouter.h"
#include "tests/client/ui/chats/ChatsFixture.h"
#include "tests/client/ui/views/ViewFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace Quelvan::Testing {

class OperationsView : public RovoziAppView {
public:
    using RovoziAppView::RovoziAppView;
    QStringList Ops;

protected:
    bool RunOperation(const QString &call, const std::function<bool()> &operation) override
    {
        Ops << call;
        return RovoziAppView::RunOperation(call, operation);
    }
};

class ClipboardHost : public RecordingHost {
public:
    QStringList GetClipboardFilePaths() override
    {
        return Controls::Desktop::NativeFileDrop::PathsFromHandle(QGuiApplication::clipboard()->mimeData());
    }
    bool TryPeekClipboardImage(bool &hasImage, bool &hasText) override
    {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        hasImage = data && data->hasImage();
        hasText = data && data->hasText();
        return data != nullptr;
    }
};

struct HostWindowFixture : ChatsFixture {
    ClipboardHost host;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit *elsewhere = nullptr;
    OperationsView *view = nullptr;
    Controls::HostInputRouter *router = nullptr;

    HostWindowFixture()
    {
        Load({Chat(QStringLiteral("c1"), QStringLiteral("Alice"), now - 1000),
              Chat(QStringLiteral("c2"), QStringLiteral("Bob"), now - 2000)});
        vm->setSelectedConversation(Row(QStringLiteral("c1")).get());
        RunOneTurn();
        auto *layout = new QVBoxLayout(window.get());
        elsewhere = new QLineEdit();
        elsewhere->setObjectName(QStringLiteral("Elsewhere"));
        layout->addWidget(elsewhere);
        view = new OperationsView(vm.get(), &host);
        layout->addWidget(view, 1);
        router = new Controls::HostInputRouter(
            window.get(), [this]() -> RovoziAppView * { return view; }, window.get());
        window->resize(1100, 760);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        drainUiLoop();
    }
    ~HostWindowFixture()
    {
        if (view)
            view->DisposeView();
        window.reset();
    }

    QPlainTextEdit *Composer() const { return qobject_cast<QPlainTextEdit *>(view->ComposeTextBox()); }
    void Focus(QWidget *target)
    {
        target->setFocus(Qt::OtherFocusReason);
        drainUiLoop();
    }
    // One key through the real path (ShortcutOverride, then the press); the operations it ran.
    QStringList Press(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        view->Ops.clear();
        QTest::keyClick(target, key, modifiers);
        drainUiLoop();
        return view->Ops;
    }
    void Type(const QString &text)
    {
        Composer()->setPlainText(text);
        QTextCursor end = Composer()->textCursor();
        end.movePosition(QTextCursor::End);
        Composer()->setTextCursor(end);
        drainUiLoop();
    }
};

} // namespace Quelvan::Testing
