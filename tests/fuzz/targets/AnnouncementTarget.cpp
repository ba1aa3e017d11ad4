// An announcement's Markdown body as the announcement window renders it to HTML.
#include "shell/mainwindow/HomeListWindow.h"
#include "tests/fuzz/targets/FuzzTargets.h"

namespace Corvanti::Fuzz {

void RunAnnouncement(QByteArrayView data)
{
    (void)View::HomeListWindow::MarkdownToHtml(QString::fromUtf8(data));
}

QList<QByteArray> AnnouncementSeeds()
{
    return {
        "# 公告\n\n**新版本** 已发布，详见 <https://example.com/notes>。\n\n- [x] 修复\n- [ ] ~~旧功能~~\n",
        "| a | b |\n|---|:-:|\n| 1 | `x|y` |\n\n> quote\n> > nested\n\n```js\nalert(1)\n```\n",
        "<div onclick=\"x\">raw</div>\n\n1. one\n   2. two\n\n[link][r]\n\n[r]: http://e.com \"t\"\n![i](a.png)\n"
        "&amp; &#x4e2d; \\* www.example.org\n",
    };
}

} // namespace Corvanti::Fuzz
