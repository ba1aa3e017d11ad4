// The interface shows every failure meant for the user through one catch of UserFacingException,
// whichever layer raised it.

#include "client/core/messages/PollMath.h"
#include "client/net/crypto/provisioning/ProvisioningCrypto.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

#include <functional>

using Quelvan::Core::Util::PollMath::CreateForSend;
using Quelvan::Protocol::Crypto::ProvisioningCrypto;

namespace {

// What a view model does with a failed command: one catch, and the text the status line shows.
QString shownToUser(const std::function<void()> &command)
{
    try {
        command();
    } catch (const Corvanti::UserFacingException &e) {
        return Corvanti::describeException(e);
    } catch (const std::exception &e) {
        return QStringLiteral("<not user-facing: %1>").arg(QString::fromUtf8(e.what()));
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST(UserFacingErrors, OneCatchShowsPollRulesAndCipherFailuresAlike)
{
    const QByteArray key(32, '\x11'), data("provisioning message");
    QByteArray wrongMac = ProvisioningCrypto::HmacSha256(key, data);
    wrongMac[0] = char(wrongMac[0] ^ 1);

    const auto blankQuestion = [] { CreateForSend(QStringLiteral("  "), false, {"a", "b"}); };
    const auto oneOption = [] { CreateForSend(QStringLiteral("q"), false, {"a"}); };
    const auto failedMac = [&] { ProvisioningCrypto::VerifyHmacSha256(data, key, wrongMac, 32); };

    // The argument's name stays out of the text the user reads.
    EXPECT_EQ(shownToUser(blankQuestion), QStringLiteral("请填写投票问题"));
    EXPECT_EQ(shownToUser(oneOption), QStringLiteral("投票需要 2 到 10 个选项"));
    EXPECT_EQ(shownToUser(failedMac), QStringLiteral("Bad MAC"));
}
