#include "shell/assistant/LumeroView.h"

#include "common/Errors.h"
#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/Globals.h"
#include "core/state/AppItemVM.h"
#include "core/utils/IocUtil.h"
#include "core/utils/StreamParserUtil.h"
#include "shell/assistant/ChatAnswer.h"
#include "shell/assistant/LumeroVM.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/workspace/AppCenterView.h"
#include "shell/workspace/VoiceCapture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <QCoro/QCoroAsyncGenerator>

#include <iterator>
#include <utility>

static void initLumeroResources()
{
    Q_INIT_RESOURCE(WorkspaceResources);
    Q_INIT_RESOURCE(AssistantResources);
}

namespace Corvanti::View {

namespace {

template <typename T>
std::shared_ptr<T> tryResolve()
{
    try {
        return Core::Utils::IocUtil::Instance().Resolve<T>();
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The panel's cutting: speech above 0.01, cut at the 8th quiet frame or at 5 s of audio.
VoiceCutRules PanelRules()
{
    VoiceCutRules r;
    r.speechLevel = 0.01;
    r.quietFramesToCut = 8;
    r.maxSegmentBytes = qint64(VoiceRecording::sampleRate) * 2 * 5000 / 1000;
    return r;
}

// Shared by every panel.
QStringList AllResults;
std::mutex ResultLock;

// The bubbles keep their light fills in either look, so their texts are dark in either look (the
// night's text colour is a light grey), and the section's label and buttons take shades of the
// accent that read on those fills by 4.5 : 1 or more.
const QColor BubbleText(0x30, 0x31, 0x33);
const QColor SectionLabel(0x0B, 0x6B, 0x63);
const QColor SectionButton(0x0D, 0x70, 0x68);

QTextCharFormat bubbleText()
{
    QTextCharFormat format;
    format.setForeground(BubbleText);
    return format;
}

// The page script's global setting that turns AI translation of received messages on and off.
const QString AiReceiveSetting = QStringLiteral("aiTranslateReceive");

// The model list: the text shown (in the interface language) and the model's value.
const std::pair<QString, QString> ModelChoices[] = {
    {QStringLiteral("国产大模型1"), QStringLiteral("deepseek")},
    {QStringLiteral("GPT-5 mini"), QStringLiteral("GPT-5 mini")},
    {QStringLiteral("国产大模型2"), QStringLiteral("qwen-max")},
};

} // namespace

LumeroView::LumeroView(QWidget *parent, std::shared_ptr<ViewModel::LumeroVM> lumero,
                       std::shared_ptr<ViewModel::OpenAiChatVM> chat)
    : QWidget(parent), m_lumero(std::move(lumero)), m_chat(std::move(chat))
{
    initLumeroResources();
    if (!m_lumero)
        m_lumero = tryResolve<ViewModel::LumeroVM>();
    if (!m_lumero) {
        std::shared_ptr<Core::Service::ILumeroServices> services = tryResolve<Core::Service::ILumeroServices>();
        if (!services) {
            try {
                services = std::make_shared<Core::Service::LumeroServices>();
            } catch (const std::exception &e) {
                Log::warning(QStringLiteral("the AI panel keeps no conversation: ") + describeException(e));
            }
        }
        std::shared_ptr<Core::Service::IOpenAiService> openAi = tryResolve<Core::Service::IOpenAiService>();
        if (!openAi)
            openAi = std::make_shared<Core::Service::OpenAiService>();
        m_lumero =
            std::make_shared<ViewModel::LumeroVM>(services, openAi, tryResolve<Core::Service::ITranslateService>());
    }
    if (!m_chat)
        m_chat = tryResolve<ViewModel::OpenAiChatVM>();
    if (!m_chat)
        m_chat = std::make_shared<ViewModel::OpenAiChatVM>(std::make_shared<Core::Service::OpenAiService>());

    m_layers = new QStackedLayout(this);
    auto *work = new QWidget(this);
    auto *col = new QVBoxLayout(work);
    m_contact = new QLabel(work);
    m_contact->setObjectName(QStringLiteral("contactName"));
    m_contact->setStyleSheet(QStringLiteral("font-size: 16px;")); // its colour is the theme sheet's
    col->addWidget(m_contact);
    auto *line = new QHBoxLayout;
    // The panel is 200 wide: a longer translation of the caption takes a second line beside the
    // switch instead of being cut.
    auto *aiCaption = new QLabel(QStringLiteral("开启AI翻译"), work);
    aiCaption->setObjectName(QStringLiteral("aiCaption"));
    aiCaption->setWordWrap(true);
    line->addWidget(aiCaption, 1);
    m_switch = new Controls::ElSwitch(work);
    m_switch->setObjectName(QStringLiteral("aiSwitch"));
    m_switch->setToolTip(QStringLiteral("打开AI翻译，将关闭常规翻译通道"));
    line->addWidget(m_switch, 0, Qt::AlignVCenter);
    col->addLayout(line);
    m_model = new QComboBox(work);
    m_model->setObjectName(QStringLiteral("model"));
    m_model->setEditable(true);
    m_model->setFixedSize(160, 30);
    m_model->lineEdit()->setPlaceholderText(
        Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("请选择模型")));
    for (const auto &[text, value] : ModelChoices)
        m_model->addItem(Core::Utils::T::L(QStringLiteral("Globals"), text), value);
    col->addWidget(m_model);
    m_agent = new QComboBox(work);
    m_agent->setObjectName(QStringLiteral("agent"));
    m_agent->setFixedSize(160, 30);
    for (ViewModel::OpenAiChatCreateVM *a : m_lumero->Header())
        m_agent->addItem(Core::Utils::T::L(QStringLiteral("Globals"), a->Name()));
    col->addWidget(m_agent);
    col->addWidget(new QLabel(QStringLiteral("历史消息区"), work));
    m_chatContent = new QTextBrowser(work);
    m_chatContent->setObjectName(QStringLiteral("chatContent"));
    m_chatContent->setOpenLinks(false);
    m_chatContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chatContent->setStyleSheet(QStringLiteral("border: 1px solid #eee;"));
    // The user moves the boundary between the conversation and the input.
    auto *rows = new QSplitter(Qt::Vertical, work);
    rows->setObjectName(QStringLiteral("rows"));
    rows->setHandleWidth(5);
    rows->setChildrenCollapsible(false);
    rows->addWidget(m_chatContent);
    m_msgInput = new Controls::ElTextBox(work);
    m_msgInput->setObjectName(QStringLiteral("msgInput"));
    m_msgInput->SetPlaceholder(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("AI翻译后发送")));
    m_msgInput->installEventFilter(this);
    rows->addWidget(m_msgInput);
    rows->setStretchFactor(0, 1);
    rows->setStretchFactor(1, 0);
    rows->setSizes({400, 80});
    col->addWidget(rows, 1);
    auto *inputMenu = new QMenu(m_msgInput);
    inputMenu->setObjectName(QStringLiteral("msgInputMenu"));
    connect(inputMenu->addAction(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("全部复制"))),
            &QAction::triggered, this, [this] {
                if (!m_msgInput->Text().isEmpty())
                    QGuiApplication::clipboard()->setText(m_msgInput->Text());
            });
    connect(inputMenu->addAction(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("粘贴"))),
            &QAction::triggered, this, [this] {
                const QString pasted = QGuiApplication::clipboard()->text();
                if (!pasted.isEmpty())
                    m_msgInput->SetText(m_msgInput->Text() + pasted);
            });
    m_msgInput->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_msgInput, &QWidget::customContextMenuRequested, inputMenu,
            [this, inputMenu](const QPoint &at) { inputMenu->popup(m_msgInput->mapToGlobal(at)); });
    auto *buttons = new QHBoxLayout;
    m_audio = new QPushButton(QStringLiteral("按住 说话"), work);
    m_audio->setObjectName(QStringLiteral("audio"));
    m_audio->setFixedSize(70, 25);
    buttons->addWidget(m_audio);
    m_waiting = new QLabel(work);
    m_waiting->setObjectName(QStringLiteral("waiting"));
    m_waiting->setFixedSize(30, 30);
    m_waiting->hide();
    buttons->addWidget(m_waiting);
    m_send = new QPushButton(QStringLiteral("发送"), work);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setFixedSize(70, 25);
    buttons->addWidget(m_send);
    col->addLayout(buttons);
    m_layers->addWidget(work);
    auto *notice = new QLabel(QStringLiteral("当前没有对话选中"), this);
    notice->setObjectName(QStringLiteral("noContact"));
    notice->setAlignment(Qt::AlignCenter);
    m_layers->addWidget(notice);
    m_layers->setCurrentIndex(1);

    connect(m_send, &QPushButton::clicked, this, [this] { TransMsg(); });
    connect(m_audio, &QPushButton::pressed, this, [this] { fireAndForget(AudioMsg(), QStringLiteral("AudioMsg")); });
    connect(m_audio, &QPushButton::released, this, [this] { CancelAudioMsg(); });
    connect(m_chatContent, &QTextBrowser::anchorClicked, this, &LumeroView::onAnchor);
    connect(m_model, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_syncing && i >= 0)
            m_lumero->setModel(m_model->itemData(i).toString());
    });
    connect(m_agent, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_syncing && i >= 0 && i < m_lumero->Header().size())
            m_lumero->setSelectHeader(m_lumero->Header().at(i));
    });
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_syncing)
            m_lumero->setTranslateReceiveByAi(on);
    });
    connect(m_lumero.get(), &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        m_syncing = true;
        if (name == QLatin1String("Model")) {
            chooseModel(m_lumero->Model());
        } else if (name == QLatin1String("SelectHeader")) {
            m_agent->setCurrentIndex(int(m_lumero->Header().indexOf(m_lumero->SelectHeader())));
        } else if (name == QLatin1String("TranslateReceiveByAi")) {
            m_switch->setChecked(m_lumero->TranslateReceiveByAi());
            if (m_CurrentAppVM) {
                ViewModel::TranslationSettingsChangedEventArgs args;
                args.Name = AiReceiveSetting;
                args.Value = m_lumero->TranslateReceiveByAi() ? QStringLiteral("true") : QStringLiteral("false");
                emit m_CurrentAppVM->TranslationSettingsChanged(args);
            }
        }
        m_syncing = false;
    });
    m_syncing = true;
    chooseModel(m_lumero->Model());
    m_agent->setCurrentIndex(int(m_lumero->Header().indexOf(m_lumero->SelectHeader())));
    m_syncing = false;
    // The lists' choices and the conversation's section headers are texts the window-tree pass
    // does not read: they follow a change of the interface language here.
    connect(&Core::Utils::Globals::Instance(), &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("GlobalCultureName"))
            retranslate();
    });
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("LumeroView"));
}

void LumeroView::retranslate()
{
    m_syncing = true;
    for (int i = 0; i < m_model->count() && i < int(std::size(ModelChoices)); ++i)
        m_model->setItemText(i, Core::Utils::T::L(QStringLiteral("Globals"), ModelChoices[i].first));
    const QList<ViewModel::OpenAiChatCreateVM *> agents = m_lumero->Header();
    for (int i = 0; i < m_agent->count() && i < agents.size(); ++i)
        m_agent->setItemText(i, Core::Utils::T::L(QStringLiteral("Globals"), agents[i]->Name()));
    m_syncing = false;
    render();
}

LumeroView::~LumeroView()
{
    Voice::Stop(m_recording);
}

void LumeroView::chooseModel(const QString &model)
{
    // A value outside the list selects nothing and leaves the avatar empty.
    const int i = m_model->findData(model);
    m_model->setCurrentIndex(i);
    if (i < 0) {
        m_model->setEditText(QString());
        return;
    }
    if (model == QLatin1String("GPT-5 mini"))
        m_EllipseFill = QStringLiteral("url(res://Corvanti/Resources/ChatGPT.png) Clamp Fill");
    else if (model == QLatin1String("deepseek"))
        m_EllipseFill = QStringLiteral("url(res://Corvanti/Resources/DeepSeek.png) Clamp Fill");
    else
        m_EllipseFill = QStringLiteral("url(res://Corvanti/Resources/QWenPlus.png) Clamp Fill");
    emit PropertyChanged(QStringLiteral("EllipseFill"));
}

void LumeroView::setAppCenter(AppCenterView *center)
{
    if (m_AppCenter == center)
        return;
    disconnect(m_centerConnection);
    m_AppCenter = center;
    if (center)
        m_centerConnection = connect(center, &AppCenterView::PropertyChanged, this, [this](const QString &name) {
            if (name == QLatin1String("CurrentAppVM"))
                setCurrentAppVM(m_AppCenter->CurrentAppVM());
            else if (name == QLatin1String("CurrentContact"))
                bindContact();
        });
    setCurrentAppVM(center ? center->CurrentAppVM() : nullptr);
    bindContact();
}

void LumeroView::setCurrentAppVM(ViewModel::BaseAppVM *vm)
{
    m_CurrentAppVM = vm;
    emit PropertyChanged(QStringLiteral("CurrentAppVM"));
}

void LumeroView::bindContact()
{
    const bool has = m_AppCenter && m_AppCenter->HasCurrentContact();
    m_layers->setCurrentIndex(has ? 0 : 1);
    if (!has)
        return;
    m_contact->setText(m_AppCenter->CurrentContact());
    ViewModel::BaseAppVM *vm = m_AppCenter->CurrentAppVM();
    m_lumero->setID(vm ? vm->ID() : QString());
    m_lumero->setCurrentContact(m_AppCenter->CurrentContact());
    m_lumero->Init();
    DisplayMessages();
}

void LumeroView::DisplayMessages()
{
    // Streaming answers keep their own blocks, which are no longer shown.
    m_bubbles.clear();
    m_live.clear();
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd HH:mm:ss"));
    for (const Core::Service::message &m : m_lumero->Messages()) {
        const QString role = m.role.value_or(QString());
        if (role == QLatin1String("system"))
            continue;
        if (role == QLatin1String("user")) {
            if (m.content)
                m_bubbles.append({true, *m.content, now, nullptr, {}});
            continue;
        }
        auto answer = std::make_shared<Answer>();
        Core::Utils::StreamParserUtil parser;
        for (const Core::Utils::StreamSection &s : parser.Parse(m.content.value_or(QString())))
            answer->sections.append({s.Label, s.Content});
        if (answer->sections.isEmpty())
            answer->plain = parser.BufferContent();
        answer->done = true;
        m_bubbles.append({false, {}, {}, answer, m_EllipseFill});
    }
    render();
}

void LumeroView::render()
{
    QString html;
    int live = 0;
    for (int b = 0; b < m_bubbles.size(); ++b) {
        const Bubble &bubble = m_bubbles[b];
        if (bubble.own) {
            html += QStringLiteral("<p align=\"center\">%1</p>").arg(bubble.time.toHtmlEscaped());
            html += QStringLiteral("<p align=\"right\"><img src=\":/Corvanti/Resources/user.jpg\" width=\"30\" "
                                   "height=\"30\"/></p>");
            html += QStringLiteral("<div align=\"right\" style=\"background:#F2F6FC; color:%2; margin:5px 0; "
                                   "padding:10px;\">%1</div>")
                        .arg(bubble.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")),
                             BubbleText.name());
            continue;
        }
        // The avatar fill names its picture as url(res://...); an unknown model has none.
        static const QRegularExpression picture(QStringLiteral("^url\\(res://([^)]+)\\)"));
        const QRegularExpressionMatch fill = picture.match(bubble.fill);
        if (fill.hasMatch())
            html += QStringLiteral("<p align=\"left\"><img src=\":/%1\" width=\"30\" height=\"30\"/></p>")
                        .arg(fill.captured(1).toHtmlEscaped());
        html += QStringLiteral("<div align=\"left\" style=\"background:#F2F6FC; color:%1; margin:5px 0; padding:10px;\">")
                    .arg(BubbleText.name());
        const Answer &a = *bubble.answer;
        if (a.sections.isEmpty() && a.done) {
            html += QStringLiteral("<p style=\"background:#E4E7ED; color:%2;\">%1</p>")
                        .arg(a.plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")),
                             BubbleText.name());
        }
        for (int s = 0; s < a.sections.size(); ++s) {
            const Section &sec = a.sections[s];
            // The original is kept apart, not shown.
            if (sec.label == QStringLiteral("原文"))
                continue;
            html += QStringLiteral("<p><span style=\"color:%5;\">%1</span> "
                                   "<a href=\"copy:%2:%3\" style=\"color:%6;\">%4</a>")
                        .arg(Core::Utils::T::L(QStringLiteral("LumeroView"), sec.label).toHtmlEscaped())
                        .arg(b)
                        .arg(s)
                        .arg(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("复制")),
                             SectionLabel.name(), SectionButton.name());
            if (sec.label == QStringLiteral("译文"))
                html += QStringLiteral(" <a href=\"send:%1:%2\" style=\"color:%4;\">%3</a>")
                            .arg(b)
                            .arg(s)
                            .arg(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("直接发送")),
                                 SectionButton.name());
            html += QStringLiteral("</p><p style=\"background:#E4E7ED; color:%2;\">%1")
                        .arg(sec.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")),
                             BubbleText.name());
            // A streaming answer goes on where its last section ends.
            if (!a.done && !visibleAfter(a, s))
                html += liveMark(live++);
            html += QStringLiteral("</p>");
        }
        if (!a.done && !visibleAfter(a, -1))
            html += QStringLiteral("<p>%1</p>").arg(liveMark(live++));
        html += QStringLiteral("</div>");
    }
    m_chatContent->setHtml(html);
    // The marks become the places where the streaming answers go on.
    m_live.clear();
    int mark = 0;
    for (const Bubble &bubble : std::as_const(m_bubbles)) {
        if (!bubble.answer || bubble.answer->done)
            continue;
        QTextCursor at = m_chatContent->document()->find(liveMark(mark++));
        if (at.isNull())
            continue;
        at.removeSelectedText();
        m_live.insert(bubble.answer.get(), at);
    }
    scrollToEnd();
}

QString LumeroView::liveMark(int index)
{
    // A character of the private use area, which the texts of a chat do not carry.
    return QString(QChar(0xE000 + index));
}

bool LumeroView::visibleAfter(const Answer &answer, int section)
{
    for (int s = section + 1; s < answer.sections.size(); ++s)
        if (answer.sections[s].label != QStringLiteral("原文"))
            return true;
    return false;
}

void LumeroView::scrollToEnd()
{
    m_chatContent->verticalScrollBar()->setValue(m_chatContent->verticalScrollBar()->maximum());
}

int LumeroView::bubbleOf(const Answer *answer) const
{
    for (int b = 0; b < m_bubbles.size(); ++b)
        if (m_bubbles[b].answer.get() == answer)
            return b;
    return -1;
}

void LumeroView::appendSection(const Answer *answer, int section)
{
    auto live = m_live.find(answer);
    const int b = bubbleOf(answer);
    if (live == m_live.end() || b < 0)
        return; // not shown (another contact's conversation is)
    const Section &sec = answer->sections[section];
    if (sec.label == QStringLiteral("原文"))
        return;
    QTextCursor &at = *live;
    if (at.block().length() > 1)
        at.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextCharFormat label;
    label.setForeground(SectionLabel);
    at.insertText(Core::Utils::T::L(QStringLiteral("LumeroView"), sec.label), label);
    at.insertText(QStringLiteral(" "), QTextCharFormat());
    const auto link = [&](const QString &text, const QString &href) {
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(href);
        format.setForeground(SectionButton);
        at.insertText(text, format);
    };
    link(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("复制")),
         QStringLiteral("copy:%1:%2").arg(b).arg(section));
    if (sec.label == QStringLiteral("译文")) {
        at.insertText(QStringLiteral(" "), QTextCharFormat());
        link(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("直接发送")),
             QStringLiteral("send:%1:%2").arg(b).arg(section));
    }
    QTextBlockFormat text;
    text.setBackground(QColor(0xE4, 0xE7, 0xED));
    at.insertBlock(text, bubbleText());
    appendText(answer, sec.text);
}

void LumeroView::appendText(const Answer *answer, const QString &text)
{
    auto live = m_live.find(answer);
    if (live == m_live.end() || text.isEmpty())
        return;
    // Line feeds break the line within the section's block, as the full drawing does.
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    live->insertText(lines, bubbleText());
}

void LumeroView::finishAnswer(const Answer *answer)
{
    auto live = m_live.find(answer);
    if (live == m_live.end())
        return;
    if (answer->sections.isEmpty()) {
        QTextCursor &at = *live;
        QTextBlockFormat text;
        text.setBackground(QColor(0xE4, 0xE7, 0xED));
        if (at.block().length() > 1)
            at.insertBlock(text, bubbleText());
        else
            at.setBlockFormat(text);
        appendText(answer, answer->plain);
    }
    m_live.erase(live);
    scrollToEnd();
}

void LumeroView::onAnchor(const QUrl &url)
{
    const QStringList parts = url.toString().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return;
    const int b = parts[1].toInt();
    const int s = parts[2].toInt();
    if (b < 0 || b >= m_bubbles.size() || !m_bubbles[b].answer || s < 0 || s >= m_bubbles[b].answer->sections.size())
        return;
    const std::shared_ptr<Answer> answer = m_bubbles[b].answer;
    const QString text = answer->sections[s].text;
    if (parts[0] == QLatin1String("copy")) {
        QGuiApplication::clipboard()->setText(text);
    } else if (parts[0] == QLatin1String("send") && m_AppCenter) {
        if (BaseApp *page = m_AppCenter->CurrentApp())
            fireAndForget(page->SendAIMsg(text, answer->original), QStringLiteral("SendAIMsg"));
    }
}

bool LumeroView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_msgInput && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            const bool held = mods == Qt::AltModifier || mods == Qt::ControlModifier;
            if (event->type() == QEvent::KeyRelease && !held)
                TransMsg();
            // Plain Enter sends rather than breaking the line.
            return !held;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LumeroView::TransMsg(QObject *, const QVariant &)
{
    ViewModel::OpenAiChatCreateVM *agent = m_lumero->SelectHeader();
    if (!agent) {
        using namespace Controls::MessageBox;
        MessageBox::Show(Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("请选择一个会话！")),
                         Core::Utils::T::L(QStringLiteral("LumeroView"), QStringLiteral("提醒")), window());
        return;
    }
    const QString text = m_msgInput->Text();
    if (QString(text).remove(QLatin1Char('\n')).isEmpty())
        return;
    m_bubbles.append(
        {true, text, QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd HH:mm:ss")), nullptr, {}});
    auto answer = std::make_shared<Answer>();
    m_bubbles.append({false, {}, {}, answer, m_EllipseFill});
    m_msgInput->SetText(QString());
    render();
    const QString prompts = agent->Prompts().isNull() ? QStringLiteral("") : agent->Prompts();
    fireAndForget(NewMethod(answer, text, prompts, agent->Name()), QStringLiteral("LumeroView request"));
}

QCoro::Task<void> LumeroView::NewMethod(std::shared_ptr<Answer> answer, QString text, QString prompts,
                                        QString agentName)
{
    QPointer<LumeroView> self(this);
    // Where the answer goes is fixed now: the page, account and contact it was sent for.
    QPointer<BaseApp> page = m_AppCenter ? m_AppCenter->CurrentApp() : nullptr;
    const QString accountId = m_lumero->ID();
    const QString contact = m_lumero->CurrentContact();
    const std::shared_ptr<ViewModel::LumeroVM> lumero = m_lumero;
    const std::shared_ptr<ViewModel::OpenAiChatVM> chat = m_chat;

    const Core::Service::message system{QStringLiteral("system"), prompts};
    if (lumero->Messages().isEmpty())
        lumero->AddMessage(system);
    else if (lumero->Messages().first().role == QStringLiteral("system"))
        lumero->SetMessageContent(0, prompts);
    else
        lumero->InsertMessage(0, system);

    const QString fence = QStringLiteral("```");
    const QList<Core::Service::message> request{
        system, {QStringLiteral("user"), fence + QStringLiteral("[原文]\r\n") + text + QStringLiteral("\r\n") + fence}};
    ViewModel::enumAppType appType = ViewModel::enumAppType(0);
    if (m_AppCenter && m_AppCenter->CurrentAppType())
        appType = ViewModel::enumAppType(m_AppCenter->CurrentAppType()->AppType());
    QCoro::AsyncGenerator<QString> stream = chat->SendMsg(request, lumero->Model(), appType, agentName);

    Core::Utils::StreamParserUtil parser;
    try {
        QCoro::AsyncGenerator<Core::Utils::StreamCharSection> sections = parser.ParseAsync(std::move(stream));
        auto it = co_await sections.begin();
        while (it != sections.end()) {
            Core::Utils::StreamCharSection &section = *it;
            const QString label = section.Label;
            answer->sections.append({label, {}});
            const qsizetype at = answer->sections.size() - 1;
            // Only this answer's own block grows: the conversation above it is left as drawn.
            if (self) {
                appendSection(answer.get(), int(at));
                scrollToEnd();
            }
            QString buffer;
            const auto flush = [&] {
                answer->sections[at].text += buffer;
                if (label == QStringLiteral("原文"))
                    answer->original += buffer;
                else if (label == QStringLiteral("译文"))
                    answer->translation += buffer;
                if (self && label != QStringLiteral("原文"))
                    appendText(answer.get(), buffer);
                buffer.clear();
            };
            auto c = co_await section.Content.begin();
            while (c != section.Content.end()) {
                buffer += *c;
                if (buffer.size() >= 10)
                    flush();
                co_await ++c;
            }
            flush();
            if (self)
                scrollToEnd();
            co_await ++it;
        }
    } catch (const std::exception &e) {
        // The error goes where the answer would be; nothing is handed over or remembered.
        Log::warning(QStringLiteral("Lumero answer failed: %1").arg(describeException(e)));
        answer->sections.clear();
        answer->plain = FailedAnswerText(describeException(e));
        answer->done = true;
        if (self)
            render();
        co_return;
    }
    const QString raw = parser.BufferContent();
    if (answer->sections.isEmpty())
        answer->plain = raw;
    answer->done = true;
    if (self)
        finishAnswer(answer.get());
    // What was written stays out of the log: only how long the answer was.
    Log::info(QStringLiteral("applyLine: %1 characters").arg(raw.size()));
    lumero->AddMessagesFor(accountId, contact, {{QStringLiteral("user"), text}, {QStringLiteral("assistant"), raw}});
    if (page) {
        QCoro::Task<bool> handing = page->SetMessage(answer->translation, answer->original);
        co_await std::move(handing);
    }
}

// ---- voice input ----

double LumeroView::CalculateRms(const qint16 *samples, int count)
{
    return Voice::CalculateRms(samples, count);
}

QByteArray LumeroView::CreateWav(const QByteArray &pcmData, int sampleRate)
{
    return Voice::CreateWav(pcmData, sampleRate);
}

void LumeroView::setIsLoading(bool value)
{
    if (m_IsLoading == value)
        return;
    m_IsLoading = value;
    emit PropertyChanged(QStringLiteral("IsLoading"));
}

void LumeroView::CancelAudioMsg(QObject *, const QVariant &)
{
    Voice::Stop(m_recording);
}

void LumeroView::ShowVoicePopup(QWidget *audio)
{
    Voice::ShowPopup(this, m_voicePopup, audio, m_IsLoading, [this](QObject *popup, Voice::PropertyFollower follow) {
        connect(this, &LumeroView::PropertyChanged, popup, std::move(follow));
    });
}

QCoro::Task<void> LumeroView::AudioMsg(QObject *, const QVariant &)
{
    QPointer<LumeroView> self(this);
    // A second press ends the recording still running; each then fills the box in turn.
    QCoro::Task<std::shared_ptr<VoiceRecording>> starting =
        Voice::Start(this, m_recording, PanelRules(), ResultLock, AllResults);
    const std::shared_ptr<VoiceRecording> state = co_await std::move(starting);
    if (!state)
        co_return;
    setIsLoading(false);
    ShowVoicePopup(m_audio);
    QCoro::Task<QStringList> capturing = Voice::Capture(
        this, state, m_recorderFactory, [this] { setIsLoading(true); }, ResultLock, AllResults);
    const QStringList all = co_await std::move(capturing);
    const QString joined = all.join(QLatin1Char(' '));
    if (!self)
        co_return;
    // Nothing recognised leaves what was typed.
    if (!joined.trimmed().isEmpty())
        m_msgInput->SetText(joined);
    if (m_voicePopup)
        m_voicePopup->setVisible(false);
    if (m_recording == state)
        m_recording.reset();
}

} // namespace Corvanti::View
