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
    static constexpr auto fields =
        std::make_tuple(field("Shade", &Named::Shade), field("AppName", &Named::AppName).named("app_name"));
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

namespace {

struct Shaped {
    QString Name;
    qint32 Age = 0;
    bool Active = false;
    std::optional<QString> Note;
    QList<Child> Kids;
    Colour Shade = Colour::Red;
};

// Writes its text upper-case and reads it back lower-case; a number is not its shape.
struct UpperText {
    static Json::Value write(const QString &v, const Json::Options &) { return v.toUpper().toStdString(); }
    static void read(const Json::Value &v, QString &out, const Json::Options &, const char *field)
    {
        if (!v.is_string())
            throw Json::JsonError(std::string("not a text for ") + field);
        out = QString::fromStdString(v.get<std::string>()).toLower();
    }
    static bool fits(const Json::Value &v, const Json::Options &) { return v.is_string(); }
};

struct WithCodec {
    QString Id;
    QString Code;
    int Rank = 0;
};

} // namespace

CORVANTI_JSON_RECORD(Shaped, Name, Age, Active, Note, Kids, Shade)

template <>
struct Corvanti::Json::JsonRecord<WithCodec> {
    static constexpr auto fields = std::tuple_cat(CORVANTI_JSON_FIELDS(WithCodec, Id),
                                                  std::make_tuple(field("Code", &WithCodec::Code).codec<UpperText>()),
                                                  CORVANTI_JSON_FIELDS(WithCodec, Rank));
};

TEST(Json, StrictShapeRefusesMembersOfAnotherJsonType)
{
    const Json::Options strict = Json::Options{}.strict();
    struct Case {
        const char *text;
        bool fits;
    };
    const Case cases[] = {
        {R"({"name":"a","age":3,"active":true,"note":null,"kids":[{"name":"b","age":1}],"shade":1})", true},
        {R"({"other":[1,"x"],"shade":"Green"})", true}, // unknown members and named enumerations pass
        {R"({"kids":null,"name":null})", true},
        {R"({"name":5})", false},
        {R"({"age":"3"})", false},
        {R"({"age":2.5})", false},
        {R"({"age":3000000000})", false}, // outside 32 bits
        {R"({"age":null})", false},
        {R"({"active":1})", false},
        {R"({"note":7})", false},
        {R"({"kids":{}})", false},
        {R"({"kids":[{"age":"1"}]})", false},
        {R"({"shade":true})", false},
        {R"([])", false},
    };
    for (const Case &c : cases) {
        const Json::Value v = Json::parse(c.text);
        EXPECT_EQ(Json::fits<Shaped>(v, strict), c.fits) << c.text;
        if (c.fits)
            EXPECT_NO_THROW(Json::read<Shaped>(v, strict)) << c.text;
        else
            EXPECT_THROW(Json::read<Shaped>(v, strict), Json::JsonError) << c.text;
    }
    // The lenient read of the same text converts instead.
    EXPECT_EQ(Json::fromText<Shaped>(R"({"name":5,"age":"3"})").Age, 3);
    EXPECT_EQ(Json::fromText<Shaped>(R"({"name":5,"age":"3"})").Name, "5");
    // Names are looked up as the read looks them up: in exact case, "NAME" is not the field.
    EXPECT_TRUE(Json::fits<Shaped>(Json::parse(R"({"NAME":5})"), Json::Formats::ClientStored.strict()));
}

TEST(Json, SkippingMismatchesLeavesSuchMembersUnread)
{
    const Json::Options skip = Json::Options{}.skippingMismatches();
    const auto s = Json::fromText<Shaped>(R"({"name":5,"age":7,"active":"yes","note":"n","kids":[{"age":"1"}]})", skip);
    EXPECT_TRUE(s.Name.isEmpty());
    EXPECT_EQ(s.Age, 7);
    EXPECT_FALSE(s.Active);
    EXPECT_EQ(s.Note, "n");
    EXPECT_TRUE(s.Kids.isEmpty());
    EXPECT_EQ(Json::Formats::BackendAuth.mismatch, Json::Mismatch::Skip);
    EXPECT_FALSE(Json::Formats::BackendAuth.caseInsensitive);
}

TEST(Json, FieldCodecGivesOneFieldItsOwnForm)
{
    const WithCodec w{"k1", "abc", 2};
    EXPECT_EQ(Json::toText(w), R"({"id":"k1","code":"ABC","rank":2})");
    const auto back = Json::fromText<WithCodec>(R"({"id":"k1","code":"XyZ","rank":2})");
    EXPECT_EQ(back.Code, "xyz");
    // Its failures name the field; its shape check is its own.
    try {
        Json::fromText<WithCodec>(R"({"code":5})");
        FAIL() << "expected a JsonError";
    } catch (const Json::JsonError &e) {
        EXPECT_STREQ(e.what(), "Code: not a text for Code");
    }
    EXPECT_FALSE(Json::fits<WithCodec>(Json::parse(R"({"code":5})"), {}));
    EXPECT_TRUE(Json::fits<WithCodec>(Json::parse(R"({"code":"5"})"), {}));
}

TEST(Json, FormatsNameTheCombinationsInUse)
{
    const Parent p{};
    struct Case {
        Json::Options options;
        const char *nameOfRemark; // null: left out
        bool exactCase;
        int indent;
    };
    const Case cases[] = {
        {Json::Formats::Pascal, nullptr, false, -1},          {Json::Formats::WorkstationStore, nullptr, false, -1},
        {Json::Formats::BackendRows, "Remark", false, -1},    {Json::Formats::ClientStored, "Remark", true, -1},
        {Json::Formats::CamelWithNulls, "remark", false, -1}, {Json::Formats::ClientFile, "remark", true, 2},
    };
    for (const Case &c : cases) {
        const Json::Value j = Json::write(p, c.options);
        if (c.nameOfRemark)
            EXPECT_TRUE(j.contains(c.nameOfRemark) && j[c.nameOfRemark].is_null());
        else
            EXPECT_FALSE(j.contains("Remark") || j.contains("remark"));
        EXPECT_EQ(c.options.caseInsensitive, !c.exactCase);
        EXPECT_EQ(c.options.indent, c.indent);
        EXPECT_EQ(c.options.mismatch, Json::Mismatch::Convert);
    }
    EXPECT_EQ(Json::toText(Child{"A", 1}, Json::Formats::Pascal), R"({"Name":"A","Age":1})");
    EXPECT_EQ(Json::toText(Child{"A", 1}, Json::Formats::WorkstationStore), R"({"Name":"A","Age":1})");
    EXPECT_EQ(Json::toText(Child{"A", 1}, Json::Formats::ClientFile), "{\n  \"name\": \"A\",\n  \"age\": 1\n}");
}

TEST(Json, WriteWithoutTakesOneMemberApart)
{
    Json::Value key;
    const Json::Value rest = Json::writeWithout(Child{"Ann", 9}, "name", {}, &key);
    EXPECT_EQ(rest.dump(), R"({"age":9})");
    EXPECT_EQ(key, "Ann");
    EXPECT_EQ(Json::writeWithout(Child{"Ann", 9}, "none", {}, &key).dump(), R"({"name":"Ann","age":9})");
    EXPECT_TRUE(key.is_null());
}

TEST(Json, TextArrayIsReadExactly)
{
    struct Case {
        const char *text;
        QStringList expected;
    };
    const Case cases[] = {
        {R"(["a","","中"])", {"a", "", "中"}},
        {R"([])", {}},
        {R"(["a",1])", {}},
        {R"(["a",null])", {}},
        {R"({"a":"b"})", {}},
        {"null", {}},
        {"", {}},
        {"[\"a\"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Json::readTextArray(c.text), c.expected) << c.text;
    EXPECT_EQ(Json::toText(QStringList{"a", "b"}), R"(["a","b"])");
}

TEST(Json, AnIntegerMemberTakesAFloatOnlyWithinItsRange)
{
    EXPECT_EQ(Json::fromText<Child>(R"({"age":41.9})").Age, 41);
    EXPECT_EQ(Json::fromText<Child>(R"({"age":-2147483648.0})").Age, std::numeric_limits<int>::min());
    for (const char *far :
         {R"({"age":3.1e101})", R"({"age":-3.1e101})", R"({"age":2147483648.0})", R"({"age":-2147483649.0})"})
        EXPECT_THROW(Json::fromText<Child>(far), Json::JsonError) << far;
}
