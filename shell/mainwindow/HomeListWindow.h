#pragma once
// One announcement: its Markdown body rendered as HTML in a browser of the shared profile
// "HomeListWindow". Page scripts are off there, since the body's raw HTML passes through.

#include <QDialog>
#include <QPointer>

namespace Corvanti::Core {
class MyWebBrowser;
}

namespace Corvanti::View {

class HomeListWindow : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString PromotionNotice READ PromotionNotice WRITE setPromotionNotice)
public:
    explicit HomeListWindow(const QString &content, QWidget *parent = nullptr);

    QString PromotionNotice() const { return m_PromotionNotice; }
    void setPromotionNotice(const QString &value) { m_PromotionNotice = value; }

    // Points the browser at a data address holding the HTML (UTF-8, Base64).
    void LoadHtmlBase64(const QString &html);
    // The body as HTML, with tables, task lists, strike-through and auto-links.
    static QString MarkdownToHtml(const QString &markdown);

    Core::MyWebBrowser *webBrowser() const { return m_webBrowser; }

private:
    void InitializeComponent();
    void OnInitialized();

    QString m_PromotionNotice;
    Core::MyWebBrowser *m_webBrowser = nullptr; // a child
};

} // namespace Corvanti::View
