// Touch: one finger from its touch-down to its end; the same object throughout, so layers may
// compare touches by identity. Locations in view space (UI: design points, origin top left, y
// down) and in GL space (origin bottom left, y up). TouchSet: the touches that changed in one
// event, in the event's order. Main thread only.
#pragma once

#include <vector>

#include "engine/base/Point.h"
#include "engine/base/Ref.h"

namespace eng {

class Touch : public Ref {
public:
    Touch(int id, const Point& viewPoint);

    int GetId() const { return m_id; }
    Point GetLocationInView() const { return m_point; }
    Point GetPreviousLocationInView() const { return m_previousPoint; }
    Point GetStartLocationInView() const { return m_startPoint; }
    // GL space (converted by the director).
    Point GetLocation() const;
    Point GetPreviousLocation() const;
    Point GetStartLocation() const;
    // Movement since the previous event, GL space.
    Point GetDelta() const { return GetLocation() - GetPreviousLocation(); }

    void MoveTo(const Point& viewPoint);

private:
    int m_id;
    Point m_point;
    Point m_previousPoint;
    Point m_startPoint;
};

class TouchSet {
public:
    using const_iterator = std::vector<Touch*>::const_iterator;
    const_iterator begin() const { return m_touches.begin(); }
    const_iterator end() const { return m_touches.end(); }
    size_t size() const { return m_touches.size(); }
    bool empty() const { return m_touches.empty(); }
    Touch* AnyObject() const { return m_touches.empty() ? nullptr : m_touches.front(); }
    bool Contains(const Touch* touch) const;

    void Add(Touch* touch) { m_touches.push_back(touch); }
    void Clear() { m_touches.clear(); }

private:
    std::vector<Touch*> m_touches;  // owned by the dispatcher for the touch's life
};

}  // namespace eng
