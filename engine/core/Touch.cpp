/*
 * Keeps a touch's points in view space and converts them through the director at each query, so GL
 * locations follow the conversion in force at that moment.
 */
#include "engine/core/Touch.h"

#include <algorithm>

#include "engine/core/Director.h"

namespace eng {

Touch::Touch(int id, const Point& viewPoint)
    : m_id(id), m_point(viewPoint), m_previousPoint(viewPoint), m_startPoint(viewPoint) {}

Point Touch::GetLocation() const {
    return Director::Get().ConvertToGL(m_point);
}
Point Touch::GetPreviousLocation() const {
    return Director::Get().ConvertToGL(m_previousPoint);
}
Point Touch::GetStartLocation() const {
    return Director::Get().ConvertToGL(m_startPoint);
}

// One call per event keeps GetDelta right: a second would shift the first's point into
// m_previousPoint.
void Touch::MoveTo(const Point& viewPoint) {
    m_previousPoint = m_point;
    m_point = viewPoint;
}

bool TouchSet::Contains(const Touch* touch) const {
    return std::find(m_touches.begin(), m_touches.end(), touch) != m_touches.end();
}

}  // namespace eng
