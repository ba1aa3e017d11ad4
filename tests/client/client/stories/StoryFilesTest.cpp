// The file stem of local story media.

#include "client/client/stories/StoryFiles.h"

#include <gtest/gtest.h>

using Quelvan::Client::Stories::StoryFileStem;

TEST(StoryFiles, TheStemKeepsLettersAndDecimalDigitsOnly)
{
    struct Case {
        QString author;
        qint64 timestamp;
        QString stem;
    };
    for (const Case &c : {Case{QStringLiteral("PNI:ab-c"), 5, QStringLiteral("PNI_ab_c_5")},
                          Case{QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"), 1700000000000,
                               QStringLiteral("aaaaaaaa_0000_4000_8000_000000000001_1700000000000")},
                          // Other number forms and path characters never reach the file name.
                          Case{QStringLiteral("é٣Ⅷ½/..\\"), 0, QStringLiteral("é٣_______0")}})
        EXPECT_EQ(StoryFileStem(c.author, c.timestamp), c.stem) << c.author.toStdString();
}
