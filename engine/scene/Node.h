// Node: the scene-graph element. Children are kept ordered by z, then by insertion, and retained
// by their parent. Positions are in the parent's GL space (origin bottom left, y up); rotation is
// in degrees, clockwise; opacity 0-255 and colour belong to the node alone (no cascading).
// A node's scheduled steps and actions run only while it is running, that is while it belongs to
// the running scene (OnEnter .. OnExit); before that they wait. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/AffineTransform.h"
#include "engine/base/Color.h"
#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Size.h"

namespace eng {

class Action;
class DumpWriter;
struct DrawList;

constexpr int kNodeTagInvalid = -1;

class Node : public Ref {
public:
    static Node* create();
    Node();
    ~Node() override;

    virtual bool Init() { return true; }

    // ---- hierarchy ----
    // A null child is ignored. Adding a child that already has a parent is a programmer error.
    virtual void AddChild(Node* child);
    virtual void AddChild(Node* child, int z);
    virtual void AddChild(Node* child, int z, int tag);
    // cleanup: also stop the child's actions and scheduled steps (recursively).
    virtual void RemoveChild(Node* child, bool cleanup = true);
    void RemoveChildByTag(int tag, bool cleanup = true);
    virtual void RemoveAllChildren(bool cleanup = true);
    void RemoveFromParent(bool cleanup = true);
    // First child with the tag, or null.
    Node* GetChildByTag(int tag) const;
    // In draw order. Iterate with `for (Node* child : node->GetChildren())` (or `auto&`); a
    // callee that adds or removes children invalidates the iteration, so copy the list first then.
    const std::vector<RefPtr<Node>>& GetChildren() const { return m_children; }
    size_t GetChildrenCount() const { return m_children.size(); }
    Node* GetParent() const { return m_parent; }
    // Moves the child to its place for the new z (it counts as inserted now).
    void ReorderChild(Node* child, int z);

    void SetZOrder(int z);
    int GetZOrder() const { return m_zOrder; }
    void SetTag(int tag) { m_tag = tag; }
    int GetTag() const { return m_tag; }
    void SetUserData(void* data) { m_userData = data; }
    void* GetUserData() const { return m_userData; }

    // ---- geometry (GL space of the parent) ----
    virtual void SetPosition(const Point& position);
    void SetPosition(float x, float y) { SetPosition(Point(x, y)); }
    const Point& GetPosition() const { return m_position; }
    void SetPositionX(float x) { SetPosition(Point(x, m_position.y)); }
    void SetPositionY(float y) { SetPosition(Point(m_position.x, y)); }
    float GetPositionX() const { return m_position.x; }
    float GetPositionY() const { return m_position.y; }
    // Normalised (0..1 per axis) point of the content that sits at the position.
    virtual void SetAnchorPoint(const Point& anchor);
    const Point& GetAnchorPoint() const { return m_anchorPoint; }
    Point GetAnchorPointInPoints() const;
    virtual void SetContentSize(const Size& size);
    const Size& GetContentSize() const { return m_contentSize; }
    // Layers and scenes: the position is the content's bottom-left corner whatever the anchor
    // (which still is the pivot of rotation and scale).
    void SetIgnoreAnchorPointForPosition(bool ignore) { m_ignoreAnchorPointForPosition = ignore; }
    bool IsIgnoreAnchorPointForPosition() const { return m_ignoreAnchorPointForPosition; }

    virtual void SetScale(float scale);
    virtual void SetScaleX(float scaleX);
    virtual void SetScaleY(float scaleY);
    virtual float GetScale() const { return m_scaleX; }
    virtual float GetScaleX() const { return m_scaleX; }
    virtual float GetScaleY() const { return m_scaleY; }
    virtual void SetRotation(float degrees);
    float GetRotation() const { return m_rotation; }

    virtual void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    virtual void SetOpacity(uint8_t opacity) { m_opacity = opacity; }
    uint8_t GetOpacity() const { return m_opacity; }
    virtual void SetColor(const Color3B& color) { m_color = color; }
    const Color3B& GetColor() const { return m_color; }

    // ---- transforms ----
    AffineTransform NodeToParentTransform() const;
    AffineTransform NodeToWorldTransform() const;
    AffineTransform WorldToNodeTransform() const;
    // The content rectangle (0, 0, content size) in the parent's space (axis-aligned bounds).
    Rect BoundingBox() const;
    Point ConvertToNodeSpace(const Point& worldPoint) const;
    Point ConvertToWorldSpace(const Point& nodePoint) const;

    // ---- actions (stepped by the director's action manager) ----
    // Starts the action on this node; the node keeps it until it is done or stopped.
    Action* RunAction(Action* action);
    void StopAllActions();
    void StopAction(Action* action);
    void StopActionByTag(int tag);
    Action* GetActionByTag(int tag) const;
    size_t GetNumberOfRunningActions() const { return m_actions.size(); }

    // ---- scheduling ----
    // Calls tick(dt) once per frame while the node is running.
    void ScheduleTick();
    void UnscheduleTick();
    bool IsTickScheduled() const;
    virtual void tick(float /*dt*/) {}
    // Calls fn every `interval` seconds (0: every frame) with the time since its last call;
    // a key already scheduled on this node is replaced.
    void Schedule(std::function<void(float)> fn, float interval, const std::string& key);
    void Unschedule(const std::string& key);
    bool IsScheduled(const std::string& key) const;
    void UnscheduleAll();

    // ---- lifecycle ----
    // OnEnter: the node joined the running scene (children follow); OnExit: it left.
    // Overrides must call the base version.
    virtual void OnEnter();
    virtual void OnExit();
    bool IsRunning() const { return m_running; }
    // Stops actions and scheduled steps of this node and all its descendants.
    virtual void Cleanup();

    // ---- drawing ----
    // Appends this subtree's draw commands: children with z < 0, the node, then the others.
    virtual void Visit(DrawList& list, const AffineTransform& parentToWorld) const;
    virtual void Draw(DrawList& /*list*/, const AffineTransform& /*nodeToWorld*/) const {}

    // ---- dump (runner's `dump`) ----
    // Writes this node and its subtree as one JSON object.
    void WriteDump(DumpWriter& w) const;
    // Extra fields of a class (game classes: "state", "score"); called before "children".
    virtual void DumpExtra(DumpWriter& /*w*/) const {}
    // Fields every node of the class writes (sprites: texture and rectangle, labels: text).
    virtual void DumpFields(DumpWriter& w) const;
    // The C++ class name ("eng::Sprite", "GameMainLayer").
    std::string GetTypeName() const;

    // Internal, for the action manager.
    std::vector<RefPtr<Action>>& MutableActions() { return m_actions; }

protected:
    void InsertChild(Node* child, int z);
    void VisitChildren(DrawList& list, const AffineTransform& world, bool negative) const;
    size_t FirstChildAbove() const;  // index of the first child of z 0 or more

    Node* m_parent = nullptr;
    std::vector<RefPtr<Node>> m_children;
    std::vector<RefPtr<Action>> m_actions;
    int m_zOrder = 0;
    int m_tag = kNodeTagInvalid;
    void* m_userData = nullptr;
    Point m_position;
    Point m_anchorPoint;
    Size m_contentSize;
    float m_scaleX = 1;
    float m_scaleY = 1;
    float m_rotation = 0;
    bool m_visible = true;
    bool m_running = false;
    bool m_ignoreAnchorPointForPosition = false;
    uint8_t m_opacity = 255;
    Color3B m_color;
};

}  // namespace eng
