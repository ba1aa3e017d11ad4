#pragma once
// The bulk-message panel over a GroupMessageVM, and the small window that saves the contact
// spreadsheet templates.

#include <QDialog>
#include <QWidget>

#include <functional>

class QListWidget;
class QPushButton;
class QLabel;

namespace Corvanti::Tools {

class GroupMessageVM;

class GroupMessageView : public QWidget {
    Q_OBJECT
public:
    // Without a view model it makes one over the container's services; without those the panel
    // still works for typed and file contacts and offers no presets.
    explicit GroupMessageView(GroupMessageVM *vm = nullptr, QWidget *parent = nullptr);
    GroupMessageVM *ViewModel() const { return m_vm; }

    QListWidget *ImportList() const { return m_imported; }
    QListWidget *ExistingList() const { return m_existing; }
    QListWidget *LogList() const { return m_logs; }
    QPushButton *StartButton() const { return m_start; }

    // Re-reads presets and contacts when the loaded page changes while the panel is visible.
    void OnFinishLoadedAppIdChanged();

private:
    void showContacts();
    void showLogs();

    GroupMessageVM *m_vm;
    QLabel *m_loaded = nullptr;
    QListWidget *m_imported = nullptr;
    QListWidget *m_existing = nullptr;
    QListWidget *m_logs = nullptr;
    QPushButton *m_start = nullptr;
};

class ImportContactsWindow : public QDialog {
    Q_OBJECT
public:
    explicit ImportContactsWindow(QWidget *parent = nullptr);
    // Asks for the save path of a template; empty for a cancelled dialog. Tests replace it.
    std::function<QString(const QString &fileName)> ChooseSavePath;
    QPushButton *WhatsAppButton() const { return m_whatsApp; }
    QPushButton *TelegramButton() const { return m_telegram; }

private:
    QPushButton *m_whatsApp;
    QPushButton *m_telegram;
};

} // namespace Corvanti::Tools
