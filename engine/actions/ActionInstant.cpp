/*
 * Supplies actions whose whole effect is one Execute() call, made by the base class on the first
 * Advance() after a start; the full frame step is then passed on. Starting an action again rearms
 * it, so inside a repeat it fires once per round. The node acted on is whichever one is bound at
 * that moment.
 */
#include "engine/actions/ActionInstant.h"

#include "engine/base/RefPtr.h"
#include "engine/scene/Node.h"

namespace eng {

namespace {
template <class T>
T* Autoreleased(T* action) {
    action->Autorelease();
    return action;
}
}  // namespace

CallFunc* CallFunc::create(std::function<void()> fn) {
    CallFunc* a = new CallFunc();
    a->m_fn = std::move(fn);
    return Autoreleased(a);
}

void CallFunc::Execute() {
    // Calling an empty std::function would throw, so an action created without a function just
    // finishes.
    if (m_fn) m_fn();
}

CallFuncN* CallFuncN::create(std::function<void(Node*)> fn) {
    CallFuncN* a = new CallFuncN();
    a->m_fn = std::move(fn);
    return Autoreleased(a);
}

void CallFuncN::Execute() {
    if (m_fn) m_fn(m_target);
}

CallFuncND* CallFuncND::create(std::function<void(Node*, void*)> fn, void* data) {
    CallFuncND* a = new CallFuncND();
    a->m_fn = std::move(fn);
    a->m_data = data;
    return Autoreleased(a);
}

void CallFuncND::Execute() {
    if (m_fn) m_fn(m_target, m_data);
}

RemoveSelf* RemoveSelf::create() {
    return Autoreleased(new RemoveSelf());
}

void RemoveSelf::Execute() {
    if (m_target) m_target->RemoveFromParent(true);
}

Show* Show::create() {
    return Autoreleased(new Show());
}
void Show::Execute() {
    if (m_target) m_target->SetVisible(true);
}

Hide* Hide::create() {
    return Autoreleased(new Hide());
}
void Hide::Execute() {
    if (m_target) m_target->SetVisible(false);
}

}  // namespace eng
