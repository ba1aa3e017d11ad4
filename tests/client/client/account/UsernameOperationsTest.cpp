// The username operations through a scripted service and fake username cryptography.

#include "client/client/account/UsernameOperations.h"
#include "client/client/account/AccountPushes.h"
#include "client/core/identity/Usernames.h"
#include "client/net/rest/RovoziApiException.h"
#include "tests/client/client/account/AccountFakes.h"
#include "tests/client/client/files/SendFixture.h"

#include <QUuid>

using namespace AccountTesting;
using Quelvan::Client::Account::AccountPushes;
using Quelvan::Client::Account::IUsernameService;
using Quelvan::Client::Account::UsernameFunctions;
using Quelvan::Client::Account::UsernameOperations;
using Quelvan::Net::Http::RovoziApiException;
namespace Testing = Corvanti::Testing;

namespace {

// Stands in for the real hash with exactly 32 bytes: shorter names are filled with #, longer ones
// cut. "ann_lee.05" gives its 10 bytes and 22 fill characters, so the short names used here keep
// different hashes.
QByteArray hashOf(const QString &username)
{
    return username.toUtf8().leftJustified(32, '#', true);
}

// Answers the username requests without a server and notes each one in Calls, in order, with the
// number of hashes for a reservation. Tests steer it through the public fields, which keep their
// value until a test changes them.
class ScriptedUsernames final : public IUsernameService {
public:
    QStringList Calls;
    // 0 lets the reservation succeed; any other value is thrown as the status of the refusal.
    qint32 ReserveStatus = 0;
    std::optional<QByteArray> Reserved; // none: the first hash asked for
    qint32 ConfirmStatus = 0;
    int Links = 0;

    QCoro::Task<QByteArray> ReserveUsernameHashAsync(QList<QByteArray> hashes, std::stop_token) override
    {
        // Noted before the status check, so a refused reservation still leaves an entry.
        Calls << QStringLiteral("reserve %1").arg(hashes.size());
        if (ReserveStatus != 0)
            throw RovoziApiException(ReserveStatus, QStringLiteral("no"));
        // With nothing scripted the first hash is granted, so the order in which the candidates
        // are offered decides the username.
        QByteArray out = Reserved.value_or(hashes.value(0));
        co_return out;
    }
    QCoro::Task<std::optional<QString>> ConfirmUsernameHashAsync(QByteArray, QByteArray, QByteArray,
                                                                 std::stop_token) override
    {
        Calls << QStringLiteral("confirm");
        if (ConfirmStatus != 0)
            throw RovoziApiException(ConfirmStatus, QStringLiteral("no"));
        std::optional<QString> handle = QStringLiteral("11111111-2222-4333-8444-555555555555");
        co_return handle;
    }
    QCoro::Task<void> DeleteUsernameHashAsync(std::stop_token) override
    {
        Calls << QStringLiteral("delete");
        co_return;
    }
    QCoro::Task<std::optional<QString>> PutUsernameLinkAsync(QByteArray, std::stop_token) override
    {
        Calls << QStringLiteral("link");
        ++Links;
        // The counter is the last group of the handle, padded to 12 digits: the first link ends in
        // 000000000001, the second in 000000000002. Each reset therefore gets a handle of its own.
        std::optional<QString> handle =
            QStringLiteral("11111111-2222-4333-8444-%1").arg(Links, 12, 10, QLatin1Char('0'));
        co_return handle;
    }
};

// Joins the operations to the scripted service, recorded credentials and pushes, with simple fakes
// in place of the cryptography. As the fakes are predictable, a test can name the exact username
// or hash it expects.
class Usernames : public Testing::TempDataDirTest {
protected:
    Quelvan::Client::Handlers::ClientState state;
    std::shared_ptr<RecordingCredentials> credentials = std::make_shared<RecordingCredentials>();
    std::shared_ptr<ScriptedUsernames> service = std::make_shared<ScriptedUsernames>();
    std::shared_ptr<PushTarget> target = std::make_shared<PushTarget>();
    std::unique_ptr<AccountPushes> pushes;
    std::unique_ptr<UsernameOperations> usernames;
    // Advances with each draw of random bytes: the first is filled with A, the next with B. Two
    // draws thus always differ within a test, which the check on fresh entropy relies on.
    int draws = 0;
    bool native = true;

    void SetUp() override
    {
        auto account = std::make_shared<Quelvan::Core::Models::AccountCredentials>();
        account->Aci = SendTesting::Self;
        state.SetAccount(account);
        // There is no announcing function here; these tests look at the pushes alone.
        pushes = std::make_unique<AccountPushes>(AccountPushes::NotifyFunction{}, [this] { return target; });
        UsernameFunctions functions{
            [this] { return native; },
            [](const QString &nick) {
                // Two candidates for each nickname, in a fixed order, so the number of hashes
                // offered is known.
                return QStringList{nick + QStringLiteral(".42"), nick + QStringLiteral(".77")};
            },
            [](const QString &) { return QStringList{}; },
            [](const QString &u) { return std::optional<QByteArray>(hashOf(u)); },
            [](const QString &) { return std::optional<QByteArray>(QByteArray("proof")); },
            [](const QString &u, QByteArrayView e) { return std::optional<QByteArray>(u.toUtf8() + e.toByteArray()); },
            [this](qsizetype size) { return QByteArray(size, char('A' + draws++)); }};
        usernames = std::make_unique<UsernameOperations>(state, credentials, service, *pushes, functions);
    }
    // Returns the message of the refusal, or an empty text when the call goes through, which then
    // does not match the expected message.
    QString Failure(const std::function<void()> &run)
    {
        try {
            run();
        } catch (const Corvanti::Exception &e) {
            return e.message();
        }
        return {};
    }
};

} // namespace

TEST_F(Usernames, AWholeUsernameComesFirstAndIsKeptAfterConfirmation)
{
    // The spaces and the @ are dropped and the letters lowered, which leaves ann_lee.05.
    const QString set = Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("  @Ann_Lee.05 ")));
    EXPECT_EQ(set, QStringLiteral("ann_lee.05"));
    // Three hashes: the whole username and the two drawn candidates. The service grants the first,
    // so the name that comes back shows that the whole one was put in front.
    EXPECT_EQ(service->Calls, (QStringList{"reserve 3", "confirm"}));
    ASSERT_EQ(credentials->Saved.size(), 1);
    EXPECT_EQ(credentials->Saved[0].Username, QStringLiteral("ann_lee.05"));
    EXPECT_EQ(credentials->Saved[0].UsernameLinkEntropy->size(), 32);
    EXPECT_EQ(target->Pushes, QStringList{QStringLiteral("username=ann_lee.05")});

    // The link is made from what was stored, without a request.
    const QString link = Testing::waitFor(usernames->GetOwnUsernameLinkAsync());
    // Asking twice must give the same link, and the count of two calls below shows that neither
    // asked the service.
    EXPECT_EQ(Testing::waitFor(usernames->GetOwnUsernameLinkAsync()), link);
    EXPECT_EQ(service->Calls.size(), 2);
}

TEST_F(Usernames, RefusalsCarryTheirTextsAndSaveNothing)
{
    native = false;
    // The nickname is a valid one, so the refusal can only come from the missing library, and it
    // comes before any request.
    EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("annlee"))); }),
              QStringLiteral("改用户名需要 rovozi_ffi。"));
    EXPECT_TRUE(service->Calls.isEmpty());
    native = true;
    EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("ab"))); }),
              UsernameOperations::BadNickname);
    EXPECT_TRUE(service->Calls.isEmpty());
    // Both statuses end in the same text, that all candidates are taken.
    for (const qint32 status : {409, 428}) {
        service->ReserveStatus = status;
        EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("annlee"))); }),
                  UsernameOperations::AllTaken);
    }
    service->ReserveStatus = 404;
    EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("annlee"))); }),
              QStringLiteral("当前服务器不支持设置 Rovozi 用户名。"));
    service->ReserveStatus = 0;
    // A hash that belongs to none of the candidates offered. The operation cannot tell which name
    // was reserved and has to give up.
    service->Reserved = hashOf(QStringLiteral("someone.else"));
    EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("annlee"))); }),
              QStringLiteral("服务器预留的用户名与本地候选对不上。"));
    // The foreign hash has to go before the next case, or the call would fail on the mismatch and
    // never reach the confirmation.
    service->Reserved.reset();
    service->ConfirmStatus = 422;
    EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("annlee"))); }),
              QStringLiteral("确认用户名失败，该名称可能刚被占用。"));
    // Covers every refusal above. In the last one the reservation had already succeeded, so saving
    // and pushing must wait for the confirmation.
    EXPECT_TRUE(credentials->Saved.isEmpty());
    EXPECT_TRUE(target->Pushes.isEmpty());
    EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->GetOwnUsernameLinkAsync()); }), UsernameOperations::NoUsername);
}

TEST_F(Usernames, EachResetMakesANewLinkAndDeletingForgetsIt)
{
    Testing::waitFor(usernames->SetOwnUsernameAsync(QStringLiteral("annlee")));
    const QString first = Testing::waitFor(usernames->ResetOwnUsernameLinkAsync());
    const QString second = Testing::waitFor(usernames->ResetOwnUsernameLinkAsync());
    EXPECT_NE(first, second);
    QList<QByteArray> entropies;
    for (const QString &link : {first, second}) {
        // The payload starts after this marker, which is 4 characters long, hence the at + 4
        // below.
        const qsizetype at = link.indexOf(QStringLiteral("#eu/"));
        ASSERT_GT(at, 0) << link.toStdString();
        const QByteArray payload = QByteArray::fromBase64(
            link.mid(at + 4).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // 32 bytes of entropy followed by the 16 bytes of the handle.
        EXPECT_EQ(payload.size(), 48);
        QByteArray entropy;
        QUuid handle;
        EXPECT_TRUE(Quelvan::Core::Util::UsernameLinkUrl::TryParse(link, entropy, handle));
        EXPECT_EQ(entropy.size(), 32);
        entropies << entropy;
    }
    // One link request for each reset; setting the username did not need one.
    EXPECT_EQ(service->Links, 2);
    // A reset never reuses the entropy: the old link must stop working.
    EXPECT_NE(entropies.value(0), entropies.value(1));
    // The last one is the one kept.
    EXPECT_EQ(Testing::waitFor(usernames->GetOwnUsernameLinkAsync()), second);

    Testing::waitFor(usernames->DeleteOwnUsernameAsync());
    EXPECT_FALSE(state.Account()->Username);
    EXPECT_FALSE(state.Account()->UsernameLinkEntropy);
    // Deleting pushes an empty username, so the account record loses it as well.
    EXPECT_EQ(target->Pushes.last(), QStringLiteral("username="));
    EXPECT_EQ(Failure([&] { Testing::waitFor(usernames->GetOwnUsernameLinkAsync()); }), UsernameOperations::NoUsername);
}
