#include "shell/assistant/OpenAiChatCreate.h"
#include "core/i18n/T.h"

#include "common/viewmodel/Binding.h"
#include "core/utils/ResourceUtil.h"
#include "shell/assistant/AgentDialogs.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

static void initAgentDialogResources()
{
    Q_INIT_RESOURCE(AssistantResources);
}

namespace Corvanti::View {

using ViewModel::OpenAiChatCreateVM;

namespace {

constexpr const char *LockGlyph = "\uE6B2";

Controls::TextBlock *label(const QString &text, QWidget *parent)
{
    auto *block = new Controls::TextBlock(text, parent);
    block->setFixedHeight(30);
    return block;
}

Controls::ElButton *sendButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new Controls::ElButton(parent);
    button->setObjectName(name);
    Controls::SetClasses(button, {QStringLiteral("send")});
    button->setText(text);
    // 80 px at least, wider where the caption in the interface's language needs it.
    button->setFixedHeight(30);
    button->setMinimumWidth(80);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

const QList<OpenAiChatCreate::ModelChoice> &OpenAiChatCreate::ModelChoices()
{
    static const QList<ModelChoice> choices = {
        {"国产大模型1", "DeepSeek"},
        {"GPT-5 mini", "GPT-5 mini"},
        {"国产大模型2", "通义千问-Max"},
    };
    return choices;
}

OpenAiChatCreate::OpenAiChatCreate(std::shared_ptr<OpenAiChatCreateVM> vm, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_vm(std::move(vm))
{
    initAgentDialogResources();
    Core::Utils::ResourceUtil::EnsureRegistered();
    Controls::Styles::EnsureResources();
    setObjectName(QStringLiteral("OpenAiChatCreate"));
    setWindowTitle(QStringLiteral("新建智能体"));
    resize(350, 550);
    setMinimumSize(350, 300);
    Controls::Styles::SetSheets(this, {QStringLiteral("res://Corvanti/View/OpenAiChat.css"),
                                       QString::fromLatin1(Controls::Styles::ButtonsSheet),
                                       QString::fromLatin1(Controls::Styles::IconsSheet)});
    Controls::SetDataContext(this, m_vm.get());
    Controls::SetCommandContext(this, this);
    OpenAiChatCreateVM *source = m_vm.get();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->addWidget(label(QStringLiteral("*模型"), this));

    m_model = new Controls::ElSelect(this);
    m_model->setObjectName(QStringLiteral("Model"));
    m_model->setEditable(true);
    m_model->SetPlaceholder(Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("请选择模型")));
    Controls::SetClasses(m_model, {QStringLiteral("el-textbox")});
    m_model->setFixedSize(300, 30);
    for (const ModelChoice &choice : ModelChoices())
        m_model->addItem(Core::Utils::T::L(QStringLiteral("Globals"), QString::fromUtf8(choice.shown)),
                         QString::fromUtf8(choice.value));
    // Bound by value: the list shows the display text of the stored model.
    const auto showModel = [this, source] {
        const int index = m_model->findData(source->Model());
        if (index != m_model->currentIndex() || index < 0)
            m_model->setCurrentIndex(index);
        if (index < 0)
            m_model->setEditText(QString());
    };
    showModel();
    connect(m_model, &QComboBox::currentIndexChanged, this, [this, source](int index) {
        if (index >= 0)
            source->setModel(m_model->itemData(index).toString());
    });
    stack->addWidget(m_model);

    stack->addWidget(label(QStringLiteral("*名称"), this));
    m_name = new Controls::ElTextBox(this);
    m_name->setObjectName(QStringLiteral("Name"));
    m_name->SetPlaceholder(Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("请输入名称")));
    Controls::SetClasses(m_name, {QStringLiteral("single"), QStringLiteral("el-textbox")});
    m_name->setFixedSize(300, 30);
    m_name->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_name->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Binding::bind(m_name, "Text", source, QStringLiteral("Name"), BindingMode::TwoWay);
    stack->addWidget(m_name);

    stack->addWidget(label(QStringLiteral("提示词(告诉AI如何行事以及如何回应。尽可能明确和具体。)"), this));
    auto *lockRow = new QHBoxLayout;
    auto *passwordLabel = new Controls::TextBlock(QStringLiteral("密码:"), this);
    passwordLabel->setStyleSheet(QStringLiteral("font-size: 14px;"));
    // Its whole text, in whichever language: the field beside it takes what is left.
    passwordLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    lockRow->addWidget(passwordLabel);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Encryptedpwd"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setFixedWidth(176);
    lockRow->addWidget(m_password);
    m_lock = sendButton(QStringLiteral("lock"), QString(), this);
    m_lock->SetText(QString::fromUtf8(LockGlyph));
    m_lock->SetIconPostion(Controls::IconPostion::Left);
    connect(m_lock, &QPushButton::clicked, this, &OpenAiChatCreate::Lock);
    lockRow->addWidget(m_lock);
    lockRow->addStretch();
    stack->addLayout(lockRow);

    m_prompts = new QPlainTextEdit(this);
    m_prompts->setObjectName(QStringLiteral("Prompts"));
    m_prompts->setFixedSize(300, 250);
    m_prompts->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A plain-text box: pasted pictures never land in it.
    connect(m_prompts, &QPlainTextEdit::textChanged, this, [this, source] {
        if (!m_showing && !source->Encrypted())
            source->setPrompts(m_prompts->toPlainText());
    });
    stack->addWidget(m_prompts);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    auto *apply = sendButton(QStringLiteral("apply"), QStringLiteral("应用"), this);
    connect(apply, &QPushButton::clicked, this, [this] {
        m_vm->Apply();
        accept();
    });
    m_import = sendButton(QStringLiteral("import"), QStringLiteral("导入"), this);
    connect(m_import, &QPushButton::clicked, this, [this] { m_vm->Import(); });
    Binding::bind(Controls::VisibilityTarget::Of(m_import), "Visible", source, QStringLiteral("BuildIn"),
                  BindingMode::OneWay, std::make_shared<NegateConverter>());
    auto *exportButton = sendButton(QStringLiteral("export"), QStringLiteral("导出"), this);
    connect(exportButton, &QPushButton::clicked, this, [this] { m_vm->Export(); });
    buttons->addSpacing(20);
    buttons->addWidget(apply);
    buttons->addWidget(m_import);
    buttons->addWidget(exportButton);
    buttons->addStretch();
    stack->addLayout(buttons);
    stack->addStretch();

    connect(source, &ObservableObject::PropertyChanged, this, [this, showModel](const QString &name) {
        if (name == QLatin1String("Model"))
            showModel();
        else if (name == QLatin1String("Prompts") || name == QLatin1String("Encrypted") ||
                 name == QLatin1String("BuildIn"))
            showPrompt();
    });
    showPrompt();
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

void OpenAiChatCreate::showPrompt()
{
    const bool locked = m_vm->Encrypted();
    m_name->setReadOnly(m_vm->BuildIn());
    m_lock->setText(locked ? Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("显示提示词"))
                           : Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("加密提示词")));
    m_prompts->setReadOnly(locked);
    // A locked prompt shows one star per character; the text itself stays in the view model.
    const QString shown = locked ? QString(m_vm->Prompts().size(), QLatin1Char('*')) : m_vm->Prompts();
    if (m_prompts->toPlainText() != shown) {
        m_showing = true;
        m_prompts->setPlainText(shown);
        m_showing = false;
    }
}

void OpenAiChatCreate::Lock()
{
    const QString password = m_password->text();
    if (password.isEmpty()) {
        AgentDialogs::Show()(this,
                             Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("请先输入密码")),
                             Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("提示")),
                             AgentDialogs::MessageBoxButton::OK, AgentDialogs::MessageBoxImage::None);
        m_password->setFocus();
        return;
    }
    if (!m_vm->Encrypted()) {
        m_vm->setKey(password);
        m_vm->setEncrypted(true);
        m_vm->Apply();
        return;
    }
    if (password == m_vm->Key()) {
        m_vm->setEncrypted(false);
        m_vm->Apply();
        return;
    }
    AgentDialogs::Show()(
        this, Core::Utils::T::L(QStringLiteral("OpenAiChatCreate"), QStringLiteral("密码错误，请重新输入！")),
        QString(), AgentDialogs::MessageBoxButton::OK, AgentDialogs::MessageBoxImage::None);
    m_password->setFocus();
}

} // namespace Corvanti::View
