/*
 * Runs the window that translates a draft on several routes, lets the user edit the results and
 * sends one back to the page the draft came from. The route table ties the parts together: its
 * names are view-model properties, widget names and the key by which Send finds a text box.
 * Translate calls getString, which checks the input and starts run; run asks the ticked routes one
 * after another, and bindings carry the answers into the boxes. SetOrigin must have been called
 * before a result can be sent, because SendMsg looks up that page and compares its chat.
 */
#include "shell/assistant/SendAfterConfirmTrans.h"
#include "core/i18n/T.h"

#include "common/Errors.h"
#include "common/Tasks.h"
#include "common/viewmodel/Binding.h"
#include "core/service/OpenAiService.h"
#include "core/startup/App.h"
#include "core/state/Globals.h"
#include "core/utils/IocUtil.h"
#include "core/utils/ResourceUtil.h"
#include "shell/assistant/OpenAiChatVM.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/ControlBase.h"
#include "shell/controls/Images.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"
#include "shell/controls/ThemedSheet.h"
#include "shell/pages/BaseApp.h"
#include "shell/pages/BaseAppVM.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QScrollArea>
#include <QVBoxLayout>

// Stands outside the namespaces because Q_INIT_RESOURCE declares a function that must be found at
// global scope; used inside Corvanti::View, the macro would not link.
static void initAssistantResources()
{
    Q_INIT_RESOURCE(AssistantResources);
}

namespace Corvanti::ViewModel {

// A row holds the tick's property, the result's property and the title. The title is more than a
// label: run sends it as the model name, so rewording it changes the request. The row order is
// also the order of asking, of the ticks and of the result blocks.
const QList<SendAfterConfirmTransVM::Route> &SendAfterConfirmTransVM::Routes()
{
    static const QList<Route> routes = {
        {"YouDao", "YoudaoText", "有道"},   {"DeepL", "DeepLText", "DeepL"},
        {"Google", "GoogleText", "google"}, {"Gpt5Mini", "Gpt5MiniText", "GPT-5 mini"},
        {"Gemini", "GeminiText", "gemini"},
    };
    return routes;
}

namespace {
std::shared_ptr<OpenAiChatVM> containerChat()
{
    // Any exception other than InvalidOperationException passes through to the constructor's
    // caller.
    try {
        return Core::Utils::IocUtil::Instance().Resolve<OpenAiChatVM>();
    } catch (const InvalidOperationException &) {
        return nullptr; // the container is not built yet
    }
}
} // namespace

SendAfterConfirmTransVM::SendAfterConfirmTransVM(std::shared_ptr<Core::Service::IOpenAiService> service,
                                                 std::shared_ptr<OpenAiChatVM> chat)
    : openAiService(std::move(service)), openAiChatVM(std::move(chat))
{
    // The chat passed in comes first, then the container's, then one built here. The service
    // argument matters only in the last case.
    if (!openAiChatVM)
        openAiChatVM = containerChat();
    if (!openAiChatVM) {
        if (!openAiService)
            openAiService = std::make_shared<Core::Service::OpenAiService>();
        // Built with no backend client, this chat sends its requests with an empty token.
        openAiChatVM = std::make_shared<OpenAiChatVM>(openAiService, nullptr);
    }
}

SendAfterConfirmTransVM::~SendAfterConfirmTransVM() = default;

void SendAfterConfirmTransVM::SetOrigin(BaseAppVM *app, const QString &inputText)
{
    m_origin = app;
    // The contact is noted now, not looked up later, so that SendMsg can tell whether the page has
    // moved on to another chat since.
    m_originContact = app ? app->CurrentContact() : QString();
    m_originText = inputText;
}

BaseAppVM *SendAfterConfirmTransVM::Origin() const
{
    return m_origin;
}

// Returns the reason for refusing, or an empty string once the run has started. IsLoading is left
// to others: Translate sets it before the call and clears it after a refusal, and run clears it at
// its end.
QString SendAfterConfirmTransVM::getString()
{
    // The flags are listed here apart from Routes(): a route added to the table needs its flag
    // here too, or ticking it alone would be refused.
    if (!YouDao() && !DeepL() && !Google() && !Gpt5Mini() && !Gemini())
        return Core::Utils::T::L(QStringLiteral("SendAfterConfirmTrans"), QStringLiteral("请先勾选翻译线路"));
    if (Text().isEmpty())
        return Core::Utils::T::L(QStringLiteral("SendAfterConfirmTrans"), QStringLiteral("请输入翻译文本"));
    setError(QString());
    // Raising the counter retires an earlier run. If run 1 is waiting when the counter becomes 2,
    // its answer is dropped and it leaves Error and IsLoading to run 2.
    fireAndForget(run(++m_generation), QStringLiteral("SendAfterConfirmTrans"));
    return QString();
}

QCoro::Task<void> SendAfterConfirmTransVM::run(quint64 generation)
{
    // The window may close while a route is asked: after each answer only `self` is touched.
    const QPointer<SendAfterConfirmTransVM> self(this);
    // Held by the coroutine's frame, so the chat outlives a window that closes during a request.
    const std::shared_ptr<OpenAiChatVM> chat = openAiChatVM;
    QString error;
    try {
        for (const Route &route : Routes()) {
            if (!self || self->m_generation != generation)
                co_return;
            // Read when the route's turn comes: a route unticked meanwhile is not asked.
            if (!self->GetValue(QString::fromLatin1(route.flag)).toBool())
                continue;
            const QString model = QString::fromUtf8(route.title);
            // Language and text are read at each route's turn as well: an edit made while the
            // first route answers goes into the request for the second.
            const QString target = self->langTarget();
            const QString text = self->Text();
            QCoro::Task<QString> pending = chat->CompletionJson(model, enumAppType::AI, target, text);
            const QString answer = co_await std::move(pending);
            // Checked again because the wait gave the window time to close and the user time to
            // start another run.
            if (!self || self->m_generation != generation)
                co_return;
            self->SetValue(QString::fromLatin1(route.result), answer);
        }
    } catch (const std::exception &e) {
        // A failure ends the whole loop. If DeepL throws, an answer already received from YouDao
        // stays in its box, and Google, Gpt5Mini and Gemini are not asked.
        error = describeException(e);
    }
    // This test also covers the path through the catch block, where the view model may have gone
    // during the failed request.
    if (!self || self->m_generation != generation)
        co_return;
    self->setError(error);
    self->setIsLoading(false);
}

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

using ViewModel::SendAfterConfirmTransVM;

namespace {

bool isOfClass(const QObject *object, const char *shortName)
{
    for (const QMetaObject *m = object->metaObject(); m; m = m->superClass()) {
        QString name = QString::fromLatin1(m->className());
        // Cuts the namespaces: "Corvanti::View::AppCenterView" becomes "AppCenterView". A name
        // without a colon stays whole, as lastIndexOf gives -1 and the cut starts at 0. Walking up
        // the superclasses makes derived classes match too.
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        if (name == QLatin1String(shortName))
            return true;
    }
    return false;
}

// The night colour depends on the spelling of the day colour: exactly "#303133" gives #e5e6eb, and
// anything else gives #a3a6ad.
Controls::TextBlock *caption(const QString &text, int pixelSize, const char *colour, QWidget *parent)
{
    auto *block = new Controls::TextBlock(text, parent);
    // At night the dark captions turn light and the grey ones a lighter grey.
    const bool dark = qstrcmp(colour, "#303133") == 0;
    Controls::FollowTheme(block, QStringLiteral("font-size: %1px; color: %2;").arg(pixelSize).arg(QLatin1String(colour)),
                          dark ? QStringLiteral("color: #e5e6eb;") : QStringLiteral("color: #a3a6ad;"));
    return block;
}

Controls::ElTextBox *textBox(QWidget *parent)
{
    auto *box = new Controls::ElTextBox(parent);
    box->SetAcceptsReturn(true);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid #E4E7ED; }"));
    return box;
}

Controls::ElSelect *languageSelect(QWidget *parent)
{
    auto *select = new Controls::ElSelect(parent);
    Controls::SetClasses(select, {QStringLiteral("el-textbox1")});
    select->setEditable(true);
    select->SetStoredChoices(Core::Utils::Globals::GetLangCode());
    select->setFixedSize(88, 24);
    select->setStyleSheet(QStringLiteral("font-size: 14px;"));
    // Wider where a language's name in the interface language needs it.
    select->FitChoices(88);
    return select;
}

} // namespace

SendAfterConfirmTrans::SendAfterConfirmTrans(std::shared_ptr<SendAfterConfirmTransVM> vm, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_vm(std::move(vm))
{
    // The resources are registered before anything below looks for them: the sheet test asks
    // QFile::exists, and the loading picture is read from a resource path.
    initAssistantResources();
    Core::Utils::ResourceUtil::EnsureRegistered();
    Controls::Styles::EnsureResources();
    setObjectName(QStringLiteral("SendAfterConfirmTrans"));
    // Closing deletes the window, so it has to be created with new, and nothing may use it after a
    // close has been processed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("翻译确认"));
    resize(720, 670);
    setMinimumSize(500, 300);
    // The main window's sheet comes with the main window; until it is there the buttons' sheet serves.
    QStringList sheets;
    if (QFile::exists(QStringLiteral(":/Corvanti/View/MainWindow.light.css")))
        sheets << QStringLiteral("res://Corvanti/View/MainWindow.light.css");
    sheets << QString::fromLatin1(Controls::Styles::ButtonsSheet);
    Controls::Styles::SetSheets(this, sheets);
    Controls::SetDataContext(this, m_vm.get());
    Controls::SetCommandContext(this, this);
    // Kept as a replaceable function; callers test it first, so it may also be empty. The default
    // box is modal and returns once the user has dismissed it.
    ShowMessage = [this](const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
        box.exec();
    };
    // A plain pointer is enough for the bindings below, since m_vm keeps the view model alive as
    // long as the window.
    SendAfterConfirmTransVM *source = m_vm.get();

    auto *grid = new QGridLayout(this);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // Left: the languages, the routes, the text and the button.
    auto *left = new QVBoxLayout;
    left->addWidget(caption(QStringLiteral("翻译语言"), 14, "#303133", this));
    auto *languages = new QHBoxLayout;
    auto *lang = languageSelect(this);
    lang->setObjectName(QStringLiteral("lang"));
    Binding::bind(lang, "StoredText", source, QStringLiteral("lang"), BindingMode::TwoWay);
    auto *swap = new Controls::Picture(this);
    swap->SetSource(QString::fromLatin1(SwapIcon));
    swap->setFixedSize(16, 16);
    auto *target = languageSelect(this);
    target->setObjectName(QStringLiteral("langTarget"));
    Binding::bind(target, "StoredText", source, QStringLiteral("langTarget"), BindingMode::TwoWay);
    languages->addWidget(lang);
    languages->addWidget(swap);
    languages->addWidget(target);
    languages->addStretch();
    left->addLayout(languages);

    left->addWidget(caption(QStringLiteral("翻译线路"), 14, "#303133", this));
    auto *routes = new QHBoxLayout;
    for (const auto &route : SendAfterConfirmTransVM::Routes()) {
        auto *tick = new QCheckBox(QString::fromUtf8(route.title), this);
        // The tick is named after its property, as the result boxes are, so both can be found by
        // the names in the route table.
        tick->setObjectName(QString::fromLatin1(route.flag));
        tick->setCursor(Qt::PointingHandCursor);
        tick->setChecked(true);
        Binding::bind(tick, "checked", source, QString::fromLatin1(route.flag), BindingMode::TwoWay);
        routes->addWidget(tick);
    }
    routes->addStretch();
    left->addLayout(routes);

    auto *text = textBox(this);
    text->setObjectName(QStringLiteral("Text"));
    text->setFixedSize(268, 114);
    text->SetText(Core::Utils::T::L(QStringLiteral("SendAfterConfirmTrans"), QStringLiteral("请输入需要翻译的内容")));
    Binding::bind(text, "Text", source, QStringLiteral("Text"), BindingMode::TwoWay);
    left->addWidget(text);
    // What the user types as the window opens goes into the text, after what it holds (never into
    // the language box, the first in the Tab chain).
    text->setFocus(Qt::OtherFocusReason);
    text->moveCursor(QTextCursor::End);

    auto *busy = new QLabel(this);
    busy->setObjectName(QStringLiteral("loading"));
    busy->setFixedSize(30, 30);
    auto *movie = new QMovie(QStringLiteral(":/Corvanti/Resources/loading.gif"), QByteArray(), busy);
    movie->setScaledSize(QSize(30, 30));
    busy->setMovie(movie);
    // The animation runs from the start, even while hidden; IsLoading switches only the label's
    // visibility. The label owns the movie and takes it along when destroyed.
    movie->start();
    Binding::bind(Controls::VisibilityTarget::Of(busy), "Visible", source, QStringLiteral("IsLoading"));
    left->addWidget(busy);

    auto *translate = new Controls::ElButton(this);
    translate->setObjectName(QStringLiteral("translate"));
    translate->setText(QStringLiteral("翻译"));
    translate->setFixedSize(94, 40);
    translate->setCursor(Qt::PointingHandCursor);
    translate->setStyleSheet(QStringLiteral("#translate { font-size: 16px; color: #11998E; border: 1px solid #11998E; "
                                            "background: #EDFFFE; } QLabel { color: #11998E; font-size: 16px; }"));
    // The same flag as the loading picture, negated: one of the two is shown at a time, and the
    // button cannot be clicked again while a run is under way.
    Binding::bind(Controls::VisibilityTarget::Of(translate), "Visible", source, QStringLiteral("IsLoading"),
                  BindingMode::OneWay, std::make_shared<NegateConverter>());
    connect(translate, &QPushButton::clicked, this, &SendAfterConfirmTrans::Translate);
    left->addWidget(translate);

    auto *error = new Controls::TextBlock(this);
    error->setObjectName(QStringLiteral("Error"));
    error->setWordWrap(true);
    // Error texts come from exceptions and may contain angle brackets; as plain text they are
    // shown literally, not read as markup.
    error->setTextFormat(Qt::PlainText);
    error->setStyleSheet(QStringLiteral("color: #F56C6C;"));
    Binding::bind(error, "Text", source, QStringLiteral("Error"));
    // One property drives both text and visibility, so the setError(QString()) in getString also
    // hides the line.
    Binding::bind(Controls::VisibilityTarget::Of(error), "Visible", source, QStringLiteral("Error"),
                  BindingMode::OneWay, std::make_shared<NotEmptyConverter>());
    left->addWidget(error);
    left->addStretch();
    grid->addLayout(left, 0, 0);

    // Right: one block per route. The five need more than the window's height: they scroll
    // rather than squeeze each send button over its text box.
    auto *results = new QScrollArea(this);
    results->setObjectName(QStringLiteral("results"));
    results->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why the horizontal bar can be off without
    // cutting anything away.
    results->setWidgetResizable(true);
    results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget below takes ownership.
    auto *resultsContent = new QWidget;
    resultsContent->setObjectName(QStringLiteral("resultsContent"));
    auto *right = new QVBoxLayout(resultsContent);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(caption(QStringLiteral("翻译结果"), 14, "#303133", resultsContent));
    for (const auto &route : SendAfterConfirmTransVM::Routes())
        right->addWidget(ResultBlock(QString::fromUtf8(route.title), QString::fromLatin1(route.flag),
                                     QString::fromLatin1(route.result)));
    right->addStretch();
    results->setWidget(resultsContent);
    // Must come after setWidget, which turns the content's background filling on.
    resultsContent->setAutoFillBackground(false); // the window's face shows through, in either theme
    grid->addWidget(results, 0, 1);
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

// Builds one route's title, editable result and send button. For "DeepLText" the widgets are named
// "DeepLTextBlock", "DeepLText" and "DeepLTextSend"; the middle name must equal the property, as
// Send searches for it.
QWidget *SendAfterConfirmTrans::ResultBlock(const QString &title, const QString &checkedProperty,
                                            const QString &textProperty)
{
    auto *block = new QWidget(this);
    block->setObjectName(textProperty + QStringLiteral("Block"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption(title, 12, "#909399", block));
    auto *result = textBox(block);
    result->setObjectName(textProperty);
    result->setFixedHeight(75);
    Binding::bind(result, "Text", m_vm.get(), textProperty, BindingMode::TwoWay);
    layout->addWidget(result);
    auto *send = new Controls::ElButton(block);
    send->setObjectName(textProperty + QStringLiteral("Send"));
    Controls::SetClasses(send, {QStringLiteral("primary")});
    send->setText(QStringLiteral("发送"));
    send->setFixedSize(80, 30);
    send->setCursor(Qt::PointingHandCursor);
    send->setStyleSheet(QStringLiteral("font-size: 16px;"));
    // The name is captured by value, since the reference parameter is gone by the time of a click.
    connect(send, &QPushButton::clicked, this, [this, textProperty] { Send(textProperty); });
    layout->addWidget(send);
    // Unticking a route hides its block but does not clear its result, which is there again when
    // the route is ticked once more.
    Binding::bind(Controls::VisibilityTarget::Of(block), "Visible", m_vm.get(), checkedProperty);
    return block;
}

void SendAfterConfirmTrans::Translate()
{
    // Set before getString, because the run starts inside that call and may finish there; set
    // afterwards, the flag could stay on with nothing left to clear it.
    m_vm->setIsLoading(true);
    const QString refusal = m_vm->getString();
    if (refusal.isEmpty())
        return;
    if (ShowMessage)
        ShowMessage(refusal);
    // No run was started, so nothing else would bring the button back.
    m_vm->setIsLoading(false);
}

void SendAfterConfirmTrans::Send(const QString &textProperty)
{
    // If no such box is found, SendMsg receives null and treats it like an empty result: the
    // window closes.
    SendMsg(findChild<Controls::ElTextBox *>(textProperty), QVariant());
}

// Finds the workspace by class name, so its type need not be known here. The first match is taken;
// null means there is no main window or no such view in it.
QWidget *SendAfterConfirmTrans::GetAppCenterView()
{
    QWidget *window = Core::App::FindMainWindow();
    if (!window)
        return nullptr;
    const auto views = window->findChildren<QWidget *>();
    for (QWidget *view : views)
        if (isOfClass(view, "AppCenterView"))
            return view;
    return nullptr;
}

BaseApp *SendAfterConfirmTrans::originPage(QWidget *workspace) const
{
    ViewModel::BaseAppVM *origin = m_vm->Origin();
    if (!origin || !workspace)
        return nullptr;
    const auto pages = workspace->findChildren<BaseApp *>();
    // Pages are matched by the identity of their view model, not by title or account, so another
    // page of the same kind is not taken for the origin.
    for (BaseApp *page : pages)
        if (page->DataContext() == origin)
            return page;
    return nullptr;
}

void SendAfterConfirmTrans::SendMsg(QObject *obj, const QVariant &eventArgs)
{
    Q_UNUSED(eventArgs);
    auto *box = qobject_cast<Controls::ElTextBox *>(obj);
    const QString msg = box ? box->Text() : QString();
    QString bare = msg;
    // Line breaks are removed for this test alone. A box holding just "\n\n" counts as empty and
    // closes the window, while a real message is sent with its breaks.
    bare.remove(QLatin1Char('\n'));
    if (bare.isEmpty()) {
        close();
        return;
    }
    QWidget *workspace = GetAppCenterView();
    if (!workspace) {
        close();
        return;
    }
    // The result goes to the page and chat whose send opened the window, never to whichever page
    // is current now.
    BaseApp *page = originPage(workspace);
    if (!page) {
        if (ShowMessage)
            ShowMessage(Core::Utils::T::L(QStringLiteral("SendAfterConfirmTrans"),
                                          QStringLiteral("发起发送的账号页面已关闭，消息未发送")));
        close();
        return;
    }
    const QString contact = m_vm->OriginContact();
    // Opened for chat A while the page now shows B: the message names A and nothing is sent.
    if (m_vm->Origin()->CurrentContact() != contact) {
        if (ShowMessage)
            ShowMessage(
                Core::Utils::T::L(QStringLiteral("SendAfterConfirmTrans"), QStringLiteral("聊天已切换，请回到")) +
                contact + Core::Utils::T::L(QStringLiteral("SendAfterConfirmTrans"), QStringLiteral("的聊天后再发送")));
        // The window stays open here, unlike after the other refusals, so the user can return to
        // the chat and press the button again with the edited result intact.
        return;
    }
    // The text the window was opened for still stands in the page's input: the result goes in its
    // place, and the text does not come back after the send (even when edited here first).
    page->SetConfirmedInput(m_vm->OriginText());
    // The result goes along with the source text as it stands now, which may differ from
    // OriginText if it was edited here. The call is not awaited, so the window can close while the
    // page is still sending.
    fireAndForget(page->SendAIMsg(msg, m_vm->Text()), QStringLiteral("SendAIMsg"));
    close();
}

} // namespace Corvanti::View
