/*
 * Declares the bindable state of one account entry: a fixed identity, values the owner writes, and
 * labels computed from them. The owner passes in two commands shared by its entries, and a view
 * runs them with this entry's InstanceName. Changes are announced by property name through the
 * base class's signals.
 */
#pragma once
// One row of the account rail or account picker.

#include "common/viewmodel/ObservableObject.h"
#include "common/viewmodel/RelayCommand.h"

#include <QPointer>
#include <QString>

namespace Quelvan::Controls::ViewModels {

// The properties carry no NOTIFY signal, so a view must listen to PropertyChanged and compare
// names. Those names are the strings passed to change in the setters; renaming a property means
// changing the string there too.
class AccountSlotViewModel : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString InstanceName READ InstanceName)
    Q_PROPERTY(bool UseLegacyRoot READ UseLegacyRoot)
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString Subtitle READ Subtitle WRITE setSubtitle)
    Q_PROPERTY(int UnreadCount READ UnreadCount WRITE setUnreadCount)
    Q_PROPERTY(bool IsOnline READ IsOnline WRITE setIsOnline)
    Q_PROPERTY(bool IsCurrent READ IsCurrent WRITE setIsCurrent)
    Q_PROPERTY(bool IsOpen READ IsOpen WRITE setIsOpen)
    Q_PROPERTY(QString CurrentBadge READ CurrentBadge)
    Q_PROPERTY(bool CanSwitch READ CanSwitch)
    Q_PROPERTY(QString ActionLabel READ ActionLabel)
    Q_PROPERTY(QString UnreadLabel READ UnreadLabel)
    Q_PROPERTY(bool HasUnread READ HasUnread)
    Q_PROPERTY(QString OnlineLabel READ OnlineLabel)
    Q_PROPERTY(QString Initial READ Initial)

public:
    // The two commands take the instance name as their parameter.
    AccountSlotViewModel(QString instanceName, bool useLegacyRoot, Corvanti::RelayCommand *switchCommand,
                         Corvanti::RelayCommand *deleteCommand, QObject *parent = nullptr);

    // Identity, set once in the constructor. A different instance needs a new object.
    QString InstanceName() const { return m_instanceName; }
    bool UseLegacyRoot() const { return m_useLegacyRoot; }
    Corvanti::RelayCommand *SwitchCommand() const { return m_switch; }
    Corvanti::RelayCommand *DeleteCommand() const { return m_delete; }

    QString Title() const { return m_title; }
    void setTitle(const QString &value);
    QString Subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &value);
    int UnreadCount() const { return m_unread; }
    void setUnreadCount(int value);
    bool IsOnline() const { return m_online; }
    void setIsOnline(bool value);
    bool IsCurrent() const { return m_current; }
    void setIsCurrent(bool value);
    bool IsOpen() const { return m_open; }
    void setIsOpen(bool value);

    QString CurrentBadge() const;
    // The account already current has nothing to switch to; setIsCurrent announces this property
    // along with IsCurrent.
    bool CanSwitch() const { return !m_current; }
    QString ActionLabel() const;
    QString UnreadLabel() const;
    // Agrees with UnreadLabel, which is empty for the same counts, 0 and below.
    bool HasUnread() const { return m_unread > 0; }
    QString OnlineLabel() const;
    QString Initial() const;

private:
    // Defined in the .cpp file, so it can be used from there only. The value must be comparable
    // with ==.
    template <typename T>
    void change(T &field, const T &value, std::initializer_list<const char *> names);

    QString m_instanceName;
    bool m_useLegacyRoot;
    // Guarded and not owned: both pointers turn null when the commands are destroyed, so a caller
    // should check them before use.
    QPointer<Corvanti::RelayCommand> m_switch;
    QPointer<Corvanti::RelayCommand> m_delete;
    QString m_title = QStringLiteral("");
    QString m_subtitle = QStringLiteral("");
    int m_unread = 0;
    bool m_online = false;
    bool m_current = false;
    bool m_open = false;
};

} // namespace Quelvan::Controls::ViewModels
