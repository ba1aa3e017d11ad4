// The toolkit's own dialog texts follow the interface language: the file dialog the client opens
// (the toolkit's own, not the desktop's) is read as a user sees it, in each language and after a
// change of language while the program runs.
#include "core/i18n/T.h"
#include "core/i18n/ToolkitTexts.h"
#include "core/state/Globals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using Corvanti::Core::Utils::Globals;
using Corvanti::Core::Utils::ToolkitTexts;

namespace {

// The texts of the open file dialog found among the top-level widgets: its buttons and its labels.
QStringList openDialogTexts()
{
    QStringList out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || !dialog->isVisible() || !dialog->testOption(QFileDialog::DontUseNativeDialog))
            continue;
        for (auto *box : dialog->findChildren<QDialogButtonBox *>())
            for (QAbstractButton *button : box->buttons())
                out << button->text();
        for (const char *name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            if (auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name)))
                out << label->text();
    }
    return out;
}

QStringList dialogTexts()
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QString(), QDir::tempPath());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->open();
    QTest::qWaitForWindowExposed(dialog.get(), 10000);
    const QStringList texts = openDialogTexts();
    dialog->reject();
    return texts;
}

class ToolkitTextsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Globals::Instance().setGlobalCultureName(QString());
        ToolkitTexts::Install(QString());
    }
};

} // namespace

TEST_F(ToolkitTextsTest, TheFileDialogSpeaksTheInterfaceLanguageAndFollowsItsChange)
{
    ASSERT_TRUE(QFile::exists(ToolkitTexts::Folder() + QStringLiteral("/qtbase_zh_CN.qm")))
        << "Qt's translations are not installed in " << ToolkitTexts::Folder().toStdString();
    struct Case {
        const char *culture;
        QStringList texts; // the open button, the file name and file type labels, as the catalogue has them
    };
    const Case cases[] = {
        {"zh-CN", {QStringLiteral("打开(&O)"), QStringLiteral("文件名称(&N)："), QStringLiteral("文件类型：")}},
        {"ja-JP", {QStringLiteral("開く(&O)"), QStringLiteral("ファイル名(&N):"), QStringLiteral("ファイルの種類:")}},
        {"es-ES", {QStringLiteral("&Abrir"), QStringLiteral("&Nombre de fichero:"), QStringLiteral("Ficheros de tipo:")}},
        {"en-US", {QStringLiteral("&Open"), QStringLiteral("File &name:"), QStringLiteral("Files of type:")}},
    };
    Globals::Instance().setGlobalCultureName(QStringLiteral("zh-CN"));
    ToolkitTexts::Follow();
    // Each culture chosen while the program runs, as the settings do: the next dialog speaks it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.culture);
        Globals::Instance().setGlobalCultureName(QString::fromLatin1(c.culture));
        QApplication::processEvents();
        const QStringList shown = dialogTexts();
        ASSERT_FALSE(shown.isEmpty()) << "no file dialog among the top-level widgets";
        for (const QString &text : c.texts)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString() << " not in " << shown.join(u'|').toStdString();
    }
}

// Every window's title as the system shows it carries the product's name in the interface
// language: a box without a title of its own is named by it, never by the executable's file name.
TEST_F(ToolkitTextsTest, TheProductsNameNamesTheWindowsInTheInterfaceLanguage)
{
    Corvanti::Core::Utils::T::LoadAllLanguages();
    Globals::Instance().setGlobalCultureName(QStringLiteral("zh-CN"));
    ToolkitTexts::Follow();
    const QList<QPair<const char *, QString>> cases = {{"zh-CN", QStringLiteral("科文迪翻译")},
                                                       {"en-US", QStringLiteral("Corvanti Translator")},
                                                       {"es-ES", QStringLiteral("Traductor Corvanti")},
                                                       {"ja-JP", QStringLiteral("Corvanti 翻訳")}};
    for (const auto &[culture, name] : cases) {
        SCOPED_TRACE(culture);
        Globals::Instance().setGlobalCultureName(QString::fromLatin1(culture));
        QApplication::processEvents();
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), name);
    }
}
