#include "shell/tools/QuickReplyEditWindow.h"

#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/i18n/T.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Styles.h"
#include "shell/mainwindow/MainWindowResources.h"
#include "shell/tools/QuickReplyVM.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace Corvanti::Tools {

namespace {

constexpr int FieldWidth = 214;
constexpr int PairGap = 16;

// The window keeps its light look in the night theme too: every colour is its own, over the
// application's night rules.
const char *const OwnSheet = R"(
QDialog#QuickReplyEditWindow { background: #F3F4F6; }
#editorCard { background: #FFFFFF; border-radius: 12px; }
#sectionCard { border: 1px solid #E5E7EB; border-radius: 10px; }
#sectionTitle { font-size: 14px; font-weight: bold; color: #111827; background: transparent; }
#fieldLabel, #visibilityCaption { font-size: 12px; color: #4B5563; background: transparent; }
QLineEdit[class~="singleLine"] { padding: 0 8px; font-size: 13px; color: #111827;
    background: #FFFFFF; border: 1px solid #D1D5DB; border-radius: 6px; selection-background-color: #93C5FD; }
QLineEdit[class~="singleLine"]:focus, QPlainTextEdit#Content:focus { border-color: #2563EB; }
QPlainTextEdit#Content { font-size: 13px; color: #111827; background: #FFFFFF; border: 1px solid #D1D5DB;
    border-radius: 6px; padding: 4px; selection-background-color: #A7F3D0; }
#visibilityBox { background: #FFFFFF; border: 1px solid #DDD6FE; border-radius: 6px; }
#visibilityBox QCheckBox { font-size: 13px; color: #111827; background: transparent; }
#visibilityBox QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #8B8FA3; border-radius: 3px; background: #FFFFFF; }
#visibilityBox QCheckBox::indicator:checked { border-color: #7C3AED; background: #7C3AED; }
Corvanti--Controls--ElButton[class~="secondary"] { border: 1px solid #D1D5DB; border-radius: 4px; background: #FFFFFF; }
Corvanti--Controls--ElButton[class~="secondary"]:hover { background: #F3F4F6; }
Corvanti--Controls--ElButton[class~="secondary"] Corvanti--Controls--TextBlock { color: #374151; }
)";

Controls::ElButton *actionButton(const QString &caption, const QString &style, QWidget *parent)
{
    auto *b = new Controls::ElButton(parent);
    b->setText(caption);
    Controls::SetClasses(b, {style});
    b->setFixedSize(88, 34);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

QuickReplyEditWindow::QuickReplyEditWindow(QuickReplyEditWindowVM *vm, QWidget *parent) : QDialog(parent), m_vm(vm)
{
    View::EnsureMainWindowResources();
    setObjectName(QStringLiteral("QuickReplyEditWindow"));
    setWindowTitle(QStringLiteral("快捷回复"));
    resize(560, 680);
    // The day palette under the window's own colours, whichever theme is in force.
    setPalette(style()->standardPalette());
    Controls::Styles::SetSheets(this, {QStringLiteral("res://Corvanti/View/MainWindow.light.css"),
                                       QString::fromLatin1(Controls::Styles::ButtonsSheet),
                                       QString::fromLatin1(Controls::Styles::IconsSheet)});
    setStyleSheet(styleSheet() + QString::fromUtf8(OwnSheet));
    Controls::SetDataContext(this, vm);
    Controls::SetCommandContext(this, vm);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("editorCard"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(15, 23, 42, 36));
    card->setGraphicsEffect(shadow);
    outer->addWidget(card);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto *basics = new QWidget;
    auto *basicsRow = new QHBoxLayout(basics);
    basicsRow->setContentsMargins(0, 0, 0, 0);
    basicsRow->setSpacing(0);
    basicsRow->addWidget(FieldBlock(QStringLiteral("标题"), "Name", FieldWidth, 0));
    basicsRow->addWidget(FieldBlock(QStringLiteral("标签"), "Label", FieldWidth, PairGap));
    basicsRow->addStretch();
    stack->addWidget(SectionCard(QStringLiteral("基础信息"), QStringLiteral("#2563EB"), QStringLiteral("#EFF6FF"), basics));

    auto *settings = new QWidget;
    auto *settingsRow = new QHBoxLayout(settings);
    settingsRow->setContentsMargins(0, 0, 0, 0);
    settingsRow->setSpacing(0);
    settingsRow->addWidget(FieldBlock(QStringLiteral("类型"), "ReplyType", FieldWidth, 0), 0, Qt::AlignBottom);
    auto *visibility = new QFrame;
    visibility->setObjectName(QStringLiteral("visibilityBox"));
    visibility->setFixedWidth(FieldWidth);
    auto *visibilityStack = new QVBoxLayout(visibility);
    visibilityStack->setContentsMargins(10, 6, 10, 6);
    visibilityStack->setSpacing(2);
    auto *visibilityCaption = new QLabel(QStringLiteral("可见范围"), visibility);
    visibilityCaption->setObjectName(QStringLiteral("visibilityCaption"));
    visibilityStack->addWidget(visibilityCaption);
    auto *isPublic = new QCheckBox(QStringLiteral("公用模板"), visibility);
    isPublic->setObjectName(QStringLiteral("IsPublic"));
    isPublic->setCursor(Qt::PointingHandCursor);
    Binding::bind(isPublic, "checked", vm, QStringLiteral("IsPublic"), BindingMode::TwoWay);
    visibilityStack->addWidget(isPublic);
    settingsRow->addSpacing(PairGap);
    settingsRow->addWidget(visibility, 0, Qt::AlignBottom);
    settingsRow->addStretch();
    stack->addWidget(
        SectionCard(QStringLiteral("模板设置"), QStringLiteral("#7C3AED"), QStringLiteral("#F5F3FF"), settings));

    auto *content = new QPlainTextEdit;
    content->setObjectName(QStringLiteral("Content"));
    content->setFixedHeight(190);
    content->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    content->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    content->setPlainText(vm->Content());
    connect(content, &QPlainTextEdit::textChanged, vm, [vm, content] { vm->setContent(content->toPlainText()); });
    stack->addWidget(
        SectionCard(QStringLiteral("回复内容"), QStringLiteral("#059669"), QStringLiteral("#ECFDF5"), content));
    stack->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = actionButton(QStringLiteral("取 消"), QStringLiteral("secondary"), card);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *confirm = actionButton(QStringLiteral("确 定"), QStringLiteral("primary"), card);
    confirm->setObjectName(QStringLiteral("confirm"));
    buttons->addWidget(cancel);
    buttons->addSpacing(12);
    buttons->addWidget(confirm);
    stack->addLayout(buttons);
    // Enter in a line field saves; only a click on "取 消" cancels.
    cancel->setAutoDefault(false);
    confirm->setDefault(true);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, [this, confirm] {
        confirm->setEnabled(false);
        fireAndForget(
            [](QPointer<QuickReplyEditWindow> window, QPointer<QuickReplyEditWindowVM> model,
               QPointer<QPushButton> button) -> QCoro::Task<void> {
                if (!model)
                    co_return;
                QCoro::Task<bool> submitting = model->TrySubmitAsync();
                const bool saved = co_await std::move(submitting);
                if (button)
                    button->setEnabled(true);
                // Not saved, the window stays open: the view model has said why.
                if (saved && window)
                    window->accept();
            }(this, m_vm, confirm),
            QStringLiteral("saving a quick reply"));
    });
    // The editor speaks the interface's language with the user centre's texts, whose entry it is.
    Core::Utils::T::UpdateControlsLanguage(QStringLiteral("UserCenter"), this);
}

QWidget *QuickReplyEditWindow::SectionCard(const QString &title, const QString &accent, const QString &tint,
                                           QWidget *content)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("sectionCard"));
    card->setProperty("section", title);
    // The tint is this card's alone; the border and corners are the sheet's.
    card->setStyleSheet(QStringLiteral("#sectionCard { background: %1; }").arg(tint));
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(14, 12, 14, 14);
    stack->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *bar = new QFrame(card);
    bar->setObjectName(QStringLiteral("accentBar"));
    bar->setFixedSize(4, 16);
    bar->setStyleSheet(QStringLiteral("#accentBar { background: %1; border-radius: 2px; }").arg(accent));
    auto *caption = new QLabel(title, card);
    caption->setObjectName(QStringLiteral("sectionTitle"));
    head->addWidget(bar);
    head->addWidget(caption);
    head->addStretch();
    stack->addLayout(head);
    content->setParent(card);
    stack->addWidget(content);
    return card;
}

QWidget *QuickReplyEditWindow::FieldBlock(const QString &label, const char *property, int width, int leftMargin)
{
    auto *block = new QWidget;
    block->setFixedWidth(width + leftMargin);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(leftMargin, 0, 0, 0);
    stack->setSpacing(4);
    auto *caption = new QLabel(label, block);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    stack->addWidget(caption);
    QLineEdit *box = SingleLineTextBox(property);
    box->setParent(block);
    stack->addWidget(box);
    return block;
}

QLineEdit *QuickReplyEditWindow::SingleLineTextBox(const char *property)
{
    auto *box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(property));
    Controls::SetClasses(box, {QStringLiteral("singleLine")});
    box->setFixedHeight(34);
    Binding::bind(box, "text", m_vm, QString::fromLatin1(property), BindingMode::TwoWay);
    return box;
}

} // namespace Corvanti::Tools
