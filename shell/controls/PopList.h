#pragma once
// The drop list of saved logins under the login form's user-name box. Its data and command
// context is the login view model (UserNameList, UserName, RemoveUserItem); each entry's data
// context is a saved login (UserName, LastUpdateTime).

#include "shell/controls/ListBox.h"

namespace Corvanti::Controls {

class PopList : public Templated<QFrame> {
    Q_OBJECT
public:
    static constexpr int ListMaxHeight = 300;

    explicit PopList(QWidget *parent = nullptr);

    ListBox *List() const { return m_list; }

protected:
    void InitializeComponent() override;

private:
    ListBox *m_list = nullptr;
};

class PopItem : public ListBoxItem {
    Q_OBJECT
public:
    explicit PopItem(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_delete = nullptr;
};

} // namespace Corvanti::Controls
