/*
 * Implements the scene tree: the order and ownership of children, the transforms that place them,
 * and the enter, exit, draw and dump walks. A parent holds its children by RefPtr while a child
 * points back with a plain pointer, so code that drops a child also clears its m_parent. AddChild
 * and RemoveChild call OnEnter and OnExit on the child, so that it follows the running state of
 * its parent. Actions sit in m_actions on the node while the director's action manager steps them;
 * timed steps live in the director's scheduler, filed under the node.
 */
#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/base/Assert.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/TypeName.h"
#include "engine/core/Director.h"
#include "engine/gfx/DrawCommand.h"

namespace eng {

Node* Node::create() {
    return eng::InitAutoreleased(new Node());
}

Node::Node() = default;

Node::~Node() {
    Director& director = Director::Get();
    // The scheduler knows the node by its address, so a step left behind would call into a
    // destroyed node.
    director.GetScheduler().UnscheduleAll(this);
    ActionManager& actions = director.GetActionManager();
    // The action manager may be stepping this node's actions right now: it forgets the node and
    // holds the actions until its step ends.
    actions.NodeDestroyed(this);
    if (!m_actions.empty()) {
        for (RefPtr<Action>& action : m_actions) action->Stop();
        for (RefPtr<Action>& action : m_actions) actions.Discard(std::move(action));
        m_actions.clear();
        actions.RemoveTarget(this);
    }
    // A child can outlive this node when something else holds a reference to it; its back pointer
    // must not dangle.
    for (RefPtr<Node>& child : m_children) child->m_parent = nullptr;
}

// ---- hierarchy ----

void Node::AddChild(Node* child) {
    // The short overloads fill in the child's own z and tag and end in the three-argument one, so
    // a class that overrides only that one sees these additions too.
    if (child) AddChild(child, child->m_zOrder, child->m_tag);
}

void Node::AddChild(Node* child, int z) {
    if (child) AddChild(child, z, child->m_tag);
}

void Node::AddChild(Node* child, int z, int tag) {
    if (!child) return;  // a null sprite from a missing image: already logged where it failed
    DH_ASSERT(child->m_parent == nullptr, "child already has a parent");
    DH_ASSERT(child != this, "a node cannot be its own child");
    child->m_tag = tag;
    InsertChild(child, z);
    child->m_parent = this;
    // The parent link is set before this call, so the child's OnEnter can already reach its
    // parent. Under a parent that is not running the child waits for the parent's own OnEnter.
    if (m_running) child->OnEnter();
}

void Node::InsertChild(Node* child, int z) {
    child->m_zOrder = z;
    // After every child of lower or equal z: ordered by z, then by insertion.
    auto it = std::upper_bound(m_children.begin(), m_children.end(), z,
                               [](int zz, const RefPtr<Node>& c) { return zz < c->m_zOrder; });
    // With children of z -1, 0, 0, 5 a new child of z 0 goes to index 3: after its equals, before
    // the 5.
    m_children.insert(it, RefPtr<Node>(child));
}

void Node::RemoveChild(Node* child, bool cleanup) {
    if (!child) return;
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    // The erase below may drop the last other reference, and m_parent is still written after it.
    RefPtr<Node> keep(child);
    // OnExit and Cleanup run while the child is still attached, so both can reach the parent.
    if (child->m_running) child->OnExit();
    if (cleanup) child->Cleanup();
    // OnExit may have changed the children: look again.
    it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) m_children.erase(it);
    child->m_parent = nullptr;
}

void Node::RemoveChildByTag(int tag, bool cleanup) {
    RemoveChild(GetChildByTag(tag), cleanup);
}

void Node::RemoveAllChildren(bool cleanup) {
    // The list is emptied first: callbacks from OnExit or Cleanup see a node without children and
    // cannot disturb this loop. A child they add lands in the new list and stays.
    std::vector<RefPtr<Node>> children;
    children.swap(m_children);
    for (RefPtr<Node>& child : children) {
        if (child->m_running) child->OnExit();
        if (cleanup) child->Cleanup();
        child->m_parent = nullptr;
    }
}

void Node::RemoveFromParent(bool cleanup) {
    // The parent may hold the last reference, so this node may be gone when the call returns; no
    // member may be used after it.
    if (m_parent) m_parent->RemoveChild(this, cleanup);
}

Node* Node::GetChildByTag(int tag) const {
    for (const RefPtr<Node>& child : m_children) {
        if (child->m_tag == tag) return child;
    }
    return nullptr;
}

void Node::ReorderChild(Node* child, int z) {
    if (!child) return;
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    // Between the erase and the insert this can be the only reference to the child. Giving a child
    // its present z again still moves it behind its siblings of that z, so it is drawn after them.
    RefPtr<Node> keep(child);
    m_children.erase(it);
    InsertChild(child, z);
}

void Node::SetZOrder(int z) {
    if (m_parent) {
        m_parent->ReorderChild(this, z);
    } else {
        // Without a parent there is no list to keep in order; the value is used when AddChild is
        // called without a z.
        m_zOrder = z;
    }
}

// ---- geometry ----

void Node::SetPosition(const Point& position) {
    m_position = position;
}
void Node::SetAnchorPoint(const Point& anchor) {
    m_anchorPoint = anchor;
}
void Node::SetContentSize(const Size& size) {
    m_contentSize = size;
}

Point Node::GetAnchorPointInPoints() const {
    // An anchor of (0.5, 0.5) on a content size of 100 x 40 gives (50, 20).
    return Point(m_anchorPoint.x * m_contentSize.width, m_anchorPoint.y * m_contentSize.height);
}

void Node::SetScale(float scale) {
    m_scaleX = m_scaleY = scale;
}
void Node::SetScaleX(float scaleX) {
    m_scaleX = scaleX;
}
void Node::SetScaleY(float scaleY) {
    m_scaleY = scaleY;
}
void Node::SetRotation(float degrees) {
    m_rotation = degrees;
}

AffineTransform Node::NodeToParentTransform() const {
    // position * rotation * scale * (-anchor); layers keep their corner at the position.
    Point anchor = GetAnchorPointInPoints();
    Point pos = m_position;
    // Cancels the shift by -anchor at the end. For content 100 x 40, anchor (0.5, 0.5) and
    // position (200, 100), the unrotated, unscaled corner lands at (150, 80); with the flag the
    // position becomes (250, 120) and the corner lands at (200, 100).
    if (m_ignoreAnchorPointForPosition) pos += anchor;
    AffineTransform t = AffineTransform::Translation(pos.x, pos.y);
    if (m_rotation != 0) t = t.After(AffineTransform::RotationClockwise(m_rotation));
    if (m_scaleX != 1 || m_scaleY != 1) t = t.After(AffineTransform::Scaling(m_scaleX, m_scaleY));
    if (anchor.x != 0 || anchor.y != 0) t = t.After(AffineTransform::Translation(-anchor.x, -anchor.y));
    return t;
}

AffineTransform Node::NodeToWorldTransform() const {
    AffineTransform t = NodeToParentTransform();
    // Climbs to the root, applying each ancestor's transform after those gathered so far.
    for (const Node* p = m_parent; p; p = p->m_parent) t = p->NodeToParentTransform().After(t);
    return t;
}

AffineTransform Node::WorldToNodeTransform() const {
    return NodeToWorldTransform().Inverted();
}

Rect Node::BoundingBox() const {
    return NodeToParentTransform().ApplyRect(Rect(0, 0, m_contentSize.width, m_contentSize.height));
}

Point Node::ConvertToNodeSpace(const Point& worldPoint) const {
    return WorldToNodeTransform().Apply(worldPoint);
}

Point Node::ConvertToWorldSpace(const Point& nodePoint) const {
    return NodeToWorldTransform().Apply(nodePoint);
}

// ---- actions ----

Action* Node::RunAction(Action* action) {
    if (!action) return nullptr;
    DH_ASSERT(!action->IsRunning(), "an action runs on one node at a time");
    m_actions.push_back(action);
    action->StartWithTarget(this);
    if (m_actions.size() == 1) Director::Get().GetActionManager().AddTarget(this);
    return action;
}

void Node::StopAllActions() {
    if (m_actions.empty()) return;
    std::vector<RefPtr<Action>> actions;
    actions.swap(m_actions);
    ActionManager& manager = Director::Get().GetActionManager();
    // Unregistered before the Stop calls, so that an action started from one of them can register
    // the node again and is kept.
    manager.RemoveTarget(this);
    for (RefPtr<Action>& action : actions) action->Stop();
    // Held by the manager if it is stepping them right now.
    for (RefPtr<Action>& action : actions) manager.Discard(std::move(action));
}

void Node::StopAction(Action* action) {
    auto it = std::find(m_actions.begin(), m_actions.end(), action);
    if (it == m_actions.end()) return;
    // Takes over from the reference the erase releases, and is then handed to the manager.
    RefPtr<Action> keep(action);
    m_actions.erase(it);
    ActionManager& manager = Director::Get().GetActionManager();
    if (m_actions.empty()) manager.RemoveTarget(this);
    action->Stop();
    // Held by the manager if it is stepping it right now.
    manager.Discard(std::move(keep));
}

void Node::StopActionByTag(int tag) {
    // An unknown tag gives null, which StopAction does not find and ignores.
    StopAction(GetActionByTag(tag));
}

Action* Node::GetActionByTag(int tag) const {
    for (const RefPtr<Action>& action : m_actions) {
        if (action->GetTag() == tag) return action;
    }
    return nullptr;
}

// ---- scheduling ----

void Node::ScheduleTick() {
    Director::Get().GetScheduler().ScheduleTick(this);
}
void Node::UnscheduleTick() {
    Director::Get().GetScheduler().UnscheduleTick(this);
}
bool Node::IsTickScheduled() const {
    return Director::Get().GetScheduler().IsTickScheduled(this);
}

void Node::Schedule(std::function<void(float)> fn, float interval, const std::string& key) {
    Director::Get().GetScheduler().Schedule(this, std::move(fn), interval, key);
}

void Node::Unschedule(const std::string& key) {
    Director::Get().GetScheduler().Unschedule(this, key);
}

bool Node::IsScheduled(const std::string& key) const {
    return Director::Get().GetScheduler().IsScheduled(this, key);
}

void Node::UnscheduleAll() {
    Director::Get().GetScheduler().UnscheduleAll(this);
}

// ---- lifecycle ----

void Node::OnEnter() {
    // Set before the walk: a child added by another child's OnEnter is entered by AddChild at
    // once, and the check in the loop then skips it.
    m_running = true;
    // Index loop: a child's OnEnter may add children here.
    for (size_t i = 0; i < m_children.size(); ++i) {
        RefPtr<Node> child = m_children[i];
        if (!child->m_running) child->OnEnter();
    }
}

void Node::OnExit() {
    m_running = false;
    for (size_t i = 0; i < m_children.size(); ++i) {
        // Holds the child while its OnExit runs, since that may remove it from the list.
        RefPtr<Node> child = m_children[i];
        if (child->m_running) child->OnExit();
    }
}

// Leaves the children attached and m_running as it is; only actions and scheduled steps go.
void Node::Cleanup() {
    StopAllActions();
    UnscheduleAll();
    for (size_t i = 0; i < m_children.size(); ++i) {
        RefPtr<Node> child = m_children[i];
        child->Cleanup();
    }
}

// ---- drawing ----

// Children are kept ordered by z (InsertChild), so those below the node come first.
size_t Node::FirstChildAbove() const {
    // For z values -2, -1, 0, 3 this is 2. It is 0 when no child is below zero, and the child
    // count when all are.
    return size_t(std::partition_point(m_children.begin(), m_children.end(),
                                       [](const RefPtr<Node>& c) { return c->m_zOrder < 0; }) -
                  m_children.begin());
}

void Node::VisitChildren(DrawList& list, const AffineTransform& world, bool negative) const {
    const size_t split = FirstChildAbove();
    // With z values -2, 0, 3 the split is 1: the negative side visits index 0, the other side 1
    // and 2.
    const size_t from = negative ? 0 : split, to = negative ? split : m_children.size();
    for (size_t i = from; i < to; ++i) m_children[i]->Visit(list, world);
}

void Node::Visit(DrawList& list, const AffineTransform& parentToWorld) const {
    // Hides the whole subtree, whatever the children's own flags say.
    if (!m_visible) return;
    AffineTransform world = parentToWorld.After(NodeToParentTransform());
    // One walk: the children below, the node, the children above.
    const size_t count = m_children.size();
    size_t i = 0;
    // Stops at the first child of z 0 or more, which is enough because the list is ordered by z.
    for (; i < count && m_children[i]->m_zOrder < 0; ++i) m_children[i]->Visit(list, world);
    Draw(list, world);
    for (; i < count; ++i) m_children[i]->Visit(list, world);
}

// ---- dump ----

std::string Node::GetTypeName() const {
    // Node has virtual methods, so typeid gives the class of the actual object and subclasses need
    // no override.
    return DemangledTypeName(typeid(*this));
}

void Node::DumpFields(DumpWriter& w) const {
    // A plain node has no picture: it writes the keys with null and false, so that a reader finds
    // them here as well.
    w.Field("texture", static_cast<const char*>(nullptr));
    w.Key("rect");
    w.Null();
    w.Field("flipX", false);
}

void Node::WriteDump(DumpWriter& w) const {
    w.BeginObject();
    w.Field("type", GetTypeName());
    w.Field("tag", m_tag);
    w.Field("x", m_position.x);
    w.Field("y", m_position.y);
    w.Field("z", m_zOrder);
    w.Field("visible", m_visible);
    w.Field("opacity", int(m_opacity));
    w.Field("color", m_color);
    w.Field("scaleX", m_scaleX);
    w.Field("scaleY", m_scaleY);
    w.Field("rotation", m_rotation);
    w.Field("anchor", m_anchorPoint);
    w.Field("size", m_contentSize);
    DumpFields(w);
    DumpExtra(w);
    w.Key("children");
    w.BeginArray();
    // Children appear in draw order, not in the order they were added, and hidden ones are written
    // too.
    for (const RefPtr<Node>& child : m_children) child->WriteDump(w);
    w.EndArray();
    w.EndObject();
}

}  // namespace eng
