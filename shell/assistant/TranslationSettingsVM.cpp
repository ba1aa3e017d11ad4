/*
 * Keeps one stored translation setting as editable properties and turns an edit into a saved
 * record and, where the page applies it live, a call on the page's view model. A load empties the
 * record, fills the properties and only then attaches the new record, so the notices it raises end
 * at the guard in SaveTranslationSettings. An edit goes the other way: the property's notice
 * reaches the handler connected in the constructor, which passes name and value to that method.
 * Record and page view model must both be in place before an edit is stored.
 */
#include "shell/assistant/TranslationSettingsVM.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "core/service/LocalServices.h"
#include "shell/pages/BaseAppVM.h"

#include <QSet>

#include <functional>

namespace Corvanti::ViewModel {

using Core::Models::TranslateSettingModel;

namespace {

// Gate for the change handlers and for SaveTranslationSettings: a property whose name is absent
// here is not saved. The derived flags such as FontColorGreen are left out, so raising them inside
// the handler starts no second save. A new setting needs its name here, a line in fill and a
// branch in SaveTranslationSettings.
const QSet<QString> &settingNames()
{
    static const QSet<QString> names = {
        QStringLiteral("TranslateBack"),
        QStringLiteral("Lang"),
        QStringLiteral("LangTarget"),
        QStringLiteral("SendLangTarget"),
        QStringLiteral("AutoTranslateReceive"),
        QStringLiteral("TranslateSend"),
        QStringLiteral("AutoTranslateGroupReceive"),
        QStringLiteral("TranslateHistory"),
        QStringLiteral("SendInterceptChinese"),
        QStringLiteral("FontColor"),
        QStringLiteral("FontSize"),
        QStringLiteral("SendAfterConfirmation"),
        QStringLiteral("GroupMultiFunctional"),
    };
    return names;
}

// TranslationSettings takes its value as text, so flags go to the page as "true" or "false".
QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The open contact goes with the contact-level settings; none when no chat is open.
std::optional<QString> contactOf(const BaseAppVM &app)
{
    const QString contact = app.CurrentContact();
    if (contact.isEmpty())
        return std::nullopt;
    return contact;
}

} // namespace

TranslationSettingsVM::TranslationSettingsVM(std::shared_ptr<Core::Service::ITranslateService> service)
    : translateService(std::move(service))
{
    // Checked on the member, as the parameter has been moved from by now.
    if (!translateService)
        throw ArgumentNullException(QStringLiteral("translateService"));
    connect(this, &ObservableObject::PropertyChanging, this, [this](const QString &name) {
        if (settingNames().contains(name))
            m_oldValue = GetValue(name);
    });
    connect(this, &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        // The flags store nothing but compare FontColor with a fixed colour, so their readers must
        // be told when it changes. Going from "#67C23A" to "#F56C6C" turns FontColorGreen false
        // and FontColorRed true; all four are raised without working out which two changed.
        if (name == QLatin1String("FontColor")) {
            for (const char *flag : {"FontColorGreen", "FontColorRed", "FontColorYellow", "FontColorGray"})
                RaisePropertyChanged(QString::fromLatin1(flag));
        } else if (name == QLatin1String("FontSize")) {
            for (const char *flag : {"FontSizeExtralarge", "FontSizeLarge", "FontSizeMedium", "FontSizeSmall"})
                RaisePropertyChanged(QString::fromLatin1(flag));
        }
        if (settingNames().contains(name)) {
            // Copied because the save takes it by reference, and a nested change during the save
            // would overwrite the member.
            const QVariant old = m_oldValue;
            SaveTranslationSettings(GetValue(name), old, name);
        }
    });
}

TranslationSettingsVM::~TranslationSettingsVM() = default;

BaseAppVM *TranslationSettingsVM::App() const
{
    return m_app;
}

// Copies all thirteen settings through their setters, so bound controls follow. Must run while
// m_record is empty: each notice comes back to SaveTranslationSettings, and with a record attached
// the half-filled state would be stored and pushed to the page.
void TranslationSettingsVM::fill(const TranslateSettingModel &setting)
{
    setLang(setting.Lang);
    setLangTarget(setting.LangTarget);
    setSendLangTarget(setting.SendLangTarget);
    setTranslateSend(setting.TranslateSend);
    setAutoTranslateReceive(setting.AutoTranslateReceive);
    setAutoTranslateGroupReceive(setting.AutoTranslateGroupReceive);
    setTranslateHistory(setting.TranslateHistory);
    setSendInterceptChinese(setting.SendInterceptChinese);
    setFontSize(setting.FontSize);
    setFontColor(setting.FontColor);
    setSendAfterConfirmation(setting.SendAfterConfirmation);
    setGroupMultiFunctional(setting.GroupMultiFunctional);
    setTranslateBack(setting.TranslateBack);
}

void TranslationSettingsVM::InitGlobel(BaseAppVM *app)
{
    // A null `app` looks the record up under an empty ID; edits then change the properties only,
    // since saving needs m_app.
    m_app = app;
    m_record.reset();
    const TranslateSettingModel setting = translateService->GetGlobelTranslateSetting(app ? app->ID() : QString());
    fill(setting);
    m_record = setting;
}

void TranslationSettingsVM::Init(const QString &appid, const QString &currentUserName, BaseAppVM *app)
{
    m_app = app;
    // Detached first: with the previous contact's record still attached, fill would store the new
    // contact's values in it.
    m_record.reset();
    const TranslateSettingModel setting = translateService->GetTranslateSetting(appid, currentUserName);
    fill(setting);
    m_record = setting;
}

void TranslationSettingsVM::Create(const QString &appid, const QString &currentUserName)
{
    // If the check below throws, the record stays detached while the properties still show the
    // earlier values; edits made then are not stored.
    m_record.reset();
    const TranslateSettingModel setting = translateService->AddTranslateSetting(appid, currentUserName);
    // Keys join account and contact without a separator: ("a1", "Bob") and ("a1B", "ob") meet.
    // The record found under the key must be this contact's, or its edits would go to the other.
    if (setting.AppId != appid || setting.UserName != currentUserName)
        throw InvalidOperationException(
            Core::Utils::T::L(QStringLiteral("TranslationSettingsView"), QStringLiteral("联系人")) + currentUserName +
            Core::Utils::T::L(QStringLiteral("TranslationSettingsView"),
                              QStringLiteral("的翻译设置与另一联系人的设置冲突，无法创建")));
    fill(setting);
    m_record = setting;
}

// Makes the same look-up as Init but only returns the result: properties, attached record and
// m_app stay as they are.
TranslateSettingModel TranslationSettingsVM::CreateTranslateSetting(const QString &appid,
                                                                    const QString &currentUserName)
{
    return translateService->GetTranslateSetting(appid, currentUserName);
}

// Leaves the attached record in place, so the caller has to load again afterwards; the view does
// so by announcing the open contact anew.
void TranslationSettingsVM::DeleteTranslateSetting(const QString &appid, const QString &currentUserName)
{
    translateService->DeleteTranslateSetting(appid, currentUserName);
}

// Works in three steps: the branch for `attribute` puts the value in the record and prepares a
// push if the page needs one, the push runs, the record is written. Branches such as Lang or
// TranslateHistory prepare no push and are only stored.
void TranslationSettingsVM::SaveTranslationSettings(const QVariant &newValue, const QVariant &oldValue,
                                                    const QString &attribute)
{
    Q_UNUSED(oldValue);
    if (!m_record || m_record->ID.isEmpty() || !m_app || !settingNames().contains(attribute))
        return;
    TranslateSettingModel &r = *m_record;
    QPointer<BaseAppVM> app = m_app;
    // What reaches the page once the record holds the value; nothing when it held it already.
    std::function<void()> push;
    // Shared path of the plain flags. A null `setter` leaves the page's view model untouched, as
    // for TranslateBack, and the page hears of the flag through TranslationSettings alone. The
    // push holds copies, because it runs after this lambda has returned.
    const auto setFlag = [&](bool &field, const char *name, void (BaseAppVM::*setter)(const bool &), bool placeholder) {
        const bool value = newValue.toBool();
        if (field == value)
            return;
        // The record takes the value before the push: if the page's view model echoes the change
        // back, the comparison above finds it equal and no second push follows.
        field = value;
        push = [app, value, name, setter, placeholder] {
            if (setter)
                (app.data()->*setter)(value);
            app->TranslationSettings(contactOf(*app), QString::fromLatin1(name), flagText(value));
            if (placeholder)
                emit app->PlaceholderChanged();
        };
    };

    if (attribute == QLatin1String("Lang")) {
        r.Lang = newValue.toString();
    } else if (attribute == QLatin1String("LangTarget")) {
        r.LangTarget = newValue.toString();
    } else if (attribute == QLatin1String("SendLangTarget")) {
        const QString value = newValue.toString();
        if (r.SendLangTarget != value) {
            r.SendLangTarget = value;
            // An empty language is stored but not pushed, so the page keeps the one it had.
            if (!value.isEmpty())
                push = [app, value] {
                    app->setSendLangTarget(value);
                    app->TranslationSettings(contactOf(*app), QStringLiteral("SendLangTarget"), value);
                    emit app->PlaceholderChanged();
                };
        }
    } else if (attribute == QLatin1String("AutoTranslateReceive")) {
        r.AutoTranslateReceive = newValue.toBool();
        const bool value = r.AutoTranslateReceive;
        push = [app, value] { app->setAutoTranslateReceive(value); };
    } else if (attribute == QLatin1String("TranslateSend")) {
        setFlag(r.TranslateSend, "TranslateSend", &BaseAppVM::setTranslateSend, true);
    } else if (attribute == QLatin1String("TranslateBack")) {
        setFlag(r.TranslateBack, "TranslateBack", nullptr, false);
    } else if (attribute == QLatin1String("AutoTranslateGroupReceive")) {
        r.AutoTranslateGroupReceive = newValue.toBool();
    } else if (attribute == QLatin1String("TranslateHistory")) {
        r.TranslateHistory = newValue.toBool();
    } else if (attribute == QLatin1String("SendInterceptChinese")) {
        setFlag(r.SendInterceptChinese, "SendInterceptChinese", &BaseAppVM::setSendInterceptChinese, false);
    } else if (attribute == QLatin1String("FontColor")) {
        const QString value = newValue.toString();
        if (r.FontColor != value) {
            r.FontColor = value;
            // Font settings go out without a contact, even while a chat is open.
            push = [app, value] { app->TranslationSettings(std::nullopt, QStringLiteral("color"), value); };
        }
    } else if (attribute == QLatin1String("FontSize")) {
        const int value = newValue.toInt();
        if (r.FontSize != value) {
            r.FontSize = value;
            push = [app, value] {
                app->TranslationSettings(std::nullopt, QStringLiteral("fontSize"), QString::number(value));
            };
        }
    } else if (attribute == QLatin1String("SendAfterConfirmation")) {
        const bool value = newValue.toBool();
        if (r.SendAfterConfirmation != value) {
            r.SendAfterConfirmation = value;
            // Every chat of the account follows its own record's switch; the Rovozi page reads it from
            // the page's view model when the user sends.
            const bool own = r.UserName.isEmpty();
            // For a record whose UserName is "Bob", `own` is false: the page's view model keeps
            // its switch, and only the TranslationSettings call goes out.
            push = [app, value, own] {
                if (own)
                    app->setSendAfterConfirmation(value);
                app->TranslationSettings(std::nullopt, QStringLiteral("SendAfterConfirmation"), flagText(value));
            };
        }
    } else if (attribute == QLatin1String("GroupMultiFunctional")) {
        r.GroupMultiFunctional = newValue.toBool();
    }

    // The record being saved is the one edited here: an event handler may attach another one
    // meanwhile, and then nothing is written.
    const TranslateSettingModel saved = r;
    // Handlers started by the push may replace m_record, so `r` must not be read from here on,
    // only the copy.
    if (push)
        push();
    if (m_record && m_record->ID == saved.ID)
        translateService->UpdateTranslateSetting(saved);
}

} // namespace Corvanti::ViewModel
