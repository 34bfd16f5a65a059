/*
 * Builds small overlays from engine nodes and hangs them on the running scene above the game's
 * layers. A note is found again by its tag and removes itself through a timed action, so no
 * pointer to it is kept here. Icon-ad rows are held by id in a map of counted references instead:
 * they are made hidden, join a scene when shown, and must leave both scene and map to be gone.
 */
#include "host/desktop/DesktopNote.h"

#include <map>

#include "engine/base/RefPtr.h"

#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"

namespace DesktopNote {
namespace {

// Above every layer the game adds (its highest z orders are in the low thousands).
constexpr int kNoteZ = 100000;
constexpr int kNoteTag = 0x4e4f5445;  // the one note on screen
constexpr float kNoteSeconds = 2.5f;
constexpr float kNoteWidth = 300, kNoteHeight = 52, kNoteCentreUIY = 392;
// The game's own icon row draws 60-point icons 80 points apart, their centres 28 points below
// the row's point; the stand-in takes the same places.
constexpr float kTileSize = 56, kTileSpacing = 80, kTileFirstX = 80, kTileCentreDrop = 28;

// Turns a UI point, whose y grows downwards from the top, into the engine's, whose y grows
// upwards.
eng::Point GL(float x, float y) {
    return eng::Director::Get().ConvertToGL(eng::Point(x, y));
}

// A label of up to `lines` lines centred at height y of its parent.
eng::Label* AddLabel(eng::Node* parent, const std::string& text, float size, float width, float y, int lines) {
    eng::Label* label = eng::Label::create(text, "Arial", size, eng::Size(width, (size + 3) * float(lines)),
                                           eng::TextHAlignment::Center, eng::TextVAlignment::Center);
    label->SetColor(eng::kColorWhite);
    // The callers' boxes are 8 points wider than the text, so this is their middle: 292 / 2 + 4 =
    // 150 of 300.
    label->SetPosition(eng::Point(width / 2 + 4, y));
    parent->AddChild(label, 1);
    return label;
}

}  // namespace

void Show(const std::string& what, const std::string& detail) {
    eng::Scene* scene = eng::Director::Get().GetRunningScene();
    if (!scene) return;
    if (eng::Node* old = scene->GetChildByTag(kNoteTag)) old->RemoveFromParent();
    eng::ColorLayer* box = eng::ColorLayer::create(eng::Color4B(20, 24, 40, 220), kNoteWidth, kNoteHeight);
    const eng::Point centre = GL(160, kNoteCentreUIY);
    box->SetPosition(eng::Point(centre.x - kNoteWidth / 2, centre.y - kNoteHeight / 2));
    if (detail.empty()) {
        AddLabel(box, what, 14, kNoteWidth - 8, kNoteHeight / 2, 1);
    } else {
        // A long address takes the note's second and third lines.
        AddLabel(box, what, 14, kNoteWidth - 8, kNoteHeight - 12, 1);
        // Two 13-point lines centred at 15 fill heights 2 to 28, clear of the first line, which is
        // centred at 40 and starts at 31.5.
        AddLabel(box, detail, 10, kNoteWidth - 8, 15, 2);
    }
    box->SetTag(kNoteTag);
    scene->AddChild(box, kNoteZ);
    // The timer runs on the box itself, so one started for an older note cannot remove its
    // successor.
    box->RunAction(eng::Sequence::create({eng::DelayTime::create(kNoteSeconds), eng::RemoveSelf::create()}));
}

namespace {
std::map<int, eng::RefPtr<eng::Node>>& Rows() {
    static std::map<int, eng::RefPtr<eng::Node>> rows;
    return rows;
}
}  // namespace

void MakeIconAd(int id, int x, int y) {
    eng::RefPtr<eng::Node> row(eng::Node::create());
    for (int i = 0; i < 3; ++i) {
        eng::ColorLayer* tile = eng::ColorLayer::create(eng::Color4B(200, 204, 214, 255), kTileSize, kTileSize);
        // The row itself is never moved, so the tiles carry the whole offset. For x = 0 the
        // centres are at 80, 160 and 240; the drop of 28 is half a tile, which puts the top edge
        // at y.
        const eng::Point c = GL(float(x) + kTileFirstX + kTileSpacing * float(i), float(y) + kTileCentreDrop);
        tile->SetPosition(eng::Point(c.x - kTileSize / 2, c.y - kTileSize / 2));
        eng::Label* label = eng::Label::create("AD", "Arial", 16, eng::Size(kTileSize, 20),
                                               eng::TextHAlignment::Center, eng::TextVAlignment::Center);
        label->SetColor(eng::Color3B(110, 116, 130));
        label->SetPosition(eng::Point(kTileSize / 2, kTileSize / 2));
        tile->AddChild(label);
        row->AddChild(tile);
    }
    row->SetVisible(false);
    // Overwriting the map entry alone would leave a shown row with this id hanging in its scene.
    DestroyIconAd(id);
    Rows()[id] = row;
}

void ShowIconAd(int id, bool visible) {
    auto it = Rows().find(id);
    if (it == Rows().end()) return;
    eng::Node* row = it->second.Get();
    row->SetVisible(visible);
    eng::Scene* scene = eng::Director::Get().GetRunningScene();
    if (visible && scene && row->GetParent() != scene) {
        // A node has one parent, so the row leaves an earlier scene first; the map's reference
        // keeps it alive in between.
        row->RemoveFromParent();
        scene->AddChild(row, kNoteZ - 1);
    }
}

void DestroyIconAd(int id) {
    auto it = Rows().find(id);
    if (it == Rows().end()) return;
    it->second->RemoveFromParent();
    Rows().erase(it);
}

void ForgetIconAds() {
    for (auto& [id, row] : Rows()) row->RemoveFromParent();
    Rows().clear();
}

}  // namespace DesktopNote
