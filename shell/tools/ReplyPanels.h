#pragma once
// Two right-side panels of the main window: the automatic-reply rules and the quick replies.

#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace Corvanti::Controls {
class ListBox;
}

namespace Corvanti::Tools {

class AutoReplyVM;
class QuickReplyVM;

class AutoReplyView : public QWidget {
    Q_OBJECT
public:
    // Without a view model it makes one over the container's store.
    explicit AutoReplyView(AutoReplyVM *vm = nullptr, QWidget *parent = nullptr);
    AutoReplyVM *ViewModel() const { return m_vm; }

private:
    void rebuild();
    AutoReplyVM *m_vm;
    QVBoxLayout *m_rules = nullptr;
};

class QuickReplyView : public QWidget {
    Q_OBJECT
public:
    // `send` puts a template's text into the selected page and sends it; by default through the
    // selected account's page.
    explicit QuickReplyView(QuickReplyVM *vm = nullptr, std::function<void(const QString &)> send = {},
                            QWidget *parent = nullptr);
    QuickReplyVM *ViewModel() const { return m_vm; }

    // A row's send button: its reply goes into the page on screen (or to `send` when given).
    Q_INVOKABLE void OnSendMsg(QObject *sender, const QVariant &eventArgs);

private:
    void rebuild();
    QuickReplyVM *m_vm;
    std::function<void(const QString &)> m_send;
    Controls::ListBox *m_list = nullptr;
    QObject *m_rows = nullptr;
};

} // namespace Corvanti::Tools
