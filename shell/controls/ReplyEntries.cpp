#include "shell/controls/ReplyEntries.h"

#include "common/viewmodel/Binding.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace Corvanti::Controls {

namespace {

// Template metrics.
constexpr int RuleTopMargin = 30;
constexpr int KeywordTopMargin = 10;
constexpr int EntryTopMargin = 10;
constexpr int RuleHeaderHeight = 30;
constexpr int KeywordHeaderHeight = 40;
constexpr int NotesHeight = 80;
constexpr int KeywordHeight = 30;
constexpr int RowHeight = 40;
constexpr int RadioRowHeight = 30;
constexpr int AddButtonHeight = 30;
constexpr int QuickReplyHeight = 100;
constexpr QSize SendImageSize(20, 20);
constexpr QSize RemarkDeleteSize(50, 24);

// A reply's text shown whole: as tall as its lines at its width, never a box that scrolls.
class WholeText : public QPlainTextEdit {
public:
    explicit WholeText(QWidget *parent) : QPlainTextEdit(parent)
    {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        // The text's lines at the width the box lays them out in, one line at least.
        const qreal margin = document()->documentMargin();
        const int width = qMax(1, viewport()->width() - int(std::ceil(2 * margin)));
        const QString text = toPlainText().isEmpty() ? QStringLiteral(" ") : toPlainText();
        const int lines = fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
        const int height = lines + int(std::ceil(2 * margin)) + 2 * frameWidth() + 2;
        if (height != this->height())
            setFixedHeight(height);
    }
};

// The entry's box: a border about 94 % as wide as the entry, centred.
QVBoxLayout *boxedStack(QWidget *entry, QWidget **box)
{
    auto *outer = new QHBoxLayout(entry);
    outer->setContentsMargins(entry->contentsMargins());
    entry->setContentsMargins(0, 0, 0, 0);
    *box = new QFrame(entry);
    (*box)->setObjectName(QStringLiteral("box"));
    outer->addStretch(3);
    outer->addWidget(*box, 94);
    outer->addStretch(3);
    auto *stack = new QVBoxLayout(*box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

TextBlock *caption(const QString &text, QWidget *parent, const QString &name)
{
    auto *block = new TextBlock(text, parent);
    block->setObjectName(name);
    return block;
}

ElButton *deleteButton(QWidget *parent)
{
    auto *button = new ElButton(parent);
    button->setObjectName(QStringLiteral("deleteButton"));
    button->SetIconPostion(IconPostion::Left);
    SetClasses(button, {QStringLiteral("el-icon-delete")});
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Calls the command on the command context of the list, with the button as sender.
void onClick(QAbstractButton *button, const char *command)
{
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, command] { InvokeCommand(CommandContextOf(button), command, button); });
}

} // namespace

AutoReplyListBoxItemTemplate::AutoReplyListBoxItemTemplate(QWidget *parent) : ListBoxItem(parent) {}

void AutoReplyListBoxItemTemplate::InitializeComponent()
{
    ObservableObject *rule = Item();
    setContentsMargins(0, RuleTopMargin, 0, 0);
    QWidget *box = nullptr;
    QVBoxLayout *stack = boxedStack(this, &box);

    auto *header = new QFrame(box);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(RuleHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    TextBlock *title = caption(QString(), header, QStringLiteral("title"));
    ElButton *remove = deleteButton(header);
    onClick(remove, "Delete");
    headerRow->addWidget(title);
    headerRow->addStretch();
    headerRow->addWidget(remove);
    stack->addWidget(header);

    auto *notesCaption = caption(QStringLiteral("自动回复内容"), box, QStringLiteral("notesCaption"));
    notesCaption->setContentsMargins(4, 0, 0, 0);
    stack->addWidget(notesCaption);
    auto *notes = new ElTextBox(box);
    notes->setObjectName(QStringLiteral("notes"));
    notes->SetPlaceholder(QStringLiteral("请输入备注名"));
    SetClasses(notes, {QStringLiteral("el-textbox")});
    notes->setFixedHeight(NotesHeight);
    auto *notesRow = new QHBoxLayout;
    notesRow->setContentsMargins(4, 0, 4, 0);
    notesRow->addWidget(notes);
    stack->addLayout(notesRow);

    auto *groupRow = new QHBoxLayout;
    groupRow->setContentsMargins(4, 4, 0, 0);
    auto *groupCaption = caption(QStringLiteral("同时监控群消息"), box, QStringLiteral("groupCaption"));
    groupCaption->setFixedHeight(RowHeight);
    auto *useGroup = new ElSwitch(box);
    useGroup->setObjectName(QStringLiteral("useGroup"));
    groupRow->addWidget(groupCaption);
    groupRow->addSpacing(4);
    groupRow->addWidget(useGroup);
    groupRow->addStretch();
    stack->addLayout(groupRow);

    auto *keywords = new ListBox(box);
    keywords->setObjectName(QStringLiteral("keywords"));
    keywords->SetScrollable(false);
    keywords->SetItemTemplate([] { return new AutoReplyListBoxItemInfoTemplate; });
    stack->addWidget(keywords);

    auto *add = new ElButton(box);
    add->setObjectName(QStringLiteral("addButton"));
    add->setText(QStringLiteral("添加触发规则"));
    SetClasses(add, {QStringLiteral("primary")});
    add->setFixedHeight(AddButtonHeight);
    onClick(add, "OnItemClick");
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(20, 4, 20, 4);
    addRow->addWidget(add);
    stack->addLayout(addRow);

    if (rule) {
        Binding::bind(title, "Text", rule, QStringLiteral("Index"), BindingMode::OneWay,
                      std::make_shared<FunctionConverter>(
                          [](const QVariant &v) { return QStringLiteral("回复") + QString::number(v.toInt()); }));
        Binding::bind(notes, "Text", rule, QStringLiteral("Notes"), BindingMode::TwoWay);
        Binding::bind(useGroup, "IsChecked", rule, QStringLiteral("UseGroup"), BindingMode::TwoWay);
        Binding::bind(keywords, "ItemsSource", rule, QStringLiteral("Datas"));
    }
}

AutoReplyListBoxItemInfoTemplate::AutoReplyListBoxItemInfoTemplate(QWidget *parent) : ListBoxItem(parent) {}

void AutoReplyListBoxItemInfoTemplate::InitializeComponent()
{
    ObservableObject *keyword = Item();
    setContentsMargins(0, KeywordTopMargin, 0, 0);
    QWidget *box = nullptr;
    QVBoxLayout *stack = boxedStack(this, &box);

    auto *header = new QWidget(box);
    header->setFixedHeight(KeywordHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 4, 10, 0);
    auto *title = caption(QStringLiteral("监控关键词"), header, QStringLiteral("keywordCaption"));
    title->setContentsMargins(4, 0, 0, 0);
    ElButton *remove = deleteButton(header);
    onClick(remove, "DeleteItem");
    headerRow->addWidget(title);
    headerRow->addStretch();
    headerRow->addWidget(remove);
    stack->addWidget(header);

    auto *text = new ElTextBox(box);
    text->setObjectName(QStringLiteral("keyword"));
    text->SetPlaceholder(QStringLiteral("请输监控关键词"));
    SetClasses(text, {QStringLiteral("single"), QStringLiteral("el-textbox")});
    text->setFixedHeight(KeywordHeight);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(4, 0, 4, 0);
    textRow->addWidget(text);
    stack->addLayout(textRow);

    auto *modeCaption = caption(QStringLiteral("匹配模式"), box, QStringLiteral("modeCaption"));
    modeCaption->setContentsMargins(4, 0, 0, 0);
    stack->addWidget(modeCaption);
    auto *modes = new QWidget(box);
    modes->setFixedHeight(RadioRowHeight);
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(5, 0, 0, 0);
    auto *exact = new QRadioButton(QStringLiteral("完全匹配"), modes);
    exact->setObjectName(QStringLiteral("allEquals"));
    auto *fuzzy = new QRadioButton(QStringLiteral("模糊匹配"), modes);
    fuzzy->setObjectName(QStringLiteral("fuzzy"));
    for (QRadioButton *radio : {exact, fuzzy})
        SetClasses(radio, {QStringLiteral("el-radio")});
    fuzzy->setChecked(true);
    // The two buttons of one keyword form one group, apart from every other keyword's.
    auto *group = new QButtonGroup(modes);
    group->addButton(exact);
    group->addButton(fuzzy);
    modeRow->addWidget(exact);
    modeRow->addSpacing(80);
    modeRow->addWidget(fuzzy);
    modeRow->addStretch();
    stack->addWidget(modes);

    if (keyword) {
        Binding::bind(group, "objectName", keyword, QStringLiteral("Index"), BindingMode::OneWay,
                      std::make_shared<FunctionConverter>([](const QVariant &v) { return v.toString(); }));
        Binding::bind(text, "Text", keyword, QStringLiteral("KeyWord"), BindingMode::TwoWay);
        Binding::bind(exact, "checked", keyword, QStringLiteral("AllEquals"), BindingMode::TwoWay);
        Binding::bind(fuzzy, "checked", keyword, QStringLiteral("AllEquals"), BindingMode::OneWay,
                      std::make_shared<NegateConverter>());
    }
}

ListBoxItemTemplate::ListBoxItemTemplate(QWidget *parent) : ListBoxItem(parent) {}

void ListBoxItemTemplate::InitializeComponent()
{
    ObservableObject *reply = Item();
    setContentsMargins(0, EntryTopMargin, 0, 0);
    // At least its design's height; a longer text makes it taller.
    setMinimumHeight(QuickReplyHeight + EntryTopMargin);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(1, EntryTopMargin + 1, 1, 1);
    stack->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(RuleHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 0, 10, 0);
    auto *name = caption(QString(), header, QStringLiteral("name"));
    auto *send = new ElButton(header);
    send->setObjectName(QStringLiteral("sendButton"));
    send->setCursor(Qt::PointingHandCursor);
    send->SetContentImage(ResourceImages::Load(QStringLiteral("res://Corvanti/Resources/send.svg"))
                              .scaled(SendImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    onClick(send, "OnSendMsg");
    headerRow->addWidget(name);
    headerRow->addStretch();
    headerRow->addWidget(send);
    stack->addWidget(header);

    auto *separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    stack->addWidget(separator);

    auto *label = caption(QString(), this, QStringLiteral("label"));
    label->setContentsMargins(10, 0, 0, 0);
    stack->addWidget(label);
    auto *content = new WholeText(this);
    content->setObjectName(QStringLiteral("content"));
    content->setReadOnly(true);
    content->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    content->setFrameShape(QFrame::NoFrame);
    auto *contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(10, 0, 10, 0);
    contentRow->addWidget(content, 0, Qt::AlignTop);
    stack->addLayout(contentRow, 1);

    if (reply) {
        Binding::bind(name, "Text", reply, QStringLiteral("Name"));
        Binding::bind(label, "Text", reply, QStringLiteral("Label"));
        Binding::bind(content, "plainText", reply, QStringLiteral("Content"));
    }
}

ListBoxItemFanRemark::ListBoxItemFanRemark(QWidget *parent) : ListBoxItem(parent) {}

void ListBoxItemFanRemark::InitializeComponent()
{
    ObservableObject *remark = Item();
    setContentsMargins(0, EntryTopMargin, 0, 0);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(2 + 1, EntryTopMargin + 4 + 1, 2 + 1, 4 + 1);
    stack->setSpacing(0);
    auto *text = caption(QString(), this, QStringLiteral("remark"));
    text->setWordWrap(true);
    stack->addWidget(text);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    auto *date = caption(QString(), this, QStringLiteral("createdAt"));
    auto *remove = new ElButton(this);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setText(QStringLiteral("删除"));
    SetClasses(remove, {QStringLiteral("primary")});
    remove->setFixedSize(RemarkDeleteSize);
    // The remark panel's view model is the data context of the list that holds the entry.
    connect(remove, &QPushButton::clicked, this, [this, remove] {
        ListBox *list = Owner();
        InvokeCommand(list ? DataContextOf(list) : nullptr, "DeleteItem", remove);
    });
    row->addWidget(date);
    row->addSpacing(8);
    row->addWidget(remove);
    row->addStretch();
    stack->addLayout(row);

    if (remark) {
        Binding::bind(text, "Text", remark, QStringLiteral("Remake"));
        Binding::bind(date, "Text", remark, QStringLiteral("createdAt"));
    }
}

} // namespace Corvanti::Controls
