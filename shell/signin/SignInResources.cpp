#include "shell/signin/SignInResources.h"

#include "shell/controls/Styles.h"

#include <QtCore/qglobal.h>

#include <mutex>

static void registerSignInResources()
{
    Q_INIT_RESOURCE(SignInResources);
}

namespace Corvanti::SignIn {

void EnsureSignInResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Controls::Styles::EnsureResources();
        registerSignInResources();
    });
}

} // namespace Corvanti::SignIn
