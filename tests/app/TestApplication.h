#pragma once
// The application object of this test binary: the program's base, with an OnStartup a test can make fail.

#include "core/startup/CoreApplication.h"

#include <stdexcept>

class TestApplication : public Corvanti::Core::CoreApplication {
public:
    using CoreApplication::CoreApplication;
    bool failStartup = false;
    int OnStartup() override
    {
        if (failStartup)
            throw std::runtime_error("start-up failed on purpose");
        return 0;
    }
};
