#pragma once
// The account groups editor: custom groups on or off, groups created, renamed, deleted and
// reordered, accounts moved into and out of the selected group and reordered within it.

#include "common/viewmodel/ObservableObject.h"
#include "core/state/AppItemVM.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

class QListWidget;
class QPushButton;
class QTableWidget;

namespace Corvanti::Controls {
class ElTextBox;
}

namespace Corvanti::ViewModel {

class AppItemVM;
class BaseAppVM;
class MainWindowVM;

class EditGroupWindowVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString EditingGroupName READ EditingGroupName WRITE setEditingGroupName)
    CORVANTI_OBSERVABLE(QString, EditingGroupName)
public:
    explicit EditGroupWindowVM(MainWindowVM *mainVM, QObject *parent = nullptr);
    ~EditGroupWindowVM() override;

    const QList<AppItemVM *> &GroupNames() const { return m_GroupNames; }
    AppItemVM *SelectedGroup() const { return m_SelectedGroup; }
    void setSelectedGroup(AppItemVM *group);
    QString SelectedGroupName() const;
    const QList<BaseAppVM *> &AppsInGroup() const { return m_AppsInGroup; }
    const QList<BaseAppVM *> &AppsNotInGroup() const { return m_AppsNotInGroup; }

    void RefreshGroupNames();
    void RefreshAppsInGroup();
    // Each answers why it did nothing (a sentence in Chinese, the interface's own text), or nothing.
    QString AddGroup();
    QString RenameGroup();
    void DeleteGroup();
    void AddAppToGroup(BaseAppVM *app);
    void RemoveAppFromGroup(BaseAppVM *app);
    void MoveAppUpInGroup(BaseAppVM *app);
    void MoveAppDownInGroup(BaseAppVM *app);
    void DropExchange(const QString &dragged, const QString &target);

private:
    QString refusal(const QString &name) const;
    void moveInGroup(BaseAppVM *app, int step);
    AppItemVM *groupNamed(const QString &name) const;
    bool nameTaken(const QString &name) const;

    QPointer<MainWindowVM> _mainVM;
    QList<AppItemVM *> m_GroupNames;
    QPointer<AppItemVM> m_SelectedGroup;
    QList<BaseAppVM *> m_AppsInGroup;
    QList<BaseAppVM *> m_AppsNotInGroup;
};

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class EditGroupWindow : public QDialog {
    Q_OBJECT
public:
    explicit EditGroupWindow(ViewModel::EditGroupWindowVM *vm, QWidget *parent = nullptr);
    ~EditGroupWindow() override;

    // The object the window presents; its view model unless set otherwise.
    QObject *DataContext() const { return m_dataContext; }
    void SetDataContext(QObject *context) { m_dataContext = context; }
    // The editors that are open, in the order they were created.
    static QList<EditGroupWindow *> OpenWindows();
    void done(int result) override;

    // Opens the editor over the main view model; afterwards the left column's entries are rebuilt.
    static void Open(ViewModel::MainWindowVM *mainVm, QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    ViewModel::EditGroupWindowVM *m_vm;
    QPointer<QObject> m_dataContext;
    QListWidget *m_groups = nullptr;
    QTableWidget *m_notInGroup = nullptr;
    QTableWidget *m_inGroup = nullptr;
    Controls::ElTextBox *m_name = nullptr;
    bool m_refreshing = false;
};

// The "上移"/"下移" cell of one account row. The moves go through the command context when it is
// the editor's view model, else through the view model of the first open editor; without one a
// click moves nothing.
class EditGroupAppOperationCellTemplate : public QWidget {
    Q_OBJECT
public:
    EditGroupAppOperationCellTemplate(ViewModel::BaseAppVM *app, QObject *commandContext, QWidget *parent = nullptr);
    QPushButton *UpButton() const { return m_up; }
    QPushButton *DownButton() const { return m_down; }
    // The data context of the first open editor when that is an editor's view model, else null.
    static ViewModel::EditGroupWindowVM *FindEditorViewModel();

signals:
    void Moved();

private:
    ViewModel::EditGroupWindowVM *editor() const;

    QPointer<ViewModel::BaseAppVM> m_app;
    QPointer<QObject> m_commandContext;
    QPushButton *m_up;
    QPushButton *m_down;
};

} // namespace Corvanti::View
