// The facade's contact commands: the contact list, nicknames and notes, directory lookups and
// safety numbers.

#include "client/client/RovoziClientOrchestrator.h"

#include "client/client/RovoziClientOrchestrator.Support.h"
#include "client/client/contacts/ContactCommands.h"

namespace Quelvan::Client {

using Facade::EmptyWhenNone;
using Facade::OrNone;

// Hands contact requests to the contact commands object, wrapped in lambdas that onInstance runs.
// Each method returns the task it gets from onInstance and awaits nothing itself. The lambda
// receives a stop token from onInstance, and that token, not the caller's, goes on to the command.
// Arguments are owned by the lambda, because the method's own parameters end when it returns while
// the task may still be pending. Some optional values pass through OrNone on the way in and
// EmptyWhenNone on the way out.
QCoro::Task<QList<Core::Models::ContactInfo>> RovoziClientOrchestrator::ListContactsAsync(std::stop_token ct)
{
    return onInstance(ct, [this](std::stop_token c) { return _contactCommands->ListContactsAsync(c); });
}

QCoro::Task<void> RovoziClientOrchestrator::UpsertContactAsync(Core::Models::ContactInfo contact, std::stop_token ct)
{
    // The lambda is not mutable, so the captured contact is const inside it: the command gets a
    // copy or a const reference and cannot empty the capture.
    return onInstance(ct, [this, contact = std::move(contact)](std::stop_token c) {
        return _contactCommands->UpsertContactAsync(contact, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::SetContactNicknameAsync(QString conversationId, QString nickname,
                                                                    std::stop_token ct)
{
    return onInstance(
        ct, [this, conversationId = std::move(conversationId), nickname = std::move(nickname)](std::stop_token c) {
            // The nickname stays a plain QString in the capture and is converted by OrNone only
            // here; the conversation id goes on as it came.
            return _contactCommands->SetContactNicknameAsync(conversationId, OrNone(nickname), c);
        });
}

QCoro::Task<void> RovoziClientOrchestrator::SetContactNoteAsync(QString conversationId, QString note,
                                                                std::stop_token ct)
{
    return onInstance(ct,
                      [this, conversationId = std::move(conversationId), note = std::move(note)](std::stop_token c) {
                          // Only the note is converted, as with the nickname; the id is always
                          // passed as a string.
                          return _contactCommands->SetContactNoteAsync(conversationId, OrNone(note), c);
                      });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactNicknameAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        // EmptyWhenNone wraps the command's task without awaiting it. The caller ends up with a
        // plain QString instead of an optional, so it has to test the string itself.
        return EmptyWhenNone(_contactCommands->GetContactNicknameAsync(conversationId, c));
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactNoteAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return EmptyWhenNone(_contactCommands->GetContactNoteAsync(conversationId, c));
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactAboutAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return EmptyWhenNone(_contactCommands->GetContactAboutAsync(conversationId, c));
    });
}

QCoro::Task<QString> RovoziClientOrchestrator::GetContactUsernameAsync(QString conversationId, std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return EmptyWhenNone(_contactCommands->GetContactUsernameAsync(conversationId, c));
    });
}

QCoro::Task<Core::Models::DirectoryLookup> RovoziClientOrchestrator::LookupUsernameAsync(QString username,
                                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, username = std::move(username)](std::stop_token c) {
        // Here the same helper yields a DirectoryLookup, so a caller gets an object either way and
        // must look at its contents to learn whether anyone was found.
        return EmptyWhenNone(_contactCommands->LookupUsernameAsync(username, c));
    });
}

QCoro::Task<Core::Models::DirectoryLookup> RovoziClientOrchestrator::LookupPhoneAsync(QString e164, std::stop_token ct)
{
    return onInstance(ct, [this, e164 = std::move(e164)](std::stop_token c) {
        // The string goes on as given; nothing at this level strips spaces or adds a country code.
        // E.164 form is a plus sign, country code and number, such as +12025550123.
        return EmptyWhenNone(_contactCommands->LookupPhoneAsync(e164, c));
    });
}

QCoro::Task<Core::Models::SafetyNumber> RovoziClientOrchestrator::GetSafetyNumberAsync(QString conversationId,
                                                                                       std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        // The safety number comes straight from the command with no EmptyWhenNone, so this level
        // never swaps in an empty value for it.
        return _contactCommands->GetSafetyNumberAsync(conversationId, c);
    });
}

QCoro::Task<Core::Models::IdentityTrust> RovoziClientOrchestrator::GetIdentityTrustAsync(QString conversationId,
                                                                                         std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId)](std::stop_token c) {
        return _contactCommands->GetIdentityTrustAsync(conversationId, c);
    });
}

QCoro::Task<void> RovoziClientOrchestrator::MarkIdentityVerifiedAsync(QString conversationId, bool verified,
                                                                      std::stop_token ct)
{
    return onInstance(ct, [this, conversationId = std::move(conversationId), verified](std::stop_token c) {
        // One command serves both directions: false takes the same path as true.
        return _contactCommands->MarkIdentityVerifiedAsync(conversationId, verified, c);
    });
}

} // namespace Quelvan::Client
