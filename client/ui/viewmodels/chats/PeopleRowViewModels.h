/*
 * Holds two immutable row objects, one for a contact and one for a group member, that QML can bind
 * to. The constructor computes the derived strings once and the accessors hand them out, so the
 * properties are CONSTANT and have no change signal. A changed contact or member therefore needs a
 * new row object. C++ callers can also read the model behind a row and ask it whether it matches a
 * query.
 */
#pragma once
// The rows of the contact pickers, the mention picker and the group members: a display name, its
// initial, the username line and the filter each list applies.

#include "client/core/models/ContactModels.h"
#include "client/core/models/GroupModels.h"
#include "client/ui/rendering/history/ListRowActions.h"
#include "common/viewmodel/ObservableObject.h"

#include <QString>

#include <functional>
#include <optional>

namespace Quelvan::Controls::ViewModels {

class ContactItemViewModel : public Corvanti::ObservableObject, public Rendering::IUsernameCopyActions {
    Q_OBJECT
    Q_PROPERTY(QString ServiceId READ ServiceId CONSTANT)
    Q_PROPERTY(QString DisplayName READ DisplayName CONSTANT)
    Q_PROPERTY(QString UsernameLine READ UsernameLineText CONSTANT)
    Q_PROPERTY(bool HasUsernameLine READ HasUsernameLine CONSTANT)
    Q_PROPERTY(QString Initial READ Initial CONSTANT)

public:
    explicit ContactItemViewModel(Core::Models::ContactInfo model, QObject *parent = nullptr);

    // A reference into the row: it is valid only as long as the row object lives, so copy the
    // model before any wait that could outlast the list.
    const Core::Models::ContactInfo &Model() const { return m_model; }
    QString ServiceId() const { return m_model.ServiceId; }
    const std::optional<QString> &Number() const { return m_model.Number; }
    const std::optional<QString> &Username() const { return m_model.Username; }
    QString DisplayName() const { return m_displayName; }
    // The optional form for C++ callers; QML gets the same value split into UsernameLineText and
    // HasUsernameLine, since a binding cannot read std::optional directly.
    const std::optional<QString> &UsernameLine() const { return m_usernameLine; }
    // Empty when there is no line, so a view should decide by HasUsernameLine whether to show it.
    QString UsernameLineText() const { return m_usernameLine.value_or(QString()); }
    bool HasUsernameLine() const { return m_usernameLine.has_value(); }
    QString Initial() const { return m_initial; }
    bool Matches(const QString &query) const;


private:
    Core::Models::ContactInfo m_model;
    // Derived in the constructor from m_model and not recomputed by any accessor; a setter for the
    // model would have to rebuild this, the username line and the initial together.
    QString m_displayName;
    std::optional<QString> m_usernameLine;
    QString m_initial;
};

class GroupMemberItemViewModel : public Corvanti::ObservableObject, public Rendering::IUsernameCopyActions {
    Q_OBJECT
    Q_PROPERTY(QString ServiceId READ ServiceId CONSTANT)
    Q_PROPERTY(QString ChatName READ ChatName CONSTANT)
    Q_PROPERTY(QString DisplayName READ DisplayName CONSTANT)
    Q_PROPERTY(bool IsAdministrator READ IsAdministrator CONSTANT)
    Q_PROPERTY(bool IsSelf READ IsSelf CONSTANT)
    Q_PROPERTY(QString UsernameLine READ UsernameLineText CONSTANT)
    Q_PROPERTY(bool HasUsernameLine READ HasUsernameLine CONSTANT)
    Q_PROPERTY(QString Initial READ Initial CONSTANT)

public:
    explicit GroupMemberItemViewModel(Core::Models::GroupMemberInfo model, QObject *parent = nullptr);

    const Core::Models::GroupMemberInfo &Model() const { return m_model; }
    QString ServiceId() const { return m_model.ServiceId; }
    // The bare name, or the service id when the member has none; use this where the label and the
    // administrator mark must not appear.
    QString ChatName() const { return m_chatName; }
    // The chat name plus the label and administrator suffixes, meant for showing and not for use
    // as a name elsewhere.
    QString DisplayName() const { return m_displayName; }
    bool IsAdministrator() const { return m_model.IsAdministrator; }
    bool IsSelf() const { return m_model.IsSelf; }
    const std::optional<QString> &Username() const { return m_model.Username; }
    const std::optional<QString> &UsernameLine() const { return m_usernameLine; }
    QString UsernameLineText() const { return m_usernameLine.value_or(QString()); }
    bool HasUsernameLine() const { return m_usernameLine.has_value(); }
    QString Initial() const { return m_initial; }
    bool Matches(const QString &query) const;


private:
    // Keeps the raw fields that Matches searches, the administrator flag and label among them.
    Core::Models::GroupMemberInfo m_model;
    QString m_chatName;
    QString m_displayName;
    std::optional<QString> m_usernameLine;
    QString m_initial;
};

} // namespace Quelvan::Controls::ViewModels
