#include "core/utils/IocUtil.h"

#include "common/Errors.h"

namespace Corvanti::Core::Utils {

const char *const IocUtil::NotInitializedMessage = "IOC container not initialized. Call RegisterServices() first.";

std::vector<ServiceDescriptor> ServiceCollection::Descriptors() const
{
    std::lock_guard lock(m_mutex);
    return m_descriptors;
}

std::size_t ServiceCollection::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_descriptors.size();
}

ServiceProvider::ServiceProvider(const std::vector<ServiceDescriptor> &descriptors)
{
    for (const auto &d : descriptors) {
        m_entries.insert_or_assign(d.serviceType, std::make_unique<Entry>(d));
    }
}

std::shared_ptr<void> ServiceProvider::get(std::type_index type)
{
    const auto it = m_entries.find(type);
    if (it == m_entries.end())
        return nullptr;
    Entry &entry = *it->second;
    if (entry.descriptor.lifetime == ServiceLifetime::Transient)
        return entry.descriptor.factory(*this);
    std::lock_guard lock(entry.mutex);
    if (!entry.instance)
        entry.instance = entry.descriptor.factory(*this);
    return entry.instance;
}

IocUtil &IocUtil::Instance()
{
    static IocUtil instance; // initialisation of a function-local static is thread-safe
    return instance;
}

std::shared_ptr<ServiceProvider> IocUtil::RegisterServices()
{
    auto provider = std::make_shared<ServiceProvider>(m_builder.Descriptors());
    std::lock_guard lock(m_mutex);
    m_provider = provider;
    return provider;
}

std::shared_ptr<ServiceProvider> IocUtil::provider() const
{
    std::lock_guard lock(m_mutex);
    if (!m_provider)
        throw InvalidOperationException(NotInitializedMessage);
    return m_provider;
}

} // namespace Corvanti::Core::Utils
