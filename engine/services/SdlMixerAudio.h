// SdlMixerAudio: effects and music through SDL2_mixer (OGG). Loaded sounds are cached by path
// until the backend is destroyed. Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/services/AudioBackend.h"

namespace eng {

class SdlMixerAudio : public AudioBackend {
public:
    // Opens the audio device; null when there is none (the caller keeps the null backend).
    static std::unique_ptr<SdlMixerAudio> Create();
    ~SdlMixerAudio() override;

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
    bool IsMusicPlaying() const override;
    void SetMusicVolume(float volume) override;
    float GetMusicVolume() const override { return m_musicVolume; }

private:
    SdlMixerAudio() = default;
    void* Effect(const std::string& name, const std::string& path);  // Mix_Chunk*
    void* Music(const std::string& name, const std::string& path);   // Mix_Music*

    std::map<std::string, void*> m_effects;
    std::map<std::string, void*> m_music;
    float m_effectsVolume = 1.0f;
    float m_musicVolume = 1.0f;
    bool m_initedSdlAudio = false;
};

}  // namespace eng
