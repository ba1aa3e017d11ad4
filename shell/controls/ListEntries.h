#pragma once
// Entries of the main window's left column (a service kind or an account group, AppItemVM) and of
// the home page's announcement list (HomeListVM).

#include "shell/controls/ListBox.h"

#include <functional>

class QDialog;

namespace Corvanti::Controls {

// The service logo, or in group view a round tile with the group's name, and the unread count.
// Hidden while the kind is not in use; follows the group-view switch of the current user.
class IconListBoxItemTemplate : public ListBoxItem {
    Q_OBJECT
public:
    explicit IconListBoxItemTemplate(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
};

// One announcement: a press on its title opens the announcement window.
class HomeListBoxTemplate : public ListBoxItem {
    Q_OBJECT
public:
    // Makes the announcement window for an announcement's Markdown body.
    using WindowFactory = std::function<QDialog *(const QString &promotionNotice)>;
    static void SetWindowFactory(WindowFactory factory);

    explicit HomeListBoxTemplate(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openAnnouncement();

    QWidget *m_title = nullptr;
};

} // namespace Corvanti::Controls
