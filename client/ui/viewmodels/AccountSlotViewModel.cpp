/*
 * Holds the display state of one account and derives its labels from that state on request. The
 * setters go through change, which announces the property together with other names that views
 * must read again, so no derived label is stored or can go stale. A setter with an equal value
 * announces nothing, which lets the owner write all values again on each refresh.
 */
#include "client/ui/viewmodels/AccountSlotViewModel.h"

namespace Quelvan::Controls::ViewModels {

AccountSlotViewModel::AccountSlotViewModel(QString instanceName, bool useLegacyRoot,
                                           Corvanti::RelayCommand *switchCommand, Corvanti::RelayCommand *deleteCommand,
                                           QObject *parent)
    : ObservableObject(parent),
      m_instanceName(std::move(instanceName)),
      m_useLegacyRoot(useLegacyRoot),
      m_switch(switchCommand),
      m_delete(deleteCommand)
{}

// Sends PropertyChanging for all names, then stores the value, then sends PropertyChanged for all
// names. A listener to the second signal therefore reads the new value from the derived getters
// too.
template <typename T>
void AccountSlotViewModel::change(T &field, const T &value, std::initializer_list<const char *> names)
{
    if (field == value)
        return;
    for (const char *n : names)
        emit PropertyChanging(QString::fromLatin1(n));
    field = value;
    for (const char *n : names)
        emit PropertyChanged(QString::fromLatin1(n));
}

void AccountSlotViewModel::setTitle(const QString &value)
{
    change(m_title, value, {"Title", "Initial", "ActionLabel"});
}
void AccountSlotViewModel::setSubtitle(const QString &value)
{
    change(m_subtitle, value, {"Subtitle"});
}
void AccountSlotViewModel::setUnreadCount(int value)
{
    change(m_unread, value, {"UnreadCount", "UnreadLabel", "HasUnread"});
}
void AccountSlotViewModel::setIsOnline(bool value)
{
    change(m_online, value, {"IsOnline", "OnlineLabel"});
}
void AccountSlotViewModel::setIsCurrent(bool value)
{
    change(m_current, value, {"IsCurrent", "CurrentBadge", "ActionLabel", "CanSwitch"});
}
void AccountSlotViewModel::setIsOpen(bool value)
{
    change(m_open, value, {"IsOpen", "ActionLabel"});
}

QString AccountSlotViewModel::CurrentBadge() const
{
    return m_current ? QStringLiteral("当前") : QString();
}

QString AccountSlotViewModel::ActionLabel() const
{
    if (m_current)
        return QStringLiteral("当前窗口");
    return m_open ? QStringLiteral("切换") : QStringLiteral("打开");
}

// Caps the number to keep the badge narrow: 0 gives an empty text, 99 gives "99", 100 gives "99+".
QString AccountSlotViewModel::UnreadLabel() const
{
    if (m_unread <= 0)
        return QString();
    return m_unread >= 100 ? QStringLiteral("99+") : QString::number(m_unread);
}

QString AccountSlotViewModel::OnlineLabel() const
{
    return m_online ? QStringLiteral("在线") : QStringLiteral("离线");
}

// Takes the first character that is not a space, in upper case: "  anna" gives "A". The result can
// be longer than one letter, as upper case turns "ß" into "SS". An empty or blank title gives "?".
QString AccountSlotViewModel::Initial() const
{
    for (qsizetype i = 0; i < m_title.size(); ++i) {
        if (m_title[i].isSpace())
            continue;
        // A character beyond the basic plane is two code units: both belong to the initial.
        const bool pair = m_title[i].isHighSurrogate() && i + 1 < m_title.size() && m_title[i + 1].isLowSurrogate();
        return m_title.mid(i, pair ? 2 : 1).toUpper();
    }
    return QStringLiteral("?");
}

} // namespace Quelvan::Controls::ViewModels
