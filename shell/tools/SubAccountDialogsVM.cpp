#include "shell/tools/SubAccountDialogsVM.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/crypto/Crypto.h"
#include "shell/mainwindow/MainWindowVM.h"
#include "shell/tools/Prompts.h"
#include "shell/tools/UserCenterVM.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace Corvanti::Tools {

namespace {
const QString Hint = QStringLiteral("提示");

UserCenterVM *required(UserCenterVM *userCenterVm)
{
    if (!userCenterVm)
        throw ArgumentException(QStringLiteral("userCenterVm"));
    return userCenterVm;
}
} // namespace

QString NewPasswordFormVM::CheckNewPassword(const QString &password, const QString &confirmation)
{
    if (password.trimmed().isEmpty())
        return Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("请输入新密码！"));
    if (password.size() < 6)
        return Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("密码应至少包含6个字符！"));
    if (confirmation != password)
        return Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("两次输入的密码不一致！"));
    return QString();
}

bool NewPasswordFormVM::AcceptForm() const
{
    const QString refused = CheckNewPassword(NewPassword(), ConfirmPassword());
    if (refused.isEmpty())
        return true;
    Prompts::Message(refused, Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
    return false;
}

bool NewPasswordFormVM::ReportChange(bool ok, const QString &failure)
{
    if (ok) {
        Prompts::Message(Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("密码修改成功。")),
                         Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
        return true;
    }
    QString text = Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("密码修改失败，请稍后再试。"));
    if (!failure.isEmpty())
        text += QLatin1Char('\n') + failure;
    Prompts::Message(text, Core::Utils::T::L(QStringLiteral("UserCenter"), Hint));
    return false;
}

CreateSubAccountWindowVM::CreateSubAccountWindowVM(UserCenterVM *userCenterVm, QObject *parent)
    : ObservableObject(parent), m_userCenter(required(userCenterVm))
{}

QCoro::Task<bool> CreateSubAccountWindowVM::TrySubmitAsync()
{
    const QString name = SubAccountName();
    const QString password = Password();
    const bool ok = co_await m_userCenter->CreateSubAccountAsync(name, password);
    co_return ok;
}

BatchCreateSubAccountWindowVM::BatchCreateSubAccountWindowVM(UserCenterVM *userCenterVm, QObject *parent)
    : ObservableObject(parent), m_userCenter(required(userCenterVm))
{
    m_Count = 10;
    m_Prefix = QStringLiteral("sub");
}

QString BatchCreateSubAccountWindowVM::GeneratePassword(int length)
{
    length = std::max(length, 6);
    const QByteArray bytes = Crypto::randomBytes(length);
    const qsizetype size = qsizetype(std::strlen(Alphabet));
    QString password;
    password.reserve(length);
    for (char b : bytes)
        password.append(QLatin1Char(Alphabet[static_cast<unsigned char>(b) % size]));
    return password;
}

QCoro::Task<QList<BatchCreateSubAccountResult>> BatchCreateSubAccountWindowVM::TryCreateAsync()
{
    const QString prefix = Prefix().trimmed();
    const int count = std::clamp(Count(), 1, MaxCount);
    if (prefix.isEmpty())
        co_return QList<BatchCreateSubAccountResult>{
            {{}, {}, false, Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("请输入用户名前缀。"))}};
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{1,40}$"));
    if (!pattern.match(prefix).hasMatch())
        co_return QList<BatchCreateSubAccountResult>{
            {{},
             {},
             false,
             Core::Utils::T::L(QStringLiteral("UserCenter"),
                               QStringLiteral("用户名前缀仅支持字母、数字和下划线，长度 1～40。"))}};

    QPointer<UserCenterVM> center(m_userCenter);
    QList<BatchCreateSubAccountResult> results;
    for (int i = 1; i <= count; ++i) {
        const QString name = prefix + QString::number(1000 + i);
        const QString password = GeneratePassword(10);
        CreateResult outcome{false, Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("创建失败"))};
        if (center)
            outcome = co_await center->TryCreateSubAccountAsync(name, password, false, false);
        QString error = outcome.Ok ? QString() : outcome.Error;
        if (!outcome.Ok && error.isEmpty())
            error = Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("创建失败"));
        results.append({name, password, outcome.Ok, error});
    }
    co_return results;
}

QString BatchCreateSubAccountWindowVM::Summary(const QList<BatchCreateSubAccountResult> &results)
{
    if (results.size() == 1 && !results[0].Ok && results[0].UserName.isEmpty())
        return QString();
    const auto ok = std::count_if(results.begin(), results.end(), [](const auto &r) { return r.Ok; });
    return Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("创建完成：成功 %1，失败 %2。"))
        .arg(ok)
        .arg(results.size() - ok);
}

QString BatchCreateSubAccountWindowVM::CredentialsText(const QList<BatchCreateSubAccountResult> &results)
{
    const auto l = [](const char *text) { return Core::Utils::T::L(QStringLiteral("UserCenter"), QString::fromUtf8(text)); };
    QString out = l("用户名") + QLatin1Char('\t') + l("密码") + QLatin1Char('\t') + l("结果") + QLatin1Char('\n');
    for (const auto &r : results)
        out += r.UserName + QLatin1Char('\t') + r.Password + QLatin1Char('\t') +
               (r.Ok ? Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("成功")) : r.Error) +
               QLatin1Char('\n');
    return out;
}

ResetSubAccountPasswordWindowVM::ResetSubAccountPasswordWindowVM(UserCenterVM *userCenterVm, QString subAccountId,
                                                                 QObject *parent)
    : NewPasswordFormVM(parent), m_userCenter(required(userCenterVm)), m_subAccountId(std::move(subAccountId))
{
    if (m_subAccountId.isEmpty())
        throw ArgumentException(QStringLiteral("subAccountId"));
}

QCoro::Task<bool> ResetSubAccountPasswordWindowVM::TrySubmitAsync()
{
    if (!AcceptForm())
        co_return false;
    const QString password = NewPassword();
    const QString id = m_subAccountId;
    std::optional<QString> answer;
    try {
        answer = co_await m_userCenter->ResetSubAccountPassword(id, password);
    } catch (const std::exception &) {
        answer.reset(); // a missing session or a malformed route address: the change failed
    }
    co_return ReportChange(answer.has_value());
}

ChangePasswordWindowVM::ChangePasswordWindowVM(ViewModel::MainWindowVM *mainVm, QObject *parent)
    : NewPasswordFormVM(parent), m_main(mainVm)
{
    if (!mainVm)
        throw ArgumentNullException(QStringLiteral("mainVm"));
}

QCoro::Task<bool> ChangePasswordWindowVM::TrySubmit()
{
    if (!AcceptForm())
        co_return false;
    const QString password = NewPassword();
    bool failed = true;
    QString failure;
    if (!m_main) {
        failure = Core::Utils::T::L(QStringLiteral("UserCenter"), QStringLiteral("主窗口已关闭。"));
    } else {
        try {
            QCoro::Task<void> change = m_main->changePassword(password);
            co_await std::move(change);
            failed = false;
        } catch (const Exception &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    co_return ReportChange(!failed, failure);
}

} // namespace Corvanti::Tools
