// Every call of a host function gets an answer in the page: its result, or the bridge's error form
// (an object whose "error" member says why) for a call that is not what the function takes. The
// calls are made from the product world of a real page, through the page's channel.
#include "core/browser/BridgeGate.h"
#include "shell/pages/AccountTranslation.h"
#include "shell/pages/PageHost.h"
#include "tests/shell/pages/PageTestSupport.h"

#include <QJsonDocument>
#include <QMetaMethod>

namespace View = Corvanti::View;
using namespace Corvanti::Testing;
using Corvanti::Core::BridgeGate;
using Corvanti::ViewModel::BaseAppVM;
using Corvanti::ViewModel::PageHost;

namespace {

struct Case {
    QString label;
    QString function;
    QStringList args; // script expressions
};

// A fitting argument and wrong ones for each parameter type of the host functions.
QString fitting(const QMetaType &type)
{
    return type.id() == QMetaType::Bool ? QStringLiteral("false") : QStringLiteral("'a'");
}
QStringList wrongFor(const QMetaType &type)
{
    if (type.id() == QMetaType::Bool)
        return {QStringLiteral("'true'"), QStringLiteral("1"), QStringLiteral("null")};
    return {QStringLiteral("5"), QStringLiteral("{ text: 'a' }"), QStringLiteral("['a']"), QStringLiteral("true")};
}

// The calls every host function must refuse.
QList<Case> refusedCalls()
{
    QList<Case> cases;
    const QMetaObject &host = PageHost::staticMetaObject;
    for (int m = QObject::staticMetaObject.methodCount(); m < host.methodCount(); ++m) {
        const QMetaMethod method = host.method(m);
        if (method.methodType() != QMetaMethod::Method || method.access() != QMetaMethod::Public)
            continue;
        const QString name = QString::fromLatin1(method.name());
        QStringList good;
        for (int p = 0; p < method.parameterCount(); ++p)
            good << fitting(method.parameterMetaType(p));
        for (int p = 0; p < method.parameterCount(); ++p) {
            for (const QString &wrong : wrongFor(method.parameterMetaType(p))) {
                QStringList args = good;
                args[p] = wrong;
                cases.append({QStringLiteral("%1 argument %2 = %3").arg(name).arg(p + 1).arg(wrong), name, args});
            }
            if (method.parameterMetaType(p).id() == QMetaType::QString) {
                QStringList args = good;
                args[p] = QStringLiteral("over");
                cases.append({QStringLiteral("%1 argument %2 over the cap").arg(name).arg(p + 1), name, args});
            }
        }
        if (!good.isEmpty()) {
            cases.append({name + QStringLiteral(" one argument missing"), name, good.mid(0, good.size() - 1)});
            QStringList deep = good;
            deep[0] = QStringLiteral("deep");
            cases.append({name + QStringLiteral(" deep JSON"), name, deep});
        } else {
            cases.append({name + QStringLiteral(" deep JSON"), name, {QStringLiteral("deep")}});
        }
        cases.append({name + QStringLiteral(" one argument too many"), name, good + QStringList{QStringLiteral("'x'")}});
    }
    cases.append({QStringLiteral("an inherited function"), QStringLiteral("deleteLater"), {}});
    cases.append({QStringLiteral("a call longer than the bridge takes"), QStringLiteral("CorvantiCurrentInfo"),
                  {QStringLiteral("huge")}});
    return cases;
}

QString quoted(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Makes the calls from the product world; each answer lands in window.answers under the case's label.
QString callsScript(const QList<Case> &cases)
{
    QString list;
    for (const Case &c : cases)
        list += QStringLiteral("[%1, %2, function () { return [%3]; }],")
                    .arg(quoted(c.label), quoted(c.function), c.args.join(QLatin1Char(',')));
    return QStringLiteral("(function () {"
                          "  var over = 'x'.repeat(%1 + 1);"
                          "  var huge = 'y'.repeat(%2 + 1);"
                          "  var deep = 'a'; for (var i = 0; i < 2000; i++) deep = [deep];"
                          "  window.answers = {};"
                          "  var cases = [%3];"
                          "  cases.forEach(function (c) {"
                          "    var args = c[2]();"
                          "    corvantiHost[c[1]].apply(corvantiHost, args.concat([function (r) {"
                          "      window.answers[c[0]] = r === undefined ? 'undefined' : r; }]));"
                          "  });"
                          "  return cases.length;"
                          "})()")
        .arg(BridgeGate::MaxTextBytes)
        .arg(BridgeGate::MaxMessageChars)
        .arg(list);
}

class HostFunctionAnswers : public HostedPageTest {
protected:
    void SetUp() override
    {
        HostedPageTest::SetUp();
        vm = std::make_unique<BaseAppVM>(store);
        page = std::make_unique<View::BaseApp>(QStringLiteral("1700000000001"));
        page->setWebUrl(chatUrl());
        page->setDataContext(vm.get());
        ASSERT_TRUE(showAndInject(*page));
        ASSERT_TRUE(waitForProduct(*page, QStringLiteral("typeof corvantiHost"), QStringLiteral("object")));
    }
    // Runs the calls and waits for all their answers; the labels of those that are not errors.
    QStringList notRefused(const QList<Case> &cases)
    {
        EXPECT_EQ(product(*page, callsScript(cases)).toInt(), cases.size());
        EXPECT_TRUE(waitUntil(
            [&] {
                return product(*page, QStringLiteral("Object.keys(window.answers).length")).toInt() == cases.size();
            },
            std::chrono::seconds(60)))
            << product(*page, QStringLiteral("JSON.stringify(Object.keys(window.answers))")).toString().toStdString();
        const QString left = product(*page, QStringLiteral("JSON.stringify(Object.keys(window.answers).filter("
                                                           "function (k) { var a = window.answers[k];"
                                                           " return !(a && typeof a === 'object' &&"
                                                           " typeof a.error === 'string' && a.error.length); }))"))
                                 .toString();
        return QJsonDocument::fromJson(left.toUtf8()).toVariant().toStringList();
    }

    std::unique_ptr<BaseAppVM> vm;
    std::unique_ptr<View::BaseApp> page;
};

} // namespace

TEST_F(HostFunctionAnswers, WrongTypesMissingArgumentsOversizeTextAndDeepJsonAreRefusedInTheErrorForm)
{
    const QList<Case> cases = refusedCalls();
    ASSERT_GT(cases.size(), 80);
    EXPECT_EQ(notRefused(cases).join(QStringLiteral(" | ")).toStdString(), "");
    // None of them ran.
    EXPECT_EQ(vm->ConfirmationWindow(), nullptr);
    EXPECT_TRUE(vm->Translation()->TmpMessages().isEmpty());
    EXPECT_NE(vm->CurrentContact(), QStringLiteral("5"));
    // The host is still there and answers.
    EXPECT_EQ(product(*page, QStringLiteral("typeof corvantiHost.Corvanti_SendInterceptChinese")).toString(),
              QStringLiteral("function"));
}

TEST_F(HostFunctionAnswers, FittingCallsAnswerTheirResultsAndAFailedTranslationTheErrorForm)
{
    product(*page, QStringLiteral("window.fitting = {};"
                                  "corvantiHost.Corvanti_SendInterceptChinese(function (r) { window.fitting.intercept = r; });"
                                  "corvantiHost.AddTmpMessage('hi', null, function (r) { window.fitting.add = r; });"
                                  "corvantiHost.CorvantiCurrentInfo('Zed', function (r) { window.fitting.info = r; });"
                                  // no AI chat is registered: the translation fails
                                  "corvantiHost.TranslateBack('hi', function (r) { window.fitting.back = r; }); 0"));
    ASSERT_TRUE(waitForProduct(*page, QStringLiteral("Object.keys(window.fitting).length"), QStringLiteral("4")));
    EXPECT_EQ(product(*page, QStringLiteral("JSON.stringify([window.fitting.intercept, window.fitting.add,"
                                            " window.fitting.info])"))
                  .toString(),
              QStringLiteral("[false,null,null]"));
    EXPECT_EQ(product(*page, QStringLiteral("typeof window.fitting.back.error")).toString(), QStringLiteral("string"));
    EXPECT_EQ(vm->Translation()->TmpMessages().value(QStringLiteral("hi")), QStringLiteral("hi"));
    EXPECT_EQ(vm->CurrentContact(), QStringLiteral("Zed"));
}
