// The workspace's layout: the account column on the left or the account bar on top, the page area,
// and the composer with its selectors, contact line, input box and buttons.

#include "common/Logging.h"
#include "common/Tasks.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/AppItemVM.h"
#include "core/state/CurrentUserUtil.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/AppListItem.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ChatControls.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"
#include "shell/workspace/AppCenterView.h"
#include "shell/workspace/PageEntry.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvanti::View {

using Core::Utils::CurrentUserUtil;
using Core::Utils::T;

namespace {

constexpr int ColumnBorder = 1; // the account column's frame, each side
constexpr int ArrowSize = 26;   // the show-or-hide arrow's font size
const char *const ExpandGlyph = "\uf0a8";
const char *const CollapseGlyph = "\uf0a9";
const char *const AddGlyph = "\ue723";

// The workspace's own colours (the accent, blue, greys, labels and the warning orange).
const char *const Sheet = R"(
#AccountColumn { border: 1px solid #DCDFE6; background: palette(base); border-radius: 10px; }
#AccountBar { background: palette(base); border-radius: 6px; }
#addButton { background: #ECF5FF; color: #409EFF; border: 1px solid #409EFF; border-radius: 18px; }
#addButton:hover { background: #11998E; color: #FFFFFF; }
#addButtonTop { background: #DFE5E7; color: #11998E; border: 1px solid #F2F6FC; border-radius: 8px; }
#addButtonTop:hover { background: #11998E; color: #FFFFFF; }
#switchToTop, #switchToLeft { border: 1px solid #DFE5E7; font-size: 12px; color: #11998E; padding: 2px 6px; }
#switchToTop:hover, #switchToLeft:hover { background: #11998E; color: #FFFFFF; }
#tabList, #tabListTop { border: 1px solid #DCDFE6; }
#BottomExpandBar { background: palette(base); }
#msgInput { border: 1px solid #E6A23C; }
QPushButton[class~="send"] { background: #11998E; color: #FFFFFF; border: none; }
#send, #audio { padding: 0 6px; }
#send[SendMode="true"] { background: rgb(230,162,60); }
#contactLine QLabel { font-size: 12px; color: #606266; }
#contactLine QLabel#contactName { color: #11998E; }
#contactLine QLabel#settingSource { color: #E6A23C; }
#showOrHide, #showOrHide Corvanti--Controls--TextBlock { color: #409EFF; }
)";

// The same at night: the accent, blue and label grey lightened to read on the dark surfaces, and
// the accent under white texts darkened.
const char *const NightSheet = R"(
#AccountColumn, #tabList, #tabListTop { border-color: #4c4d4f; }
#addButton { background: #2b2b31; color: #66b1ff; border: 1px solid #66b1ff; }
#addButton Corvanti--Controls--TextBlock { color: #66b1ff; }
#showOrHide, #showOrHide Corvanti--Controls--TextBlock { color: #66b1ff; }
#addButtonTop { background: #3a3b3e; color: #2fc4b2; border: 1px solid #4c4d4f; }
#switchToTop, #switchToLeft { border: 1px solid #4c4d4f; color: #2fc4b2; }
Corvanti--Controls--AppListItem { border-bottom-color: #4c4d4f; }
Corvanti--Controls--AppListItem[IsMouseOver="true"][IsSelected="false"] { background: #32333a; }
Corvanti--Controls--AppListItem[IsSelected="true"] { background: #3a3b40; }
Corvanti--Controls--AppListItem Corvanti--Controls--FaButton Corvanti--Controls--TextBlock { color: #e5e6eb; }
#contactLine QLabel { color: #a3a6ad; }
#contactLine QLabel#contactName { color: #2fc4b2; }
#contactLine QLabel#settingSource { color: #e6a23c; }
QPushButton[class~="send"] { background: #0e7f76; }
#send[SendMode="true"] { background: #9a5c0a; }
)";

QPushButton *sendButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    Controls::SetClasses(button, {QStringLiteral("send")});
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A button of the design's size, wider where its text in the interface language needs it (it
// follows a change of its text): centred, a longer text ran past both of its edges.
void fitText(QPushButton *button, int width, int height)
{
    button->setFixedHeight(height);
    button->setMinimumWidth(width);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A tile that runs `onRelease` when the mouse is released on it.
class SwitchTile : public QLabel {
public:
    SwitchTile(const QString &text, std::function<void()> onRelease, QWidget *parent)
        : QLabel(text, parent), m_onRelease(std::move(onRelease))
    {
        setAlignment(Qt::AlignCenter);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (rect().contains(event->position().toPoint()))
            m_onRelease();
    }

private:
    std::function<void()> m_onRelease;
};

Controls::ElSelect *selector(const QString &label, int width, bool editable, QWidget *parent)
{
    auto *select = new Controls::ElSelect(parent);
    Controls::SetClasses(select, {QStringLiteral("el-textbox")});
    select->setToolTip(label);
    select->setFixedSize(width, 30);
    select->setEditable(editable);
    // The design's width, wider where a choice in the interface language needs it: a text box
    // too narrow scrolls the start of its choice away ("フォーマル" read "オーマル").
    select->FitChoices(width);
    return select;
}

void fill(Controls::ElSelect *select, const QStringList &items)
{
    // A list the user may type into shows its own choices in the interface language.
    if (select->isEditable()) {
        select->SetStoredChoices(items);
        return;
    }
    for (const QString &item : items)
        select->addItem(item, item);
}

} // namespace

void AppCenterView::InitializeComponent()
{
    Controls::FollowTheme(this, QString::fromLatin1(Sheet), QString::fromLatin1(NightSheet));
    m_root = new QGridLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_column = CreateAccountColumn();
    m_bar = CreateAccountBar();
    m_root->addWidget(m_column, 0, 0, 2, 1);
    m_root->addWidget(m_bar, 0, 1);
    m_root->addWidget(CreateMainArea(), 1, 1);
    m_root->setColumnStretch(1, 1);
    m_root->setRowStretch(1, 1);
    // The layout follows the user's choice.
    connect(&CurrentUserUtil::Instance(), &ObservableObject::PropertyChanged, this, [this](const QString &name) {
        if (name == QLatin1String("LandscapeMode"))
            applyLayout();
    });
    applyLayout();
}

QWidget *AppCenterView::CreateAccountColumn()
{
    auto *column = new QFrame(this);
    column->setObjectName(QStringLiteral("AccountColumn"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(column);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerName = new QLabel(header);
    m_headerName->setObjectName(QStringLiteral("headerName"));
    m_headerName->setStyleSheet(QStringLiteral("font-size: 18px;"));
    m_headerName->setContentsMargins(0, 25, 0, 0);
    headerLayout->addWidget(m_headerName);
    m_showOrHide = new Controls::FaButton(header);
    m_showOrHide->setObjectName(QStringLiteral("showOrHide"));
    Controls::AddClass(m_showOrHide, QStringLiteral("primary"));
    m_showOrHide->setToolTip(QStringLiteral("显示/隐藏"));
    m_showOrHide->setFixedHeight(30);
    m_showOrHide->SetIconPostion(Controls::IconPostion::Left);
    m_showOrHide->setStyleSheet(QStringLiteral("font-size: %1px;").arg(ArrowSize)); // its colour: the view's sheet
    connect(m_showOrHide, &QPushButton::clicked, this, [this] { ClickShowOrHide(); });
    // The column's buttons are pointer controls: a key typed later never presses them.
    m_showOrHide->setFocusPolicy(Qt::NoFocus);
    headerLayout->addWidget(m_showOrHide);
    m_addButton = new Controls::ElButton(header);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->SetText(QString::fromUtf8(AddGlyph));
    m_addButton->SetIconPostion(Controls::IconPostion::Left);
    m_addButton->setToolTip(QStringLiteral("添加"));
    m_addButton->setFixedHeight(37);
    m_addButton->setFocusPolicy(Qt::NoFocus);
    connect(m_addButton, &QPushButton::clicked, this, [this] { AddChat(); });
    headerLayout->addWidget(m_addButton);
    layout->addWidget(header);

    m_tabList = new Controls::ListBox(column);
    m_tabList->setObjectName(QStringLiteral("tabList"));
    m_tabList->setContentsMargins(0, 10, 0, 0);
    m_tabList->SetItemTemplate([] { return new Controls::AppListItem; });
    layout->addWidget(m_tabList, 1);

    auto *tile = new SwitchTile(
        QStringLiteral("列表置顶部"), [this] { SwitchLayout(false); }, column);
    tile->setObjectName(QStringLiteral("switchToTop"));
    layout->addWidget(tile);

    connect(m_tabList, &Controls::ListBox::SelectionChanged, this, [this] {
        if (m_syncingSelection)
            return;
        auto *entry = qobject_cast<PageEntry *>(m_tabList->SelectedItem());
        SelectedItem(entry ? entry->Page() : nullptr);
    });
    return column;
}

QWidget *AppCenterView::CreateAccountBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("AccountBar"));
    bar->setFixedHeight(TopBarHeight);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *add = new Controls::ElButton(bar);
    add->setObjectName(QStringLiteral("addButtonTop"));
    add->setFocusPolicy(Qt::NoFocus); // a pointer control, as in the column
    connect(add, &QPushButton::clicked, this, [this] { AddChat(); });
    add->SetText(QString::fromUtf8(AddGlyph));
    add->SetIconPostion(Controls::IconPostion::Left);
    add->setToolTip(QStringLiteral("添加"));
    add->setFixedSize(30, 48);
    add->setStyleSheet(QStringLiteral("font-size: 18px;"));
    layout->addWidget(add);
    m_tabListTop = new Controls::ChatListBox(bar);
    m_tabListTop->setObjectName(QStringLiteral("tabListTop"));
    m_tabListTop->SetItemTemplate([] { return new Controls::AppListItemTop; });
    layout->addWidget(m_tabListTop, 1);
    auto *tile = new SwitchTile(
        QStringLiteral("列表\r\n置于\r\n左侧"), [this] { SwitchLayout(true); }, bar);
    tile->setObjectName(QStringLiteral("switchToLeft"));
    layout->addWidget(tile);
    connect(m_tabListTop, &Controls::ListBox::SelectionChanged, this, [this] {
        if (m_syncingSelection)
            return;
        auto *entry = qobject_cast<PageEntry *>(m_tabListTop->SelectedItem());
        SelectedItem(entry ? entry->Page() : nullptr);
    });
    return bar;
}

QWidget *AppCenterView::CreateMainArea()
{
    auto *main = new QWidget(this);
    main->setObjectName(QStringLiteral("MainArea"));
    Controls::SetClasses(main, {QStringLiteral("MainBackground")});
    auto *layout = new QVBoxLayout(main);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appContent = new QWidget(main);
    m_appContent->setObjectName(QStringLiteral("AppContent"));
    m_appContentLayout = new QVBoxLayout(m_appContent);
    m_appContentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_appContent, 1);

    auto *toggle = new QWidget(main);
    toggle->setObjectName(QStringLiteral("BottomTogglePanel"));
    auto *toggleLayout = new QHBoxLayout(toggle);
    QPushButton *showAi = sendButton(QStringLiteral("showComposer"), QStringLiteral("显示AI翻译"), toggle);
    toggleLayout->addWidget(showAi);
    toggle->setVisible(false);
    layout->addWidget(toggle);
    QWidget *composer = CreateComposer();
    layout->addWidget(composer);
    connect(showAi, &QPushButton::clicked, this, [this, toggle, composer] {
        toggle->setVisible(false);
        composer->setVisible(true);
        m_msgInput->setFocus();
    });
    connect(composer->findChild<QPushButton *>(QStringLiteral("hideComposer")), &QPushButton::clicked, this,
            [toggle, composer] {
                composer->setVisible(false);
                toggle->setVisible(true);
            });
    return main;
}

QWidget *AppCenterView::CreateComposer()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("BottomExpandBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(bar);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(sendButton(QStringLiteral("hideComposer"), QStringLiteral("隐藏"), bar), 0, Qt::AlignLeft);

    auto *line1 = new QHBoxLayout;
    m_sendLang = selector(QStringLiteral("对方语言"), 110, false, bar);
    m_sendLang->setObjectName(QStringLiteral("sendLangTarget"));
    fill(m_sendLang, Core::Utils::Globals::GetLangCode());
    // Before any account is open the box shows what a new account starts with, not the list's head.
    m_sendLang->setCurrentIndex(qMax(0, m_sendLang->findText(Core::Models::TranslateSettingModel{}.SendLangTarget)));
    line1->addWidget(m_sendLang);
    auto *replyModel = selector(QStringLiteral("回复模型"), 100, false, bar);
    fill(replyModel, {QStringLiteral("GPT-5 mini"), QStringLiteral("gemini"), QStringLiteral("grok")});
    line1->addWidget(replyModel);
    auto *replyTone = selector(QStringLiteral("回复语气"), 180, true, bar);
    fill(replyTone,
         {QStringLiteral("建议型"), QStringLiteral("高情商"), QStringLiteral("幽默有梗"), QStringLiteral("话题延申"),
          QStringLiteral("发疯文学"), QStringLiteral("成熟稳重"), QStringLiteral("温柔体贴")});
    line1->addWidget(replyTone);
    line1->addStretch();
    layout->addLayout(line1);

    auto *line2 = new QHBoxLayout;
    auto *role = selector(QStringLiteral("翻译角色"), 110, false, bar);
    role->addItem(
        QStringLiteral("温柔女士"),
        QStringLiteral("翻译结果应当像一个紧跟潮流, 熟悉各种网络用语和时尚的年轻女性发言, 足够地道和口语化, "
                       "并适当使用网络流行词缩写. 但特别注意, 不应该滥用流行语和缩写, 保持基本的礼貌和正常的语气"));
    role->addItem(
        QStringLiteral("睿智男士"),
        QStringLiteral("翻译结果应当像一位思维清晰、表达克制、阅历丰富的成熟男性发言，措辞理性稳重，逻辑严谨，"
                       "语言自然流畅且具有说服力。整体偏书面与正式之间，避免夸张和网络流行语，保持专业感与可信"
                       "度，同时不显得生硬或刻板。"));
    line2->addWidget(role);
    m_transRoute = selector(QStringLiteral("翻译模型"), 100, false, bar);
    m_transRoute->setObjectName(QStringLiteral("transRoute"));
    fill(m_transRoute, {QStringLiteral("有道"), QStringLiteral("DeepL"), QStringLiteral("google"),
                        QStringLiteral("GPT-5 mini"), QStringLiteral("gemini")});
    line2->addWidget(m_transRoute);
    auto *scene = selector(QStringLiteral("翻译场景"), 90, true, bar);
    fill(scene, {QStringLiteral("正式"), QStringLiteral("流利"), QStringLiteral("严肃"), QStringLiteral("专业"),
                 QStringLiteral("激励"), QStringLiteral("武断"), QStringLiteral("迷人"), QStringLiteral("紧急")});
    line2->addWidget(scene);
    auto *tone = selector(QStringLiteral("翻译语气"), 90, true, bar);
    fill(tone, {QStringLiteral("中性"), QStringLiteral("自信"), QStringLiteral("直接"), QStringLiteral("友好"),
                QStringLiteral("笑意"), QStringLiteral("礼貌"), QStringLiteral("合意"), QStringLiteral("愤怒"),
                QStringLiteral("搞笑")});
    line2->addWidget(tone);
    line2->addStretch();
    layout->addLayout(line2);

    connect(m_sendLang, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !m_CurrentAppVM)
            return;
        const QString language = m_sendLang->itemText(index);
        if (language != m_CurrentAppVM->SendLangTarget()) {
            m_CurrentAppVM->setSendLangTarget(language);
            m_CurrentAppVM->SaveTranslationSettingCurrentUser();
        }
        UpdateTranslateSettingSource();
    });
    connect(m_transRoute, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !m_CurrentAppVM)
            return;
        const QString route = m_transRoute->itemText(index);
        if (route != m_CurrentAppVM->TransRoute())
            m_CurrentAppVM->setTransRoute(route);
    });

    auto *contact = new QWidget(bar);
    contact->setObjectName(QStringLiteral("contactLine"));
    auto *contactLayout = new QHBoxLayout(contact);
    contactLayout->setContentsMargins(0, 0, 0, 0);
    contactLayout->setSpacing(0);
    contactLayout->addWidget(new QLabel(QStringLiteral("当前联系人："), contact));
    m_contactName = new QLabel(contact);
    m_contactName->setObjectName(QStringLiteral("contactName"));
    contactLayout->addWidget(m_contactName);
    contactLayout->addWidget(new QLabel(QStringLiteral("  设置："), contact));
    m_settingSource = new QLabel(contact);
    m_settingSource->setObjectName(QStringLiteral("settingSource"));
    contactLayout->addWidget(m_settingSource);
    contactLayout->addStretch();
    layout->addWidget(contact);

    m_msgInput = new Controls::ElTextBox(bar);
    m_msgInput->setObjectName(QStringLiteral("msgInput"));
    m_msgInput->SetAcceptsReturn(true);
    m_msgInput->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_msgInput->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_msgInput->SetPlaceholder(
        QStringLiteral("请输入要发送的文字信息，回车后调用大模型翻译，再次回车发送消息。按Shift+Enter换行。"));
    m_msgInput->setFixedHeight(80);
    m_msgInput->installEventFilter(this);
    m_msgInput->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_msgInput, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(m_msgInput);
        menu.addAction(QStringLiteral("全部复制"), this, [this] {
            if (!m_msgInput->Text().isEmpty())
                QApplication::clipboard()->setText(m_msgInput->Text());
        });
        menu.addAction(QStringLiteral("粘贴"), this, [this] {
            const QString text = QApplication::clipboard()->text();
            if (!text.isEmpty())
                m_msgInput->SetText(m_msgInput->Text() + text);
        });
        menu.exec(m_msgInput->mapToGlobal(at));
    });
    connect(m_msgInput, &QPlainTextEdit::textChanged, this, [this] {
        // A changed text is translated again on the next Enter.
        if (m_IsSendMode) {
            m_send->setProperty("Tag", QVariant());
            setIsSendMode(false);
        }
    });
    layout->addWidget(m_msgInput);

    auto *strip = new QHBoxLayout;
    QPushButton *audio = sendButton(QStringLiteral("audio"), QStringLiteral("按住 说话"), bar);
    fitText(audio, 70, 25);
    connect(audio, &QPushButton::pressed, this, [this] { fireAndForget(AudioMsg(), QStringLiteral("AudioMsg")); });
    connect(audio, &QPushButton::released, this, [this] { CancelAudioMsg(); });
    audio->installEventFilter(this);
    strip->addWidget(audio);
    auto *waiting = new QLabel(bar);
    waiting->setObjectName(QStringLiteral("waiting"));
    waiting->setFixedSize(30, 30);
    waiting->setVisible(false);
    strip->addWidget(waiting);
    m_send = sendButton(QStringLiteral("send"), QStringLiteral("翻译"), bar);
    // After the first Enter it reads "回车直接发送", longer in most languages.
    fitText(m_send, 90, 25);
    connect(m_send, &QPushButton::clicked, this, [this] { fireAndForget(TransMsg(), QStringLiteral("TransMsg")); });
    strip->addWidget(m_send);
    // An AI reply that came while the operator was typing waits here until it is clicked.
    m_replySuggestion = new QLabel(bar);
    m_replySuggestion->setObjectName(QStringLiteral("replySuggestion"));
    m_replySuggestion->setCursor(Qt::PointingHandCursor);
    m_replySuggestion->setVisible(false);
    m_replySuggestion->installEventFilter(this);
    strip->addWidget(m_replySuggestion, 1);
    strip->addStretch();
    layout->addLayout(strip);
    refreshContactLine();
    return bar;
}

bool AppCenterView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_replySuggestion && event->type() == QEvent::MouseButtonRelease) {
        TakePendingReply();
        return true;
    }
    if (watched->objectName() == QLatin1String("audio") && event->type() == QEvent::FocusOut) {
        CancelAudioMsg();
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_msgInput || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Alt+Enter, Ctrl+Enter and Shift+Enter (as the placeholder says) start a new line.
    if (modifiers == Qt::AltModifier || modifiers == Qt::ControlModifier || modifiers == Qt::ShiftModifier) {
        if (event->type() == QEvent::KeyPress)
            m_msgInput->insertPlainText(QStringLiteral("\n"));
        return true;
    }
    // Enter itself puts no line break; its release translates or sends.
    if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
        fireAndForget(TransMsg(), QStringLiteral("TransMsg"));
    return true;
}

void AppCenterView::clearInputMessage()
{
    if (m_msgInput)
        m_msgInput->SetText(QString());
}

void AppCenterView::applyLayout()
{
    if (!m_column)
        return;
    const bool landscape = CurrentUserUtil::Instance().LandscapeMode();
    m_column->setVisible(landscape);
    m_bar->setVisible(!landscape);
    m_column->setFixedWidth(landscape ? LeftWidth() : 0);
    m_root->setColumnMinimumWidth(0, landscape ? LeftWidth() : 0);
    m_root->setRowMinimumHeight(0, landscape ? 0 : TopBarHeight);

    const bool expanded = m_ShowOrHide;
    m_headerName->setMaximumWidth(expanded ? QWIDGETSIZE_MAX : 20);
    m_showOrHide->SetText(QString::fromUtf8(expanded ? ExpandGlyph : CollapseGlyph));
    // The arrow stands at the column's right end: as far in as the design puts it, as long as
    // the whole glyph fits the column.
    QFont arrowFont(QString::fromLatin1(Controls::Styles::FontAwesomeFreeFamily));
    arrowFont.setPixelSize(ArrowSize);
    const int arrow = QFontMetrics(arrowFont).horizontalAdvance(QString::fromUtf8(expanded ? ExpandGlyph : CollapseGlyph));
    const int room = LeftWidth() - 2 * ColumnBorder - qMax(arrow, ArrowSize) - 2;
    m_showOrHide->setContentsMargins(qMax(0, qMin(expanded ? 120 : 40, room)), 0, 0, 0);
    m_addButton->setFixedWidth(expanded ? 120 : 40);
    m_addButton->setText(expanded ? T::L(QStringLiteral("MainWindow"), QStringLiteral("添加账户")) : QString());
    m_addButton->setContentsMargins(expanded ? 0 : 12, 0, 0, 0);
}

void AppCenterView::SwitchLayout(bool landscape)
{
    auto &user = CurrentUserUtil::Instance();
    user.setLandscapeMode(landscape);
    std::shared_ptr<Core::Service::ISystemSettingService> settings;
    try {
        settings = Core::Utils::IocUtil::Instance().Resolve<Core::Service::ISystemSettingService>();
    } catch (const InvalidOperationException &) {
        // the container is not built: the choice lasts for this run
    }
    if (!settings)
        return;
    // The sign-in makes the user's row; only the layout choice changes in it.
    if (auto row = settings->GetSystemSetting(user.CurrentUser.userId)) {
        row->LandscapeMode = landscape;
        settings->UpdateSystemSetting(*row);
    }
}

void AppCenterView::refreshTabLists()
{
    if (!m_tabList)
        return;
    QList<QObject *> items;
    for (BaseApp *page : std::as_const(m_AppListHeader))
        if (PageEntry *entry = m_entries.value(page))
            items << entry;
    m_syncingSelection = true;
    for (Controls::ListBox *list : {m_tabList, m_tabListTop}) {
        list->SetItemsSource(QVariant::fromValue(items));
        list->SetSelectedIndex(int(m_AppListHeader.indexOf(m_CurrentApp.data())));
    }
    m_syncingSelection = false;
}

void AppCenterView::refreshComposer()
{
    if (!m_send)
        return;
    m_send->setText(m_IsSendMode ? Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("回车直接发送"))
                                 : Core::Utils::T::L(QStringLiteral("AppCenterView"), QStringLiteral("翻译")));
    Controls::SetState(m_send, "SendMode", m_IsSendMode);
    if (m_CurrentAppVM) {
        const int at = m_sendLang->findText(m_CurrentAppVM->SendLangTarget());
        if (at >= 0)
            m_sendLang->setCurrentIndex(at);
    }
}

void AppCenterView::refreshContactLine()
{
    if (!m_contactName)
        return;
    m_contactName->setText(m_CurrentContact.isEmpty() ? Core::Utils::T::L(this, QStringLiteral("未选中联系人"))
                                                     : m_CurrentContact);
    m_settingSource->setText(m_TranslateSettingSource);
}

} // namespace Corvanti::View
