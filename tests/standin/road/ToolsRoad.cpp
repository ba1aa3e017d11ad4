// The tools road (CORVANTI_ROAD=tools): the right-side tools act on the account page on screen.
// Sign in, add a WhatsApp account on the local chat page, save a quick reply in the user centre,
// send it from the quick-reply panel into the open chat (it shows there with its translation line),
// then test the account's proxy with one on which nothing listens: the error box says why.
#include "tests/standin/road/RoadDriver.h"

#include <QComboBox>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSpinBox>
#include <QTcpServer>

namespace Corvanti::Road {

namespace {

// An address of this machine other than loopback where it has one: the proxy test then leaves
// through a real interface.
QString localAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// A port on which nothing listens on any address.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::AnyIPv4, 0))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

template <typename T = QWidget>
T *shownNamed(QWidget *in, const QString &name)
{
    for (T *w : in ? in->findChildren<T *>(name) : QList<T *>())
        if (shown(w))
            return w;
    return nullptr;
}

} // namespace

void Driver::toolsSteps()
{
    const QString replyName = QStringLiteral("发货通知");
    const QString replyText = QStringLiteral("Your order ships tomorrow morning.");
    const QString proxyHost = localAddress();
    const int proxyPort = freePort();

    signInSteps();
    whatsAppEntryStep();
    addAccountSteps();
    openAccountSteps();
    openQuickRepliesSteps();
    m_steps << Step{QStringLiteral("quick-reply-editor"),
                    [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("新增"))); },
                    [this] { return modal(QStringLiteral("快捷回复")) != nullptr; },
                    [this] { return modal(QStringLiteral("快捷回复")); }, 30s};
    m_steps << Step{QStringLiteral("quick-reply-typed"),
                    [this, replyName, replyText] {
                        QWidget *dialog = modal(QStringLiteral("快捷回复"));
                        const QList<QLineEdit *> lines = dialog->findChildren<QLineEdit *>();
                        if (lines.size() >= 2) {
                            type(lines[0], replyName);
                            type(lines[1], QStringLiteral("订单"));
                        }
                        if (auto *content = dialog->findChild<QPlainTextEdit *>())
                            type(content, replyText);
                    },
                    [this, replyName, replyText] {
                        QWidget *dialog = modal(QStringLiteral("快捷回复"));
                        auto *content = dialog ? dialog->findChild<QPlainTextEdit *>() : nullptr;
                        return content && content->toPlainText() == replyText &&
                               dialog->findChildren<QLineEdit *>().value(0)->text() == replyName;
                    },
                    [this] { return modal(QStringLiteral("快捷回复")); }, 30s};
    m_steps << Step{QStringLiteral("quick-reply-saved"),
                    [this] {
                        clickLater(buttonWithText<QPushButton>(modal(QStringLiteral("快捷回复")), QStringLiteral("确定")));
                    },
                    [this, replyName] {
                        return prompted(QStringLiteral("快捷回复保存成功。")) && !modal(QStringLiteral("快捷回复")) &&
                               tableHolds(replyName);
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("user-centre-closed"),
                    [this] { clickLater(shownNamed(mainWindow(), QStringLiteral("overlayClose"))); },
                    [this] { return !userCentre() && shown(workspace()) && chatPage() && shown(chatPage()); },
                    [this] { return mainWindow(); }, 30s};

    // The panel's row of the saved reply, and its send button.
    const auto replyRow = [this, replyName]() -> QWidget * {
        for (QWidget *list : mainWindow()->findChildren<QWidget *>(QStringLiteral("quickReplies")))
            for (QWidget *row : list->findChildren<QFrame *>())
                if (shown(row) && row->inherits("Corvanti::Controls::ListBoxItem"))
                    for (QLabel *label : row->findChildren<QLabel *>(QStringLiteral("name")))
                        if (label->text() == replyName)
                            return row;
        return nullptr;
    };
    m_steps << Step{QStringLiteral("quick-reply-panel"),
                    [this] { clickLater(stripButton(mainWindow(), QStringLiteral("快捷"), QStringLiteral("回复"))); },
                    [replyRow] {
                        QWidget *row = replyRow();
                        return row && shownNamed<QPushButton>(row, QStringLiteral("sendButton"));
                    },
                    [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("quick-reply-sent"),
                    [this, replyRow] { clickLater(shownNamed<QPushButton>(replyRow(), QStringLiteral("sendButton"))); },
                    [this, replyText] {
                        for (const PageMessage &m : pageMessages(pageState()))
                            if (m.outgoing && m.text == replyText) {
                                m_note = QStringLiteral("sent, its line: ") + m.line;
                                if (!m.manual && holdsChinese(m.line))
                                    return true;
                            }
                        return false;
                    },
                    [this] { return mainWindow(); }, 90s};

    m_steps << Step{QStringLiteral("proxy-panel"),
                    [this] { clickLater(stripButton(mainWindow(), QStringLiteral("代理"), QStringLiteral("设置"))); },
                    [this] {
                        QWidget *panel = shownNamed(mainWindow(), QStringLiteral("ProxySettingsView"));
                        auto *name = shownNamed<QWidget>(panel, QStringLiteral("accountName"));
                        return name && shownNamed(panel, QStringLiteral("testProxy"));
                    },
                    [this] { return mainWindow(); }, 30s};
    const auto panel = [this] { return shownNamed(mainWindow(), QStringLiteral("ProxySettingsView")); };
    m_steps << Step{QStringLiteral("proxy-typed"),
                    [this, panel, proxyHost, proxyPort] {
                        m_note = QStringLiteral("proxy %1:%2").arg(proxyHost).arg(proxyPort);
                        auto *protocol = shownNamed<QComboBox>(panel(), QStringLiteral("proxyProtocol"));
                        if (protocol && protocol->lineEdit())
                            type(protocol->lineEdit(), QStringLiteral("HTTP"));
                        type(shownNamed(panel(), QStringLiteral("proxyHost")), proxyHost);
                        type(shownNamed(panel(), QStringLiteral("proxyPort")), QString::number(proxyPort));
                    },
                    [panel, proxyHost, proxyPort] {
                        auto *protocol = shownNamed<QComboBox>(panel(), QStringLiteral("proxyProtocol"));
                        auto *host = shownNamed<QPlainTextEdit>(panel(), QStringLiteral("proxyHost"));
                        auto *port = shownNamed<QSpinBox>(panel(), QStringLiteral("proxyPort"));
                        return proxyPort > 0 && protocol && protocol->currentText() == QLatin1String("HTTP") && host &&
                               host->toPlainText() == proxyHost && port && port->value() == proxyPort;
                    },
                    [this] { return mainWindow(); }, 30s};
    // The caption of the box is its window title: read while the box is up.
    auto caption = std::make_shared<QString>();
    m_steps << Step{QStringLiteral("proxy-test-failed"),
                    [this, panel] {
                        m_promptsBefore = m_prompts.size();
                        clickLater(shownNamed(panel(), QStringLiteral("testProxy")));
                    },
                    [this, caption] {
                        QWidget *box = QApplication::activeModalWidget();
                        auto *text = box ? child<QLabel>(box, QStringLiteral("Message")) : nullptr;
                        if (shown(box) && text && text->text().startsWith(QStringLiteral("测试代理错误，错误消息")))
                            *caption = box->windowTitle();
                        m_note = QStringLiteral("caption \"%1\"").arg(*caption);
                        return prompted(QStringLiteral("测试代理错误，错误消息"), m_promptsBefore) &&
                               *caption == QStringLiteral("错误");
                    },
                    [this] { return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : mainWindow(); },
                    60s, false,
                    [this] {
                        return prompted(QStringLiteral("测试代理成功"), m_promptsBefore)
                                   ? QStringLiteral("a proxy on which nothing listens passed the test")
                                   : QString();
                    }};
    m_steps << Step{QStringLiteral("proxy-error-answered"), {},
                    [panel] { return !QApplication::activeModalWidget() && shown(panel()); },
                    [this] { return mainWindow(); }, 30s};
}

} // namespace Corvanti::Road
