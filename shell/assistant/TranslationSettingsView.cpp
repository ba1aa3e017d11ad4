/*
 * Builds the panel that edits the translation settings of an account and of the chat open in it,
 * and keeps it in step with the page's view model. One setting view model holds the account-wide
 * record, a second the contact's, and two radio buttons choose the column shown. Notices from the
 * page's view model arrive in onAppPropertyChanged, which loads records and calls refresh; refresh
 * may check a radio, whose toggled signal loads again and switches the column. Creating or
 * deleting a contact's setting changes the store first and then announces the contact anew, which
 * starts that same path.
 */
#include "shell/assistant/TranslationSettingsView.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "core/service/LocalServices.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "shell/assistant/TranslationSettingsVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Sentence.h"
#include "shell/controls/FlowRow.h"
#include "shell/controls/Styles.h"
#include "shell/controls/popups/MessageBox.h"
#include "shell/pages/BaseAppVM.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <tuple>

namespace Corvanti::View {

using Controls::TextBlock;
using ViewModel::BaseAppVM;
using ViewModel::TranslationSettingsVM;

namespace {

// Falls back to a view model over its own TranslateService when the container yields null or
// throws InvalidOperationException; other exceptions pass through. The view needs two separate
// instances, since each holds a single attached record.
std::shared_ptr<TranslationSettingsVM> resolveSettings()
{
    try {
        if (auto vm = Core::Utils::IocUtil::Instance().Resolve<TranslationSettingsVM>())
            return vm;
    } catch (const InvalidOperationException &) {
        // the container is not built yet
    }
    return std::make_shared<TranslationSettingsVM>(std::make_shared<Core::Service::TranslateService>());
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #DCDFE6;"));
    return line;
}

TextBlock *text(const QString &value, QWidget *parent, bool bold = false)
{
    auto *block = new TextBlock(value, parent);
    // Plain text keeps Qt from reading a "<" in a label or translation as markup.
    block->setTextFormat(Qt::PlainText);
    // The panel is 200 wide: a longer text (or its translation) wraps instead of widening it.
    block->setWordWrap(true);
    if (bold)
        block->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return block;
}

// `property` serves twice, as object name and as binding path, so it must be spelled exactly like
// a property of the view model. The box is bound both ways: a choice runs through the property's
// setter and is saved from there.
Controls::ElSelect *languageSelect(const QStringList &choices, TranslationSettingsVM *vm, const char *property,
                                   QWidget *parent)
{
    auto *select = new Controls::ElSelect(parent);
    select->setObjectName(QString::fromLatin1(property));
    Controls::SetClasses(select, {QStringLiteral("el-textbox")});
    select->setEditable(true);
    select->SetStoredChoices(choices);
    // Sized by the panel, not by the longest language name.
    select->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    select->setMinimumContentsLength(4);
    Binding::bind(select, "StoredText", vm, QString::fromLatin1(property), BindingMode::TwoWay);
    return select;
}

} // namespace

TranslationSettingsView::TranslationSettingsView(QWidget *parent, std::shared_ptr<TranslationSettingsVM> accountVM,
                                                 std::shared_ptr<TranslationSettingsVM> contactVM)
    : QWidget(parent), m_state(new TranslationSettingsPanelState(this))
{
    setObjectName(QStringLiteral("TranslationSettingsView"));
    // Set before the columns are bound in InitializeComponent, so the account-wide column is the
    // one that starts visible.
    m_state->setUseGlobelConfig(true);
    // Both view models must exist before InitializeComponent, which binds controls to their raw
    // pointers and loads the account's record.
    m_account = accountVM ? std::move(accountVM) : resolveSettings();
    m_contact = contactVM ? std::move(contactVM) : resolveSettings();
    InitializeComponent();
    OnInitialized();
}

TranslationSettingsView::~TranslationSettingsView()
{
    // Cut here because QObject would drop the connection only after this class's members are
    // destroyed, and the slot uses them.
    disconnect(m_appConnection);
}

BaseAppVM *TranslationSettingsView::DataContext() const
{
    return m_app;
}

void TranslationSettingsView::OnInitialized()
{
    fireAndForget(Core::Utils::T::InitCultureOnLoaded(this), QStringLiteral("TranslationSettingsView"));
}

// Called once for each column, so object names such as "Lang" or "TranslateSend" occur twice in
// the panel; a search by name has to start from contactColumn or accountColumn. The controls hold
// no state of their own beyond the binding to `vm`.
QWidget *TranslationSettingsView::settingControls(TranslationSettingsVM *vm, const QString &backTooltip,
                                                  QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *languages = new QFrame(box);
    languages->setObjectName(QStringLiteral("languages"));
    languages->setStyleSheet(QStringLiteral("#languages { border: 1px solid #DCDFE6; }"));
    auto *languagesLayout = new QVBoxLayout(languages);
    languagesLayout->addWidget(text(QStringLiteral("对方语言⇓"), languages));
    // Only the other side's language takes the GetLangCodeWithAuto list; the two target languages
    // below use GetLangCode.
    languagesLayout->addWidget(languageSelect(Core::Utils::Globals::GetLangCodeWithAuto(), vm, "Lang", languages));
    languagesLayout->addWidget(text(QStringLiteral("接收信息翻译为⇓显示"), languages));
    languagesLayout->addWidget(languageSelect(Core::Utils::Globals::GetLangCode(), vm, "LangTarget", languages));
    layout->addWidget(languages);
    layout->addWidget(text(QStringLiteral("输入内容翻译为⇓发送"), box));
    layout->addWidget(languageSelect(Core::Utils::Globals::GetLangCode(), vm, "SendLangTarget", box));

    // Label and bound property of each switch, in the order shown. The property names must match
    // those of TranslationSettingsVM, as they are looked up by text at run time.
    const QList<QPair<QString, const char *>> switches = {
        {QStringLiteral("接收消息自动翻译"), "AutoTranslateReceive"},
        {QStringLiteral("发送消息自动翻译"), "TranslateSend"},
        {QStringLiteral("开启回翻"), "TranslateBack"},
        {QStringLiteral("群消息自动翻译"), "AutoTranslateGroupReceive"},
        {QStringLiteral("登录前自动翻译历史消息"), "TranslateHistory"},
        {QStringLiteral("发送时自动拦截中文"), "SendInterceptChinese"},
    };
    for (const auto &[label, property] : switches) {
        auto *row = new QHBoxLayout;
        row->addWidget(text(label, box), 1);
        auto *toggle = new Controls::ElSwitch(box);
        toggle->setObjectName(QString::fromLatin1(property));
        // Compares the characters, since two equal literals need not share an address. The tooltip
        // differs between the columns, which is why it comes in as a parameter.
        if (qstrcmp(property, "TranslateBack") == 0)
            toggle->setToolTip(backTooltip);
        Binding::bind(toggle, "IsChecked", vm, QString::fromLatin1(property), BindingMode::TwoWay);
        row->addWidget(toggle);
        layout->addLayout(row);
    }
    return box;
}

// Creates all widgets once; later changes only set texts, visibility and checked radios. The
// radios are connected while m_state and both view models already exist, because checking one at
// the end runs its handler at once.
void TranslationSettingsView::InitializeComponent()
{
    Controls::Styles::EnsureResources();
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    // Row 1: which setting is edited.
    auto *header = new QWidget(this);
    header->setFixedHeight(50);
    Controls::SetClasses(header, {QStringLiteral("el-radio-group")});
    // The two choices side by side, one under the other where a translation is too long for that.
    auto *headerLayout = new Controls::FlowRow(header);
    headerLayout->setContentsMargins(9, 0, 9, 0);
    headerLayout->setSpacing(12);
    auto *group = new QButtonGroup(header);
    group->setObjectName(QStringLiteral("翻译设置"));
    m_current = new QRadioButton(QStringLiteral("当前联系人"), header);
    m_current->setObjectName(QStringLiteral("current"));
    m_globel = new QRadioButton(QStringLiteral("全局联系人"), header);
    m_globel->setObjectName(QStringLiteral("globel"));
    group->addButton(m_current);
    group->addButton(m_globel);
    headerLayout->addWidget(m_current);
    headerLayout->addWidget(m_globel);
    root->addWidget(header);
    // The radio that loses its check emits toggled as well, with false. Without the test a switch
    // would run both handlers and the later one would decide the column.
    connect(m_current, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onCurrentChecked();
    });
    connect(m_globel, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onGlobelChecked();
    });

    // Row 2: the columns.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling, a child that cannot shrink would be cut off at the panel's edge;
    // new rows have to wrap or stay narrow.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *stack = new QVBoxLayout(content);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // A: the contact column.
    auto *contactColumn = new QWidget(content);
    contactColumn->setObjectName(QStringLiteral("contactColumn"));
    auto *contactLayout = new QVBoxLayout(contactColumn);
    contactLayout->setContentsMargins(0, 0, 0, 0);

    // The contact column holds three blocks: the contact's own settings, the offer to create them
    // and the notice that no contact is chosen. refresh decides which of them show, while the
    // column as a whole follows UseUserConfig.
    m_contactSettings = new QWidget(contactColumn);
    m_contactSettings->setObjectName(QStringLiteral("contactSettings"));
    auto *ownLayout = new QVBoxLayout(m_contactSettings);
    ownLayout->setContentsMargins(0, 0, 0, 0);
    // The contact's name and what follows it read as one heading, however long the name.
    auto *heading = new Controls::Sentence(m_contactSettings);
    heading->setObjectName(QStringLiteral("heading"));
    // Starts empty; refresh puts the contact's name in.
    m_heading = heading->AddPiece(QString(), true);
    m_heading->setObjectName(QStringLiteral("headingName"));
    heading->AddPiece(QStringLiteral("的翻译设置"), true);
    ownLayout->addWidget(heading);
    auto *remove = new Controls::ElButton(m_contactSettings);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setText(QStringLiteral("删除翻译设置"));
    connect(remove, &QPushButton::clicked, this, &TranslationSettingsView::DeleteSetting);
    ownLayout->addWidget(remove, 0, Qt::AlignLeft);
    ownLayout->addWidget(settingControls(
        m_contact.get(), QStringLiteral("打开回翻，发送消息将隐藏原文显示译文，切换好友刷新消息列表才生效"),
        m_contactSettings));
    contactLayout->addWidget(m_contactSettings);

    m_offer = new QWidget(contactColumn);
    m_offer->setObjectName(QStringLiteral("offer"));
    auto *offerLayout = new QVBoxLayout(m_offer);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    // Each line of the offer is one sentence of pieces (texts and the contact's name) that wraps as
    // a whole in the narrow panel.
    const auto line = [&](std::initializer_list<std::pair<QString, bool>> parts, TextBlock **name = nullptr) {
        auto *sentence = new Controls::Sentence(m_offer);
        for (const auto &[part, bold] : parts) {
            TextBlock *piece = sentence->AddPiece(part, bold);
            // An empty part marks the place of the contact's name, and its piece is handed out
            // through `name`. In the first line below that is the second of three parts. With
            // several empty parts the last one would win.
            if (name && part.isEmpty())
                *name = piece;
        }
        offerLayout->addWidget(sentence);
    };
    TextBlock *name1 = nullptr;
    TextBlock *name2 = nullptr;
    line({{QStringLiteral("未找到"), false}, {QString(), true}, {QStringLiteral("个性化翻译"), false}}, &name1);
    line({{QStringLiteral("将使用当前应用的全局翻译设置"), false}});
    line({{QStringLiteral("请切换"), false}, {QStringLiteral("全局联系人"), true}, {QStringLiteral("查看详情"), false}});
    auto *create = new Controls::ElButton(m_offer);
    create->setObjectName(QStringLiteral("create"));
    create->setText(QStringLiteral("新建个性化翻译"));
    connect(create, &QPushButton::clicked, this, &TranslationSettingsView::CreateSetting);
    offerLayout->addWidget(create, 0, Qt::AlignLeft);
    line({{QStringLiteral("你也可以为"), true}, {QString(), true}, {QStringLiteral("创建个性化翻译设置"), false}}, &name2);
    // Kept so that refresh can write the open contact's name into both sentences.
    m_offerNames = {name1, name2};
    contactLayout->addWidget(m_offer);

    m_noContact = new QWidget(contactColumn);
    m_noContact->setObjectName(QStringLiteral("noContact"));
    m_noContact->setAttribute(Qt::WA_StyledBackground);
    m_noContact->setStyleSheet(QStringLiteral("#noContact { background: antiquewhite; }"));
    auto *noticeLayout = new QVBoxLayout(m_noContact);
    noticeLayout->addWidget(text(QStringLiteral("未选中联系人"), m_noContact));
    contactLayout->addWidget(m_noContact);
    // Visibility hangs on m_state and not on the radios, so the radio handlers must set both flags
    // to switch columns.
    Binding::bind(Controls::VisibilityTarget::Of(contactColumn), "Visible", m_state, QStringLiteral("UseUserConfig"));
    stack->addWidget(contactColumn);

    // B: the account-wide column.
    auto *accountColumn = new QWidget(content);
    accountColumn->setObjectName(QStringLiteral("accountColumn"));
    auto *accountLayout = new QVBoxLayout(accountColumn);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->addWidget(text(QStringLiteral("*应用全局翻译设置"), accountColumn, true));
    accountLayout->addWidget(
        settingControls(m_account.get(), QStringLiteral("打开回翻，发送消息将隐藏原文显示译文"), accountColumn));
    Binding::bind(Controls::VisibilityTarget::Of(accountColumn), "Visible", m_state, QStringLiteral("UseGlobelConfig"));
    stack->addWidget(accountColumn);

    // C: account-wide only, always shown.
    stack->addWidget(separator(content));
    auto *confirmRow = new QHBoxLayout;
    confirmRow->addWidget(text(QStringLiteral("确认后发送"), content));
    confirmRow->addStretch();
    auto *confirm = new Controls::ElSwitch(content);
    confirm->setObjectName(QStringLiteral("SendAfterConfirmation"));
    // Bound to the account's view model whichever column is shown, so this switch edits the
    // account-wide record even while a contact's settings are on screen.
    Binding::bind(confirm, "IsChecked", m_account.get(), QStringLiteral("SendAfterConfirmation"), BindingMode::TwoWay);
    confirmRow->addWidget(confirm);
    stack->addLayout(confirmRow);
    stack->addWidget(separator(content));
    stack->addWidget(text(QStringLiteral("翻译字体样式"), content, true));

    // Builds a caption and a grid of exclusive radios for one setting. `target` is the property
    // that is written, while each choice names a read-only flag that tells whether its value is
    // the current one. Picking the size 18 writes FontSize, the view model raises the four size
    // flags, and FontSizeLarge reads true.
    const auto radioRow = [&](const QString &label, const QString &groupName, const QString &style,
                              const QList<std::tuple<QString, const char *, QVariant, QString>> &choices,
                              const char *target) {
        // The caption above, the four choices two by two: a row of all five is wider than the panel.
        stack->addWidget(text(label, content));
        auto *row = new QGridLayout;
        int placed = 0;
        auto *buttons = new QButtonGroup(content);
        buttons->setObjectName(groupName);
        for (const auto &[caption, flag, value, colour] : choices) {
            auto *radio = new QRadioButton(caption, content);
            radio->setObjectName(QString::fromLatin1(flag));
            Controls::SetClasses(radio, {style});
            // The size choices pass no colour and keep the default look.
            if (!colour.isEmpty())
                radio->setStyleSheet(QStringLiteral("color: ") + colour + QLatin1Char(';'));
            buttons->addButton(radio);
            // Carries the flag to the radio only; as the flag has no setter, the way back is the
            // toggled handler below.
            Binding::bind(radio, "checked", m_account.get(), QString::fromLatin1(flag));
            const QVariant chosen = value;
            // Also runs when the binding checks a radio during a load. The value written then is
            // the one just loaded, and with no record attached yet nothing is saved.
            connect(radio, &QRadioButton::toggled, this, [this, target, chosen](bool on) {
                if (on)
                    m_account->SetValue(QString::fromLatin1(target), chosen);
            });
            // Counts off two per row: the fourth choice has placed = 3 and lands in row 1, column
            // 1.
            row->addWidget(radio, placed / 2, placed % 2);
            ++placed;
        }
        // Column 2 stays empty and takes the spare width, which keeps the two real columns
        // together on the left.
        row->setColumnStretch(2, 1);
        stack->addLayout(row);
    };
    // The third entry is the value stored, the fourth the colour of the caption. The stored values
    // must equal those the FontColor flags compare with, or a picked radio would not be recognised
    // as the current one; the same holds for the sizes below.
    radioRow(QStringLiteral("字体颜色"), QStringLiteral("gcolor"), QStringLiteral("el-radio-group-color"),
             {{QStringLiteral("绿色"), "FontColorGreen", QStringLiteral("#67C23A"), QStringLiteral("#67C23A")},
              {QStringLiteral("红色"), "FontColorRed", QStringLiteral("#F56C6C"), QStringLiteral("#F56C6C")},
              {QStringLiteral("黄色"), "FontColorYellow", QStringLiteral("#E6A23C"), QStringLiteral("#E6A23C")},
              {QStringLiteral("灰色"), "FontColorGray", QStringLiteral("#909399"), QStringLiteral("#909399")}},
             "FontColor");
    radioRow(QStringLiteral("字体尺寸"), QStringLiteral("gsize"), QStringLiteral("el-radio"),
             {{QStringLiteral("小"), "FontSizeSmall", 13, QString()},
              {QStringLiteral("中"), "FontSizeMedium", 14, QString()},
              {QStringLiteral("大"), "FontSizeLarge", 18, QString()},
              {QStringLiteral("极大"), "FontSizeExtralarge", 20, QString()}},
             "FontSize");
    stack->addStretch();

    // The account instance starts on the setting of whatever account is selected (none yet: "globel").
    m_account->InitGlobel(m_app);
    // Fires toggled, so onGlobelChecked runs here and loads the account record once more. During
    // construction m_app is still null, and edits are not stored until SetDataContext brings a
    // page view model.
    m_globel->setChecked(true);
    refresh();
}

void TranslationSettingsView::SetDataContext(BaseAppVM *app)
{
    if (app == m_app && (app || !m_appConnection))
        return;
    // Only the current page view model is followed: an earlier account's notices would otherwise
    // be copied into, and stored for, the account shown now.
    disconnect(m_appConnection);
    m_appConnection = {};
    m_app = app;
    Controls::SetDataContext(this, app);
    if (app)
        m_appConnection =
            connect(app, &ObservableObject::PropertyChanged, this, &TranslationSettingsView::onAppPropertyChanged);
    // Noted before anything is loaded, so a later CurrentContact notice for the same contact does
    // not load the records again.
    m_shownContact = app ? app->CurrentContact() : QString();
    // Both instances follow the account at once, whatever contact is open.
    attachBoth();
    // The wanted radio may still be checked from the previous account, and then refresh causes no
    // toggled signal. The direct calls that follow set the column in that case too.
    refresh();
    // The column follows the new account's contact.
    if (m_app && m_app->HasCurrentUserConfig())
        onCurrentChecked();
    else
        onGlobelChecked();
}

// The account's record is reloaded each time, the contact's only while a chat is open, since its
// key needs a contact name.
void TranslationSettingsView::attachBoth()
{
    m_account->InitGlobel(m_app);
    if (m_app && !m_app->CurrentContact().isEmpty())
        m_contact->Init(m_app->ID(), m_app->CurrentContact(), m_app);
}

void TranslationSettingsView::onAppPropertyChanged(const QString &name)
{
    if (!m_app)
        return;
    if (name == QLatin1String("SendLangTarget")) {
        // A send language chosen on the page belongs to the record in force: the contact's own if
        // there is one, else the account's. Setting it on that view model also saves it; the push
        // back to the page ends there, because the record already holds the value.
        TranslationSettingsVM *target = m_app->HasCurrentUserConfig() ? m_contact.get() : m_account.get();
        target->setSendLangTarget(m_app->SendLangTarget());
    } else if (name == QLatin1String("CurrentContact")) {
        const QString contact = m_app->CurrentContact();
        // An empty contact is remembered as well, which makes a return to the same contact count
        // as a change. bounceContact relies on this: "Bob" to "" loads nothing, "" to "Bob" loads
        // both records.
        const bool changed = contact != m_shownContact;
        m_shownContact = contact;
        if (changed && !contact.isEmpty())
            attachBoth();
        refresh();
    }
}

// Brings names, visible blocks and radios in line with the page's view model. It loads nothing
// itself, but checking a radio does, through that radio's handler. With no page view model the
// contact is empty and the account-wide choice is checked.
void TranslationSettingsView::refresh()
{
    const bool hasApp = m_app;
    const QString contact = hasApp ? m_app->CurrentContact() : QString();
    const bool own = hasApp && m_app->HasCurrentUserConfig();
    const bool none = hasApp && m_app->HasCurrentUserNoneConfig();
    m_heading->setText(contact);
    for (TextBlock *name : std::as_const(m_offerNames))
        name->setText(contact);
    m_contactSettings->setVisible(own);
    m_offer->setVisible(none);
    m_noContact->setVisible(contact.isEmpty());
    m_current->setVisible(hasApp);
    // A contact with its own setting leaves only the "current" choice on show. Without one both
    // choices are offered, and the "current" one leads to the block that creates a setting.
    m_globel->setVisible(!own);
    // The radios follow whether the contact has its own setting; a radio that becomes checked
    // attaches its instance and shows its column.
    if (own) {
        // A radio already checked is left alone; its record was loaded by attachBoth or by its own
        // handler.
        if (!m_current->isChecked())
            m_current->setChecked(true);
    } else if (!m_globel->isChecked()) {
        m_globel->setChecked(true);
    }
}

void TranslationSettingsView::onCurrentChecked()
{
    if (!m_current->isChecked())
        m_current->setChecked(true); // runs this again through the radio
    // With no chat open the column is still shown, and there the notice that no contact is chosen
    // takes the place of the settings.
    if (m_app && !m_app->CurrentContact().isEmpty())
        m_contact->Init(m_app->ID(), m_app->CurrentContact(), m_app);
    // One flag goes off before the other goes on, so the two columns are not visible together.
    m_state->setUseGlobelConfig(false);
    m_state->setUseUserConfig(true);
}

// Counterpart of onCurrentChecked. When called directly with the radio unchecked, the check runs
// this method a second time from inside; both passes load the same record, so the result is the
// same.
void TranslationSettingsView::onGlobelChecked()
{
    if (!m_globel->isChecked())
        m_globel->setChecked(true);
    m_account->InitGlobel(m_app);
    m_state->setUseUserConfig(false);
    m_state->setUseGlobelConfig(true);
}

// Makes all followers of CurrentContact take the chat as newly opened, this view included. The
// name is copied first, because the first setter clears it. Callers must have tested m_app.
void TranslationSettingsView::bounceContact()
{
    const QString contact = m_app->CurrentContact();
    m_app->setCurrentContact(QString());
    m_app->setCurrentContact(contact);
}

void TranslationSettingsView::DeleteSetting()
{
    if (!m_app)
        return;
    // Has to come before the bounce, or the reload would find the contact's record still stored.
    m_contact->DeleteTranslateSetting(m_app->ID(), m_app->CurrentContact());
    bounceContact();
    // The page's view model may still hold the deleted record's values, so it is given the
    // account-wide ones, which the bounce has just reloaded into m_account when a contact is open.
    // The placeholder notice comes last, after both values are set.
    m_app->setSendLangTarget(m_account->SendLangTarget());
    m_app->setTranslateSend(m_account->TranslateSend());
    emit m_app->PlaceholderChanged();
}

void TranslationSettingsView::CreateSetting()
{
    if (!m_app || m_app->CurrentContact().isEmpty())
        return;
    try {
        // Only stores and attaches the record; the panel still shows the offer until the bounce
        // below makes refresh look again.
        m_contact->Create(m_app->ID(), m_app->CurrentContact());
    } catch (const UserFacingException &e) {
        // Returns without a bounce, so the offer stays on screen and the user can go on with the
        // account-wide settings.
        Controls::MessageBox::MessageBox::Show(describeException(e), QStringLiteral("提示"), this);
        return;
    }
    bounceContact();
}

} // namespace Corvanti::View
