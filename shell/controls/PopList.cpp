#include "shell/controls/PopList.h"

#include "common/viewmodel/Binding.h"
#include "shell/controls/Styles.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace Corvanti::Controls {

namespace {

// Template metrics.
constexpr int ShadowBlur = 5;
constexpr int ItemHeight = 50;
constexpr QRect AvatarGeometry(15, 7, 35, 35);
constexpr QPoint UserNamePosition(64, 7); // 63.5, 7.3
constexpr QPoint LastUsePosition(62, 26); // 62.1, 25.6
constexpr int DeleteWidth = 12;
constexpr int DeleteRightMargin = 10;

} // namespace

PopList::PopList(QWidget *parent) : Templated<QFrame>(parent)
{
    Styles::EnsureResources();
}

void PopList::InitializeComponent()
{
    ObservableObject *login = DataContextOf(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *border = new QFrame(this);
    border->setObjectName(QStringLiteral("border"));
    auto *shadow = new QGraphicsDropShadowEffect(border);
    shadow->setBlurRadius(ShadowBlur);
    shadow->setOffset(0, 0);
    border->setGraphicsEffect(shadow);
    auto *inner = new QVBoxLayout(border);
    inner->setContentsMargins(0, 0, 0, 0);
    m_list = new ListBox(border);
    m_list->setObjectName(QStringLiteral("userNames"));
    m_list->setMaximumHeight(ListMaxHeight);
    m_list->SetItemTemplate([] { return new PopItem; });
    m_list->SetSelectedValuePath(QStringLiteral("UserName"));
    inner->addWidget(m_list);
    inner->addStretch();
    layout->addWidget(border);
    if (!login)
        return;
    Binding::bind(m_list, "ItemsSource", login, QStringLiteral("UserNameList"));
    // An empty selection never empties the user name: it keeps what the form holds.
    QPointer<ObservableObject> vm(login);
    Binding::bind(m_list, "SelectedValue", login, QStringLiteral("UserName"), BindingMode::TwoWay,
                  std::make_shared<FunctionConverter>([](const QVariant &v) { return v; },
                                                      [vm](const QVariant &v) {
                                                          if (v.isNull() || v.toString().isEmpty())
                                                              return vm ? vm->GetValue(QStringLiteral("UserName"))
                                                                        : QVariant();
                                                          return v;
                                                      }));
}

PopItem::PopItem(QWidget *parent) : ListBoxItem(parent) {}

void PopItem::InitializeComponent()
{
    ObservableObject *saved = Item();
    setFixedHeight(ItemHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *avatar = new QFrame(this);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setGeometry(AvatarGeometry);
    auto *avatarLayout = new QVBoxLayout(avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    auto *glyph = new TextBlock(avatar);
    glyph->setObjectName(QStringLiteral("avatarGlyph"));
    glyph->setAlignment(Qt::AlignCenter);
    SetClasses(glyph, {QStringLiteral("el-icon"), QStringLiteral("el-icon-s-custom")});
    avatarLayout->addWidget(glyph);

    auto *name = new TextBlock(this);
    name->setObjectName(QStringLiteral("TextBlock1"));
    name->move(UserNamePosition);
    auto *lastUse = new TextBlock(this);
    lastUse->setObjectName(QStringLiteral("TextBlock2"));
    lastUse->move(LastUsePosition);

    auto *remove = new TextBlock(this);
    remove->setObjectName(QStringLiteral("deleteIcon"));
    SetClasses(remove, {QStringLiteral("el-icon"), QStringLiteral("el-icon-delete")});
    remove->setToolTip(QStringLiteral("删除账号信息"));
    remove->setMinimumWidth(DeleteWidth); // a narrower box would cut the 22-pixel glyph
    remove->setCursor(Qt::PointingHandCursor);
    connect(remove, &TextBlock::MouseDown, this, [remove](QMouseEvent *event) {
        InvokeCommand(CommandContextOf(remove), "RemoveUserItem", remove);
        // Handled: the entry's own press (which closes the list) does not run.
        event->accept();
    });
    m_delete = remove;

    if (saved) {
        Binding::bind(name, "Text", saved, QStringLiteral("UserName"));
        Binding::bind(lastUse, "Text", saved, QStringLiteral("LastUpdateTime"));
    }
    for (QLabel *label : {name, lastUse})
        connect(static_cast<TextBlock *>(label), &TextBlock::TextChanged, label, &QWidget::adjustSize);
    name->adjustSize();
    lastUse->adjustSize();
}

void PopItem::mousePressEvent(QMouseEvent *event)
{
    ListBoxItem::mousePressEvent(event);
    // A login was picked: close the pop-up that holds the list.
    if (QWidget *root = window(); root && root != this)
        QMetaObject::invokeMethod(root, "hide");
}

void PopItem::resizeEvent(QResizeEvent *event)
{
    ListBoxItem::resizeEvent(event);
    if (m_delete) {
        m_delete->adjustSize();
        m_delete->move(width() - DeleteRightMargin - m_delete->width(), (height() - m_delete->height()) / 2);
    }
}

} // namespace Corvanti::Controls
