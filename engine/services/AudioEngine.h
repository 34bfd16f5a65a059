// AudioEngine: the engine's sound player, effects and background music by file name
// ("se00.ogg"), found through the resource search paths. Forwards to one AudioBackend, the
// null backend until the program installs another. Main thread.
#pragma once

#include <memory>
#include <string>

#include "engine/services/AudioBackend.h"

namespace eng {

class AudioEngine {
public:
    static AudioEngine& Get();

    // Replaces the backend (null: back to the null backend). The old one is released.
    void SetBackend(std::unique_ptr<AudioBackend> backend);
    AudioBackend& GetBackend() { return *m_backend; }

    void PreloadEffect(const std::string& file);
    void PlayEffect(const std::string& file, bool loop = false);
    void StopAllEffects();
    void SetEffectsVolume(float volume);
    float GetEffectsVolume() const;

    void PreloadBackgroundMusic(const std::string& file);
    void PlayBackgroundMusic(const std::string& file, bool loop);
    // Stops the music but keeps it loaded, so playing it again needs no reload.
    void StopBackgroundMusic();
    void PauseBackgroundMusic();
    void ResumeBackgroundMusic();
    bool IsBackgroundMusicPlaying() const;
    void SetBackgroundMusicVolume(float volume);
    float GetBackgroundMusicVolume() const;

private:
    AudioEngine();
    std::unique_ptr<AudioBackend> m_backend;
};

}  // namespace eng
