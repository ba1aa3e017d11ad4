#include "core/browser/ContextMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace Corvanti::Core {

namespace {

using Flag = QWebEngineContextMenuRequest::EditFlag;

struct EditEntry {
    int id;
    const char *caption;
    Flag flag;
};

const EditEntry EditEntries[] = {
    {MyContextMenuLiteHandler::SelectAll, "全选", Flag::CanSelectAll},
    {MyContextMenuLiteHandler::Copy, "复制", Flag::CanCopy},
    {MyContextMenuLiteHandler::Paste, "粘贴", Flag::CanPaste},
    {MyContextMenuLiteHandler::Cut, "剪切", Flag::CanCut},
    {MyContextMenuLiteHandler::Undo, "撤销", Flag::CanUndo},
    {MyContextMenuLiteHandler::Redo, "重做", Flag::CanRedo},
    {MyContextMenuLiteHandler::Delete, "删除", Flag::CanDelete},
};

} // namespace

QList<MyContextMenuLiteHandler::MenuEntry>
MyContextMenuLiteHandler::OnBeforeContextMenu(QWebEngineContextMenuRequest::MediaType mediaType,
                                              QWebEngineContextMenuRequest::EditFlags editFlags)
{
    QList<MenuEntry> entries;
    if (mediaType == QWebEngineContextMenuRequest::MediaTypeImage) {
        entries.append({CopyImage, QStringLiteral("复制图片")});
        entries.append({0, QString()});
    }
    for (const EditEntry &e : EditEntries) {
        if (editFlags.testFlag(e.flag))
            entries.append({e.id, QString::fromUtf8(e.caption)});
    }
    return entries;
}

QMenu *MyContextMenuLiteHandler::BuildMenu(const QWebEngineContextMenuRequest &request, QWidget *parent)
{
    m_frame = m_browser ? m_browser->page() : nullptr;
    m_imageUrl = request.mediaType() == QWebEngineContextMenuRequest::MediaTypeImage ? request.mediaUrl() : QUrl();

    auto *menu = new QMenu(parent);
    for (const MenuEntry &entry : OnBeforeContextMenu(request.mediaType(), request.editFlags())) {
        if (entry.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.caption);
        action->setData(entry.id);
        const int id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnContextMenuCommand(id); });
    }
    return menu;
}

bool MyContextMenuLiteHandler::OnContextMenuCommand(int commandId)
{
    auto *page = qobject_cast<QWebEnginePage *>(m_frame.data());
    if (!page || !m_browser || m_browser->page() != page)
        return false;
    switch (commandId) {
    case SelectAll:
        page->triggerAction(QWebEnginePage::SelectAll);
        return true;
    case Copy:
        page->triggerAction(QWebEnginePage::Copy);
        return true;
    case Paste:
        page->triggerAction(QWebEnginePage::Paste);
        return true;
    case Cut:
        page->triggerAction(QWebEnginePage::Cut);
        return true;
    case Undo:
        page->triggerAction(QWebEnginePage::Undo);
        return true;
    case Redo:
        page->triggerAction(QWebEnginePage::Redo);
        return true;
    case Delete: {
        // The engine offers no delete action; the Delete key removes the selection in the focused frame.
        QWidget *target = m_browser->focusProxy() ? m_browser->focusProxy() : m_browser.data();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        return true;
    }
    case CopyImage:
        // The engine copies the image it already loaded (from its cache) at the clicked point; a
        // broken image leaves the clipboard as it was.
        if (!m_imageUrl.isEmpty())
            page->triggerAction(QWebEnginePage::CopyImageToClipboard);
        return true;
    default:
        return false;
    }
}

} // namespace Corvanti::Core
