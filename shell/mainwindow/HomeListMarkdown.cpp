// The announcement body's Markdown rendering, apart from the window so the fuzz targets reach it
// without the browser.
#include "shell/mainwindow/HomeListWindow.h"

#include <md4c-html.h>

namespace Corvanti::View {

QString HomeListWindow::MarkdownToHtml(const QString &markdown)
{
    const QByteArray in = markdown.toUtf8();
    QByteArray out;
    md_html(
        in.constData(), MD_SIZE(in.size()),
        [](const MD_CHAR *text, MD_SIZE size, void *user) {
            static_cast<QByteArray *>(user)->append(text, qsizetype(size));
        },
        &out, MD_DIALECT_GITHUB, 0);
    return QString::fromUtf8(out);
}

} // namespace Corvanti::View
