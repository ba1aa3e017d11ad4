#include "shell/signin/SignInSettings.h"

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace Corvanti::SignIn {

namespace {
std::mutex g_mutex;
std::optional<SignInSettings> g_current;
} // namespace

SignInSettings SignInSettings::FromEnvironment()
{
    SignInSettings s;
    s.PublicIpUrl = qEnvironmentVariable("CORVANTI_PUBLIC_IP_URL").trimmed();
    s.PrivacyPolicyPath = qEnvironmentVariable("CORVANTI_PRIVACY_PATH").trimmed();
    if (s.PrivacyPolicyPath.isEmpty())
        s.PrivacyPolicyPath = QString::fromLatin1(DefaultPrivacyPolicyPath);
    return s;
}

SignInSettings SignInSettings::Current()
{
    std::lock_guard lock(g_mutex);
    if (!g_current)
        g_current = FromEnvironment();
    return *g_current;
}

void SignInSettings::SetCurrent(const SignInSettings &settings)
{
    std::lock_guard lock(g_mutex);
    g_current = settings;
}

} // namespace Corvanti::SignIn
