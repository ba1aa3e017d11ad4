// The composer's two-step Enter (translate, then send) and the AI reply suggestions for incoming
// messages.

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/service/OpenAiService.h"
#include "core/state/Globals.h"
#include "core/utils/IdGeneratorUtil.h"
#include "core/utils/IocUtil.h"
#include "core/utils/StreamParserUtil.h"
#include "core/utils/TranslateHelper.h"
#include "shell/assistant/ChatAnswer.h"
#include "shell/assistant/LumeroVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/workspace/AppCenterView.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

namespace Corvanti::View {

using ViewModel::enumAppType;

namespace {

// A new history row for what this account sends in the conversation with `contact`.
Core::Models::TranslateHistoryListModel sentRecord(const BaseApp &page, const QString &contact)
{
    Core::Models::TranslateHistoryListModel record;
    record.ID = QString::number(Core::Utils::IdGeneratorUtil::NextId());
    record.AppId = page.ID();
    record.AppName = page.AppName();
    record.AppType = ViewModel::EnumAppTypeName(page.AppType());
    record.ConversationId = contact;
    record.IsSentByMe = true;
    return record;
}

template <typename T>
std::shared_ptr<T> tryResolve()
{
    try {
        return Core::Utils::IocUtil::Instance().Resolve<T>();
    } catch (const std::exception &) {
        return nullptr; // the container is not built, or does not hold it
    }
}

QString joinLines(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *line : lines)
        out << QString::fromUtf8(line);
    return out.join(QStringLiteral("\r\n"));
}

// Kinds whose page shows a translation preview that must go before the page sends.
bool hidesPreviewBeforeSending(enumAppType type)
{
    switch (type) {
    case enumAppType::Telegram:
    case enumAppType::WhatsApp:
    case enumAppType::Line:
    case enumAppType::Facebook:
    case enumAppType::Messenger:
    case enumAppType::Tiktok:
        return true;
    default:
        return false;
    }
}

} // namespace

const QString AppCenterView::prompt = joinLines({
    "以下是我和我的朋友进行的聊天内容,我希望你能帮我想一个最合适的回复,尽量口语化并自然,回复内容为{{lang}}，并翻译为{{langTarget}},不要添加无关内容，按照示例格式直接把翻译的结果放入代码块回复即可",
    "- 示例：",
    "",
    "```[{{lang}}]",
    "{回复结果}",
    "```",
    "```[{{langTarget}}]",
    "{翻译结果}",
    "```",
    "",
    "-给出的回复严格遵循这些规则:",
    "- 回复的语气应该尽可能友好",
    "- 回复时仔细考虑上下文内容,注意标点符号和语法,不要偏离主题",
    "- 回复的语气设定为{{ReplyTone}}",
});

const QString AppCenterView::prompt2 = joinLines({
    "下面<>和</>内是我和我朋友的聊天内容",
    "<>",
    "{{input}}",
    "</>",
    "接下来给我{{lang}}的回复结果和{{langTarget}}的翻译结果",
});

AppCenterView::ComposerServices AppCenterView::ComposerServices::FromContainer()
{
    ComposerServices s;
    s.openAiChat = tryResolve<ViewModel::OpenAiChatVM>();
    s.translate = tryResolve<Core::Service::ITranslateService>();
    if (!s.translate) {
        try {
            s.translate = std::make_shared<Core::Service::TranslateService>();
        } catch (const std::exception &e) {
            Log::tellUser(QStringLiteral("The composer keeps no translation history: %1.").arg(describeException(e)));
        }
    }
    std::shared_ptr<Core::Service::IOpenAiService> openAi = tryResolve<Core::Service::IOpenAiService>();
    if (!openAi)
        openAi = std::make_shared<Core::Service::OpenAiService>();
    std::shared_ptr<Core::Service::ILumeroServices> lumero = tryResolve<Core::Service::ILumeroServices>();
    if (!lumero) {
        try {
            lumero = std::make_shared<Core::Service::LumeroServices>();
        } catch (const std::exception &e) {
            Log::tellUser(QStringLiteral("The composer keeps no AI choices: %1.").arg(describeException(e)));
        }
    }
    s.lumero = tryResolve<ViewModel::LumeroVM>();
    if (!s.lumero)
        s.lumero = std::make_shared<ViewModel::LumeroVM>(lumero, openAi, s.translate);
    if (!s.openAiChat)
        s.openAiChat = std::make_shared<ViewModel::OpenAiChatVM>(openAi);
    return s;
}

void AppCenterView::SetComposerServices(ComposerServices services)
{
    m_composer = std::move(services);
}

AppCenterView::ComposerServices &AppCenterView::composer()
{
    if (!m_composer)
        m_composer = ComposerServices::FromContainer();
    return *m_composer;
}

ViewModel::LumeroVM *AppCenterView::Lumero()
{
    return composer().lumero.get();
}

void AppCenterView::finishBusy(bool focus)
{
    if (auto *waiting = findChild<QLabel *>(QStringLiteral("waiting")))
        waiting->setVisible(false);
    if (m_send)
        m_send->setVisible(true);
    if (focus && m_msgInput)
        m_msgInput->setFocus();
}

QCoro::Task<void> AppCenterView::TransMsg()
{
    QPointer<AppCenterView> self(this);
    ComposerServices services = composer();
    if (!services.lumero || !services.lumero->SelectHeader()) {
        using namespace Controls::MessageBox;
        MessageBox::Show(Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("请选择一个会话！")),
                         Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("提醒")),
                         MessageBoxButton::OK, MessageBoxImage::None, window());
        co_return;
    }
    const QString typed = m_msgInput ? m_msgInput->Text() : QString();
    if (QString(typed).remove(QLatin1Char('\n')).isEmpty())
        co_return;
    auto *waiting = findChild<QLabel *>(QStringLiteral("waiting"));
    if (!m_send || m_send->isHidden())
        co_return; // an earlier run is still busy
    QPointer<BaseApp> page = m_CurrentApp;
    QPointer<ViewModel::BaseAppVM> vm = m_CurrentAppVM;
    if (!page || !vm)
        co_return;
    if (waiting)
        waiting->setVisible(true);
    m_send->setVisible(false);
    bool chineseBlocked = false;

    // A page that is offline or not signed in takes nothing: said so, and the composer keeps its text.
    bool takes = false;
    try {
        QCoro::Task<bool> asking = page->TakesMessages();
        takes = co_await std::move(asking);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("TransMsg: ") + describeException(e));
    }
    if (!self)
        co_return;
    if (!takes || !page) {
        finishBusy(false);
        using namespace Controls::MessageBox;
        MessageBox::Show(Core::Utils::T::L(this, QString::fromUtf8(PageOfflineText)),
                         Core::Utils::T::L(this, QStringLiteral("提醒")), MessageBoxButton::OK, MessageBoxImage::None,
                         window());
        co_return;
    }

    try {
        const QVariant tag = m_send->property("Tag");
        if (!m_IsSendMode || tag.isNull()) {
            QElapsedTimer clock;
            clock.start();
            Core::Models::TranslateHistoryListModel record = sentRecord(*page, m_CurrentContact);
            record.IsGroup = false;
            record.LangTarget = vm->SendLangTarget();
            record.Lang = services.lumero->LangTarget();
            const QString route = services.lumero->TransRoute();
            QString translation;
            try {
                QCoro::Task<QString> asking =
                    services.openAiChat->CompletionJson(route, page->AppType(), vm->SendLangTarget(), typed);
                translation = co_await std::move(asking);
            } catch (const std::exception &e) {
                record.Succeeded = false;
                Log::warning(QStringLiteral("TransMsg: ") + describeException(e));
            }
            if (!self || !page || !vm)
                co_return;
            if (!record.Succeeded) {
                // Nothing goes into the page: the typed text stays in the composer, and the user
                // is told why nothing happened.
                record.Message = typed;
                record.MessageHash = Core::Utils::Globals::GenerateHash(record.LangTarget + typed);
                record.TranslationRoute = route;
                record.CreatedAt = QDateTime::currentMSecsSinceEpoch();
                record.ElapsedMilliseconds = clock.elapsed();
                if (services.translate)
                    services.translate->AddTranslateHistory(record);
                finishBusy(false);
                vm->TranslationFailedInfo(true);
                co_return;
            }
            if (vm->SendInterceptChinese() && Core::Utils::TranslateHelper::ContainsChinese(translation)) {
                chineseBlocked = true;
                vm->ForbidChineseInfo(translation);
            } else {
                QCoro::Task<bool> setting = page->SetMessage(translation, typed);
                co_await std::move(setting);
                if (!self)
                    co_return;
                record.Message = typed;
                record.MessageHash = Core::Utils::Globals::GenerateHash(record.LangTarget + typed);
                record.TranslatedText = translation;
                record.TranslationRoute = route;
                record.CreatedAt = QDateTime::currentMSecsSinceEpoch();
                record.ElapsedMilliseconds = clock.elapsed();
                if (services.translate)
                    services.translate->AddTranslateHistory(record);
                m_send->setProperty("Tag", translation);
                setIsSendMode(true);
            }
        } else {
            const QString text = tag.toString();
            if (vm->SendInterceptChinese() && Core::Utils::TranslateHelper::ContainsChinese(text)) {
                chineseBlocked = true;
                vm->ForbidChineseInfo(text);
            } else {
                if (hidesPreviewBeforeSending(page->AppType())) {
                    QCoro::Task<void> hiding = page->ShowTransMsg(false, QString());
                    co_await std::move(hiding);
                    if (!self || !page)
                        co_return;
                }
                QCoro::Task<void> sending = page->SendEnter();
                co_await std::move(sending);
                if (!self)
                    co_return;
            }
            clearInputMessage();
            m_send->setProperty("Tag", QVariant());
            setIsSendMode(false);
        }
    } catch (const std::exception &e) {
        // A failed page call must not leave the composer busy.
        Log::warning(QStringLiteral("TransMsg: ") + describeException(e));
    }
    if (self)
        finishBusy(!chineseBlocked);
}

void AppCenterView::OnUserReciveMsg(const ViewModel::UserReciveMsgEventArgs &e)
{
    const qint64 receivedAt = QDateTime::currentMSecsSinceEpoch();
    const QString text = e.Text;
    // The page bridge may report from a worker thread.
    QMetaObject::invokeMethod(
        this,
        [this, text, receivedAt] { fireAndForget(ReplyAsync(text, receivedAt), QStringLiteral("OnUserReciveMsg")); },
        Qt::AutoConnection);
}

QCoro::Task<void> AppCenterView::ReplyAsync(QString text, qint64 receivedAt)
{
    QPointer<AppCenterView> self(this);
    ComposerServices services = composer();
    QPointer<BaseApp> page = m_CurrentApp;
    QPointer<ViewModel::BaseAppVM> vm = m_CurrentAppVM;
    if (!page || !vm || !services.lumero || !services.openAiChat)
        co_return;
    auto *waiting = findChild<QLabel *>(QStringLiteral("waiting"));
    if (waiting) {
        waiting->setVisible(true);
        if (m_send)
            m_send->setVisible(false);
    }
    const QString lang = vm->SendLangTarget();
    const QString langTarget = services.lumero->LangTarget();
    QList<Core::Service::message> messages;
    messages.append(
        {QStringLiteral("system"), QString(prompt)
                                       .replace(QStringLiteral("{{lang}}"), lang)
                                       .replace(QStringLiteral("{{langTarget}}"), langTarget)
                                       .replace(QStringLiteral("{{ReplyTone}}"), services.lumero->ReplyTone())});
    messages.append({QStringLiteral("user"), QString(prompt2)
                                                 .replace(QStringLiteral("{{lang}}"), lang)
                                                 .replace(QStringLiteral("{{langTarget}}"), langTarget)
                                                 .replace(QStringLiteral("{{input}}"), text)});
    const QString model = services.lumero->Model();
    Core::Models::TranslateHistoryListModel record = sentRecord(*page, m_CurrentContact);
    record.LangTarget = lang;
    record.Lang = langTarget;
    QString buffer;
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> asking = services.openAiChat->CompletionJson(messages, model, page->AppType(), lang, text);
        buffer += co_await std::move(asking);
    } catch (const std::exception &e) {
        record.Succeeded = false;
        failure = describeException(e);
        Log::warning(QStringLiteral("OnUserReciveMsg: ") + *failure);
    }
    if (!self || !page || !vm)
        co_return;
    if (failure) {
        // The error goes where the reply would be; the input, the page and the send button keep what
        // they had.
        record.CreatedAt = QDateTime::currentMSecsSinceEpoch();
        record.ElapsedMilliseconds = record.CreatedAt - receivedAt;
        if (services.translate)
            services.translate->AddTranslateHistory(record);
        m_pendingReply.clear();
        m_pendingReplyText.clear();
        if (m_replySuggestion) {
            m_replySuggestion->setText(View::FailedAnswerText(*failure));
            m_replySuggestion->setToolTip(*failure);
            m_replySuggestion->setStyleSheet(QStringLiteral("color: #F56C6C;"));
            m_replySuggestion->setVisible(true);
        }
        notify("PendingReply");
        finishBusy(false);
        co_return;
    }

    // The operator's-language version and the reply, from the labelled sections of the answer.
    std::optional<QString> ownVersion;
    std::optional<QString> reply;
    Core::Utils::StreamParserUtil parser;
    for (const Core::Utils::StreamSection &section : parser.Parse(buffer)) {
        const QString label = QString(section.Label).remove(QLatin1Char(' '));
        if (label == langTarget)
            ownVersion = section.Content;
        if (label == lang)
            reply = section.Content;
    }
    // A draft the operator is typing is not replaced: the suggestion waits beside it.
    const QString draft = m_msgInput ? m_msgInput->Text() : QString();
    const bool typing = !draft.trimmed().isEmpty();
    QString inputText = typing ? QString() : draft;
    if (ownVersion)
        inputText = *ownVersion;
    if (!reply || reply->isEmpty())
        reply = inputText;

    record.Message = inputText;
    record.MessageHash = Core::Utils::Globals::GenerateHash(lang + inputText);
    record.TranslatedText = *reply;
    record.TranslationRoute = model;
    record.CreatedAt = QDateTime::currentMSecsSinceEpoch();
    record.ElapsedMilliseconds = record.CreatedAt - receivedAt;
    if (services.translate)
        services.translate->AddTranslateHistory(record);
    // What was written stays out of the log: only how long the answer was.
    Log::info(QStringLiteral("applyLine: %1 characters").arg(buffer.size()));

    if (typing) {
        m_pendingReply = *reply;
        m_pendingReplyText = inputText;
        if (m_replySuggestion) {
            m_replySuggestion->setStyleSheet(QString());
            m_replySuggestion->setText(inputText.isEmpty() ? *reply : inputText);
            m_replySuggestion->setToolTip(*reply);
            m_replySuggestion->setVisible(true);
        }
        notify("PendingReply");
        finishBusy(false);
        co_return;
    }

    bool chineseBlocked = false;
    if (m_msgInput && ownVersion)
        m_msgInput->SetText(inputText);
    try {
        if (vm->SendInterceptChinese() && Core::Utils::TranslateHelper::ContainsChinese(*reply)) {
            chineseBlocked = true;
            vm->ForbidChineseInfo(*reply);
        } else {
            QCoro::Task<bool> setting = page->SetMessage(*reply, inputText);
            co_await std::move(setting);
        }
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("OnUserReciveMsg: ") + describeException(e));
    }
    if (!self)
        co_return;
    if (waiting) {
        // The picture keeps its place in the strip.
        QSizePolicy policy = waiting->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        waiting->setSizePolicy(policy);
        waiting->setVisible(false);
        if (m_send)
            m_send->setVisible(true);
    }
    if (m_send)
        m_send->setProperty("Tag", *reply);
    setIsSendMode(true);
    if (!chineseBlocked && m_msgInput)
        m_msgInput->setFocus();
}

void AppCenterView::TakePendingReply()
{
    if (m_pendingReply.isEmpty() && m_replySuggestion) // a failed reply's error: a click dismisses it
        m_replySuggestion->setVisible(false);
    if (m_pendingReply.isEmpty() || !m_msgInput || !m_send)
        return;
    const QString reply = m_pendingReply;
    const QString text = m_pendingReplyText;
    m_pendingReply.clear();
    m_pendingReplyText.clear();
    if (m_replySuggestion)
        m_replySuggestion->setVisible(false);
    notify("PendingReply");
    m_msgInput->SetText(text.isEmpty() ? reply : text);
    m_send->setProperty("Tag", reply);
    setIsSendMode(true);
    m_msgInput->setFocus();
}

} // namespace Corvanti::View
