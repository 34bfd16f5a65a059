/*
 * Plays sound effects and music through SDL2_mixer. Preload and play calls share two lookups,
 * Effect and Music, which load a file on first use and keep the handle in a map by path. Effects
 * volume is stored in each loaded chunk, while music volume is one mixer-wide setting that
 * PlayMusic applies again at each start. Create opens SDL audio, then the mixer; the destructor
 * releases them in reverse.
 */
#include "engine/services/SdlMixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

#include "engine/base/Log.h"

namespace eng {

namespace {
float Clamp01(float v) {
    // With this argument order a NaN volume fails the comparison inside std::max and comes out as
    // 0.
    return std::min(1.0f, std::max(0.0f, v));
}
int MixVolume(float v) {
    // Adding 0.5 rounds to the nearest step: with a maximum of 128, 0.7 gives 89.6 + 0.5, cut to
    // 90.
    return static_cast<int>(Clamp01(v) * MIX_MAX_VOLUME + 0.5f);
}
}  // namespace

std::unique_ptr<SdlMixerAudio> SdlMixerAudio::Create() {
    std::unique_ptr<SdlMixerAudio> audio(new SdlMixerAudio());
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Log("[audio] no audio device: %s", SDL_GetError());
            return nullptr;
        }
        audio->m_initedSdlAudio = true;
    }
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        Log("[audio] cannot open audio: %s", Mix_GetError());
        Mix_Quit();
        if (audio->m_initedSdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // The destructor still runs on this half-built object when null is returned; clearing the
        // flag keeps it from quitting the subsystem a second time.
        audio->m_initedSdlAudio = false;
        return nullptr;
    }
    Mix_AllocateChannels(16);
    return audio;
}

SdlMixerAudio::~SdlMixerAudio() {
    // Playback stops before the sounds are freed, and they are freed before the mixer that owns
    // the device closes.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (auto& [path, chunk] : m_effects) Mix_FreeChunk(static_cast<Mix_Chunk*>(chunk));
    for (auto& [path, music] : m_music) Mix_FreeMusic(static_cast<Mix_Music*>(music));
    Mix_CloseAudio();
    Mix_Quit();
    if (m_initedSdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void* SdlMixerAudio::Effect(const std::string& name, const std::string& path) {
    if (path.empty()) {
        Log("[audio] effect %s not found", name.c_str());
        return nullptr;
    }
    auto it = m_effects.find(path);
    if (it != m_effects.end()) return it->second;
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    // A failed load is not cached, so the next request for this path tries the file again.
    if (!chunk) {
        Log("[audio] cannot load effect %s: %s", path.c_str(), Mix_GetError());
        return nullptr;
    }
    Mix_VolumeChunk(chunk, MixVolume(m_effectsVolume));
    m_effects[path] = chunk;
    return chunk;
}

void* SdlMixerAudio::Music(const std::string& name, const std::string& path) {
    if (path.empty()) {
        Log("[audio] music %s not found", name.c_str());
        return nullptr;
    }
    auto it = m_music.find(path);
    if (it != m_music.end()) return it->second;
    Mix_Music* music = Mix_LoadMUS(path.c_str());
    if (!music) {
        Log("[audio] cannot load music %s: %s", path.c_str(), Mix_GetError());
        return nullptr;
    }
    m_music[path] = music;
    return music;
}

void SdlMixerAudio::PreloadEffect(const std::string& name, const std::string& path) {
    Effect(name, path);
}

void SdlMixerAudio::PlayEffect(const std::string& name, const std::string& path, bool loop) {
    if (Mix_Chunk* chunk = static_cast<Mix_Chunk*>(Effect(name, path))) {
        // A loop count of 0 plays once here, whereas PlayMusic passes 1 for once. The channel is
        // not kept, so a looping effect ends through StopAllEffects.
        Mix_PlayChannel(-1, chunk, loop ? -1 : 0);  // no free channel: the effect is skipped
    }
}

void SdlMixerAudio::StopAllEffects() {
    Mix_HaltChannel(-1);
}

void SdlMixerAudio::SetEffectsVolume(float volume) {
    m_effectsVolume = Clamp01(volume);
    for (auto& [path, chunk] : m_effects) Mix_VolumeChunk(static_cast<Mix_Chunk*>(chunk), MixVolume(volume));
}

void SdlMixerAudio::PreloadMusic(const std::string& name, const std::string& path) {
    Music(name, path);
}

void SdlMixerAudio::PlayMusic(const std::string& name, const std::string& path, bool loop) {
    Mix_Music* music = static_cast<Mix_Music*>(Music(name, path));
    if (!music) return;
    Mix_VolumeMusic(MixVolume(m_musicVolume));
    if (Mix_PlayMusic(music, loop ? -1 : 1) != 0) {
        Log("[audio] cannot play music %s: %s", name.c_str(), Mix_GetError());
    }
}

void SdlMixerAudio::StopMusic() {
    Mix_HaltMusic();
}

void SdlMixerAudio::PauseMusic() {
    Mix_PauseMusic();
}

void SdlMixerAudio::ResumeMusic() {
    Mix_ResumeMusic();
}

bool SdlMixerAudio::IsMusicPlaying() const {
    // A paused track still counts as playing for SDL_mixer, hence the second test.
    return Mix_PlayingMusic() != 0 && Mix_PausedMusic() == 0;
}

void SdlMixerAudio::SetMusicVolume(float volume) {
    m_musicVolume = Clamp01(volume);
    Mix_VolumeMusic(MixVolume(m_musicVolume));
}

}  // namespace eng
