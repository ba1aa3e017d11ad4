// Registration of a phone number and linking as a secondary device: the install screen's state,
// the phone-number rules, and the steps through the facade's account commands.

#include "client/ui/viewmodels/MainViewModel.h"

#include "client/core/account/RegistrationLock.h"
#include "client/core/config/ServiceHosts.h"
#include "client/ui/desktop/QrCodeBitmapFactory.h"
#include "client/ui/desktop/ShellOpen.h"
#include "common/Errors.h"

#include <cmath>

namespace Quelvan::Controls::ViewModels {

using namespace Quelvan::Core;
using Models::ProvisioningProgressKind;
using Models::RegistrationProgressKind;

namespace {

QString stripLeading(QString text, QChar c)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == c)
        ++i;
    return text.mid(i);
}

QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isDigit())
            out += QString::number(c.digitValue());
    return out;
}

} // namespace

// ---- Properties ---------------------------------------------------------------------------------

void MainViewModel::setIsQrLoading(const bool &value)
{
    set(m_IsQrLoading, value, "IsQrLoading", {"IsShowingQrCard"});
}

void MainViewModel::setIsLinkInProgress(const bool &value)
{
    set(m_IsLinkInProgress, value, "IsLinkInProgress", {"IsShowingQrCard"});
}

void MainViewModel::setIsRegisterMode(const bool &value)
{
    set(m_IsRegisterMode, value, "IsRegisterMode",
        {"IsShowingLinkMode", "IsShowingRegisterMode", "IsShowingQrCard", "IsShowingRegisterPhoneStep",
         "IsShowingRegisterCaptchaStep", "IsShowingRegisterVerifyStep", "IsShowingRegisterLockStep",
         "IsShowingRegisterIdentityFields"});
}

void MainViewModel::setRegisterCountryCode(const QString &value)
{
    if (set(m_RegisterCountryCode, value, "RegisterCountryCode",
            {"CanSendRegistrationCode", "RegisterPhoneNumber", "SelectedCountryLabel"}))
        onRegisterCountryCodeChanged();
}

void MainViewModel::setRegisterNationalNumber(const QString &value)
{
    if (set(m_RegisterNationalNumber, value, "RegisterNationalNumber", {"CanSendRegistrationCode", "RegisterPhoneNumber"}))
        onRegisterNationalNumberChanged();
}

void MainViewModel::setSelectedCountry(const std::optional<Util::CountryDialOption> &country)
{
    if (set(m_selectedCountry, country, "SelectedCountry", {"SelectedCountryLabel"}))
        onSelectedCountryChanged();
}

void MainViewModel::setIsCountryPickerOpen(const bool &value)
{
    set(m_IsCountryPickerOpen, value, "IsCountryPickerOpen");
}

void MainViewModel::setRegisterCaptchaToken(const QString &value)
{
    set(m_RegisterCaptchaToken, value, "RegisterCaptchaToken");
}

void MainViewModel::setRegisterVerificationCode(const QString &value)
{
    set(m_RegisterVerificationCode, value, "RegisterVerificationCode", {"CanCompleteRegistration"});
}

void MainViewModel::setRegisterUseVoice(const bool &value)
{
    set(m_RegisterUseVoice, value, "RegisterUseVoice");
}

void MainViewModel::setRegisterCaptchaRequired(const bool &value)
{
    set(m_RegisterCaptchaRequired, value, "RegisterCaptchaRequired",
        {"IsShowingRegisterCaptchaStep", "IsShowingRegisterVerifyStep"});
}

void MainViewModel::setRegisterChallengeUrl(const QString &value)
{
    set(m_RegisterChallengeUrl, value, "RegisterChallengeUrl");
}

void MainViewModel::setIsRegisterBusy(const bool &value)
{
    set(m_IsRegisterBusy, value, "IsRegisterBusy",
        {"CanSendRegistrationCode", "CanCompleteRegistration", "CanUnlockRegistrationLock"});
}

void MainViewModel::setRegisterCodeSent(const bool &value)
{
    set(m_RegisterCodeSent, value, "RegisterCodeSent", {"IsShowingRegisterVerifyStep", "IsShowingRegisterPhoneStep"});
}

void MainViewModel::setRegisterSessionOpen(const bool &value)
{
    set(m_RegisterSessionOpen, value, "RegisterSessionOpen");
}

void MainViewModel::setRegisterPin(const QString &value)
{
    set(m_RegisterPin, value, "RegisterPin", {"CanUnlockRegistrationLock"});
}

void MainViewModel::setIsRegistrationLocked(const bool &value)
{
    set(m_IsRegistrationLocked, value, "IsRegistrationLocked",
        {"IsShowingRegisterLockStep", "IsShowingRegisterVerifyStep", "IsShowingRegisterCaptchaStep",
         "IsShowingRegisterPhoneStep", "IsShowingRegisterIdentityFields", "CanUnlockRegistrationLock"});
}

void MainViewModel::setNeedsRelinkForContacts(const bool &value)
{
    set(m_NeedsRelinkForContacts, value, "NeedsRelinkForContacts", {"IsShowingRelinkBanner", "IsShowingConversationList"});
}

bool MainViewModel::IsShowingQrCard() const
{
    return !IsRegistered() && !IsRegisterMode() && !IsLinkInProgress() && !IsQrLoading();
}

bool MainViewModel::IsShowingRegisterPhoneStep() const
{
    return !IsRegistered() && IsRegisterMode() && !RegisterCodeSent() && !IsRegistrationLocked();
}

bool MainViewModel::IsShowingRegisterCaptchaStep() const
{
    return !IsRegistered() && IsRegisterMode() && RegisterCaptchaRequired() && !IsRegistrationLocked();
}

bool MainViewModel::IsShowingRegisterVerifyStep() const
{
    return !IsRegistered() && IsRegisterMode() && !IsRegistrationLocked() &&
           (RegisterCodeSent() || RegisterCaptchaRequired());
}

bool MainViewModel::IsShowingRegisterLockStep() const
{
    return !IsRegistered() && IsRegisterMode() && IsRegistrationLocked();
}

bool MainViewModel::IsShowingRegisterIdentityFields() const
{
    return !IsRegistered() && IsRegisterMode() && !IsRegistrationLocked();
}

QString MainViewModel::SelectedCountryLabel() const
{
    if (m_selectedCountry && !m_selectedCountry->DialCode.isEmpty())
        return m_selectedCountry->DialCode;
    return RegisterCountryCode().trimmed().isEmpty() ? QStringLiteral("+1") : RegisterCountryCode();
}

QString MainViewModel::RegisterPhoneNumber() const
{
    return ComposeE164(RegisterCountryCode(), RegisterNationalNumber());
}

bool MainViewModel::CanSendRegistrationCode() const
{
    return !IsRegisterBusy() && LooksLikeValidPhone(RegisterCountryCode(), RegisterNationalNumber());
}

bool MainViewModel::CanCompleteRegistration() const
{
    return !IsRegisterBusy() && RegisterVerificationCode().trimmed().size() >= 6;
}

bool MainViewModel::CanUnlockRegistrationLock() const
{
    return IsRegistrationLocked() && !IsRegisterBusy() && RegisterPin().trimmed().size() >= 4;
}

bool MainViewModel::IsShowingRelinkBanner() const
{
    return IsRegistered() && !SettingsOpen() && NeedsRelinkForContacts() && !IsNewChatOpen() &&
           !HasFilteredConversations();
}

// ---- Phone numbers ------------------------------------------------------------------------------

QString MainViewModel::NormalizeDialCode(const QString &raw)
{
    QString code = raw.trimmed();
    code.remove(u' ');
    if (code.isEmpty())
        return QStringLiteral("+1");
    if (code.startsWith(u'+'))
        return code;
    return u'+' + code;
}

QString MainViewModel::ComposeE164(const QString &countryCode, const QString &national)
{
    QString c = countryCode.trimmed();
    c.remove(u' ');
    if (!c.startsWith(u'+'))
        c = u'+' + c;
    QString d = stripLeading(digitsOf(national), u'0');
    const QString k = c.mid(1);
    if (!k.isEmpty() && d.startsWith(k) && d.size() >= k.size() + 7)
        d = stripLeading(d.mid(k.size()), u'0');
    return c + d;
}

bool MainViewModel::LooksLikeValidPhone(const QString &countryCode, const QString &national)
{
    const QString e = ComposeE164(countryCode, national);
    if (!e.startsWith(u'+') || e.size() < 10 || e.size() > 16)
        return false;
    for (qsizetype i = 1; i < e.size(); ++i)
        if (!e[i].isDigit() || e[i].unicode() > 127)
            return false;
    QString c = countryCode.trimmed();
    c.remove(u' ');
    c = stripLeading(c, u'+');
    QString nationalPart = e.mid(1);
    if (!c.isEmpty() && nationalPart.startsWith(c))
        nationalPart = nationalPart.mid(c.size());
    return nationalPart.size() >= 6 && nationalPart.size() <= 14;
}

void MainViewModel::onRegisterCountryCodeChanged()
{
    const QString n = NormalizeDialCode(RegisterCountryCode());
    DropRegistrationSession();
    if (m_selectedCountry && m_selectedCountry->DialCode == n)
        return;
    if (const auto found = Util::CountryDialCodes::FindByDialCode(n))
        setSelectedCountry(found);
}

void MainViewModel::onRegisterNationalNumberChanged()
{
    const QString value = RegisterNationalNumber();
    QString d;
    for (const QChar c : value)
        if (c.isDigit())
            d += c;
    if (d == value)
        DropRegistrationSession();
    else
        setRegisterNationalNumber(d);
}

void MainViewModel::onSelectedCountryChanged()
{
    if (!m_selectedCountry)
        return;
    if (RegisterCountryCode() != m_selectedCountry->DialCode)
        setRegisterCountryCode(m_selectedCountry->DialCode);
    setIsCountryPickerOpen(false);
}

void MainViewModel::ToggleCountryPicker()
{
    if (!IsRegisterBusy())
        setIsCountryPickerOpen(!IsCountryPickerOpen());
}

void MainViewModel::CloseCountryPicker()
{
    setIsCountryPickerOpen(false);
}

// ---- Applying results ---------------------------------------------------------------------------

void MainViewModel::DropRegistrationSession()
{
    if (!RegisterSessionOpen() && !RegisterCodeSent() && !RegisterCaptchaRequired())
        return;
    setRegisterSessionOpen(false);
    setRegisterCodeSent(false);
    setRegisterCaptchaRequired(false);
    m_registerNextRequestAtUnixMs = 0;
}

void MainViewModel::ApplyRegistrationStatus(const Models::RegistrationSessionStatus &status)
{
    const bool openCaptcha = status.CaptchaRequired && !RegisterCaptchaRequired();
    const bool locked = status.Kind == RegistrationProgressKind::RegistrationLocked;
    setIsRegistrationLocked(locked);
    const qint64 now = NowMs();
    const qint64 next = status.NextRequestAtUnixMs;
    const bool waiting = status.Kind == RegistrationProgressKind::Failed && now < next;
    setRegisterCaptchaRequired(status.CaptchaRequired && !locked);
    setRegisterChallengeUrl(status.ChallengeUrl.value_or(QString()));
    const bool hasSession = status.SessionId && !status.SessionId->isEmpty();
    if (waiting) {
        if (hasSession)
            setRegisterSessionOpen(true);
    } else {
        setRegisterCodeSent(!locked && (status.Kind == RegistrationProgressKind::CodeRequested ||
                                        status.Kind == RegistrationProgressKind::Verified ||
                                        status.Kind == RegistrationProgressKind::Registered));
        setRegisterSessionOpen(!locked && hasSession && status.Kind != RegistrationProgressKind::Failed &&
                               status.Kind != RegistrationProgressKind::Registered);
    }
    m_registerNextRequestAtUnixMs = next > now ? next : 0;
    if (status.Message && !status.Message->trimmed().isEmpty())
        setStatusText(*status.Message);
    if (openCaptcha && !locked)
        OpenCaptchaPage();
}

bool MainViewModel::ApplyIfRegistrationLock(const std::exception &ex)
{
    if (!Account::RegistrationLock::LooksLike(ex))
        return false;
    Models::RegistrationSessionStatus status;
    status.Kind = RegistrationProgressKind::RegistrationLocked;
    QString message = Account::RegistrationLock::UserMessage(ex);
    if (message.trimmed().isEmpty())
        message = Account::RegistrationLock::Body;
    status.Message = message;
    status.Number = RegisterPhoneNumber();
    status.CaptchaRequired = false;
    status.AllowedToRequestCode = false;
    status.Verified = false;
    if (!RegisterChallengeUrl().isEmpty())
        status.ChallengeUrl = RegisterChallengeUrl();
    status.NextRequestAtUnixMs = 0;
    ApplyRegistrationStatus(status);
    return true;
}

bool MainViewModel::IsAcceptableCaptchaPage(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    // A captcha page asks for no sign-in; a user part only makes the address read as another host.
    if (!url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Plain http only to this machine (a local stand-in of the service).
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

QString MainViewModel::DefaultCaptchaPage() const
{
    return m_defaultCaptchaPage.isEmpty() ? QString(ServiceHosts::Official.ChallengeUrl) : m_defaultCaptchaPage;
}

void MainViewModel::OpenCaptchaPage()
{
    // The session's page only when it is one; anything else takes the server profile's page.
    QString url = RegisterChallengeUrl().trimmed();
    if (!IsAcceptableCaptchaPage(url))
        url = DefaultCaptchaPage();
    QString reason;
    const QUrl address(url, QUrl::StrictMode);
    const bool opened = m_openUrl ? Desktop::SystemBrowser::IsWebAddress(address, reason) && m_openUrl(address, reason)
                                  : Desktop::SystemBrowser::TryOpen(address, reason);
    if (opened)
        setStatusText(QStringLiteral("已在浏览器打开 Captcha：完成后右键「Open Rovozi」复制链接，粘贴到下方并提交"));
    else
        setStatusText(QStringLiteral("无法打开浏览器：") + reason + QStringLiteral("。请手动访问：") + url);
}

void MainViewModel::ApplyProvisioningUrl(const QString &url)
{
    if (m_provisioningUrl != url) {
        announceChanging("ProvisioningUrl", {});
        m_provisioningUrl = url;
        announceChanged("ProvisioningUrl", {});
    }
    QImage image;
    if (const auto png = Desktop::QrCodeBitmapFactory::TryCreatePng(url, 8, 2))
        image = Desktop::QrCodeBitmapFactory::ImageFromPng(*png);
    announceChanging("QrCodeImage", {});
    m_qrCodeImage = image; // the previous image goes with the assignment
    announceChanged("QrCodeImage", {});
}

void MainViewModel::ClearQr()
{
    if (!m_qrCodeImage.isNull()) {
        announceChanging("QrCodeImage", {});
        m_qrCodeImage = QImage();
        announceChanged("QrCodeImage", {});
    }
    if (m_provisioningUrl) {
        announceChanging("ProvisioningUrl", {});
        m_provisioningUrl.reset();
        announceChanged("ProvisioningUrl", {});
    }
}

void MainViewModel::HandleProvisioningProgress(const Models::ProvisioningProgress &progress)
{
    if (progress.Qr)
        ApplyProvisioningUrl(progress.Qr->Url);
    const auto show = [&](const QString &fallback) { setStatusText(progress.Message ? *progress.Message : fallback); };
    switch (progress.Kind) {
    case ProvisioningProgressKind::QrReady:
    case ProvisioningProgressKind::WaitingForScan:
        setIsLinkInProgress(false);
        show(QStringLiteral("请扫描二维码"));
        break;
    case ProvisioningProgressKind::Linked:
        setIsLinkInProgress(true);
        show(QStringLiteral("正在完成关联…"));
        break;
    case ProvisioningProgressKind::Failed:
    case ProvisioningProgressKind::Timeout:
        setIsLinkInProgress(false);
        show(QStringLiteral("关联失败"));
        break;
    default:
        if (progress.Message && !progress.Message->trimmed().isEmpty())
            setStatusText(*progress.Message);
        break;
    }
}

// ---- Steps --------------------------------------------------------------------------------------

QCoro::Task<void> MainViewModel::StartProvisioningAsync()
{
    if (IsRegisterMode())
        co_return;
    setIsLinkInProgress(false);
    setIsQrLoading(true);
    ClearQr();
    setStatusText(QStringLiteral("正在连接配钥服务…"));
    try {
        auto starting = client()->StartProvisioningAsync(DeviceName());
        const Models::ProvisioningQr qr = co_await std::move(starting);
        ApplyProvisioningUrl(qr.Url);
        setStatusText(QStringLiteral("请使用手机 Rovozi 扫描二维码"));
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("关联失败：") + RootMessage(e));
        ClearQr();
    }
    setIsQrLoading(false);
}

QCoro::Task<void> MainViewModel::SwitchToLinkModeAsync()
{
    if (!IsRegisterMode())
        co_return;
    auto cancelling = client()->CancelRegistrationAsync();
    co_await std::move(cancelling);
    setIsRegisterMode(false);
    setRegisterCaptchaRequired(false);
    setRegisterCodeSent(false);
    setIsRegistrationLocked(false);
    setStatusText(QStringLiteral("关联设备模式"));
    auto provisioning = StartProvisioningAsync();
    co_await std::move(provisioning);
}

QCoro::Task<void> MainViewModel::SwitchToRegisterModeAsync()
{
    if (IsRegisterMode())
        co_return;
    auto cancelling = client()->CancelProvisioningAsync();
    co_await std::move(cancelling);
    ClearQr();
    setIsLinkInProgress(false);
    setIsQrLoading(false);
    setIsRegisterMode(true);
    setRegisterCodeSent(false);
    setRegisterCaptchaRequired(false);
    setIsRegistrationLocked(false);
    setStatusText(QString());
    auto refreshingSettings = RefreshSettingsAsync();
    co_await std::move(refreshingSettings);
}

QCoro::Task<void> MainViewModel::SendSmsRegistrationAsync()
{
    setRegisterUseVoice(false);
    return StartPhoneRegistrationAsync();
}

QCoro::Task<void> MainViewModel::CallRegistrationAsync()
{
    setRegisterUseVoice(true);
    return StartPhoneRegistrationAsync();
}

QCoro::Task<void> MainViewModel::StartPhoneRegistrationAsync()
{
    const QString number = RegisterPhoneNumber();
    if (!LooksLikeValidPhone(RegisterCountryCode(), RegisterNationalNumber())) {
        setStatusText(QStringLiteral("请输入有效手机号"));
        co_return;
    }
    try {
        if (RegisterCodeSent()) {
            if (!RegisterUseVoice()) {
                setStatusText(QStringLiteral("短信请求已提交。若手机没收到，请点「改为语音验证」。"));
                co_return;
            }
            if (RegisterSessionOpen()) {
                auto requestingCode = RequestRegistrationCodeAsync();
                co_await std::move(requestingCode);
                if (RegisterSessionOpen())
                    co_return;
            }
        }
        if (RegisterCaptchaRequired()) {
            if (!RegisterCaptchaToken().trimmed().isEmpty()) {
                auto submittingCaptcha = SubmitRegistrationCaptchaAsync();
                co_await std::move(submittingCaptcha);
            } else {
                setStatusText(QStringLiteral("请先点「打开验证」。做完后会自动提交，不必再点下一步。"));
            }
            co_return;
        }
        if (RegisterSessionOpen()) {
            auto requestingCode = RequestRegistrationCodeAsync();
            co_await std::move(requestingCode);
            if (RegisterSessionOpen())
                co_return;
        }
        setIsRegisterBusy(true);
        setIsRegistrationLocked(false);
        const QString token = RegisterCaptchaToken().trimmed();
        setStatusText(!token.isEmpty()        ? QStringLiteral("正在提交人机验证并发送短信…")
                      : RegisterUseVoice() ? QStringLiteral("正在请求语音验证码…")
                                           : QStringLiteral("正在发送短信验证码…"));
        auto starting = client()->StartPhoneRegistrationAsync(
            number, token.isEmpty() ? QString() : token,
            RegisterUseVoice() ? QStringLiteral("voice") : QStringLiteral("sms"));
        const Models::RegistrationSessionStatus status = co_await std::move(starting);
        ApplyRegistrationStatus(status);
        if (RegisterCodeSent() && !RegisterCaptchaToken().isEmpty())
            setRegisterCaptchaToken(QString());
    } catch (const std::exception &e) {
        if (!ApplyIfRegistrationLock(e))
            setStatusText(QStringLiteral("注册失败：") + RootMessage(e));
    }
    setIsRegisterBusy(false);
}

QCoro::Task<void> MainViewModel::SubmitRegistrationCaptchaAsync()
{
    if (RegisterCaptchaToken().trimmed().isEmpty()) {
        setStatusText(QStringLiteral("请粘贴 Captcha token（来自浏览器 rovozicaptcha://…）"));
        co_return;
    }
    setIsRegisterBusy(true);
    setStatusText(QStringLiteral("正在提交 Captcha…"));
    try {
        auto submitting = client()->SubmitRegistrationCaptchaAsync(RegisterCaptchaToken().trimmed());
        const Models::RegistrationSessionStatus status = co_await std::move(submitting);
        setRegisterCaptchaToken(QString());
        ApplyRegistrationStatus(status);
    } catch (const std::exception &e) {
        setRegisterCaptchaToken(QString());
        if (!ApplyIfRegistrationLock(e))
            setStatusText(RootMessage(e));
    }
    setIsRegisterBusy(false);
}

QCoro::Task<void> MainViewModel::RequestRegistrationCodeAsync()
{
    const qint64 now = NowMs();
    if (m_registerNextRequestAtUnixMs > now) {
        const auto seconds = qint64(std::ceil(double(m_registerNextRequestAtUnixMs - now) / 1000.0));
        setStatusText(QStringLiteral("上一次发送已被服务器记下，大约 ") + QString::number(seconds) +
                      QStringLiteral(" 秒后才能重新发送。现在重发会被拒绝。"));
        co_return;
    }
    setIsRegisterBusy(true);
    setStatusText(QStringLiteral("正在请求验证码…"));
    try {
        auto requesting =
            client()->RequestRegistrationCodeAsync(RegisterUseVoice() ? QStringLiteral("voice") : QStringLiteral("sms"));
        const Models::RegistrationSessionStatus status = co_await std::move(requesting);
        ApplyRegistrationStatus(status);
    } catch (const std::exception &e) {
        if (!ApplyIfRegistrationLock(e)) {
            const QString message = RootMessage(e);
            if (message.contains(QStringLiteral("尚未创建验证会话")))
                setRegisterSessionOpen(false);
            setStatusText(QStringLiteral("请求验证码失败：") + message);
        }
    }
    setIsRegisterBusy(false);
}

QCoro::Task<void> MainViewModel::CompletePhoneRegistrationAsync()
{
    if (RegisterVerificationCode().trimmed().isEmpty()) {
        setStatusText(QStringLiteral("请输入短信/语音验证码"));
        co_return;
    }
    setIsRegisterBusy(true);
    setStatusText(QStringLiteral("正在验证并创建账户…"));
    try {
        auto completing = client()->CompletePhoneRegistrationAsync(RegisterVerificationCode().trimmed(), DeviceName());
        const Models::AccountStatus account = co_await std::move(completing);
        ApplyAccount(account);
        if (account.IsRegistered) {
            auto refreshingConversations = RefreshConversationsAsync(std::nullopt);
            co_await std::move(refreshingConversations);
            auto refreshingContacts = RefreshContactsAsync();
            co_await std::move(refreshingContacts);
        }
    } catch (const std::exception &e) {
        if (!ApplyIfRegistrationLock(e))
            setStatusText(QStringLiteral("完成注册失败：") + RootMessage(e));
    }
    setIsRegisterBusy(false);
}

QCoro::Task<void> MainViewModel::UnlockRegistrationLockAsync()
{
    if (RegisterPin().trimmed().isEmpty()) {
        setStatusText(QStringLiteral("请输入 Rovozi PIN"));
        co_return;
    }
    setIsRegisterBusy(true);
    setStatusText(QStringLiteral("正在用 PIN 解锁 Registration Lock…"));
    try {
        auto unlocking = client()->UnlockRegistrationLockAsync(RegisterPin().trimmed(), DeviceName());
        const Models::AccountStatus account = co_await std::move(unlocking);
        setRegisterPin(QString());
        ApplyAccount(account);
        if (account.IsRegistered) {
            setIsRegistrationLocked(false);
            auto refreshingConversations = RefreshConversationsAsync(std::nullopt);
            co_await std::move(refreshingConversations);
            auto refreshingContacts = RefreshContactsAsync();
            co_await std::move(refreshingContacts);
        }
    } catch (const std::exception &e) {
        if (!ApplyIfRegistrationLock(e))
            setStatusText(QStringLiteral("解锁失败：") + RootMessage(e));
    }
    setIsRegisterBusy(false);
}

QCoro::Task<void> MainViewModel::DismissRegistrationLockAsync()
{
    if (!IsRegistrationLocked())
        co_return;
    auto cancelling = client()->CancelRegistrationAsync();
    co_await std::move(cancelling);
    setIsRegistrationLocked(false);
    setRegisterCodeSent(false);
    setRegisterCaptchaRequired(false);
    setRegisterVerificationCode(QString());
    setRegisterPin(QString());
    setStatusText(QString());
}

QCoro::Task<void> MainViewModel::RelinkDeviceAsync()
{
    try {
        setStatusText(QStringLiteral("正在清除本机登录…"));
        auto unlinking = client()->UnlinkLocalDeviceAsync();
        co_await std::move(unlinking);
        setNeedsRelinkForContacts(false);
        ResetConversationLists();
        setSelectedConversation(nullptr);
        setIsRegistered(false);
        setSettingsOpen(false);
        setIsRegisterMode(false);
        setIsNewChatOpen(false);
        setStatusText(QStringLiteral("请先在手机 Rovozi → 设置 → 已链接的设备 → 取消本电脑，再用手机重新扫描二维码。关联成功后会自动同步好友。"));
        auto provisioning = StartProvisioningAsync();
        co_await std::move(provisioning);
    } catch (const std::exception &e) {
        setStatusText(QStringLiteral("重新扫码失败：") + RootMessage(e));
        setNeedsRelinkForContacts(true);
    }
}

} // namespace Quelvan::Controls::ViewModels
