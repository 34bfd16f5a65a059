// Collects the trace events emitted while it lives (bodies as the sink receives them).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Trace.h"

namespace testing_support {

class TraceCapture {
public:
    // The sink holds this pointer, so the object must stay at one address until the destructor
    // takes the sink out; hence no copying.
    TraceCapture() {
        eng::SetLogToStderr(false);
        eng::SetTraceSink([this](const std::string& body) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back(body);
        });
    }
    ~TraceCapture() {
        // An earlier sink was not remembered, so none is put back.
        eng::SetTraceSink(nullptr);
        eng::SetLogToStderr(true);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Returns a copy made under the lock, so a caller can walk it while more events arrive.
    std::vector<std::string> Events() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    // Events whose body starts with "event":"<name>".
    std::vector<std::string> Named(const std::string& name) const {
        std::vector<std::string> out;
        // The closing quote is part of the prefix, so "diag" does not match a longer name starting
        // with it.
        const std::string prefix = "\"event\":\"" + name + "\"";
        for (const auto& e : Events()) {
            if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
        }
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

}  // namespace testing_support
