// Without librovozi every Try operation answers nothing and none raises; the text forms still work.
// The probe runs once per process, so this runs in a fresh child that never finds the library.

#include "client/librovozi/native/LibRovoziNative.h"
#include "client/librovozi/zk/BackupNative.h"
#include "client/librovozi/zk/CallLinkNative.h"
#include "client/librovozi/zk/GroupSendEndorsementNative.h"
#include "client/librovozi/zk/GroupV2AuthNative.h"
#include "client/librovozi/zk/GroupV2Native.h"
#include "client/librovozi/zk/PinNative.h"
#include "client/librovozi/zk/ProfileKeyNative.h"
#include "client/librovozi/zk/Svr2SgxSession.h"
#include "client/librovozi/zk/UsernameNative.h"
#include "common/Errors.h"
#include "tests/client/librovozi/zk/ZkTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Quelvan::LibRovozi::Native;
using namespace ZkTesting;

namespace {

// Runs every check, reports the ones that fail on stderr (shown by the parent) and exits.
[[noreturn]] void runWithoutLibrary()
{
    unsetenv("ROVOZI_FFI_PATH");
    std::vector<std::string> failures;
    const auto check = [&](const char *name, const std::function<bool()> &answersNothing) {
        try {
            if (!answersNothing())
                failures.push_back(std::string(name) + ": answered something");
        } catch (const std::exception &e) {
            failures.push_back(std::string(name) + ": raised " + e.what());
        }
    };
    const QByteArray masterKey = Bytes(32), secret = Bytes(289), key = Bytes(32), userId = ServiceIdBytes(AliceUuid);
    const QString pool = QString(64, QLatin1Char('a'));
    QByteArray out1 = "x", out2 = "y";

    check("IsAvailable", [] { return !LibRovoziNative::IsAvailable(); });
    check("FromMasterKey", [&] { return GroupV2Native::FromMasterKey(masterKey) == "group:mk:" + masterKey.toHex(); });
    check("TryGetGroupIdentifier", [&] { return !GroupV2Native::TryGetGroupIdentifier(masterKey); });
    check("TryGetSecretParams", [&] { return !GroupV2Native::TryGetSecretParams(masterKey); });
    check("TryGetPublicParams", [&] { return !GroupV2Native::TryGetPublicParams(masterKey); });
    check("TryEncryptBlob", [&] { return !GroupV2Native::TryEncryptBlob(secret, "title", 0); });
    check("TryDecryptBlob", [&] { return !GroupV2Native::TryDecryptBlob(secret, "blob"); });
    check("TryEncryptServiceId", [&] { return !GroupV2Native::TryEncryptServiceId(secret, AliceUuid); });
    check("TryDecryptServiceId", [&] { return !GroupV2Native::TryDecryptServiceId(secret, Bytes(65)); });
    check("TryDecryptProfileKey", [&] { return !GroupV2Native::TryDecryptProfileKey(secret, Bytes(65), userId); });

    check("TryReceiveAuthCredential",
          [&] { return !GroupV2AuthNative::TryReceiveAuthCredential(false, AliceUuid, BobUuid, 0, "r"); });
    check("TryCreatePresentation", [&] { return !GroupV2AuthNative::TryCreatePresentation(true, secret, "c"); });
    check("TryCreateProfileKeyCredentialRequest", [&] {
        return !GroupV2AuthNative::TryCreateProfileKeyCredentialRequest(false, AliceUuid, key, out1, out2) &&
               out1.isEmpty() && out2.isEmpty();
    });
    check("TryReceiveExpiringProfileKeyCredential",
          [&] { return !GroupV2AuthNative::TryReceiveExpiringProfileKeyCredential(false, Bytes(473), Bytes(497)); });
    check("TryCreateProfileKeyPresentation",
          [&] { return !GroupV2AuthNative::TryCreateProfileKeyPresentation(false, secret, Bytes(153)); });
    check("TryBuildFullToken", [&] {
        return !GroupSendEndorsementNative::TryBuildFullToken(false, secret, AliceUuid, {AliceUuid, BobUuid}, {BobUuid},
                                                              Le64(~0ull));
    });

    check("CallLink IsSupported",
          [] { return !CallLinkAuthNative::IsSupported() && !CallLinkCreateNative::IsSupported(); });
    check("TryDeriveSecretParams", [&] { return !CallLinkAuthNative::TryDeriveSecretParams(Bytes(16)); });
    check("CallLink TryReceiveAuthCredential",
          [&] { return !CallLinkAuthNative::TryReceiveAuthCredential(false, AliceUuid, 0, "r"); });
    check("CallLink TryCreatePresentation",
          [&] { return !CallLinkAuthNative::TryCreatePresentation(false, AliceUuid, 0, "c", "s"); });
    check("TryNewRequest", [&] { return !CallLinkCreateNative::TryNewRequest(Bytes(32)); });
    check("TryReceive", [&] { return !CallLinkCreateNative::TryReceive(false, AliceUuid, "c", "r"); });
    check("TryPresent", [&] { return !CallLinkCreateNative::TryPresent(false, AliceUuid, "c", Bytes(32), "s"); });
    check("CallLink TryGetPublicParams", [&] { return !CallLinkCreateNative::TryGetPublicParams("s"); });

    check("TryBackupKeyFromAep", [&] { return !BackupAuthNative::TryBackupKeyFromAep(pool); });
    check("TryCreateRequestContext", [&] { return !BackupAuthNative::TryCreateRequestContext(key, AliceUuid); });
    check("TryGetRequest", [&] { return !BackupAuthNative::TryGetRequest("c"); });
    check("TryReceiveCredential", [&] { return !BackupAuthNative::TryReceiveCredential("c", "r", 0, false); });
    check("Backup TryPresent", [&] { return !BackupAuthNative::TryPresent("c", true); });
    check("TryGetBackupLevel", [&] { return !BackupAuthNative::TryGetBackupLevel("c"); });
    check("TrySignPresentation", [&] { return !BackupAuthNative::TrySignPresentation(key, AliceUuid, "p"); });
    check("TryMediaId", [&] { return !BackupMediaNative::TryMediaId(key, "name"); });
    check("TryMediaEncryptionKey", [&] { return !BackupMediaNative::TryMediaEncryptionKey(key, Bytes(15)); });
    check("MediaIdPath", [&] { return BackupMediaNative::MediaIdPath(Bytes(15)).size() == 20; });
    check("TryKeysFromAep", [&] { return !MessageBackupNative::TryKeysFromAep(pool, AliceUuid); });
    check("TryKeysFromEphemeral", [&] { return !MessageBackupNative::TryKeysFromEphemeral(key, AliceUuid); });

    check("Pin TryHash", [&] { return !PinNative::TryHash("1234", "user", Bytes(32)); });
    check("TryDeriveRegistrationLock", [&] { return !PinNative::TryDeriveRegistrationLock(key); });
    check("Svr2SgxSession::Create", [&] {
        try {
            Svr2SgxSession::Create(Bytes(32), Bytes(32), 1);
        } catch (const Corvanti::InvalidOperationException &e) {
            return e.message() == QStringLiteral("解锁 Registration Lock 需要 rovozi_ffi。");
        }
        return false;
    });

    check("TryGetProfileKeyVersion", [&] { return !ProfileKeyNative::TryGetProfileKeyVersion(key, AliceUuid); });
    check("TryDeriveAccessKey", [&] { return !ProfileKeyNative::TryDeriveAccessKey(key); });
    check("TryGetCommitment", [&] { return !ProfileKeyNative::TryGetCommitment(key, AliceUuid); });
    check("Username TryHash", [] { return !UsernameNative::TryHash("bob.42"); });
    check("TryCandidates", [] { return UsernameNative::TryCandidates("nick").isEmpty(); });
    check("TryProof", [] { return !UsernameNative::TryProof("bob.42"); });
    check("TryCreateLink", [&] { return !UsernameNative::TryCreateLink("bob.42", key); });
    check("TryDecryptLink", [&] { return !UsernameNative::TryDecryptLink(key, "Lbob.42"); });

    for (const std::string &failure : failures)
        std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(stderr);
    std::_Exit(failures.empty() ? 0 : 1);
}

} // namespace

TEST(ZkWithoutLibraryDeathTest, EveryTryAnswersNothingAndNoneRaises)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithoutLibrary(), ::testing::ExitedWithCode(0), "");
}
