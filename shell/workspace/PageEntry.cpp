/*
 * Forwards reads, the loaded flag and Refresh to a page it does not own, and passes on the page's
 * change signals under the same property names. Once the page is destroyed, the getters answer
 * empty, zero or false, and the writes do nothing.
 */
#include "shell/workspace/PageEntry.h"

#include "shell/pages/BaseApp.h"

namespace Corvanti::View {

PageEntry::PageEntry(BaseApp *page, QObject *parent) : ObservableObject(parent), m_page(page)
{
    // With this as the context object, forwarding ends when either side is destroyed.
    connect(page, &BaseApp::PropertyChanged, this, [this](const QString &name) { RaisePropertyChanged(name); });
}

QString PageEntry::ID() const
{
    return m_page ? m_page->ID() : QString();
}

QString PageEntry::AppImage() const
{
    return m_page ? m_page->AppImage() : QString();
}

QString PageEntry::AppName() const
{
    return m_page ? m_page->AppName() : QString();
}

QString PageEntry::CurrentUser() const
{
    return m_page ? m_page->CurrentUser() : QString();
}

bool PageEntry::CanSleep() const
{
    return m_page && m_page->CanSleep();
}

bool PageEntry::FinishLoadedApp() const
{
    return m_page && m_page->FinishLoadedApp();
}

void PageEntry::setFinishLoadedApp(bool value)
{
    if (m_page)
        m_page->setFinishLoadedApp(value);
}

int PageEntry::UnreadMessageCount() const
{
    return m_page ? m_page->UnreadMessageCount() : 0;
}

void PageEntry::Refresh()
{
    if (m_page)
        m_page->Refresh();
}

} // namespace Corvanti::View
