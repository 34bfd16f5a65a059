#include "app/SessionRecorder.h"

SessionRecorder::~SessionRecorder() {
    Close();
}

bool SessionRecorder::Open(const std::string& path, std::string& error) {
    Close();
    m_file = std::fopen(path.c_str(), "w");
    if (!m_file) {
        error = "cannot write " + path;
        return false;
    }
    m_frames = 0;
    std::fputs("# doubleheader session; replay: doubleheader --headless --script FILE --out DIR\n", m_file);
    std::fflush(m_file);
    return true;
}

void SessionRecorder::Launch(const RecordedSetup& setup) {
    if (!m_file) return;
    std::fprintf(m_file, "seed %ld\nclock %lld\nonline %s\n", setup.seed, static_cast<long long>(setup.clock),
                 setup.online ? "on" : "off");
    if (!setup.lang.empty()) std::fprintf(m_file, "lang %s\n", setup.lang.c_str());
    if (!setup.serverHost.empty())
        std::fprintf(m_file, "server %s %d\n", setup.serverHost.c_str(), setup.serverPort);
    if (!setup.webBase.empty()) std::fprintf(m_file, "web %s\n", setup.webBase.c_str());
    std::fputs("launch\n", m_file);
    std::fflush(m_file);
    m_frames = 0;
}

void SessionRecorder::FlushFrames() {
    if (!m_file || m_frames == 0) return;
    std::fprintf(m_file, "frames %llu\n", static_cast<unsigned long long>(m_frames));
    m_frames = 0;
}

void SessionRecorder::Command(const std::string& line) {
    if (!m_file) return;
    FlushFrames();
    std::fprintf(m_file, "%s\n", line.c_str());
    // Flushed at once: a session that crashes keeps what led to the crash.
    std::fflush(m_file);
}

void SessionRecorder::Touch(const char* kind, float x, float y, int id) {
    // %.9g writes a float so that reading it back gives the same float.
    char line[96];
    std::snprintf(line, sizeof line, "%s %.9g %.9g %d", kind, double(x), double(y), id);
    Command(line);
}

void SessionRecorder::Text(const std::string& utf8) {
    // `type` takes the rest of the line; a line break would end it, and leading blanks are
    // trimmed by the parser, so such texts are split and blanks-only pieces dropped.
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find_first_of("\r\n", start);
        if (end == std::string::npos) end = utf8.size();
        std::string piece = utf8.substr(start, end - start);
        if (piece.find_first_not_of(" \t") != std::string::npos) Command("type " + piece);
        start = end + 1;
    }
}

void SessionRecorder::Close() {
    if (!m_file) return;
    FlushFrames();
    std::fputs("quit\n", m_file);
    std::fclose(m_file);
    m_file = nullptr;
}
