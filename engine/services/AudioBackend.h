// AudioBackend: what a sound backend must provide to the audio engine. `name` is the file name
// the game asked for ("se00.ogg"), `path` where it was found ("" when it was not). Main thread.
// Backends: NullAudio (records calls in the trace; headless runs and tests), SdlMixerAudio.
#pragma once

#include <string>

namespace eng {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    virtual void PreloadEffect(const std::string& name, const std::string& path) = 0;
    virtual void PlayEffect(const std::string& name, const std::string& path, bool loop) = 0;
    virtual void StopAllEffects() = 0;
    virtual void SetEffectsVolume(float volume) = 0;  // 0..1
    virtual float GetEffectsVolume() const = 0;

    virtual void PreloadMusic(const std::string& name, const std::string& path) = 0;
    virtual void PlayMusic(const std::string& name, const std::string& path, bool loop) = 0;
    virtual void StopMusic() = 0;  // stops; the music stays loaded for the next play
    virtual void PauseMusic() = 0;
    virtual void ResumeMusic() = 0;  // only continues a paused music
    virtual bool IsMusicPlaying() const = 0;
    virtual void SetMusicVolume(float volume) = 0;  // 0..1
    virtual float GetMusicVolume() const = 0;
};

}  // namespace eng
