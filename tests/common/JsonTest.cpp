#include "common/Json.h"

#include <gtest/gtest.h>

namespace {

enum class Colour { Red = 1, Green = 2 };

struct Child {
    QString Name;
    int Age = 0;
};

struct Parent {
    QString FontColor;
    int FontSize = 0;
    std::optional<QString> Remark;
    std::optional<int> Limit;
    bool AutoTranslate = false;
    QString ID;
    Child Eldest;
    QList<Child> Children;
    Colour Favourite = Colour::Red;
    QByteArray Avatar;
};

struct Named {
    Colour Shade = Colour::Red;
    QString AppName;
};

} // namespace

CORVANTI_JSON_RECORD(Child, Name, Age)
CORVANTI_JSON_RECORD(Parent, FontColor, FontSize, Remark, Limit, AutoTranslate, ID, Eldest, Children, Favourite, Avatar)

template <>
struct Corvanti::Json::JsonRecord<Named> {
    static constexpr auto fields = std::make_tuple(field("Shade", &Named::Shade),
                                                   field("AppName", &Named::AppName).named("app_name"));
};
template <>
struct Corvanti::Json::EnumNames<Colour> {
    static const std::vector<std::pair<Colour, const char *>> &names()
    {
        static const std::vector<std::pair<Colour, const char *>> n{{Colour::Red, "Red"}, {Colour::Green, "Green"}};
        return n;
    }
};

using namespace Corvanti;

TEST(Json, WritesCamelCaseInDeclarationOrderAndOmitsAbsentValues)
{
    Parent p;
    p.FontColor = "#67C23A";
    p.FontSize = 14;
    p.ID = "globel";
    p.Eldest = {"Ann", 9};
    p.Children = {{"Bo", 3}, {"Cy", 1}};
    p.Favourite = Colour::Green;
    EXPECT_EQ(Json::toText(p),
              R"({"fontColor":"#67C23A","fontSize":14,"autoTranslate":false,"id":"globel",)"
              R"("eldest":{"name":"Ann","age":9},"children":[{"name":"Bo","age":3},{"name":"Cy","age":1}],)"
              R"("favourite":"Green","avatar":""})");
}

TEST(Json, NamingNullsAndIndentAreOptions)
{
    Child c{"Ann", 9};
    Json::Options pascal = Json::pascalOptions();
    EXPECT_EQ(Json::toText(c, pascal), R"({"Name":"Ann","Age":9})");

    Parent p;
    Json::Options nulls;
    nulls.writeNulls = true;
    const auto j = Json::write(p, nulls);
    ASSERT_TRUE(j.contains("remark"));
    EXPECT_TRUE(j["remark"].is_null());
    EXPECT_TRUE(j["limit"].is_null());

    Json::Options indented;
    indented.indent = 2;
    EXPECT_EQ(Json::toText(c, indented), "{\n  \"name\": \"Ann\",\n  \"age\": 9\n}");

    Named n{Colour::Green, "x"};
    EXPECT_EQ(Json::toText(n), R"({"shade":"Green","app_name":"x"})");
}

TEST(Json, ReadsNamesWithoutRegardToCaseAndIgnoresUnknownNames)
{
    const auto p = Json::fromText<Parent>(
        R"({"FONTCOLOR":"#fff","fontsize":"12","unknown":{"deep":[1,2]},"Eldest":{"NAME":"Ann"},)"
        R"("children":[{"name":"Bo","age":3}],"favourite":"green","avatar":"AAE="})");
    EXPECT_EQ(p.FontColor, "#fff");
    EXPECT_EQ(p.FontSize, 12);
    EXPECT_EQ(p.Eldest.Name, "Ann");
    ASSERT_EQ(p.Children.size(), 1);
    EXPECT_EQ(p.Children[0].Age, 3);
    EXPECT_EQ(p.Favourite, Colour::Green);
    EXPECT_EQ(p.Avatar, QByteArray("\x00\x01", 2));

    Json::Options strict;
    strict.caseInsensitive = false;
    const auto s = Json::fromText<Child>(R"({"NAME":"Ann","age":4})", strict);
    EXPECT_TRUE(s.Name.isEmpty());
    EXPECT_EQ(s.Age, 4);
}

TEST(Json, OptionalTextStaysDistinctFromEmptyText)
{
    Parent empty;
    empty.Remark = QString();
    EXPECT_EQ(Json::write(empty)["remark"], "");
    EXPECT_FALSE(Json::write(Parent{}).contains("remark"));

    EXPECT_FALSE(Json::fromText<Parent>(R"({"remark":null})").Remark.has_value());
    EXPECT_FALSE(Json::fromText<Parent>(R"({})").Remark.has_value());
    const auto withEmpty = Json::fromText<Parent>(R"({"remark":""})");
    ASSERT_TRUE(withEmpty.Remark.has_value());
    EXPECT_TRUE(withEmpty.Remark->isEmpty());
}

TEST(Json, RoundTripsAndRejectsWrongShapes)
{
    Parent p;
    p.Remark = "中文";
    p.Limit = 0;
    p.Children = {{"Bo", 3}};
    const auto back = Json::fromText<Parent>(Json::toText(p));
    EXPECT_EQ(back.Remark, p.Remark);
    EXPECT_EQ(back.Limit, 0);
    EXPECT_EQ(back.Children[0].Name, "Bo");

    EXPECT_THROW(Json::fromText<Parent>("{not json"), Json::JsonError);
    EXPECT_THROW(Json::fromText<Parent>(R"({"children":5})"), Json::JsonError);
    EXPECT_THROW(Json::fromText<Parent>(R"({"fontSize":"big"})"), Json::JsonError);
}

TEST(Json, CamelCaseHandlesLeadingCapitals)
{
    EXPECT_EQ(Json::applyNaming("ID", Json::Naming::CamelCase), "id");
    EXPECT_EQ(Json::applyNaming("URLPath", Json::Naming::CamelCase), "urlPath");
    EXPECT_EQ(Json::applyNaming("AppID", Json::Naming::CamelCase), "appID");
    EXPECT_EQ(Json::applyNaming("lang", Json::Naming::PascalCase), "Lang");
}
