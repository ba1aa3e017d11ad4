#pragma once
// What the confirm buttons of the sub-account dialogs do: one account, a numbered batch with
// generated passwords, and a new password for one account. The work itself is the user centre's.

#include "common/viewmodel/ObservableObject.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

namespace Corvanti::ViewModel {
class MainWindowVM;
}

namespace Corvanti::Tools {

class UserCenterVM;

// The signed-in user's own new password, changed through the main window's profile service.
class ChangePasswordWindowVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString NewPassword READ NewPassword WRITE setNewPassword)
    Q_PROPERTY(QString ConfirmPassword READ ConfirmPassword WRITE setConfirmPassword)
    CORVANTI_OBSERVABLE(QString, NewPassword)
    CORVANTI_OBSERVABLE(QString, ConfirmPassword)
public:
    // mainVm is required (ArgumentNullException naming it).
    explicit ChangePasswordWindowVM(ViewModel::MainWindowVM *mainVm, QObject *parent = nullptr);
    // Awaits the change: true and "密码修改成功。" only when the backend accepted it, else the
    // failure is shown and the dialog stays open.
    QCoro::Task<bool> TrySubmit();

private:
    QPointer<ViewModel::MainWindowVM> m_main;
};

class CreateSubAccountWindowVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString SubAccountName READ SubAccountName WRITE setSubAccountName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    CORVANTI_OBSERVABLE(QString, SubAccountName)
    CORVANTI_OBSERVABLE(QString, Password)
public:
    explicit CreateSubAccountWindowVM(UserCenterVM *userCenterVm, QObject *parent = nullptr);
    QCoro::Task<bool> TrySubmitAsync();

private:
    UserCenterVM *m_userCenter;
};

struct BatchCreateSubAccountResult {
    QString UserName;
    QString Password;
    bool Ok = false;
    QString Error;
};

class BatchCreateSubAccountWindowVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count WRITE setCount)
    Q_PROPERTY(QString Prefix READ Prefix WRITE setPrefix)
    CORVANTI_OBSERVABLE(int, Count)
    CORVANTI_OBSERVABLE(QString, Prefix)
public:
    static constexpr int MaxCount = 50;
    static constexpr const char *Alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

    explicit BatchCreateSubAccountWindowVM(UserCenterVM *userCenterVm, QObject *parent = nullptr);

    // At least 6 characters of the alphabet, each from one secure random byte.
    static QString GeneratePassword(int length);

    // A refused prefix gives one failed result with an empty UserName.
    QCoro::Task<QList<BatchCreateSubAccountResult>> TryCreateAsync();

    // The closing message of a finished batch; empty for a refused prefix (its error is shown alone).
    static QString Summary(const QList<BatchCreateSubAccountResult> &results);
    // Tab-separated lines "name, password, outcome" for the operator to copy or save.
    static QString CredentialsText(const QList<BatchCreateSubAccountResult> &results);

private:
    UserCenterVM *m_userCenter;
};

class ResetSubAccountPasswordWindowVM : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString NewPassword READ NewPassword WRITE setNewPassword)
    Q_PROPERTY(QString ConfirmPassword READ ConfirmPassword WRITE setConfirmPassword)
    CORVANTI_OBSERVABLE(QString, NewPassword)
    CORVANTI_OBSERVABLE(QString, ConfirmPassword)
public:
    // Both are required (ArgumentException naming the missing one).
    ResetSubAccountPasswordWindowVM(UserCenterVM *userCenterVm, QString subAccountId, QObject *parent = nullptr);
    QCoro::Task<bool> TrySubmitAsync();

    // The checks shared with the change-password dialog: the first failing message, or empty.
    static QString CheckNewPassword(const QString &password, const QString &confirmation);

private:
    UserCenterVM *m_userCenter;
    QString m_subAccountId;
};

} // namespace Corvanti::Tools
