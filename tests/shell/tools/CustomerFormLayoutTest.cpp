// The customer form's labels in every table language: each stands whole beside its input, never
// under it, and no group runs into the next.
#include "tests/shell/tools/ToolsTestSupport.h"

#include "core/i18n/T.h"
#include "core/state/Globals.h"
#include "shell/tools/CustomerCenter.h"
#include "shell/controls/Inputs.h"
#include "shell/controls/Styles.h"
#include "tests/shell/controls/ContrastCheck.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

using namespace Corvanti;
using namespace Corvanti::Testing;
using namespace Corvanti::Tools;

namespace {

// What the form's groups show wrongly: a label over its input or cut, a group over another.
QStringList overlaps(QWidget *form)
{
    QStringList faults;
    QList<QWidget *> groups;
    for (auto *w : form->findChildren<QWidget *>())
        if (w->property("groupLabel").isValid())
            groups << w;
    for (QWidget *g : groups) {
        const QString name = g->property("groupLabel").toString();
        auto *label = g->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        if (!label) {
            faults << name + QStringLiteral(": no label");
            continue;
        }
        const QString text = label->text();
        if (label->width() < label->fontMetrics().horizontalAdvance(text))
            faults << QStringLiteral("%1: \"%2\" cut to %3 px (hint %4, group %5)")
                          .arg(name, text)
                          .arg(label->width())
                          .arg(label->sizeHint().width())
                          .arg(g->width());
        if (!g->rect().contains(label->geometry()))
            faults << QStringLiteral("%1: \"%2\" outside its group").arg(name, text);
        for (auto *sibling : g->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (sibling != label && sibling->isVisibleTo(g) && sibling->geometry().intersects(label->geometry()))
                faults << QStringLiteral("%1: \"%2\" under its field").arg(name, text);
        // The groups' frames touch; what they show does not.
        const QRect shown(label->mapTo(form, QPoint(0, 0)), label->size());
        for (QWidget *other : groups)
            if (other != g)
                for (auto *part : other->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                    if (part->isVisibleTo(other) && QRect(part->mapTo(form, QPoint(0, 0)), part->size()).intersects(shown))
                        faults << QStringLiteral("%1: \"%2\" under %3").arg(name, text, other->property("groupLabel").toString());
        const QRect panel(QPoint(0, 0), g->parentWidget()->minimumSize());
        if (!panel.contains(g->geometry()))
            faults << name + QStringLiteral(": out of the panel's reach");
    }
    if (groups.size() != 13)
        faults << QStringLiteral("%1 groups").arg(groups.size());
    return faults;
}

TEST_F(ToolsTest, TheCustomerFormsLabelsStandBesideTheirFieldsInEveryLanguage)
{
    Core::Utils::T::LoadAllLanguages();
    const QString old = Core::Utils::Globals::Instance().GlobalCultureName();
    for (const QString &culture : {QStringLiteral("zh-CN"), QStringLiteral("en-US")}) {
        SCOPED_TRACE(culture.toStdString());
        Core::Utils::Globals::Instance().setGlobalCultureName(culture);
        auto vm = std::make_shared<CustomerCenterVM>(service);
        EditCusTomer form(vm);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QStringList faults = overlaps(&form);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n  ")).toStdString();
        saveShot(&form, QStringLiteral("customer-form-%1").arg(culture));
    }
    Core::Utils::Globals::Instance().setGlobalCultureName(old);
}

// At night the form's one-line boxes stay one line (no scroll bar beside their text) and the rings
// of its gender choice stand out from the dark face, read from the drawn pixels. A Chinese
// desktop's own sans-serif is the CJK face, whose taller lines made the boxes scroll.
TEST_F(ToolsTest, AtNightTheCustomerFormsBoxesKeepOneLineAndItsChoicesStandOut)
{
    const QFont desktop = QApplication::font();
    QFont chinese = desktop;
    chinese.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    QApplication::setFont(chinese);
    Controls::Styles::ApplyTheme(false);
    {
        auto vm = std::make_shared<CustomerCenterVM>(service);
        EditCusTomer form(vm);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
        int lines = 0;
        for (auto *box : form.findChildren<Controls::ElTextBox *>()) {
            if (!box->isVisible() || box->height() > 34)
                continue;
            ++lines;
            EXPECT_FALSE(box->verticalScrollBar()->isVisible()) << box->height();
        }
        EXPECT_GE(lines, 7);
        int rings = 0;
        for (QRadioButton *radio : form.findChildren<QRadioButton *>()) {
            if (radio->isChecked())
                continue;
            EXPECT_GE(RenderedContrast(radio, IndicatorArea(radio)), 3.0) << radio->text().toStdString();
            ++rings;
        }
        EXPECT_EQ(rings, 2);
        saveShot(&form, QStringLiteral("customer-form-night"));
    }
    Controls::Styles::ApplyTheme(true);
    QApplication::setFont(desktop);
}

} // namespace
