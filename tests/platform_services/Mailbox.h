#pragma once

#include "AppExtensions.h"

// The mailbox part of the extensions alone, without reaching any bus.
class Mailbox : public Platform::AppExtensions
{
public:
    using AppExtensions::AppExtensions;
    bool areAnimationsEnabled() const override { return true; }
    void beginActivity() override {}
    void endActivity() override {}
};
