#pragma once
// The shell's right-click menu of a hosted page: "复制图片" on an image, then the editing commands the
// page allows at the click, in a fixed order. Everything else of the engine's own menu is dropped.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

class QMenu;
class QWebEngineView;
class QWidget;

namespace Corvanti::Core {

class MyContextMenuLiteHandler : public QObject {
    Q_OBJECT
public:
    enum Command {
        SelectAll = 26501,
        Copy = 26502,
        Paste = 26503,
        Cut = 26504,
        Undo = 26505,
        Redo = 26506,
        Delete = 26507,
        CopyImage = 26508,
    };

    // One entry of the menu; id 0 is a separator.
    struct MenuEntry {
        int id = 0;
        QString caption;
        bool operator==(const MenuEntry &) const = default;
    };

    explicit MyContextMenuLiteHandler(QObject *parent = nullptr) : QObject(parent) {}

    // The menu model for a click on media of the given type with the page's edit-state flags.
    static QList<MenuEntry> OnBeforeContextMenu(QWebEngineContextMenuRequest::MediaType mediaType,
                                                QWebEngineContextMenuRequest::EditFlags editFlags);
    // Remembers the click (page and image address) and builds the menu; the caller shows it.
    QMenu *BuildMenu(const QWebEngineContextMenuRequest &request, QWidget *parent);

    // Runs a command on the page of the last menu; false when not handled (no page any more, unknown id).
    bool OnContextMenuCommand(int commandId);
    void OnContextMenuDismissed() {}
    // The menu is shown by the control itself.
    bool RunContextMenu() const { return false; }

    QWebEngineView *WebBrowser() const { return m_browser; }
    void SetWebBrowser(QWebEngineView *browser) { m_browser = browser; }

private:
    QPointer<QWebEngineView> m_browser;
    QPointer<QObject> m_frame; // the page the last menu was opened on
    QUrl m_imageUrl;
};

} // namespace Corvanti::Core
