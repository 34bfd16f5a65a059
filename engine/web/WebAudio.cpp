/*
 * Passes audio calls on to the page's Module.dhAudio object through small JavaScript bridges. Each
 * method also calls its NullAudio counterpart, and the volumes and playing state sent or tested
 * here are read back from that base. Module.dhAudio must exist before the first call.
 */
#include "engine/web/WebAudio.h"

#include <emscripten.h>

// UTF8ToString copies the text during the call, so the pointer need not outlive it.
EM_JS(void, dh_web_audio_load, (const char* path), { Module.dhAudio.load(UTF8ToString(path)); });
EM_JS(void, dh_web_audio_effect, (const char* path, int loop, float volume),
      { Module.dhAudio.effect(UTF8ToString(path), !!loop, volume); });
EM_JS(void, dh_web_audio_stop_effects, (), { Module.dhAudio.stopEffects(); });
EM_JS(void, dh_web_audio_music, (const char* path, int loop, float volume),
      { Module.dhAudio.music(UTF8ToString(path), !!loop, volume); });
// 0 stop, 1 pause, 2 resume, 3 volume.
EM_JS(void, dh_web_audio_music_control, (int what, float volume),
      { Module.dhAudio.musicControl(what, volume); });

namespace eng {

void WebAudio::PreloadEffect(const std::string& name, const std::string& path) {
    NullAudio::PreloadEffect(name, path);
    if (!path.empty()) dh_web_audio_load(path.c_str());
}

void WebAudio::PlayEffect(const std::string& name, const std::string& path, bool loop) {
    NullAudio::PlayEffect(name, path, loop);
    // The effects volume travels with each start, as it stands at that moment.
    if (!path.empty()) dh_web_audio_effect(path.c_str(), loop, GetEffectsVolume());
}

void WebAudio::StopAllEffects() {
    NullAudio::StopAllEffects();
    dh_web_audio_stop_effects();
}

void WebAudio::PreloadMusic(const std::string& name, const std::string& path) {
    NullAudio::PreloadMusic(name, path);
    if (!path.empty()) dh_web_audio_load(path.c_str());
}

void WebAudio::PlayMusic(const std::string& name, const std::string& path, bool loop) {
    NullAudio::PlayMusic(name, path, loop);
    if (!path.empty()) dh_web_audio_music(path.c_str(), loop, GetMusicVolume());
}

void WebAudio::StopMusic() {
    NullAudio::StopMusic();
    dh_web_audio_music_control(0, GetMusicVolume());
}

void WebAudio::PauseMusic() {
    // Read before the base call, which may change the answer; pause is sent only if music was
    // playing.
    const bool playing = IsMusicPlaying();
    NullAudio::PauseMusic();
    if (playing) dh_web_audio_music_control(1, GetMusicVolume());
}

void WebAudio::ResumeMusic() {
    const bool playing = IsMusicPlaying();
    NullAudio::ResumeMusic();
    // Resume is sent only when the base goes from not playing to playing, so resuming music that
    // already plays sends nothing.
    if (!playing && IsMusicPlaying()) dh_web_audio_music_control(2, GetMusicVolume());
}

void WebAudio::SetMusicVolume(float volume) {
    NullAudio::SetMusicVolume(volume);
    // Sends the volume the base now reports, not the raw argument.
    dh_web_audio_music_control(3, GetMusicVolume());
}

}  // namespace eng
