#include "shell/assistant/OpenAiChat.h"
#include "core/i18n/T.h"

#include "core/utils/IocUtil.h"
#include "core/utils/ResourceUtil.h"
#include "shell/assistant/ChatPageChatGPT.h"
#include "shell/assistant/OpenAiChatCreate.h"
#include "shell/assistant/OpenAiChatCreateVM.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ChatControls.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Images.h"
#include "shell/controls/Styles.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/controls/popups/MessageBox.h"

#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

static void initAgentWindowResources()
{
    Q_INIT_RESOURCE(AssistantResources);
}

namespace Corvanti::View {

using ViewModel::OpenAiChatCreateVM;

OpenAiChat::OpenAiChat(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      openAiChatVM(Core::Utils::IocUtil::Instance().Resolve<ViewModel::OpenAiChatVM>()),
      openAiChatCreateVM(Core::Utils::IocUtil::Instance().Resolve<OpenAiChatCreateVM>())
{
    initAgentWindowResources();
    Core::Utils::ResourceUtil::EnsureRegistered();
    Controls::Styles::EnsureResources();
    setObjectName(QStringLiteral("OpenAiChat"));
    setWindowTitle(QStringLiteral("智能AI"));
    resize(720, 600);
    setMinimumSize(500, 300);
    QString sheet;
    for (const QString &address : {QStringLiteral("res://Corvanti/View/OpenAiChat.css"),
                                   QString::fromLatin1(Controls::Styles::ButtonsSheet),
                                   QString::fromLatin1(Controls::Styles::IconsSheet)})
        sheet += Controls::Styles::ReadSheet(address) + QLatin1Char('\n');
    Controls::FollowTheme(this, sheet, Controls::Styles::ReadSheet(QStringLiteral("res://Corvanti/View/OpenAiChat.dark.css")));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    chatTabControl = new Controls::ChatTabControl(this);
    chatTabControl->setObjectName(QStringLiteral("chatTabControl"));
    chatTabControl->ApplyTemplate();
    grid->addWidget(chatTabControl, 0, 0);

    auto *create = new Controls::ElButton(this);
    create->setObjectName(QStringLiteral("createAgent"));
    Controls::SetClasses(create, {QStringLiteral("add")});
    create->SetText(QStringLiteral("\uE723"));
    create->SetIconPostion(Controls::IconPostion::Left);
    create->setText(QStringLiteral("创建智能体"));
    create->setFixedSize(140, 30);
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QPushButton::clicked, this, &OpenAiChat::CreateAgent);
    // Over the tab control, in its top-left corner.
    auto *corner = new QVBoxLayout;
    corner->setContentsMargins(10, 5, 0, 0);
    corner->addWidget(create);
    grid->addLayout(corner, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    create->raise();

    UpdateChatTabList();
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

void OpenAiChat::UpdateChatTabList()
{
    openAiChatVM->ListOpenAiChat();
    for (const std::shared_ptr<OpenAiChatCreateVM> &agent : openAiChatVM->ChatList())
        AddOneChatTab(agent);
}

void OpenAiChat::AddOneChatTab(const std::shared_ptr<OpenAiChatCreateVM> &model)
{
    const AgentLook *look = ChatPageChatGPT::LookOf(model->Model());
    if (!look)
        return;
    auto *item = new Controls::ChatTabItem;
    // A built-in agent is stored under its Chinese name, shown in the interface language.
    item->SetHeader(Core::Utils::T::L(QStringLiteral("Globals"), model->Name()));
    const QImage icon = Controls::ResourceImages::Load(QString::fromUtf8(look->icon))
                            .scaled(40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    item->SetEllipseFill(QBrush(icon));
    item->setProperty("icon", QString::fromUtf8(look->icon));

    auto *page = new ChatPageChatGPT;
    page->ID = model->ID();
    page->Model = model->Model();
    page->NameText = model->Name();
    page->Prompts = model->Prompts();
    page->Encrypted = model->Encrypted();
    page->Key = model->Key();
    page->BuildIn = model->BuildIn();
    page->SetNickName(QString::fromUtf8(look->nickName));
    page->EllipseFill = QString::fromUtf8(look->ellipseFill);

    QPointer<Controls::ChatTabItem> tab(item);
    connect(page, &ChatPageChatGPT::Delete, this, [this, tab] {
        if (tab)
            chatTabControl->RemoveTab(tab);
    });
    connect(page, &ChatPageChatGPT::Edit, this, [tab, page] {
        if (tab)
            tab->SetHeader(page->NameText);
    });
    chatTabControl->AddTab(item, page);
}

ChatPageChatGPT *OpenAiChat::PageAt(int index) const
{
    const auto items = chatTabControl->Items();
    if (index < 0 || index >= items.size())
        return nullptr;
    return qobject_cast<ChatPageChatGPT *>(items[index]->Content());
}

void OpenAiChat::CreateAgent()
{
    // The same editor every time, emptied for the new agent.
    OpenAiChatCreateVM &editor = *openAiChatCreateVM;
    editor.setID(QString());
    editor.setName(QString());
    editor.setModel(QString());
    editor.setPrompts(QString());
    editor.setDescription(QString());
    editor.setKey(QString());
    editor.setEncrypted(false);
    editor.setBuildIn(false);
    {
        OpenAiChatCreate dialog(openAiChatCreateVM, this);
        dialog.exec();
    }
    // Added also after a close without "应用": the agent then lives only as this tab.
    AddOneChatTab(openAiChatCreateVM);
}

void OpenAgentsWindow()
{
    auto *window = new OpenAiChat;
    window->setAttribute(Qt::WA_DeleteOnClose);
    Controls::CentreOnMainWindow(window);
    window->show();
    window->activateWindow();
}

} // namespace Corvanti::View
