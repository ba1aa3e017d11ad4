#pragma once
// The process-wide service container: registrations by type, singleton or transient lifetime.
// Start-up fills Builder(); RegisterServices() freezes it into a provider; Resolve<T>() asks it.

#include "common/Errors.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Corvanti::Core::Utils {

enum class ServiceLifetime { Singleton, Transient };

class ServiceProvider;

using ServiceFactory = std::function<std::shared_ptr<void>(ServiceProvider &)>;

struct ServiceDescriptor {
    std::type_index serviceType;
    ServiceLifetime lifetime;
    // Returns the instance as a pointer to the service type (not the implementation), erased.
    ServiceFactory factory;
};

class ServiceCollection {
public:
    template <class TService, class TImpl = TService>
    ServiceCollection &AddTransient()
    {
        return add<TService>(ServiceLifetime::Transient,
                             [](ServiceProvider &) { return std::shared_ptr<TService>(std::make_shared<TImpl>()); });
    }

    template <class TService, class TImpl = TService>
    ServiceCollection &AddSingleton()
    {
        return add<TService>(ServiceLifetime::Singleton,
                             [](ServiceProvider &) { return std::shared_ptr<TService>(std::make_shared<TImpl>()); });
    }

    template <class TService>
    ServiceCollection &AddTransient(std::function<std::shared_ptr<TService>(ServiceProvider &)> factory)
    {
        return add<TService>(ServiceLifetime::Transient, std::move(factory));
    }

    template <class TService>
    ServiceCollection &AddSingleton(std::function<std::shared_ptr<TService>(ServiceProvider &)> factory)
    {
        return add<TService>(ServiceLifetime::Singleton, std::move(factory));
    }

    template <class TService>
    ServiceCollection &AddSingleton(std::shared_ptr<TService> instance)
    {
        return add<TService>(ServiceLifetime::Singleton, [instance](ServiceProvider &) { return instance; });
    }

    std::vector<ServiceDescriptor> Descriptors() const;
    std::size_t Count() const;

private:
    template <class TService>
    ServiceCollection &add(ServiceLifetime lifetime,
                           std::function<std::shared_ptr<TService>(ServiceProvider &)> factory)
    {
        if (!factory)
            throw Corvanti::ArgumentNullException(QStringLiteral("factory"));
        std::lock_guard lock(m_mutex);
        m_descriptors.push_back(
            ServiceDescriptor{std::type_index(typeid(TService)), lifetime,
                              [f = std::move(factory)](ServiceProvider &p) -> std::shared_ptr<void> { return f(p); }});
        return *this;
    }

    mutable std::mutex m_mutex;
    std::vector<ServiceDescriptor> m_descriptors;
};

// Built once from a collection; the last registration of a type wins. Safe to use from any thread;
// a singleton is created exactly once, on its first resolution.
class ServiceProvider {
public:
    explicit ServiceProvider(const std::vector<ServiceDescriptor> &descriptors);
    ServiceProvider(const ServiceProvider &) = delete;
    ServiceProvider &operator=(const ServiceProvider &) = delete;

    // Nothing (null) for a type that was never registered.
    template <class T>
    std::shared_ptr<T> GetService()
    {
        return std::static_pointer_cast<T>(get(std::type_index(typeid(T))));
    }

private:
    struct Entry {
        explicit Entry(ServiceDescriptor d) : descriptor(std::move(d)) {}
        ServiceDescriptor descriptor;
        std::mutex mutex;
        std::shared_ptr<void> instance;
    };
    std::shared_ptr<void> get(std::type_index type);

    std::unordered_map<std::type_index, std::unique_ptr<Entry>> m_entries;
};

class IocUtil {
public:
    // A container of its own; the process uses Instance().
    IocUtil() = default;
    IocUtil(const IocUtil &) = delete;
    IocUtil &operator=(const IocUtil &) = delete;

    static IocUtil &Instance();

    ServiceCollection &Builder() { return m_builder; }

    template <class T>
    ServiceCollection &RegisterType()
    {
        return m_builder.AddTransient<T>();
    }

    template <class T>
    ServiceCollection &RegisterTypeSingleInstance()
    {
        return m_builder.AddSingleton<T>();
    }

    std::shared_ptr<ServiceProvider> RegisterServices();

    // Throws Corvanti::InvalidOperationException before RegisterServices(); null for an unregistered type.
    template <class T>
    std::shared_ptr<T> Resolve() const
    {
        return provider()->template GetService<T>();
    }

    static const char *const NotInitializedMessage;

private:
    std::shared_ptr<ServiceProvider> provider() const;

    ServiceCollection m_builder;
    mutable std::mutex m_mutex;
    std::shared_ptr<ServiceProvider> m_provider;
};

} // namespace Corvanti::Core::Utils
