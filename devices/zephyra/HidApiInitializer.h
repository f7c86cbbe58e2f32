#pragma once

namespace Platform {

// Keeps hidapi initialised for the life of the process.
class HidApiInitializer
{
public:
    static HidApiInitializer& Instance();

    HidApiInitializer(const HidApiInitializer&) = delete;
    HidApiInitializer& operator=(const HidApiInitializer&) = delete;

private:
    HidApiInitializer();
    ~HidApiInitializer();
};

} // namespace Platform
