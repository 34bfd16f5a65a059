/*
 * Plays sounds by file name by passing each call to one replaceable backend. Calls that name a
 * file also resolve it through FileUtils, so the backend receives both the requested name and the
 * path found. The null backend fills in whenever no other is installed, which lets the methods use
 * m_backend without a check.
 */
#include "engine/services/AudioEngine.h"

#include "engine/services/FileUtils.h"
#include "engine/services/NullAudio.h"

namespace eng {

namespace {
// An empty name skips the search and gives an empty path.
std::string Locate(const std::string& file) {
    return file.empty() ? std::string() : FileUtils::Get().FullPathForFilename(file);
}
}  // namespace

AudioEngine& AudioEngine::Get() {
    // Built on the first call, and shared by all callers after that.
    static AudioEngine engine;
    return engine;
}

AudioEngine::AudioEngine() : m_backend(std::make_unique<NullAudio>()) {}

void AudioEngine::SetBackend(std::unique_ptr<AudioBackend> backend) {
    // A null argument is swapped for a new NullAudio, which keeps m_backend non-null. Volumes and
    // playing sounds are not carried over here.
    m_backend = backend ? std::move(backend) : std::make_unique<NullAudio>();
}

void AudioEngine::PreloadEffect(const std::string& file) {
    m_backend->PreloadEffect(file, Locate(file));
}

void AudioEngine::PlayEffect(const std::string& file, bool loop) {
    m_backend->PlayEffect(file, Locate(file), loop);
}

void AudioEngine::StopAllEffects() {
    m_backend->StopAllEffects();
}

void AudioEngine::SetEffectsVolume(float volume) {
    m_backend->SetEffectsVolume(volume);
}

float AudioEngine::GetEffectsVolume() const {
    return m_backend->GetEffectsVolume();
}

void AudioEngine::PreloadBackgroundMusic(const std::string& file) {
    m_backend->PreloadMusic(file, Locate(file));
}

void AudioEngine::PlayBackgroundMusic(const std::string& file, bool loop) {
    m_backend->PlayMusic(file, Locate(file), loop);
}

void AudioEngine::StopBackgroundMusic() {
    m_backend->StopMusic();
}

void AudioEngine::PauseBackgroundMusic() {
    m_backend->PauseMusic();
}

void AudioEngine::ResumeBackgroundMusic() {
    m_backend->ResumeMusic();
}

bool AudioEngine::IsBackgroundMusicPlaying() const {
    return m_backend->IsMusicPlaying();
}

void AudioEngine::SetBackgroundMusicVolume(float volume) {
    m_backend->SetMusicVolume(volume);
}

float AudioEngine::GetBackgroundMusicVolume() const {
    return m_backend->GetMusicVolume();
}

}  // namespace eng
