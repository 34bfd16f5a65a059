/*
 * Stands in for a player by tracing each request and tracking music state and volumes without
 * producing sound. Effects leave no playing state behind, while music moves between stopped,
 * playing and paused. An empty path counts as a file that was not found.
 */
#include "engine/services/NullAudio.h"

#include <algorithm>

#include "engine/base/Trace.h"

namespace eng {

namespace {
// Limits a volume to 0..1: 1.5 gives 1, -0.2 gives 0. NaN also ends as 0, because std::max keeps
// its first argument when the comparison fails.
float Clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}
}  // namespace

void NullAudio::PreloadEffect(const std::string& name, const std::string& path) {
    TraceEvent("sound").Add("action", "preload").Add("file", name).Add("found", !path.empty());
}

void NullAudio::PlayEffect(const std::string& name, const std::string& path, bool loop) {
    TraceEvent("sound").Add("action", "play").Add("file", name).Add("loop", loop).Add("found", !path.empty());
}

void NullAudio::StopAllEffects() {
    TraceEvent("sound").Add("action", "stop-all");
}

void NullAudio::SetEffectsVolume(float volume) {
    m_effectsVolume = Clamp01(volume);
    TraceEvent("sound").Add("action", "volume").Add("volume", static_cast<double>(m_effectsVolume));
}

void NullAudio::PreloadMusic(const std::string& name, const std::string& path) {
    TraceEvent("music").Add("action", "preload").Add("file", name).Add("found", !path.empty());
}

void NullAudio::PlayMusic(const std::string& name, const std::string& path, bool loop) {
    m_music = name;
    // Plays whether or not the file is there, so a headless run does not depend on the
    // content folder; the trace says whether it was found.
    m_musicState = MusicState::kPlaying;
    TraceEvent("music").Add("action", "play").Add("file", name).Add("loop", loop).Add("found", !path.empty());
}

// The name in m_music is kept, so later traces still say which track was last played.
void NullAudio::StopMusic() {
    m_musicState = MusicState::kStopped;
    TraceEvent("music").Add("action", "stop").Add("file", m_music);
}

void NullAudio::PauseMusic() {
    // Pausing stopped music leaves it stopped, so a later resume cannot start it.
    if (m_musicState == MusicState::kPlaying) m_musicState = MusicState::kPaused;
    TraceEvent("music").Add("action", "pause").Add("file", m_music);
}

void NullAudio::ResumeMusic() {
    // Only paused music resumes; the call is traced either way.
    if (m_musicState == MusicState::kPaused) m_musicState = MusicState::kPlaying;
    TraceEvent("music").Add("action", "resume").Add("file", m_music);
}

void NullAudio::SetMusicVolume(float volume) {
    m_musicVolume = Clamp01(volume);
    TraceEvent("music").Add("action", "volume").Add("volume", static_cast<double>(m_musicVolume));
}

}  // namespace eng
