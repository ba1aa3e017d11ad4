// The safety-number overlay of a one-to-one contact or a group member, its QR image, copying and
// marking as verified, and the trust flags of the selected chat's peer.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/identity/Usernames.h"
#include "client/ui/desktop/QrCodeBitmapFactory.h"
#include "common/Errors.h"
#include "common/Tasks.h"

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;

namespace {

// Absent, empty and whitespace-only text all count as blank, so an optional may be dereferenced
// once this returns false.
bool blank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// ---- Properties ---------------------------------------------------------------------------------

void MainViewModel::setSafetyNumberText(const QString &value)
{
    set(m_SafetyNumberText, value, "SafetyNumberText",
        {"HasSafetyNumber", "CanMarkIdentityVerified", "SafetyNumberHint"});
}

void MainViewModel::setSafetyNumberPeerUsername(const QString &value)
{
    set(m_SafetyNumberPeerUsername, value, "SafetyNumberPeerUsername", {"HasSafetyNumberPeerUsername"});
}

// The hint and the identity banner properties are announced by both trust setters. A property
// newly computed from a flag has to join the list of that flag's setter, or bound views keep the
// old value.
void MainViewModel::setIsPeerIdentityChanged(const bool &value)
{
    set(m_IsPeerIdentityChanged, value, "IsPeerIdentityChanged",
        {"ShowIdentityChangedBanner", "HasIdentityChangedPeerUsername", "IdentityChangedPeerUsername",
         "CanMarkIdentityVerified", "SafetyNumberHint"});
}

void MainViewModel::setIsPeerIdentityVerified(const bool &value)
{
    set(m_IsPeerIdentityVerified, value, "IsPeerIdentityVerified",
        {"CanMarkIdentityVerified", "SafetyNumberHint", "ShowIdentityChangedBanner", "HasIdentityChangedPeerUsername",
         "IdentityChangedPeerUsername"});
}

bool MainViewModel::CanShowSafetyNumber() const
{
    const auto *row = SelectedRow();
    if (!row || row->IsGroup())
        return false;
    const QString self = m_selfServiceId.value_or(QString());
    // The own id is compared only when known: an empty one would equal an empty ServiceIdText and
    // hide the safety number of an ordinary contact. Either id of the row may match, in any letter
    // case.
    if (!self.isEmpty() && (row->Id().compare(self, Qt::CaseInsensitive) == 0 ||
                            row->ServiceIdText().compare(self, Qt::CaseInsensitive) == 0))
        return false;
    return true;
}

bool MainViewModel::HasIdentityChangedPeerUsername() const
{
    const auto *row = SelectedRow();
    return ShowIdentityChangedBanner() && row && row->HasUsernameLine();
}

QString MainViewModel::IdentityChangedPeerUsername() const
{
    // SelectedRow() needs no null check here, because HasIdentityChangedPeerUsername() is true
    // only with a row selected.
    return HasIdentityChangedPeerUsername() ? SelectedRow()->UsernameLineText() : QString();
}

QString MainViewModel::SafetyNumberHint() const
{
    // A change outranks an earlier verification: with both flags set, the user is asked to compare
    // again.
    if (IsPeerIdentityChanged())
        return QStringLiteral("对方安全码已变化，请再次当面核对。");
    if (IsPeerIdentityVerified())
        return QStringLiteral("已当面核对。");
    return QStringLiteral("请与对方当面核对下面的数字是否一致。");
}

QString MainViewModel::selectedIdOrServiceId() const
{
    const auto *row = SelectedRow();
    if (!row)
        return QString();
    // The service id wins and the row id stands in when it is missing or blank.
    // ApplyIdentityTrustAsync compares against this same choice, so code that starts a trust read
    // for the selected chat should take its id from here.
    return blank(row->ServiceId()) ? row->Id() : *row->ServiceId();
}

// ---- Opening and closing --------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::ShowSafetyNumberAsync()
{
    closeMenus();
    const auto *row = SelectedRow();
    if (!row || row->IsGroup() || !CanShowSafetyNumber())
        co_return;
    // The row is read into by-value arguments before the first suspension, so the raw pointer is
    // not needed if the list reloads meanwhile.
    auto showing = ShowSafetyNumberForAsync(selectedIdOrServiceId(), row->Username());
    co_await std::move(showing);
}

QCoro::Task<void> MainViewModel::ShowGroupMemberSafetyNumberAsync()
{
    if (!m_selectedGroupMember || m_selectedGroupMember->IsSelf())
        co_return;
    // Id and username are copied before the panels close, so the rest does not depend on
    // m_selectedGroupMember still being set.
    const QString serviceId = m_selectedGroupMember->ServiceId();
    const std::optional<QString> username = m_selectedGroupMember->Username();
    CloseGroupSettings();
    CloseChatSettings();
    setIsChatMenuOpen(false);
    auto showing = ShowSafetyNumberForAsync(serviceId, username);
    co_await std::move(showing);
}

QCoro::Task<void> MainViewModel::ShowGroupMemberSafetyNumberFromMenuAsync()
{
    closeMenus();
    if (!GroupSettingsCanMessageMember())
        co_return;
    auto showing = ShowGroupMemberSafetyNumberAsync();
    co_await std::move(showing);
}

QCoro::Task<void> MainViewModel::ShowSafetyNumberForAsync(QString serviceId, std::optional<QString> rawUsername)
{
    if (blank(serviceId))
        co_return;
    // Expires with the view model. It is tested after each await, before any member is touched, in
    // the catch block too.
    const std::weak_ptr<int> alive = m_alive;
    // A number that arrives after another chat was selected belongs to no chat on screen.
    const std::optional<QString> selected = SelectedConversationId();
    try {
        auto reading = client()->GetSafetyNumberAsync(serviceId);
        const Models::SafetyNumber number = co_await std::move(reading);
        if (alive.expired() || SelectedConversationId() != selected)
            co_return;
        // Set before the overlay opens and before the trust read, since ApplyIdentityTrustAsync
        // checks its result against this id while the overlay is open.
        m_safetyNumberServiceId = serviceId;
        setSafetyNumberText(number.DisplayString);
        // The lookup runs only when the caller passed no username at all; a present but empty one
        // is taken as it is.
        const std::optional<QString> username = rawUsername ? rawUsername : LookupContactUsername(serviceId);
        const auto normalized = Util::UsernameNickname::TryNormalizeFull(username.value_or(QString()));
        // A name that cannot be normalized clears the line, so the username of a peer shown
        // earlier does not remain.
        setSafetyNumberPeerUsername(normalized ? QStringLiteral("@") + *normalized : QString());
        ApplySafetyNumberQr(number.ScannableEncoding);
        // Opened before the trust read: for a group member the selected chat is the group, and
        // with the overlay still closed the result would be dropped as belonging to someone else.
        setIsSafetyNumberOpen(true);
        auto trusting = ApplyIdentityTrustAsync(serviceId);
        co_await std::move(trusting);
        if (alive.expired())
            co_return;
        // Reads the flag the awaited call has just set. A failed trust read does not throw to
        // here, it ends in the plain request to compare.
        setStatusText(IsPeerIdentityChanged() ? QStringLiteral("对方安全码已变化，请再次当面核对")
                                              : QStringLiteral("请与对方当面核对安全码"));
    } catch (...) {
        if (alive.expired())
            co_return;
        m_safetyNumberServiceId.reset();
        setIsSafetyNumberOpen(false);
        setSafetyNumberPeerUsername(QString());
        ClearSafetyNumberQr();
        setStatusText(QStringLiteral("无法显示安全码：") + RootMessage(std::current_exception()));
    }
}

void MainViewModel::releaseQrImage(QrImage image)
{
    // The by-value parameter keeps the image alive while the callback runs, even when this was the
    // last reference.
    if (image && m_qrImageReleased)
        m_qrImageReleased(*image);
}

void MainViewModel::ApplySafetyNumberQr(const QByteArray &scannable)
{
    // The former image is held until the end of the method, so it outlives the change notices that
    // let views move off it.
    QrImage former = m_safetyNumberQrImage;
    QrImage next;
    // Empty data, a failed PNG and an undecodable image all leave next null. The old code is then
    // removed instead of staying on screen beside another peer's number.
    if (!scannable.isEmpty())
        if (const auto png = Desktop::QrCodeBitmapFactory::TryCreatePng(scannable, 4, 2)) {
            QImage image = Desktop::QrCodeBitmapFactory::ImageFromPng(*png);
            if (!image.isNull())
                next = std::make_shared<const QImage>(std::move(image));
        }
    // Going from no image to no image raises no notices.
    if (next || former) {
        announceChanging("SafetyNumberQrImage", {"HasSafetyNumberQr"});
        m_safetyNumberQrImage = std::move(next);
        announceChanged("SafetyNumberQrImage", {"HasSafetyNumberQr"});
    }
    releaseQrImage(std::move(former));
}

void MainViewModel::ClearSafetyNumberQr()
{
    QrImage former = std::move(m_safetyNumberQrImage);
    m_safetyNumberQrImage.reset();
    // With no image shown there is nothing to announce or release, so repeated closing is
    // harmless.
    if (!former)
        return;
    announceChanging("SafetyNumberQrImage", {"HasSafetyNumberQr"});
    announceChanged("SafetyNumberQrImage", {"HasSafetyNumberQr"});
    releaseQrImage(std::move(former));
}

void MainViewModel::CloseSafetyNumber()
{
    setIsSafetyNumberOpen(false);
    setSafetyNumberText(QString());
    setSafetyNumberPeerUsername(QString());
    m_safetyNumberServiceId.reset();
    ClearSafetyNumberQr();
    // Runs last because it depends on the closed flag and the cleared id: the trust flags then
    // return from the overlay's peer, perhaps a group member, to the peer of the selected chat.
    Corvanti::fireAndForget(RefreshSelectedIdentityTrustAsync(), QStringLiteral("RefreshSelectedIdentityTrustAsync"));
}

bool MainViewModel::CloseSafetyNumberFromMenu()
{
    closeMenus();
    if (!IsSafetyNumberOpen())
        return false;
    CloseSafetyNumber();
    return true;
}

// ---- Copying and marking --------------------------------------------------------------------------

void MainViewModel::CopySafetyNumber()
{
    if (HasSafetyNumber())
        CopyTextToClipboard(SafetyNumberText());
}

bool MainViewModel::TryCopySafetyNumberPeerUsername()
{
    if (blank(SafetyNumberPeerUsername()))
        return false;
    CopyTextToClipboard(SafetyNumberPeerUsername());
    return true;
}

QCoro::Task<bool> MainViewModel::CopySafetyNumberFromMenuAsync()
{
    closeMenus();
    const auto *row = SelectedRow();
    if (!IsRegistered() || !CanShowSafetyNumber() || !row || row->IsGroup())
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    try {
        // Reads the number afresh instead of using SafetyNumberText, so copying works without the
        // overlay ever being opened.
        auto reading = client()->GetSafetyNumberAsync(selectedIdOrServiceId());
        const Models::SafetyNumber number = co_await std::move(reading);
        if (alive.expired())
            co_return false;
        if (blank(number.DisplayString)) {
            setStatusText(QStringLiteral("没有安全码"));
            co_return false;
        }
        CopyTextToClipboard(number.DisplayString);
        co_return true;
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法复制安全码：") + RootMessage(std::current_exception()));
    }
    // Reached only after an exception; each path through the try block returns by itself.
    co_return false;
}

QCoro::Task<void> MainViewModel::MarkIdentityVerifiedAsync()
{
    // The open overlay decides who is marked, since it may show a group member while the selected
    // chat is the group.
    const QString peer = IsSafetyNumberOpen() ? m_safetyNumberServiceId.value_or(QString()) : selectedIdOrServiceId();
    if (blank(peer) || !CanMarkIdentityVerified())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto marking = client()->MarkIdentityVerifiedAsync(peer, true);
        co_await std::move(marking);
    } catch (...) {
        if (!alive.expired())
            setStatusText(QStringLiteral("无法标记已核对：") + RootMessage(std::current_exception()));
        // A failed call leaves both flags as they were.
        co_return;
    }
    if (alive.expired())
        co_return;
    // The flags are set directly after the client's success, without another trust read.
    setIsPeerIdentityChanged(false);
    setIsPeerIdentityVerified(true);
    setStatusText(QStringLiteral("已标记为当面核对"));
}

// ---- Trust flags ----------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::ApplyIdentityTrustAsync(QString serviceId)
{
    const std::weak_ptr<int> alive = m_alive;
    Models::IdentityTrust trust = Models::IdentityTrust::None;
    try {
        auto reading = client()->GetIdentityTrustAsync(serviceId);
        trust = co_await std::move(reading);
    } catch (...) {
        // A failed read counts as None, so the values of a former peer are not kept for this one.
        trust = Models::IdentityTrust::None;
    }
    if (alive.expired())
        co_return;
    // The flags describe the overlay's peer while it is open, else the selected chat's peer: a read
    // for anyone else (a chat left while it was in flight) must not set them.
    const QString subject =
        IsSafetyNumberOpen() ? m_safetyNumberServiceId.value_or(QString()) : selectedIdOrServiceId();
    // With the overlay closed, a row's own id passed here would be dropped if the row also has a
    // service id, because selectedIdOrServiceId() prefers the latter.
    if (subject.compare(serviceId, Qt::CaseInsensitive) != 0)
        co_return;
    setIsPeerIdentityChanged(trust.Changed);
    setIsPeerIdentityVerified(trust.Verified);
}

QCoro::Task<void> MainViewModel::RefreshSelectedIdentityTrustAsync()
{
    const auto *row = SelectedRow();
    if (row && !row->IsGroup() && CanShowSafetyNumber()) {
        auto applying = ApplyIdentityTrustAsync(selectedIdOrServiceId());
        co_await std::move(applying);
        co_return;
    }
    // Reached for a group, the own chat or no row. The flags are cleared unless an overlay peer is
    // recorded, as with a group member's number shown over a group chat, where they describe that
    // member.
    if (!m_safetyNumberServiceId) {
        setIsPeerIdentityChanged(false);
        setIsPeerIdentityVerified(false);
    }
}

} // namespace Quelvan::Controls::ViewModels
