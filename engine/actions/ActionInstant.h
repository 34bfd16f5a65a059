// The instant actions: call a function (plain, with the node, with the node and data), remove
// the node from its parent, show, hide.
#pragma once

#include <functional>

#include "engine/actions/Action.h"

namespace eng {

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> fn);
    void Execute() override;

private:
    std::function<void()> m_fn;
};

class CallFuncN : public ActionInstant {
public:
    static CallFuncN* create(std::function<void(Node*)> fn);
    void Execute() override;

private:
    std::function<void(Node*)> m_fn;
};

// The data pointer is handed over as it is; the function decides what becomes of it.
class CallFuncND : public ActionInstant {
public:
    static CallFuncND* create(std::function<void(Node*, void*)> fn, void* data);
    void Execute() override;

private:
    std::function<void(Node*, void*)> m_fn;
    void* m_data = nullptr;
};

// Removes the node from its parent, with cleanup.
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create();
    void Execute() override;
};

class Show : public ActionInstant {
public:
    static Show* create();
    void Execute() override;
};

class Hide : public ActionInstant {
public:
    static Hide* create();
    void Execute() override;
};

}  // namespace eng
