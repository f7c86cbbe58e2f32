#pragma once

#include "DnsSdImpl.h"

#include <memory>
#include <string>
#include <vector>

// Records what the orientation sender advertises; the test keeps the state
// while the sender owns the publisher.
class RecordingDnsSd : public Platform::DnsSdImpl
{
public:
    struct State
    {
        std::vector<std::string> calls; // "register Quarnel _type 1234" or "terminate"
        int port = -1;
        bool registered = false;
        bool available = true; // false: every registration fails, as without a daemon
    };

    explicit RecordingDnsSd(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    bool registerService(const char* name, const char* type, unsigned short port) override
    {
        m_state->calls.push_back(std::string("register ") + name + " " + type + " " + std::to_string(port));
        m_state->port = port;
        m_state->registered = m_state->available;
        return m_state->available;
    }
    bool terminateService() override
    {
        m_state->calls.push_back("terminate");
        const bool was = m_state->registered;
        m_state->registered = false;
        return was;
    }

private:
    std::shared_ptr<State> m_state;
};
