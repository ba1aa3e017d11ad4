#pragma once
// The sign-in a user saved with automatic sign-in on: the next start signs in without the form.

#include "common/Json.h"
#include "core/store/DocumentStore.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace Corvanti::Testing {

template <typename Session>
void SaveAutomaticSignIn(const std::shared_ptr<Core::Store::DocumentStore> &store, const QString &email,
                         const QString &userId, const Session &session)
{
    const Json::Value login = {{"ID", email.toStdString()},
                               {"userId", userId.toStdString()},
                               {"UserName", email.toStdString()},
                               {"Password", ""},
                               {"AccessToken", session.AccessToken.toStdString()},
                               {"RefreshToken", session.RefreshToken.toStdString()},
                               {"AutoLogin", true},
                               {"RememberPassword", false},
                               {"LastUpdateTime", QDateTime::currentMSecsSinceEpoch()}};
    store->Insert(QStringLiteral("AccessTokenModel"), {{email, login}});
}

} // namespace Corvanti::Testing
