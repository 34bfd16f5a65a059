/*
 * Assembles one JSON object body per event and passes it to the installed sink. An event decides
 * at construction whether it is active; the Add overloads turn values into JSON text and append
 * through AddRaw, and the destructor emits what was gathered. The sink runs under the same lock
 * that SetTraceSink takes, so it must not emit events or replace the sink itself.
 */
#include "engine/base/Trace.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace eng {

namespace {
// The sink and its lock are never destroyed: worker threads may still emit while the process
// exits, after static destructors have run.
struct SinkState {
    std::mutex lock;
    TraceSink sink;
};
SinkState& Sink() {
    static SinkState* state = new SinkState;
    return *state;
}
std::atomic<bool> g_enabled{false};
}  // namespace

void SetTraceSink(TraceSink sink) {
    SinkState& s = Sink();
    std::lock_guard<std::mutex> lock(s.lock);
    s.sink = std::move(sink);
    // Set under the lock so the flag and the sink change together; an empty function turns tracing
    // off.
    g_enabled = static_cast<bool>(s.sink);
}

bool TraceEnabled() {
    // A cheap hint read without the lock; Emit checks the sink again under it.
    return g_enabled.load(std::memory_order_relaxed);
}

std::string JsonQuote(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters below.
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Well-formed UTF-8 is kept; anything else (overlong forms, surrogates, code points above
        // U+10FFFF, stray or missing continuation bytes) becomes U+FFFD, one for each maximal
        // ill-formed part, so the output is always valid UTF-8.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // shorter forms are overlong
            if (c == 0xED) hi = 0x9F;  // D800..DFFF are surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        }
        // Counts the bytes that fit the form so far. A byte that cannot start a sequence leaves it
        // at 0.
        size_t good = len == 0 ? 0 : 1;
        while (good > 0 && good < len && i + good < text.size()) {
            const unsigned char cc = static_cast<unsigned char>(text[i + good]);
            const bool inRange = good == 1 ? (cc >= lo && cc <= hi) : (cc & 0xC0) == 0x80;
            if (!inRange) break;
            ++good;
        }
        if (len != 0 && good == len) {
            out.append(text, i, len);
        } else {
            out += "\xEF\xBF\xBD";
        }
        // Skips what was consumed, less the loop's own step. For E2 82 41, good stops at 2, one
        // U+FFFD is written and the next pass reads 41 as a plain A.
        i += (good == 0 ? 1 : good) - 1;
    }
    out += '"';
    return out;
}

// An event built while tracing is off stays silent even if a sink is installed before it ends.
TraceEvent::TraceEvent(const char* event) : m_active(TraceEnabled()) {
    if (m_active) {
        m_body = "\"event\":" + JsonQuote(event);
    }
}

TraceEvent::~TraceEvent() {
    Emit();
}

TraceEvent& TraceEvent::AddRaw(const char* key, const std::string& json) {
    if (m_active) {
        m_body += ',';
        m_body += JsonQuote(key);
        m_body += ':';
        m_body += json;
    }
    return *this;
}

TraceEvent& TraceEvent::Add(const char* key, const std::string& value) {
    return m_active ? AddRaw(key, JsonQuote(value)) : *this;
}

TraceEvent& TraceEvent::Add(const char* key, const char* value) {
    // Both branches must share a type, hence the explicit string around null.
    return m_active ? AddRaw(key, value ? JsonQuote(value) : std::string("null")) : *this;
}

TraceEvent& TraceEvent::Add(const char* key, long long value) {
    return m_active ? AddRaw(key, std::to_string(value)) : *this;
}

TraceEvent& TraceEvent::Add(const char* key, double value) {
    if (!m_active) return *this;
    // JSON has no literal for infinity or NaN.
    if (!std::isfinite(value)) return AddRaw(key, "null");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", value);
    return AddRaw(key, buf);
}

TraceEvent& TraceEvent::Add(const char* key, bool value) {
    return m_active ? AddRaw(key, value ? "true" : "false") : *this;
}

void TraceEvent::Emit() {
    if (!m_active) return;
    // Cleared first so that the destructor, after an explicit Emit, does not send the event twice.
    m_active = false;
    SinkState& s = Sink();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.sink) s.sink(m_body);
}

}  // namespace eng
