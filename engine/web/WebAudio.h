// WebAudio: the sound backend of the web build, through the page's Web Audio context. Effects and
// music are the same OGG files, decoded by the browser from the packed content; music loops when
// asked. Every call is also recorded in the trace exactly as the null backend records it, so a
// page's trace reads like the runner's. Browsers start audio only after a user gesture: the page
// resumes the context on the first touch, and what was asked before that is not heard.
// Main thread only.
#pragma once

#include <string>

#include "engine/services/NullAudio.h"

namespace eng {

class WebAudio : public NullAudio {
public:
    void PreloadEffect(const std::string& name, const std::string& path) override;
    void PlayEffect(const std::string& name, const std::string& path, bool loop) override;
    void StopAllEffects() override;
    void PreloadMusic(const std::string& name, const std::string& path) override;
    void PlayMusic(const std::string& name, const std::string& path, bool loop) override;
    void StopMusic() override;
    void PauseMusic() override;
    void ResumeMusic() override;
    void SetMusicVolume(float volume) override;
};

}  // namespace eng
