#include "shell/tools/GroupMessageView.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "core/backend/Services.h"
#include "core/service/ContractReader.h"
#include "core/state/CurrentAppUtil.h"
#include "core/utils/IocUtil.h"
#include "shell/controls/Images.h"
#include "shell/tools/GroupMessageVM.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace Corvanti::Tools {

namespace {
// A service of the container, or null when start-up has not registered the services.
template <class T>
std::shared_ptr<T> resolved()
{
    try {
        return Core::Utils::IocUtil::Instance().Resolve<T>();
    } catch (const Exception &) {
        return nullptr;
    }
}

GroupMessageVM *makeViewModel(QObject *parent)
{
    std::shared_ptr<Core::Service::IContractReader> reader = resolved<Core::Service::IContractReader>();
    if (!reader)
        reader = std::make_shared<Core::Service::ContractReader>();
    return new GroupMessageVM(resolved<SupabaseClient::Service::IQuickReplyService>(), reader,
                              GroupMessageHooks::Defaults(), parent);
}

QFrame *rule(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #DCDFE6;"));
    return line;
}

void fill(QListWidget *list, const QStringList &items)
{
    const QSignalBlocker block(list);
    list->clear();
    list->addItems(items);
}
} // namespace

GroupMessageView::GroupMessageView(GroupMessageVM *vm, QWidget *parent)
    : QWidget(parent), m_vm(vm ? vm : makeViewModel(this))
{
    if (vm)
        vm->setParent(this);
    auto *outer = new QVBoxLayout(this);
    auto *header = new QWidget(this);
    // 75 high, and taller where a hint wraps in a narrow panel: a wrapped line is not cut off.
    header->setMinimumHeight(75);
    auto *hv = new QVBoxLayout(header);
    hv->setContentsMargins(0, 0, 0, 0);
    m_loaded = new QLabel(Core::Utils::CurrentAppUtil::Instance().FinishLoadedAppId(), header);
    hv->addWidget(m_loaded);
    for (const char *hint :
         {"方式1:已有联系人中选中对应群组", "方式2:导入联系人输入框增加群组ID", "群组ID在客户中心复制获取"}) {
        auto *l = new QLabel(QString::fromUtf8(hint), header);
        l->setWordWrap(true);
        hv->addWidget(l);
    }
    outer->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *v = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The message.
    v->addWidget(rule(body));
    v->addWidget(new QLabel(QStringLiteral("*消息"), body));
    auto *presets = new QComboBox(body);
    presets->setObjectName(QStringLiteral("presets"));
    v->addWidget(presets);
    auto *message = new QPlainTextEdit(body);
    message->setObjectName(QStringLiteral("message"));
    message->setPlaceholderText(QStringLiteral("请输入需要群发的内容，或者\n选择快捷回复的预设内容"));
    v->addWidget(message);
    connect(presets, &QComboBox::currentTextChanged, m_vm, &GroupMessageVM::setSelectName);
    connect(message, &QPlainTextEdit::textChanged, m_vm,
            [this, message] { m_vm->setMsgContent(message->toPlainText()); });

    // The picture.
    v->addWidget(rule(body));
    auto *picRow = new QHBoxLayout;
    picRow->addWidget(new QLabel(QStringLiteral("添加图片"), body));
    auto *addPic = new QCheckBox(body);
    picRow->addWidget(addPic);
    picRow->addStretch();
    v->addLayout(picRow);
    auto *picBlock = new QWidget(body);
    auto *pv = new QVBoxLayout(picBlock);
    auto *pics = new QHBoxLayout;
    auto *preview = new QLabel(picBlock);
    preview->setFixedSize(80, 80);
    preview->setScaledContents(true);
    preview->hide();
    auto *attach = new QPushButton(QStringLiteral("添加附件"), picBlock);
    attach->setFixedSize(80, 80);
    pics->addWidget(preview);
    pics->addWidget(attach);
    pics->addStretch();
    pv->addLayout(pics);
    auto *orderRow = new QHBoxLayout;
    auto *question = new QToolButton(picBlock);
    question->setText(QStringLiteral("?"));
    question->setToolTip(QStringLiteral("默认先发送文字再发送图片，开启后先发送图片再发送文字。"));
    orderRow->addWidget(question);
    orderRow->addWidget(new QLabel(QStringLiteral("先文后图"), picBlock));
    auto *textOnPic = new QCheckBox(picBlock);
    orderRow->addWidget(textOnPic);
    orderRow->addStretch();
    pv->addLayout(orderRow);
    picBlock->setVisible(false);
    v->addWidget(picBlock);
    connect(addPic, &QCheckBox::toggled, m_vm, [this, picBlock](bool on) {
        m_vm->setAddPic(on);
        picBlock->setVisible(on);
    });
    connect(textOnPic, &QCheckBox::toggled, m_vm, &GroupMessageVM::setIsTextOnPic);
    connect(attach, &QPushButton::clicked, this, [this, preview] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("添加附件"), QDir::homePath(),
                                                          QStringLiteral("* (*.bmp *.jpeg *.png *.jpg)"));
        if (path.isEmpty() || !QFileInfo::exists(path))
            return;
        const QImage image(path);
        if (image.isNull())
            return; // an unreadable picture leaves the one before
        m_vm->setScreenshot(image);
        preview->setPixmap(QPixmap::fromImage(image));
        preview->show();
    });

    // The recipients.
    v->addWidget(rule(body));
    v->addWidget(new QLabel(QStringLiteral("发送到"), body));
    auto *importRow = new QHBoxLayout;
    importRow->addWidget(new QLabel(QStringLiteral("导入联系人"), body));
    auto *manual = new QRadioButton(QStringLiteral("手动输入"), body);
    manual->setObjectName(QStringLiteral("manualInput"));
    auto *fromFile = new QRadioButton(QStringLiteral("文件导入"), body);
    auto *ways = new QButtonGroup(body);
    ways->addButton(manual);
    ways->addButton(fromFile);
    fromFile->setChecked(true);
    importRow->addWidget(manual);
    importRow->addWidget(new QLabel(QStringLiteral("或"), body));
    importRow->addWidget(fromFile);
    importRow->addStretch();
    v->addLayout(importRow);
    auto *typed = new QWidget(body);
    auto *th = new QHBoxLayout(typed);
    th->setContentsMargins(0, 0, 0, 0);
    auto *input = new QLineEdit(typed);
    input->setObjectName(QStringLiteral("inputContacts"));
    auto *ok = new QPushButton(QStringLiteral("确定"), typed);
    ok->setObjectName(QStringLiteral("importInput"));
    th->addWidget(input, 1);
    th->addWidget(ok);
    typed->setVisible(false);
    v->addWidget(typed);
    auto *files = new QWidget(body);
    auto *fh = new QHBoxLayout(files);
    fh->setContentsMargins(0, 0, 0, 0);
    auto *templates = new QPushButton(QStringLiteral("选择模板"), files);
    auto *importFile = new QPushButton(QStringLiteral("导入文件"), files);
    fh->addWidget(templates);
    fh->addWidget(importFile);
    fh->addStretch();
    v->addWidget(files);
    m_imported = new QListWidget(body);
    m_imported->setSelectionMode(QAbstractItemView::MultiSelection);
    m_imported->setToolTip(QStringLiteral("多选"));
    v->addWidget(m_imported);
    connect(manual, &QRadioButton::toggled, m_vm, [this, typed, files](bool on) {
        m_vm->setIsManualInput(on);
        typed->setVisible(on);
        files->setVisible(!on);
    });
    connect(input, &QLineEdit::textChanged, m_vm, &GroupMessageVM::setInputContacts);
    connect(ok, &QPushButton::clicked, m_vm, &GroupMessageVM::ImportInputContacts);
    connect(templates, &QPushButton::clicked, this, [this] {
        ImportContactsWindow window(this);
        window.exec();
    });
    connect(importFile, &QPushButton::clicked, this, [this] {
        const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("打开文件"), QDir::homePath(),
                                                                QStringLiteral("* (*.xlsx *.xls *.csv)"));
        if (!paths.isEmpty() && QFileInfo::exists(paths.first()))
            m_vm->ImportExcelContacts(paths.first()); // only the first of several
    });

    // The page's own contacts.
    v->addWidget(rule(body));
    v->addWidget(new QLabel(QStringLiteral("*已有联系人"), body));
    m_existing = new QListWidget(body);
    m_existing->setSelectionMode(QAbstractItemView::MultiSelection);
    m_existing->setToolTip(QStringLiteral("请选择联系人"));
    v->addWidget(m_existing);
    connect(m_existing, &QListWidget::itemSelectionChanged, m_vm, [this] {
        QStringList chosen;
        for (const QListWidgetItem *item : m_existing->selectedItems())
            chosen << item->text();
        m_vm->HavedContactsSelected = chosen;
    });

    // The pause span.
    v->addWidget(rule(body));
    v->addWidget(new QLabel(QStringLiteral("发送间隔"), body));
    v->addWidget(new QLabel(QStringLiteral("消息将在此时间区间内随机发送"), body));
    auto *span = new QHBoxLayout;
    auto *from = new QSpinBox(body);
    auto *to = new QSpinBox(body);
    for (QSpinBox *box : {from, to}) {
        box->setFixedWidth(80);
        box->setRange(0, 3600);
    }
    from->setValue(m_vm->StartInterval());
    to->setValue(m_vm->EndInterval());
    span->addWidget(from);
    span->addWidget(new QLabel(QStringLiteral("~"), body));
    span->addWidget(to);
    span->addStretch();
    v->addLayout(span);
    connect(from, &QSpinBox::valueChanged, m_vm, &GroupMessageVM::setStartInterval);
    connect(to, &QSpinBox::valueChanged, m_vm, &GroupMessageVM::setEndInterval);

    m_start = new QPushButton(QStringLiteral("开始群发"), body);
    v->addWidget(m_start);
    connect(m_start, &QPushButton::clicked, m_vm,
            [this] { fireAndForget(m_vm->StartGroupSend(), QStringLiteral("a bulk send")); });

    m_logs = new QListWidget(body);
    m_logs->setFixedHeight(150);
    m_logs->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #DCDFE6; }"));
    v->addWidget(m_logs);

    connect(m_vm, &ObservableObject::PropertyChanged, this, [this, presets](const QString &p) {
        if (p == QLatin1String("Names")) {
            const QSignalBlocker block(presets);
            presets->clear();
            presets->addItems(m_vm->Names());
            presets->setCurrentIndex(-1);
        } else if (p == QLatin1String("IsSending")) {
            m_start->setEnabled(!m_vm->IsSending()); // one run at a time
        }
    });
    connect(m_vm, &GroupMessageVM::ContactsChanged, this, &GroupMessageView::showContacts);
    connect(m_vm, &GroupMessageVM::LogsChanged, this, &GroupMessageView::showLogs);
    connect(&Core::Utils::CurrentAppUtil::Instance(), &ObservableObject::PropertyChanged, this,
            [this](const QString &p) {
                if (p == QLatin1String("FinishLoadedAppId"))
                    OnFinishLoadedAppIdChanged();
            });
    fireAndForget(m_vm->Init(), QStringLiteral("loading the bulk-message presets"));
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

void GroupMessageView::OnFinishLoadedAppIdChanged()
{
    m_loaded->setText(Core::Utils::CurrentAppUtil::Instance().FinishLoadedAppId());
    if (isVisible())
        fireAndForget(m_vm->Init(), QStringLiteral("loading the bulk-message presets"));
}

void GroupMessageView::showContacts()
{
    fill(m_imported, m_vm->ImportContacts);
    fill(m_existing, m_vm->HavedContacts);
    m_vm->HavedContactsSelected.clear(); // the new list has nothing selected
}

void GroupMessageView::showLogs()
{
    fill(m_logs, m_vm->Logs());
    m_logs->scrollToBottom();
}

ImportContactsWindow::ImportContactsWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("文件导入"));
    setWindowIcon(QIcon(QStringLiteral(":/Corvanti/Resources/head.png")));
    resize(600, 400);
    auto *v = new QVBoxLayout(this);
    auto *notice = new QLabel(
        QStringLiteral("请注意:向Excel电子表格的联系人发送消息。使用模板电子表格您必须在第一列提供联系人的唯一ID。"
                       "最大限制是每张20000个联系人，请确保所有联系人都经过验证，消息仅发送给账户真实存在的联系人。"),
        this);
    notice->setWordWrap(true);
    v->addWidget(notice);
    auto *choose = new QLabel(QStringLiteral("请选择联系人模板"), this);
    choose->setAlignment(Qt::AlignCenter);
    v->addWidget(choose);
    auto *row = new QHBoxLayout;
    m_whatsApp = new QPushButton(QIcon(QPixmap::fromImage(Controls::ResourceImages::Load(
                                     QStringLiteral("res://Corvanti/Resources/App/WhatsApp.png")))),
                                 QStringLiteral("WhatsApp"), this);
    m_telegram = new QPushButton(QIcon(QPixmap::fromImage(Controls::ResourceImages::Load(
                                     QStringLiteral("res://Corvanti/Resources/App/Telegram.png")))),
                                 QStringLiteral("Telegram"), this);
    row->addStretch();
    row->addWidget(m_whatsApp);
    row->addWidget(m_telegram);
    row->addStretch();
    v->addLayout(row);
    v->addStretch();
    ChooseSavePath = [this](const QString &fileName) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("保存文件"), QDir::home().filePath(fileName),
                                            QStringLiteral("Excel文件 (*.xlsx)"));
    };
    for (const auto &entry : {std::pair{m_whatsApp, QStringLiteral("whatsapp.xlsx")},
                              std::pair{m_telegram, QStringLiteral("telegramZV.xlsx")}}) {
        // A named copy, not a structured binding: clang 14 cannot capture bindings.
        const QString name = entry.second;
        connect(entry.first, &QPushButton::clicked, this, [this, name] {
            const QString path = ChooseSavePath(name);
            if (!path.isEmpty())
                GroupMessageVM::SaveTemplate(name, path);
        });
    }
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

} // namespace Corvanti::Tools
