// DrawCommand / DrawList: what one frame draws, produced by visiting the running scene in draw
// order (back to front). A renderer backend consumes the list; nothing in it allocates per frame
// (strings are pointers into the labels, valid until the next visit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/AffineTransform.h"
#include "engine/base/Color.h"
#include "engine/base/Rect.h"

namespace eng {

class Texture;
class Node;

enum class TextHAlignment : uint8_t { Left, Center, Right };
enum class TextVAlignment : uint8_t { Top, Center, Bottom };

struct DrawCommand {
    enum class Kind : uint8_t {
        TexturedQuad,  // a sprite, or one piece of a nine-slice sprite
        SolidRect,     // a colour layer (also the fade transition's colour)
        Label,         // a text label
    };
    Kind kind = Kind::TexturedQuad;
    // Node space to GL design space (origin bottom left, 320 x 480 design points).
    AffineTransform transform;
    // Where, in node space, the quad, rectangle or label box lies.
    Rect dest;
    // Colour multiplied in, with the node's opacity as alpha.
    Color4B color;
    // TexturedQuad: the texture, the source rectangle in texture pixels (origin top left of the
    // picture), flips, and the filter (texture->IsAliased()).
    const Texture* texture = nullptr;
    Rect textureRect;
    bool flipX = false;
    bool flipY = false;
    // Label: text and font, alignment inside `dest`.
    const std::string* text = nullptr;
    const std::string* fontName = nullptr;
    float fontSize = 0;
    TextHAlignment hAlign = TextHAlignment::Left;
    TextVAlignment vAlign = TextVAlignment::Top;
    // The node that issued the command (for debugging and tests).
    const Node* node = nullptr;
};

// Where the design area lands in the window: letterboxing of the show-all policy.
struct FrameInfo {
    float designWidth = 320;
    float designHeight = 480;
    int windowWidth = 320;   // pixels
    int windowHeight = 480;  // pixels
    Rect viewport;           // design area in window pixels (origin top left of the window)
    float scale = 1;         // window pixels per design point
    Color4B clearColor = Color4B(0, 0, 0, 255);
    uint64_t frame = 0;
};

struct DrawList {
    FrameInfo frame;
    std::vector<DrawCommand> commands;

    void Clear() { commands.clear(); }  // keeps capacity
    DrawCommand& Add() {
        commands.emplace_back();
        return commands.back();
    }
};

// Hands the commands from `first` on to a backend's drawer, each by its kind: the one walk every
// renderer makes (the drawer has DrawQuad, DrawSolid and DrawLabel).
template <class Drawer>
void DrawCommandsFrom(const DrawList& list, size_t first, Drawer& drawer) {
    for (size_t i = first; i < list.commands.size(); ++i) {
        const DrawCommand& cmd = list.commands[i];
        switch (cmd.kind) {
            case DrawCommand::Kind::TexturedQuad:
                drawer.DrawQuad(cmd);
                break;
            case DrawCommand::Kind::SolidRect:
                drawer.DrawSolid(cmd);
                break;
            case DrawCommand::Kind::Label:
                drawer.DrawLabel(cmd);
                break;
        }
    }
}

}  // namespace eng
