/*
 * Exercises the IoC container through the order its callers must follow: types are registered on
 * an IocUtil or its Builder(), RegisterServices() closes that phase, and only then does Resolve
 * hand out shared pointers. Each test makes a container or collection of its own, so registrations
 * do not leak from one test to the next. The count in Counter is the exception: it lasts for the
 * whole process.
 */
#include "common/Errors.h"
#include "core/utils/IocUtil.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Corvanti::Core::Utils;

namespace {

// Counts constructions over the whole run and is not reset, so a test has to compare it with an
// earlier reading. It is atomic because constructors may run on several threads at once.
struct Counter {
    static inline std::atomic<int> made{0};
    Counter() { ++made; }
};

class IGreeter {
public:
    virtual ~IGreeter() = default;
    virtual QString Greet() const = 0;
};

// Two bases so the service pointer is not at the start of the object.
struct Padding {
    virtual ~Padding() = default;
    long long pad = 7;
};
// IGreeter is the second base, so turning a Greeter pointer into an IGreeter pointer changes the
// address. A container that kept the raw object address and reinterpreted it as the interface
// would call through the wrong vtable.
class Greeter : public Padding, public IGreeter {
public:
    QString Greet() const override { return QStringLiteral("你好"); }
};

struct Unregistered {};

} // namespace

TEST(IocUtil, ResolveBeforeRegisterServicesFailsWithTheExactMessage)
{
    IocUtil ioc;
    ioc.RegisterType<Counter>();
    try {
        ioc.Resolve<Counter>();
        FAIL() << "expected InvalidOperationException";
    } catch (const Corvanti::InvalidOperationException &e) {
        EXPECT_STREQ(e.what(), "IOC container not initialized. Call RegisterServices() first.");
    }
    // The process-wide container is no different before start-up registers it.
    EXPECT_EQ(&IocUtil::Instance(), &IocUtil::Instance());
}

TEST(IocUtil, UnregisteredTypeResolvesToNull)
{
    IocUtil ioc;
    ioc.RegisterType<Counter>();
    ioc.RegisterServices();
    // A missing registration gives null, not an exception. The Counter check after it shows that
    // the null does not come from a container that resolves nothing.
    EXPECT_EQ(ioc.Resolve<Unregistered>(), nullptr);
    EXPECT_NE(ioc.Resolve<Counter>(), nullptr);
}

TEST(IocUtil, AnEmptyFactoryIsANullArgument)
{
    ServiceCollection services;
    try {
        services.AddTransient<Counter>(std::function<std::shared_ptr<Counter>(ServiceProvider &)>());
        FAIL() << "expected ArgumentNullException";
    } catch (const Corvanti::ArgumentNullException &e) {
        EXPECT_EQ(e.paramName(), QStringLiteral("factory"));
    }
    // The argument is refused before anything is stored, so a failed call leaves no half-made
    // entry.
    EXPECT_EQ(services.Count(), 0u);
}

TEST(IocUtil, TransientGivesNewObjectsAndSingletonTheSameOne)
{
    IocUtil ioc;
    ioc.RegisterType<Counter>();
    ioc.RegisterTypeSingleInstance<QString>();
    ioc.RegisterServices();
    // Both pointers are held while they are compared, so the second object cannot reuse the
    // address of a freed first one.
    const auto a = ioc.Resolve<Counter>();
    const auto b = ioc.Resolve<Counter>();
    EXPECT_NE(a, b);
    EXPECT_EQ(ioc.Resolve<QString>(), ioc.Resolve<QString>());
}

TEST(IocUtil, InterfaceRegistrationsOnBuilderResolveByInterface)
{
    IocUtil ioc;
    ioc.Builder().AddTransient<IGreeter, Greeter>();
    ioc.Builder().AddSingleton<int>([](ServiceProvider &) { return std::make_shared<int>(42); });
    ioc.RegisterServices();
    const auto greeter = ioc.Resolve<IGreeter>();
    ASSERT_NE(greeter, nullptr);
    EXPECT_EQ(greeter->Greet(), "你好");
    EXPECT_NE(dynamic_cast<Greeter *>(greeter.get()), nullptr);
    EXPECT_EQ(*ioc.Resolve<int>(), 42);
    EXPECT_EQ(ioc.Resolve<Greeter>(), nullptr); // only the interface was registered
}

TEST(IocUtil, SingletonIsCreatedOnceUnderConcurrentFirstResolution)
{
    IocUtil ioc;
    ioc.RegisterTypeSingleInstance<Counter>();
    ioc.RegisterServices();
    const int before = Counter::made;
    // Sized up front, so each thread writes only its own element and the vector never reallocates
    // under them.
    std::vector<std::shared_ptr<Counter>> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = ioc.Resolve<Counter>(); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(Counter::made - before, 1);
    for (const auto &s : seen)
        EXPECT_EQ(s, seen.front());
}
