// Trace: structured events for the headless runner's trace.jsonl.
// Any module may emit an event; the runner installs the sink and adds "t" and "frame".
// Thread-safe: events from worker threads are serialised by the sink lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace eng {

// Builds one JSON object and hands it to the sink when destroyed (or on Emit()).
//   eng::TraceEvent("host").Add("class", cls).Add("method", name).AddRaw("args", argsJson);
class TraceEvent {
public:
    explicit TraceEvent(const char* event);
    ~TraceEvent();
    TraceEvent(const TraceEvent&) = delete;
    TraceEvent& operator=(const TraceEvent&) = delete;

    TraceEvent& Add(const char* key, const std::string& value);
    TraceEvent& Add(const char* key, const char* value);
    TraceEvent& Add(const char* key, long long value);
    TraceEvent& Add(const char* key, int value) { return Add(key, static_cast<long long>(value)); }
    TraceEvent& Add(const char* key, unsigned value) { return Add(key, static_cast<long long>(value)); }
    TraceEvent& Add(const char* key, double value);
    TraceEvent& Add(const char* key, bool value);
    TraceEvent& AddRaw(const char* key, const std::string& json);  // json: an already valid value
    void Emit();

private:
    std::string m_body;  // "key":value pairs joined by commas, without braces
    bool m_active;
};

// The sink receives the body of one object ("event":"x",...) without braces.
using TraceSink = std::function<void(const std::string& body)>;
void SetTraceSink(TraceSink sink);
bool TraceEnabled();

// JSON string literal for any bytes: always valid UTF-8, ill-formed sequences become U+FFFD.
std::string JsonQuote(const std::string& text);

}  // namespace eng
