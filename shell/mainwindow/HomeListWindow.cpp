/*
 * Shows one announcement in a dialog: a browser view above a confirm button that accepts it. The
 * constructor stores the Markdown, builds the widgets, then has the text converted to HTML and
 * loaded as a data URL, so no temporary file is needed. That order matters, because loading reads
 * both the stored text and the browser.
 */
#include "shell/mainwindow/HomeListWindow.h"
#include "core/i18n/T.h"

#include "core/browser/MyWebBrowser.h"
#include "shell/controls/Buttons.h"
#include "shell/controls/Styles.h"
#include "shell/mainwindow/MainWindowResources.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWebEngineSettings>

namespace Corvanti::View {

HomeListWindow::HomeListWindow(const QString &content, QWidget *parent) : QDialog(parent)
{
    m_PromotionNotice = content;
    InitializeComponent();
    OnInitialized();
    // Built in Chinese: shown in the interface language.
    Core::Utils::T::UpdateControlsLanguage(Core::Utils::T::CategoryOf(this), this);
}

void HomeListWindow::InitializeComponent()
{
    EnsureMainWindowResources();
    Controls::Styles::SetSheets(this, {Controls::Styles::DayInForce()
                                           ? QStringLiteral("res://Corvanti/View/MainWindow.light.css")
                                           : QStringLiteral("res://Corvanti/View/MainWindow.dark.css")});
    setWindowTitle(QStringLiteral("公告"));
    resize(800, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    m_webBrowser = new Core::MyWebBrowser(this);
    m_webBrowser->setObjectName(QStringLiteral("webBrowser"));
    m_webBrowser->setID(QStringLiteral("HomeListWindow"));
    layout->addWidget(m_webBrowser, 1);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *confirm = new Controls::ElButton(this);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setProperty("class", QStringLiteral("primary"));
    confirm->setText(QStringLiteral("确认"));
    confirm->setFixedSize(54, 26);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(confirm);
    // The layout has no side margins, so this spacing alone keeps the button off the right edge.
    row->addSpacing(21);
    layout->addLayout(row);
}

void HomeListWindow::OnInitialized()
{
    if (!m_webBrowser)
        return;
    m_webBrowser->OnCreateWebBrowserLite();
    // Turned off before the load below, so that a script carried in the announcement's HTML does
    // not run.
    m_webBrowser->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    // Only a null string skips the load; an empty but non-null one still loads a blank document.
    if (m_PromotionNotice.isNull())
        return;
    LoadHtmlBase64(MarkdownToHtml(m_PromotionNotice));
}

void HomeListWindow::LoadHtmlBase64(const QString &html)
{
    if (!m_webBrowser)
        return;
    // Base64 keeps characters such as # and % in the HTML from being read as URL syntax; the
    // charset matches toUtf8, so Chinese text decodes correctly.
    m_webBrowser->setUrl(
        QUrl(QStringLiteral("data:text/html;charset=utf-8;base64,") + QString::fromLatin1(html.toUtf8().toBase64())));
}

} // namespace Corvanti::View
