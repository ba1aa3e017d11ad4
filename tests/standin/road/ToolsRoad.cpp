// The tools road (CORVANTI_ROAD=tools): the right-side tools act on the account page on screen.
// Sign in, add a WhatsApp account on the local chat page, save a first quick reply in the user
// centre and open the quick-reply panel, which lists it; save a second reply while the panel stays
// open: it shows there at once, without the panel being opened again. Send it from the panel into
// the open chat (it shows there with its translation line), then test the account's proxy with one
// on which nothing listens: the error box says why.
#include "tests/standin/road/RoadDriver.h"
#include "tests/support/ClosedPort.h"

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

// A port on which nothing listens on any address, held while the road runs.
int freePort()
{
    static const Corvanti::Testing::ClosedPort held(true);
    return held.port();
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

    // A reply saved in the user centre's editor, the steps' names ending in the suffix.
    const auto saveReply = [this](const QString &name, const QString &label, const QString &text, const QString &suffix) {
        m_steps << Step{QStringLiteral("quick-reply-editor") + suffix,
                        [this] { clickLater(buttonWithText<QPushButton>(userCentre(), QStringLiteral("新增"))); },
                        [this] { return modal(QStringLiteral("快捷回复")) != nullptr; },
                        [this] { return modal(QStringLiteral("快捷回复")); }, 30s};
        m_steps << Step{QStringLiteral("quick-reply-typed") + suffix,
                        [this, name, label, text] {
                            QWidget *dialog = modal(QStringLiteral("快捷回复"));
                            const QList<QLineEdit *> lines = dialog->findChildren<QLineEdit *>();
                            if (lines.size() >= 2) {
                                type(lines[0], name);
                                type(lines[1], label);
                            }
                            if (auto *content = dialog->findChild<QPlainTextEdit *>())
                                type(content, text);
                        },
                        [this, name, text] {
                            QWidget *dialog = modal(QStringLiteral("快捷回复"));
                            auto *content = dialog ? dialog->findChild<QPlainTextEdit *>() : nullptr;
                            return content && content->toPlainText() == text &&
                                   dialog->findChildren<QLineEdit *>().value(0)->text() == name;
                        },
                        [this] { return modal(QStringLiteral("快捷回复")); }, 30s};
        m_steps << Step{QStringLiteral("quick-reply-saved") + suffix,
                        [this] {
                            m_promptsBefore = m_prompts.size();
                            clickLater(buttonWithText<QPushButton>(modal(QStringLiteral("快捷回复")), QStringLiteral("确定")));
                        },
                        [this, name] {
                            return prompted(QStringLiteral("快捷回复保存成功。"), m_promptsBefore) &&
                                   !modal(QStringLiteral("快捷回复")) && tableHolds(name);
                        },
                        [this] { return mainWindow(); }, 60s};
        m_steps << Step{QStringLiteral("user-centre-closed") + suffix,
                        [this] { clickLater(shownNamed(mainWindow(), QStringLiteral("overlayClose"))); },
                        [this] { return !userCentre() && shown(workspace()) && chatPage() && shown(chatPage()); },
                        [this] { return mainWindow(); }, 30s};
    };

    // The panel's shown row of a reply, and its send button.
    const auto rowOf = [this](const QString &name) -> QWidget * {
        for (QWidget *list : mainWindow()->findChildren<QWidget *>(QStringLiteral("quickReplies")))
            for (QWidget *row : list->findChildren<QFrame *>())
                if (shown(row) && row->inherits("Corvanti::Controls::ListBoxItem"))
                    for (QLabel *label : row->findChildren<QLabel *>(QStringLiteral("name")))
                        if (label->text() == name)
                            return row;
        return nullptr;
    };
    const auto replyRow = [rowOf, replyName] { return rowOf(replyName); };
    const QString firstName = QStringLiteral("欢迎语");
    saveReply(firstName, QStringLiteral("常用"), QStringLiteral("Welcome, how can I help?"), QStringLiteral("-first"));
    // The panel opens on what is saved so far: the first reply, and the list it loaded has no other.
    m_steps << Step{QStringLiteral("quick-reply-panel"),
                    [this] { clickLater(stripButton(mainWindow(), QStringLiteral("快捷"), QStringLiteral("回复"))); },
                    [rowOf, firstName, replyRow] {
                        QWidget *row = rowOf(firstName);
                        return row && shownNamed<QPushButton>(row, QStringLiteral("sendButton")) && !replyRow();
                    },
                    [this] { return mainWindow(); }, 60s};
    // The second reply, saved while the panel stays open: it shows there at once, with nothing
    // opened again (the panel keeps the list it loaded unless it is told of the change).
    m_steps << Step{QStringLiteral("user-centre-again"),
                    [this] { clickLater(child(mainWindow(), QStringLiteral("tool_用户中心"))); },
                    [this] { return shown(userCentre()); }, [this] { return mainWindow(); }, 60s};
    m_steps << Step{QStringLiteral("quick-reply-tab-again"),
                    [this] {
                        auto *tabs = userCentre()->findChild<QTabWidget *>();
                        QTabBar *bar = tabs->tabBar();
                        for (int i = 0; i < bar->count(); ++i)
                            if (bar->tabText(i).contains(QStringLiteral("快捷回复")))
                                clickNow(bar, bar->tabRect(i).center());
                    },
                    [this] {
                        auto *tabs = userCentre()->findChild<QTabWidget *>();
                        return tabs && tabs->tabText(tabs->currentIndex()).contains(QStringLiteral("快捷回复"));
                    },
                    [this] { return mainWindow(); }, 30s, true};
    saveReply(replyName, QStringLiteral("订单"), replyText, QString());
    m_steps << Step{QStringLiteral("quick-reply-shows-at-once"), {},
                    [replyRow] {
                        QWidget *row = replyRow();
                        return row && shownNamed<QPushButton>(row, QStringLiteral("sendButton"));
                    },
                    [this] { return mainWindow(); }, 30s, false,
                    [this] {
                        return shown(stripButton(mainWindow(), QStringLiteral("快捷"), QStringLiteral("回复"))) &&
                                       !shownNamed(mainWindow(), QStringLiteral("quickReplies"))
                                   ? QStringLiteral("the quick-reply panel is no longer open")
                                   : QString();
                    }};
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
