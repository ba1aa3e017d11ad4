// The AI panel's road (CORVANTI_ROAD=ai): sign in, add the WhatsApp account and open its chat, open
// the side panel "AI翻译", type a question (CORVANTI_ROAD_AI_TYPED) and send it with the panel's
// button; the panel's answer shows the gateway's translation exactly (CORVANTI_ROAD_AI_REPLY), as
// one section labelled "译文", nothing of the fences or of the original around it, and the page's
// input holds it ready to send.
#include "tests/standin/road/RoadDriver.h"

#include <QTextBrowser>

namespace Corvanti::Road {

namespace {

// The side panel "AI翻译" as it shows now.
QWidget *aiPanel(QWidget *main)
{
    for (QWidget *w : main ? main->findChildren<QWidget *>() : QList<QWidget *>())
        if (shortClass(w) == QLatin1String("LumeroView") && shown(w))
            return w;
    return nullptr;
}

} // namespace

void Driver::aiSteps()
{
    const QString typed = env("CORVANTI_ROAD_AI_TYPED");
    const QString reply = env("CORVANTI_ROAD_AI_REPLY");
    signInSteps();
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();
    const auto panelInput = [this] { return child<QPlainTextEdit>(aiPanel(mainWindow()), QStringLiteral("msgInput")); };
    const auto conversation = [this] { return child<QTextBrowser>(aiPanel(mainWindow()), QStringLiteral("chatContent")); };
    m_steps << Step{QStringLiteral("ai-panel"),
                    [this] {
                        QWidget *main = mainWindow();
                        for (auto *b : main->findChildren<QAbstractButton *>())
                            if (b->objectName().startsWith(QLatin1String("strip_")) && b->text().contains(QLatin1String("AI")) &&
                                b->text().contains(QStringLiteral("翻译")))
                                clickLater(b);
                    },
                    [this, panelInput] {
                        auto *contact = child<QLabel>(aiPanel(mainWindow()), QStringLiteral("contactName"));
                        return shown(panelInput()) && contact && !contact->text().isEmpty();
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("ai-question-typed"), [this, typed, panelInput] { type(panelInput(), typed); },
                    [typed, panelInput] { return panelInput() && panelInput()->toPlainText() == typed; },
                    [this] { return mainWindow(); }, 30s};
    m_steps << Step{QStringLiteral("ai-reply-shown"),
                    [this] { clickLater(child<QPushButton>(aiPanel(mainWindow()), QStringLiteral("send"))); },
                    [this, reply, typed, conversation] {
                        QTextBrowser *box = conversation();
                        if (!box)
                            return false;
                        // The question's bubble, then the answer: its one section, the gateway's text.
                        const QString text = box->toPlainText().replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
                        m_note = QStringLiteral("the panel shows: ") + text.right(300);
                        return text.contains(typed) && text.trimmed().endsWith(QStringLiteral("译文 复制 直接发送\n") + reply) &&
                               text.count(QStringLiteral("译文")) == 1;
                    },
                    [this] { return mainWindow(); }, 90s, false,
                    [conversation] {
                        // What the answer must never show: its fences, its original or the agent's name.
                        QTextBrowser *box = conversation();
                        const QString text = box ? box->toPlainText() : QString();
                        for (const QString &stray : {QStringLiteral("```"), QStringLiteral("原文"), QStringLiteral("中文-")})
                            if (text.contains(stray))
                                return QStringLiteral("the panel shows %1: %2").arg(stray, text.right(300));
                        return QString();
                    }};
    m_steps << Step{QStringLiteral("ai-reply-in-page-input"), {},
                    [this, reply] { return pageText(pageState(), "input") == reply; },
                    [this] { return mainWindow(); }, 60s};
}

} // namespace Corvanti::Road
