#pragma once
// Entries of the reply and customer tools: an automatic-reply rule set (AutoReplyItemVM) with its
// trigger keywords (AutoReplyItemInfoVM), a quick reply (QuickReplyItemVM) and a dated remark
// (FanRemarkItemVM). Their buttons call commands by name with the button as sender.

#include "shell/controls/ListBox.h"

namespace Corvanti::Controls {

class AutoReplyListBoxItemTemplate : public ListBoxItem {
    Q_OBJECT
public:
    explicit AutoReplyListBoxItemTemplate(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
};

class AutoReplyListBoxItemInfoTemplate : public ListBoxItem {
    Q_OBJECT
public:
    explicit AutoReplyListBoxItemInfoTemplate(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
};

class ListBoxItemTemplate : public ListBoxItem {
    Q_OBJECT
public:
    explicit ListBoxItemTemplate(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
};

class ListBoxItemFanRemark : public ListBoxItem {
    Q_OBJECT
public:
    explicit ListBoxItemFanRemark(QWidget *parent = nullptr);

protected:
    void InitializeComponent() override;
};

} // namespace Corvanti::Controls
