#pragma once
// The process-wide holder of the signed-in user's saved login and layout switches.

#include "common/viewmodel/ObservableObject.h"
#include "core/models/LocalModels.h"

namespace Corvanti::Core::Utils {

class CurrentUserUtil : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(bool IsGroupView READ IsGroupView WRITE setIsGroupView)
    Q_PROPERTY(bool LandscapeMode READ LandscapeMode WRITE setLandscapeMode)
    Q_PROPERTY(bool DayMode READ DayMode WRITE setDayMode)
    Q_PROPERTY(QString UserAvatar READ UserAvatar WRITE setUserAvatar)
    CORVANTI_OBSERVABLE(bool, IsGroupView)
    CORVANTI_OBSERVABLE(bool, LandscapeMode)
    CORVANTI_OBSERVABLE(bool, DayMode)
    CORVANTI_OBSERVABLE(QString, UserAvatar)
public:
    static CurrentUserUtil &Instance();

    // Plain, without notification: set by sign-in.
    Models::AccessTokenModel CurrentUser;

    // Rebuilds the left column and stores the choice in the user's settings record, when there is one.
    void ReloadAppList(bool groupView);

private:
    explicit CurrentUserUtil(QObject *parent = nullptr) : ObservableObject(parent) {}
};

} // namespace Corvanti::Core::Utils
