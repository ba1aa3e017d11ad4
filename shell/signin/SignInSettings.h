#pragma once
// Addresses the sign-in window reaches besides the backend. They belong to the deployment, so they
// come from the environment and none is built in.

#include <QString>

namespace Corvanti::SignIn {

struct SignInSettings {
    static constexpr const char *UserAgreementPath = "/legal/zh/%E7%94%A8%E6%88%B7%E5%8D%8F%E8%AE%AE";
    static constexpr const char *TermsOfServicePath = "/legal/zh/%E6%9C%8D%E5%8A%A1%E6%9D%A1%E6%AC%BE";
    static constexpr const char *DefaultPrivacyPolicyPath = "/legal/zh/%E9%9A%90%E7%A7%81%E6%94%BF%E7%AD%96";

    QString PublicIpUrl;       // answers a GET with the caller's public address as plain text
    QString PrivacyPolicyPath; // below the product web site (Net::ServerSettings::WebSiteBaseAddress)

    // CORVANTI_PUBLIC_IP_URL, CORVANTI_PRIVACY_PATH (DefaultPrivacyPolicyPath when unset).
    static SignInSettings FromEnvironment();

    // The process's settings: read from the environment on first use.
    static SignInSettings Current();
    static void SetCurrent(const SignInSettings &settings);
};

} // namespace Corvanti::SignIn
