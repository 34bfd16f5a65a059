// NullAudio: the silent backend. Keeps the state a real player would report (music playing,
// paused, volumes) and records every call as a "sound" or "music" trace event.
#pragma once

#include <string>

#include "engine/services/AudioBackend.h"

namespace eng {

class NullAudio : public AudioBackend {
public:
    void PreloadEffect(const std::string& name, const std::string& path) override;
    void PlayEffect(const std::string& name, const std::string& path, bool loop) override;
    void StopAllEffects() override;
    void SetEffectsVolume(float volume) override;
    float GetEffectsVolume() const override { return m_effectsVolume; }

    void PreloadMusic(const std::string& name, const std::string& path) override;
    void PlayMusic(const std::string& name, const std::string& path, bool loop) override;
    void StopMusic() override;
    void PauseMusic() override;
    void ResumeMusic() override;
    bool IsMusicPlaying() const override { return m_musicState == MusicState::kPlaying; }
    void SetMusicVolume(float volume) override;
    float GetMusicVolume() const override { return m_musicVolume; }

private:
    enum class MusicState { kStopped, kPlaying, kPaused };
    MusicState m_musicState = MusicState::kStopped;
    std::string m_music;
    float m_effectsVolume = 1.0f;
    float m_musicVolume = 1.0f;
};

}  // namespace eng
