/*
 * Shows one agent's conversation as bubbles and streams each reply into the newest one. Enter or
 * the send button leads to SendMsg, which adds the time, the user's bubble and an empty answer
 * bubble, then hands over to NewMethod. That refreshes the system prompt and starts the coroutine
 * reply, which feeds network pieces through AnswerLines and AnswerBubble and lets AnswerView
 * repeat each resulting step on its labels. The history in messages and the flag m_replying tie
 * these together: the flag is set before the coroutine starts and cleared once it ends, so replies
 * follow one another. The agent's fields are public and must be filled in before the first bubble
 * is added.
 */
#include "shell/assistant/ChatPageChatGPT.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/utils/IocUtil.h"
#include "shell/assistant/AgentDialogs.h"
#include "shell/assistant/OpenAiChatCreate.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Images.h"
#include "shell/controls/Styles.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroAsyncGenerator>

namespace Corvanti::View {

using Core::Service::message;

namespace {

// Fields follow AgentLook's order: model, icon, nickName, ellipseFill, engine. The first is the
// key LookOf compares exactly; the last is what EngineModel sends on, so "通义千问-Max" is requested
// as "qwen-max". The literals hold UTF-8 and must be read with fromUtf8 for the comparison to
// match.
const AgentLook Looks[] = {
    {"DeepSeek", "res://Corvanti/Resources/DeepSeek.png", "国产大模型1",
     "url(res://Corvanti/Resources/DeepSeek.png) Clamp Fill", "deepseek"},
    {"GPT-5 mini", "res://Corvanti/Resources/ChatGPT.png", "GPT-5 mini",
     "url(res://Corvanti/Resources/ChatGPT.png) Clamp Fill", "GPT-5 mini"},
    {"通义千问-Max", "res://Corvanti/Resources/QWenPlus.png", "国产大模型2",
     "url(res://Corvanti/Resources/QWenPlus.png) Clamp Fill", "qwen-max"},
};

// The bubbles' picture is light in either look: the texts on it, and on the answer's grey code
// header and block, are dark in either look (the night's text colour is a light grey).
constexpr const char *BubbleStyle =
    "background: transparent; border-image: url(:/Corvanti/Resources/bubble_friend_bg.png) "
    "12 12 12 12 stretch stretch; border-width: 12px; padding: 0px; color: #303133;";
// The selector relies on the object name "answer" set in AnswerView's constructor; renaming it
// there would drop both this colour and the bubble's frame.
constexpr const char *BubbleTexts = "#answer QLabel { color: #303133; }";

// A round avatar: the picture scaled to the circle.
class Avatar : public QWidget {
public:
    Avatar(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image) { setFixedSize(30, 30); }

protected:
    // The clip has to be in place before anything is drawn, as it is what turns the square picture
    // into a disc. A null image, which FillImage returns for an unreadable address, gives a plain
    // grey disc.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        p.setClipPath(circle);
        if (m_image.isNull())
            p.fillRect(rect(), QColor(0xC0, 0xC4, 0xCC));
        else
            p.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

// Plain text is forced because a QLabel otherwise guesses the format, and an answer or a user text
// containing HTML tags would be rendered instead of shown as typed.
QLabel *wrapping(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace

// ---- the answer bubble ----

AnswerView::AnswerView(QWidget *parent) : QFrame(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("answer"));
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(0);
}

// Carries out one step that AnswerBubble::ApplyLine has returned. Every step must arrive here once
// and in order, because m_text and m_code are this side's copy of which section is open; a skipped
// step would leave the labels out of line with the sections.
void AnswerView::Apply(const AnswerStep &step)
{
    switch (step.op) {
    case AnswerStep::Op::AppendText:
        if (step.newSection) {
            m_text = wrapping(this);
            m_text->setObjectName(QStringLiteral("textSection"));
            m_layout->addWidget(m_text);
        }
        // Text is added to the label opened last. With no open text label the step has no target
        // and is dropped.
        if (m_text)
            m_text->setText(m_text->text() + step.text);
        break;
    case AnswerStep::Op::OpenCode: {
        // A label holding one space makes the blank row between earlier content and the code
        // header, since the layout itself has no spacing.
        if (step.lineFeed) {
            auto *lineFeed = new QLabel(QStringLiteral(" "), this);
            lineFeed->setObjectName(QStringLiteral("lineFeed"));
            m_layout->addWidget(lineFeed);
        }
        auto *header = new QFrame(this);
        header->setObjectName(QStringLiteral("codeHeader"));
        header->setFixedHeight(20);
        header->setStyleSheet(QStringLiteral("#codeHeader { background: #C0C4CC; }"));
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        // The answer's marks ("[原文]", "[译文]") read in the interface language.
        auto *label = new QLabel(Core::Utils::T::L(QStringLiteral("OpenAiChat"), step.text), header);
        label->setObjectName(QStringLiteral("codeLabel"));
        label->setFixedWidth(80);
        row->addWidget(label);
        row->addStretch();
        auto *copy = new QPushButton(Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("复制")), header);
        copy->setObjectName(QStringLiteral("copyButton"));
        copy->setFixedSize(60, 20);
        copy->setCursor(Qt::PointingHandCursor);
        copy->setStyleSheet(QStringLiteral("background: #409EFF; color: #FFFFFF; border: none;"));
        row->addWidget(copy);
        m_layout->addWidget(header);
        m_code = wrapping(this);
        m_code->setObjectName(QStringLiteral("codeSection"));
        m_code->setStyleSheet(QStringLiteral("background: #eee;"));
        m_layout->addWidget(m_code);
        // Kept for good, unlike m_code, which only marks the section still being written.
        m_codes << m_code;
        // The button reads the label when clicked, so it copies code that was streamed in after
        // the header was built. The lambda holds a QPointer because the label may be destroyed
        // before the connection is.
        QPointer<QLabel> code = m_code;
        connect(copy, &QPushButton::clicked, this, [code] {
            if (code)
                QApplication::clipboard()->setText(code->text());
        });
        // Later text must go below this code block, not into the label above it. Until a step with
        // newSection creates a fresh label there is nowhere to append text.
        m_text = nullptr;
        break;
    }
    case AnswerStep::Op::CloseCode:
        // Only the append target is cleared. The label stays in the layout and in m_codes, so its
        // copy button goes on working.
        m_code = nullptr;
        break;
    case AnswerStep::Op::AppendCode:
        if (m_code)
            m_code->setText(m_code->text() + step.text);
        break;
    }
}

// ---- the page ----

const AgentLook *ChatPageChatGPT::LookOf(const QString &model)
{
    for (const AgentLook &look : Looks)
        if (model == QString::fromUtf8(look.model))
            return &look;
    return nullptr;
}

// Falls back instead of failing: "DeepSeek" gives "deepseek", while an unlisted model gives "GPT-5
// mini".
QString ChatPageChatGPT::EngineModel(const QString &model)
{
    const AgentLook *look = LookOf(model);
    return QString::fromUtf8(look ? look->engine : "GPT-5 mini");
}

QImage ChatPageChatGPT::FillImage(const QString &fill)
{
    static const QRegularExpression url(QStringLiteral("^url\\(([^)]*)\\)"));
    const QRegularExpressionMatch m = url.match(fill);
    return m.hasMatch() ? Controls::ResourceImages::Load(m.captured(1)) : QImage();
}

// Builds the whole page with Chinese texts and translates them in one pass at the end, so a
// control added after that pass would keep its Chinese text. The tab stays untitled until
// SetNickName is called.
ChatPageChatGPT::ChatPageChatGPT(QWidget *parent)
    : QWidget(parent),
      openAiChatVM(Core::Utils::IocUtil::Instance().Resolve<ViewModel::OpenAiChatVM>()),
      openAiChatCreateVM(Core::Utils::IocUtil::Instance().Resolve<ViewModel::OpenAiChatCreateVM>())
{
    setObjectName(QStringLiteral("ChatPageChatGPT"));
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *inner = new QTabWidget(this);
    m_inner = inner;
    inner->setObjectName(QStringLiteral("innerTab"));
    inner->setStyleSheet(QStringLiteral("QTabBar::tab { width: 100px; }"));
    auto *body = new QWidget(inner);
    inner->addTab(body, QString());

    auto *rows = new QSplitter(Qt::Vertical, body);
    rows->setObjectName(QStringLiteral("rows"));
    rows->setHandleWidth(5);
    rows->setChildrenCollapsible(false);
    rows->setStyleSheet(QStringLiteral("QSplitter::handle { border: 1px solid #eee; }"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(rows);

    m_scroll = new QScrollArea(rows);
    m_scroll->setObjectName(QStringLiteral("chatScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(100);
    chatContent = new QWidget;
    chatContent->setObjectName(QStringLiteral("chatContent"));
    m_contentLayout = new QVBoxLayout(chatContent);
    // This stretch must remain the last item, since it pushes the messages to the top. New rows
    // therefore go in at count() - 1: with the stretch alone that is index 0, and with three rows
    // before it, index 3.
    m_contentLayout->addStretch();
    m_scroll->setWidget(chatContent);
    rows->addWidget(m_scroll);

    auto *lower = new QWidget(rows);
    lower->setMinimumHeight(100);
    auto *lowerLayout = new QGridLayout(lower);
    lowerLayout->setContentsMargins(0, 30, 0, 40);
    msgInput = new QPlainTextEdit(lower);
    msgInput->setObjectName(QStringLiteral("msgInput"));
    msgInput->setStyleSheet(QStringLiteral("#msgInput { border: 1px solid #eee; }"));
    msgInput->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lets eventFilter see Enter before the text box turns it into a line break.
    msgInput->installEventFilter(this);
    lowerLayout->addWidget(msgInput, 0, 0);
    auto *send = new Controls::ElButton(lower);
    send->setObjectName(QStringLiteral("send"));
    Controls::SetClasses(send, {QStringLiteral("send")});
    send->setText(QStringLiteral("发送"));
    send->setFixedSize(70, 25);
    send->setCursor(Qt::PointingHandCursor);
    connect(send, &QPushButton::clicked, this, [this] { SendMsg(); });
    auto *sendRow = new QHBoxLayout;
    sendRow->setContentsMargins(0, 0, 10, 10);
    sendRow->addStretch();
    sendRow->addWidget(send);
    lowerLayout->addLayout(sendRow, 1, 0);
    rows->addWidget(lower);
    rows->setStretchFactor(0, 1);
    rows->setSizes({400, 180});

    outer->addWidget(inner, 0, 0);
    // Shares grid cell 0,0 with the tab widget and is created after it, so it is stacked above and
    // floats over the top right corner.
    m_menuButton = new Controls::ElButton(this);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    Controls::SetClasses(m_menuButton, {QStringLiteral("el-icon-more")});
    m_menuButton->SetIconPostion(Controls::IconPostion::Left); // the class's glyph alone
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->installEventFilter(this);
    auto *menuCorner = new QHBoxLayout;
    menuCorner->setContentsMargins(0, 10, 10, 0);
    menuCorner->addStretch();
    menuCorner->addWidget(m_menuButton, 0, Qt::AlignTop);
    outer->addLayout(menuCorner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    // Built in Chinese: shown in the interface language, with the texts of the window it sits in.
    Core::Utils::T::UpdateControlsLanguage(QStringLiteral("OpenAiChat"), this);
}

// The untranslated name is kept for NickName(); only the tab's caption is translated.
void ChatPageChatGPT::SetNickName(const QString &nickName)
{
    m_nickName = nickName;
    m_inner->setTabText(0, Core::Utils::T::L(QStringLiteral("Globals"), nickName));
}

// Handles Enter in the input box and the left click on the menu button; returning true stops the
// event from reaching the widget. All other events pass through.
bool ChatPageChatGPT::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == msgInput && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the number pad carries KeypadModifier; masking it out makes both Enter keys
        // behave alike. The comparison below is exact: Alt alone or Ctrl alone leaves the key to
        // the text box, while Shift+Enter, or Ctrl and Shift together, still sends.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (enter && mods != Qt::AltModifier && mods != Qt::ControlModifier) {
            // The press types nothing; the release sends.
            if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
                SendMsg();
            return true;
        }
    }
    if (watched == m_menuButton && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        openMenu();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A new menu is built at each opening, so its language, day or night colours and the BuildIn check
// are current. popup() returns at once, so the menu has to live on the heap and delete itself when
// closed.
void ChatPageChatGPT::openMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chatMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFixedWidth(106);
    // A border of its own: without a compositor the desktop draws no shadow round a pop-up, and the
    // white menu would melt into the white page under it.
    menu->setStyleSheet(
        Controls::Styles::DayInForce()
            ? QStringLiteral("QMenu { background: #FFFFFF; border: 1px solid #C0C4CC; border-radius: 4px; padding: 4px 0; }"
                             "QMenu::item { color: #303133; padding: 6px 16px; }"
                             "QMenu::item:selected { color: #FF3D3D; background: #FFFFFF; }")
            : QStringLiteral("QMenu { background: #2b2b31; border: 1px solid #5c5e63; border-radius: 4px; padding: 4px 0; }"
                             "QMenu::item { color: #e5e6eb; padding: 6px 16px; }"
                             "QMenu::item:selected { color: #ff7b7b; background: #2b2b31; }"));
    connect(menu->addAction(Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("编辑智能体"))),
            &QAction::triggered, this, &ChatPageChatGPT::EditChat);
    // An agent with BuildIn set gets no delete entry.
    if (!BuildIn)
        connect(menu->addAction(Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("删除智能体"))),
                &QAction::triggered, this, &ChatPageChatGPT::DeleteChat);
    menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
}

// Adds an avatar and an answer bubble at the end of the conversation. The avatar is read from
// EllipseFill now, so a later change of that field leaves existing rows as they are. A non-empty
// str is applied as one line; SendMsg passes an empty one to get a bubble for the stream to fill.
AnswerView *ChatPageChatGPT::AddMessage(QWidget *content, const QString &str)
{
    auto *row = new QWidget(content);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Avatar(FillImage(EllipseFill), row), 0, Qt::AlignTop);
    auto *bubble = new AnswerView(row);
    bubble->setStyleSheet(
        QStringLiteral("#answer { %1 }\n%2").arg(QString::fromLatin1(BubbleStyle), QString::fromLatin1(BubbleTexts)));
    // Four fifths of the visible width, but at least 200: a viewport of 600 gives 480, one of 200
    // would give 160 and is raised to 200. The limit is worked out once, when the row is made.
    bubble->setMaximumWidth(qMax(200, int(m_scroll->viewport()->width() * 0.8)));
    if (!str.isEmpty())
        bubble->Apply(bubble->Bubble().ApplyLine(str));
    layout->addWidget(bubble, 0, Qt::AlignTop);
    layout->addStretch();
    m_contentLayout->insertWidget(m_contentLayout->count() - 1, row);
    m_answers << bubble;
    return bubble;
}

void ChatPageChatGPT::SendMsg(QObject *, const QVariant &)
{
    // Only line feeds are discounted, so "\n\n" sends nothing while a single space counts as a
    // message. The check works on a copy; the text goes out with its line breaks.
    const QString text = msgInput->toPlainText();
    if (QString(text).remove(QLatin1Char('\n')).isEmpty())
        return;
    // A second send waits for the first answer: the text stays in the box until then.
    if (m_replying)
        return;

    auto *time = new QLabel(QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd HH:mm:ss")), chatContent);
    time->setObjectName(QStringLiteral("timeLine"));
    time->setAlignment(Qt::AlignCenter);
    time->setStyleSheet(QStringLiteral("color: #aaa;"));
    m_contentLayout->insertWidget(m_contentLayout->count() - 1, time);

    auto *userRow = new QWidget(chatContent);
    auto *userLayout = new QHBoxLayout(userRow);
    userLayout->setContentsMargins(0, 0, 0, 0);
    userLayout->addStretch();
    QLabel *said = wrapping(userRow);
    said->setObjectName(QStringLiteral("userBubble"));
    said->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    said->setText(text);
    said->setMaximumWidth(qMax(200, int(m_scroll->viewport()->width() * 0.8)));
    said->setStyleSheet(QString::fromLatin1(BubbleStyle));
    userLayout->addWidget(said);
    userLayout->addWidget(
        new Avatar(ChatPageChatGPT::FillImage(QStringLiteral("url(res://Corvanti/Resources/user.jpg) Clamp Fill")),
                   userRow),
        0, Qt::AlignTop);
    m_contentLayout->insertWidget(m_contentLayout->count() - 1, userRow);

    // The empty bubble is added before the request starts, so it stands directly under the user's
    // text and reply already has its target. The input is cleared only now, past the early
    // returns, and text holds its own copy.
    AnswerView *answer = AddMessage(chatContent, QString());
    msgInput->clear();
    NewMethod(chatContent, answer, text);
}

// Prepares the history and starts the reply. The system message stays at index 0 and is rewritten
// on every send, so a prompt changed in EditChat takes effect from the next message while the
// earlier turns are kept.
void ChatPageChatGPT::NewMethod(QWidget *, AnswerView *aswerblock, const QString &text)
{
    if (messages.isEmpty())
        messages.append(message{QStringLiteral("system"), Prompts});
    else
        messages[0].content = Prompts;
    aswerblock->Bubble().Reset();
    // Must come before the call: a QCoro task starts running immediately, and if reply ended
    // without suspending, setting the flag afterwards would block all further sends.
    m_replying = true;
    fireAndForget(reply(text, aswerblock), QStringLiteral("AI chat reply"));
}

// ApplyLine updates the sections and returns the matching step, which Apply repeats on the
// widgets. Calling the two as a pair keeps both sides equal.
void ChatPageChatGPT::applyLines(const QStringList &lines, AnswerView *aswerblock)
{
    for (const QString &line : lines)
        aswerblock->Apply(aswerblock->Bubble().ApplyLine(line));
}

void ChatPageChatGPT::scrollToEnd()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Streams one answer into its bubble and records it in the history. The parameters are taken by
// value because the coroutine outlives the call, and a reference would dangle after the first
// suspension. Page and bubble may both be deleted while it waits, hence the QPointers, which must
// be checked after each co_await before a member is touched.
QCoro::Task<void> ChatPageChatGPT::reply(QString text, QPointer<AnswerView> aswerblock)
{
    // The reply runs on the UI thread between the network's pieces, so rendering and the history
    // are never touched from two threads.
    QPointer<ChatPageChatGPT> self(this);
    messages.append(message{QStringLiteral("user"), text});
    // Everything the request needs is copied before the first co_await: editing the agent
    // meanwhile does not change a running reply, and the shared pointer keeps the view model alive
    // even if the page goes away.
    const QList<message> history = messages;
    const std::shared_ptr<ViewModel::OpenAiChatVM> vm = openAiChatVM;
    const QString engine = EngineModel(Model);
    const QString agentName = NameText;
    AnswerLines lines;
    bool failed = false;
    try {
        QCoro::AsyncGenerator<QString> answer = vm->SendMsg(history, engine, ViewModel::enumAppType::AI, agentName);
        auto it = co_await answer.begin();
        while (it != answer.end()) {
            if (!self || !aswerblock)
                co_return;
            const QString piece = *it;
            const QStringList ready = lines.Feed(piece);
            // Feed returns nothing while it holds a piece back, so there is nothing to draw or
            // scroll to yet. The held part comes out with a later Feed or with Finish.
            if (!ready.isEmpty()) {
                applyLines(ready, aswerblock);
                scrollToEnd();
            }
            co_await ++it;
        }
    } catch (const std::exception &e) {
        // What was shown stays and the error follows it where the answer goes; the history gets
        // no answer.
        Log::warning(QStringLiteral("AI chat reply failed: %1").arg(QString::fromUtf8(e.what())));
        // A flag rather than a return, so that success and failure both reach the end, where
        // m_replying is cleared.
        failed = true;
        if (self && aswerblock) {
            // The held-back text belongs to the answer and has to be shown before the error line.
            // The user's message stays in the history unanswered, so the next send puts a second
            // user message right after it.
            applyLines(lines.Finish(), aswerblock);
            applyLines({FailedAnswerText(describeException(e))}, aswerblock);
            scrollToEnd();
        }
    }
    if (!self)
        co_return;
    // The answer is stored even if its bubble has gone, as long as the page exists. Whole() is the
    // raw text with its fences, not the lines cut for display, so the next request carries it as
    // the model wrote it.
    if (!failed) {
        if (aswerblock) {
            applyLines(lines.Finish(), aswerblock);
            scrollToEnd();
        }
        messages.append(message{QStringLiteral("assistant"), lines.Whole()});
    }
    // Cleared before the signal, so that a slot connected to ReplyFinished can already send the
    // next message.
    m_replying = false;
    emit ReplyFinished();
}

// Lends the agent's fields to the editor's view model, runs the dialog and takes them all back.
// Each field is loaded first, since the view model is reused and would otherwise show values from
// the last edit. The dialog's result is not looked at: the fields are read back and Edit is
// emitted however it was closed.
void ChatPageChatGPT::EditChat()
{
    ViewModel::OpenAiChatCreateVM &editor = *openAiChatCreateVM;
    editor.setID(ID);
    editor.setName(NameText);
    editor.setModel(Model);
    editor.setPrompts(Prompts);
    editor.setEncrypted(Encrypted);
    editor.setKey(Key);
    editor.setBuildIn(BuildIn);
    {
        // The inner block destroys the dialog before the values are read back.
        OpenAiChatCreate dialog(openAiChatCreateVM, window());
        dialog.exec();
    }
    // The ID too: an agent first stored in the dialog must be the one a later delete removes.
    ID = editor.ID();
    NameText = editor.Name();
    Model = editor.Model();
    Prompts = editor.Prompts();
    Encrypted = editor.Encrypted();
    Key = editor.Key();
    BuildIn = editor.BuildIn();
    emit Edit();
}

// Any answer but OK leaves the agent alone. An agent without an ID has no stored entry to remove,
// so only the signal is sent. The page does not remove itself; that is left to whoever receives
// Delete.
void ChatPageChatGPT::DeleteChat()
{
    const auto answer = AgentDialogs::Show()(
        window(), Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("你确认要删除当前会话吗？")),
        Core::Utils::T::L(QStringLiteral("OpenAiChat"), QStringLiteral("删除会话")),
        AgentDialogs::MessageBoxButton::OKCancel, AgentDialogs::MessageBoxImage::Question);
    if (answer != AgentDialogs::MessageBoxResult::OK)
        return;
    if (!ID.isEmpty())
        openAiChatVM->DeleteChat(ID);
    emit Delete();
}

} // namespace Corvanti::View
