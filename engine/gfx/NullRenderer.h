// NullRenderer: draws nothing, counts what it was given. The renderer of every test and of the
// headless runner without screenshots.
#pragma once

#include <cstdint>

#include "engine/gfx/Renderer.h"

namespace eng {

class NullRenderer : public Renderer {
public:
    void Render(const DrawList& list) override;
    bool Capture(const std::string& pngPath) override;  // always false: there are no pixels
    const char* GetName() const override { return "null"; }

    uint64_t GetFramesRendered() const { return m_frames; }
    size_t GetLastCommandCount() const { return m_lastCommands; }

private:
    uint64_t m_frames = 0;
    size_t m_lastCommands = 0;
};

}  // namespace eng
