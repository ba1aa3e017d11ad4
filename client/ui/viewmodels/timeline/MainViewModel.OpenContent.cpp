// Opening what a message carries: the service's own links open their step in the app (with the
// number, username or invite filled in), a call link is peeked; anything else goes to the browser.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/identity/PhoneNumbers.h"
#include "client/core/identity/Usernames.h"
#include "client/core/links/InAppLinks.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

namespace {

QString queryOf(const std::optional<QString> &extracted, const QString &url)
{
    return extracted ? *extracted : url.trimmed();
}

} // namespace

bool MainViewModel::TryOpenRovoziAppLink(const QString &url)
{
    namespace Util = Core::Util;
    switch (Util::RovoziAppLink::Classify(url)) {
    case Util::RovoziAppLinkKind::Phone:
        if (OpenFindPhone()) {
            setFindPhoneQuery(queryOf(Util::PhoneLookupText::TryExtractShareUrl(url), url));
            if (auto *start = Command(QStringLiteral("StartChatByPhoneCommand")))
                start->Execute();
        }
        return true;
    case Util::RovoziAppLinkKind::Username:
        if (OpenFindUsername()) {
            setFindUsernameQuery(queryOf(Util::UsernameLookupText::TryExtract(url), url));
            if (auto *start = Command(QStringLiteral("StartChatByUsernameCommand")))
                start->Execute();
        }
        return true;
    case Util::RovoziAppLinkKind::Group:
        // The user confirms the join in the step.
        if (OpenJoinGroup())
            setJoinGroupLinkQuery(queryOf(Util::GroupInviteLinkText::TryExtract(url), url));
        return true;
    case Util::RovoziAppLinkKind::CallLink:
        Corvanti::fireAndForget(PeekOpenedCallLinkAsync(url), QStringLiteral("PeekOpenedCallLinkAsync"));
        return true;
    case Util::RovoziAppLinkKind::None:
        break;
    }
    return false;
}

} // namespace Quelvan::Controls::ViewModels
