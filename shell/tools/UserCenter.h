#pragma once
// The user centre page: who is signed in, password and sign-out, and three tabs (the local
// translation history, the sub-accounts, the user's quick replies) over one UserCenterVM.

#include "shell/tools/UserCenterVM.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QTableWidget;
class QTabWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;

namespace Corvanti::ViewModel {
class MainWindowVM;
}

namespace Corvanti::Tools {

struct BatchCreateSubAccountResult;

class UserCenter : public QWidget {
    Q_OBJECT
public:
    explicit UserCenter(QWidget *parent = nullptr);
    explicit UserCenter(UserCenterServices services, QWidget *parent = nullptr);

    // The page's texts in the UI language (section "UserCenter"), or as written.
    static QString L(const QString &text);

    UserCenterVM *ViewModel() const { return m_vm; }
    QWidget *Header() const { return m_header; }
    QLabel *Badge() const { return m_badge; }
    QTabWidget *Tabs() const { return m_tabs; }
    QTableWidget *HistoryGrid() const { return m_history; }
    QTableWidget *SubAccountGrid() const { return m_subAccounts; }
    QTableWidget *QuickReplyGrid() const { return m_quickReplies; }
    // The main window's view model; without it "修改密码" does nothing.
    void SetMainViewModel(ViewModel::MainWindowVM *mainVm);
    QPushButton *ChangePasswordButton() const { return m_changePassword; }

private:
    void build();
    QWidget *historyTab();
    QWidget *subAccountTab();
    QWidget *quickReplyTab();
    void fillHistory();
    void fillSubAccounts();
    void fillQuickReplies();

    UserCenterVM *m_vm;
    QWidget *m_header = nullptr;
    QLabel *m_badge = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_history = nullptr;
    QTableWidget *m_subAccounts = nullptr;
    QTableWidget *m_quickReplies = nullptr;
    QPushButton *m_changePassword = nullptr;
    QPointer<ViewModel::MainWindowVM> m_main;
};

// The modal quick-reply editor over the page's view model: a new template or the given row.
void openQuickReplyEditor(UserCenterVM *center, const std::optional<SupabaseClient::Models::QuickReplyModel> &row);

// The avatar and the login name in an editable box; "保存" closes it. It keeps nothing: the
// profile is not changed here.
class EditProfileWindow : public QDialog {
    Q_OBJECT
public:
    explicit EditProfileWindow(QWidget *parent = nullptr);
    QLineEdit *NameBox() const { return m_name; }
    QPushButton *SaveButton() const { return m_save; }

private:
    void InitializeComponent();
    QWidget *CreateInputRow(const QString &label, const QString &defaultValue);
    QLineEdit *m_name = nullptr;
    QPushButton *m_save = nullptr;
};

// The change-password dialog over the main window's view model (deleted when closed); its
// confirm button awaits the change and closes the dialog only when it succeeded.
QDialog *makeChangePasswordWindow(ViewModel::MainWindowVM *mainVm, QWidget *parent = nullptr);
// Shows it modally; nothing happens without a main view model.
void openChangePasswordWindow(ViewModel::MainWindowVM *mainVm, QWidget *parent = nullptr);

// The names and generated passwords of a finished batch, shown once so the operator can copy
// them or save them to a file of their choice.
class BatchCredentialsDialog : public QDialog {
    Q_OBJECT
public:
    BatchCredentialsDialog(const QList<BatchCreateSubAccountResult> &results, QWidget *parent = nullptr);
    QString Text() const;
    // Writes the table to the path; false (and a message) when it cannot be written.
    bool SaveTo(const QString &path);

private:
    QPlainTextEdit *m_text;
};

} // namespace Corvanti::Tools
