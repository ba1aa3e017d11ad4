#include "shell/mainwindow/MainWindowContent.h"

#include "shell/controls/Buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Corvanti::View {

MainWindowContent::MainWindowContent(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayHost"));
    setAttribute(Qt::WA_StyledBackground);
    // Its background is the theme sheets'.
    auto *grid = new QVBoxLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("overlayHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(36);
    header->setStyleSheet(QStringLiteral("#overlayHeader { border-bottom: 1px solid #DCDFE6; }"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    m_headerHolder = new QHBoxLayout;
    row->addLayout(m_headerHolder);
    row->addStretch();
    m_close = new Controls::FaButton(header);
    m_close->setObjectName(QStringLiteral("overlayClose"));
    m_close->SetIconPostion(Controls::IconPostion::Left);
    m_close->SetText(QString(QChar(0xF00D)));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setFixedSize(30, 30);
    // Its glyph's colour is the theme sheets'.
    m_close->setStyleSheet(QStringLiteral("background: transparent; border: none; font-size: 16px;"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        setMainContent(nullptr);
        hide();
    });
    row->addWidget(m_close);
    grid->addWidget(header);
    m_mainHolder = new QVBoxLayout;
    m_mainHolder->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(m_mainHolder, 1);
    // A page taller or wider than the window scrolls; its size never grows the window.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("overlayScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_mainHolder->addWidget(m_scroll);
    hide();
}

void MainWindowContent::setHeaderContent(const QVariant &header)
{
    auto *label = new QLabel(header.toString(), this);
    label->setObjectName(QStringLiteral("overlayTitle"));
    setHeaderContent(label);
}

void MainWindowContent::setHeaderContent(QWidget *header)
{
    delete m_header;
    m_header = header;
    if (header)
        m_headerHolder->addWidget(header);
}

QString MainWindowContent::HeaderText() const
{
    const auto *label = qobject_cast<QLabel *>(m_header.data());
    return label ? label->text() : QString();
}

void MainWindowContent::setMainContent(QWidget *page)
{
    if (m_main == page)
        return;
    if (m_main) {
        if (m_scroll->widget() == m_main)
            m_scroll->takeWidget();
        m_main->deleteLater();
    }
    m_main = page;
    if (page) {
        m_scroll->setWidget(page);
        page->show();
    }
}

void MainWindowContent::Open(const QString &title, QWidget *page)
{
    setHeaderContent(QVariant(title));
    setMainContent(page);
    show();
    raise();
}

void MainWindowContent::CloseFromOutside()
{
    hide();
    setMainContent(nullptr);
}

void MainWindowContent::setVisible(bool visible)
{
    const bool was = !isHidden();
    QWidget::setVisible(visible);
    if (was != visible)
        emit VisibilityChanged(visible);
}

} // namespace Corvanti::View
