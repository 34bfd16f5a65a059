// SessionRecorder: writes a session (window or runner) as a runner script that replays it: the
// seed, the clock, the host answers and where the server and web content are, then every touch,
// key, text and lifecycle event with `frames N` lines for the frames run between them. Input
// handled between two frames is written between their `frames` lines, which is where the runner
// applies it too. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct RecordedSetup {
    long seed = 0;
    int64_t clock = 0;  // the virtual clock's start
    bool online = true;
    std::string lang;  // empty: not written
    std::string serverHost;
    int serverPort = 0;
    std::string webBase;
};

class SessionRecorder {
public:
    SessionRecorder() = default;
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Creates (replaces) the file; false with `error` set when it cannot.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    // The lines before the launch, and `launch`.
    void Launch(const RecordedSetup& setup);
    // One frame has run.
    void Frame() { ++m_frames; }
    // One command line, after the frames run since the last one.
    void Command(const std::string& line);
    // A touch in UI design points: kind is "down", "move", "up" or "cancel".
    void Touch(const char* kind, float x, float y, int id);
    // `type TEXT`; a text with a line break is written as one `type` line per piece.
    void Text(const std::string& utf8);
    // The last frames and `quit`; closes the file.
    void Close();

private:
    void FlushFrames();
    std::FILE* m_file = nullptr;
    uint64_t m_frames = 0;
};
