#pragma once
// The account entries of the workspace: the entry of the vertical account list and the card of the
// horizontal strip. The data context is the account's hosted page (ID, AppImage, AppName,
// CurrentUser, FinishLoadedApp, UnreadMessageCount and an invokable Refresh()); menu and button
// commands go by name to the enclosing workspace view, an AppCenterView.

#include "shell/controls/ListBox.h"

#include <QPointer>

class QMenu;
class QMimeData;

namespace Corvanti::Controls {

class FaButton;
class Picture;

class AccountEntry : public ListBoxItem {
    Q_OBJECT
    Q_PROPERTY(bool FinishLoadedApp READ FinishLoadedApp WRITE SetFinishLoadedApp)
    Q_PROPERTY(int UnreadMessageCount READ UnreadMessageCount WRITE SetUnreadMessageCount)
public:
    // The first AppCenterView above the entry's direct container; none outside a workspace.
    QWidget *GetAppCenterView() const;
    QMenu *ContextMenu() const { return m_menu; }

    bool FinishLoadedApp() const { return m_online; }
    void SetFinishLoadedApp(bool online);
    int UnreadMessageCount() const { return m_unread; }
    void SetUnreadMessageCount(int count);

protected:
    using ListBoxItem::ListBoxItem;

    // Binds the load state and unread count; looks the workspace up once.
    void BindAccount();
    // Edit, refresh and delete, each a Font Awesome button.
    QList<FaButton *> CreateActionButtons(QWidget *parent);
    // Menu items (text, AppCenterView method), each carrying the account id as its Tag.
    void CreateContextMenu(const QList<QPair<QString, const char *>> &items);
    // The logo, a round white border holding the service picture.
    QWidget *CreateLogo(QWidget *parent, const QString &name, int size, int pictureSize);
    QWidget *CreateUnreadBadge(QWidget *parent, const QString &name);
    QLabel *CreateStateBadge(QWidget *parent);
    QLabel *CreateText(QWidget *parent, const QString &name, const char *property);
    QString AccountId() const;
    QWidget *AppCenterView() const { return m_appCenterView; }
    void InvokeWorkspace(const char *method, QObject *sender);

    // Every element that shows the load state: it carries the "online" state for the sheets.
    QList<QWidget *> m_stateElements;
    QList<QLabel *> m_stateTexts;
    QList<QWidget *> m_unreadBadges;
    QList<QLabel *> m_unreadTexts;

private:
    void updateState();

    QPointer<QWidget> m_appCenterView;
    QMenu *m_menu = nullptr;
    bool m_online = false;
    int m_unread = 0;
};

class AppListItem : public AccountEntry {
    Q_OBJECT
public:
    // Entries at most this wide show the narrow, icon-only layout.
    static constexpr int NarrowWidth = 60;

    explicit AppListItem(QWidget *parent = nullptr);

    bool IsNarrowLayout() const;
    // An entry may be squeezed below its wide layout: it then shows the narrow one.
    QSize minimumSizeHint() const override;
    // The drag data of this entry: its account id as text.
    QMimeData *CreateDragData() const;

protected:
    void InitializeComponent() override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateLayout();

    QWidget *m_wide = nullptr;
    QWidget *m_narrow = nullptr;
    QPoint m_pressPosition;
    bool m_pressed = false;
};

class AppListItemTop : public AccountEntry {
    Q_OBJECT
public:
    explicit AppListItemTop(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitWidth();
};

} // namespace Corvanti::Controls
