// Sound: effects are played by the host side, music by the engine's audio.
#include "engine/services/AudioEngine.h"
#include "platform/MyAPI.h"
#include "platform/MyAPISettings.h"

namespace MyAPI {

namespace {
// Names must come without the extension: "se00" becomes "se00.ogg", but "se00.ogg" would become
// "se00.ogg.ogg".
std::string OggFile(const std::string& name) {
    return name + ".ogg";
}
}  // namespace

void PlayEffectAsync(const std::string& name, bool flag) {
    // The setting comes first, so a muted game makes no host call here.
    if (!settings::SoundOn() || !IsSoundPlayEnable()) return;
    PlayEffectAsyncCore(OggFile(name), flag);
}

void PreloadEffect(const std::string& name) {
    eng::AudioEngine::Get().PreloadEffect(OggFile(name));
}

void PreloadBackgroundMusic(const std::string& name) {
    // Preloading consults neither the music setting nor the host, so it also works while music is
    // off.
    eng::AudioEngine::Get().PreloadBackgroundMusic(OggFile(name));
}

void PlayBackgroundMusic(const std::string& name, bool loop) {
    // An early return leaves music that is already playing untouched. The empty-name test keeps a
    // bare ".ogg" from reaching the engine.
    if (!settings::MusicOn() || !IsSoundPlayEnable() || name.empty()) return;
    eng::AudioEngine::Get().PlayBackgroundMusic(OggFile(name), loop);
}

void StopBackgroundMusic() {
    eng::AudioEngine::Get().StopBackgroundMusic();
}
float GetBackgroundMusicVolume() {
    return eng::AudioEngine::Get().GetBackgroundMusicVolume();
}
void SetBackgroundMusicVolume(float volume) {
    eng::AudioEngine::Get().SetBackgroundMusicVolume(volume);
}
bool IsBackgroundMusicPlaying() {
    return eng::AudioEngine::Get().IsBackgroundMusicPlaying();
}

}  // namespace MyAPI
