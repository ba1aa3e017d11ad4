#include "core/startup/Culture.h"

#include <gtest/gtest.h>

using namespace Corvanti::Core;

TEST(Culture, InstalledCultureChoosesTheShellLanguage)
{
    const QStringList languages{QStringLiteral("zh-CN"), QStringLiteral("en-US"), QStringLiteral("ja-JP"),
                                QStringLiteral("es-ES")};
    struct Case {
        const char *installed;
        const char *chosen;
    };
    const Case cases[] = {
        {"zh", "zh-CN"}, {"zh-TW", "zh-CN"}, {"ZH-hk", "zh-CN"}, {"zh-Hans-CN", "zh-CN"}, {"ja-JP", "ja-JP"},
        {"ja", "en-US"}, {"fr-FR", "en-US"}, {"es-ES", "es-ES"}, {"es-MX", "en-US"},      {"es-es", "en-US"},
        {"C", "en-US"},  {"", "en-US"},      {"zhx", "en-US"},   {"  ", "en-US"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Culture::ChooseUICulture(QString::fromLatin1(c.installed), languages), QString::fromLatin1(c.chosen))
            << '"' << c.installed << '"';
}
