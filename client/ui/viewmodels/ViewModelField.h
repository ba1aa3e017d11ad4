#pragma once
// A simple observable property of the main view model: getter, setter (defined with its
// dependents in the part's source) and storage with its initial value. It leaves the class in
// its public section.

#define QUELVAN_VM_FIELD(Type, Name, Initial)                                                                          \
public:                                                                                                                \
    Type Name() const                                                                                                  \
    {                                                                                                                  \
        return m_##Name;                                                                                               \
    }                                                                                                                  \
    void set##Name(const Type &value);                                                                                 \
                                                                                                                       \
private:                                                                                                               \
    Type m_##Name = Initial;                                                                                           \
                                                                                                                       \
public:
