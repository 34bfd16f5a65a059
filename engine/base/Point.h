// Point: a 2D position or vector in points (floats). Plain value type.
#pragma once

namespace eng {

struct Point {
    // The defaults make Point() the origin.
    float x = 0;
    float y = 0;

    constexpr Point() = default;
    constexpr Point(float px, float py) : x(px), y(py) {}

    constexpr Point operator+(const Point& o) const { return Point(x + o.x, y + o.y); }
    constexpr Point operator-(const Point& o) const { return Point(x - o.x, y - o.y); }
    constexpr Point operator-() const { return Point(-x, -y); }
    constexpr Point operator*(float s) const { return Point(x * s, y * s); }
    // A zero divisor is not caught; under IEEE arithmetic it yields infinities or NaN.
    constexpr Point operator/(float s) const { return Point(x / s, y / s); }
    Point& operator+=(const Point& o) {
        x += o.x;
        y += o.y;
        // Returning the point itself lets compound assignments be chained.
        return *this;
    }
    Point& operator-=(const Point& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    // Exact comparison with no tolerance, so results reached by different roundings can differ; a
    // NaN coordinate makes a point unequal even to itself.
    constexpr bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Point& o) const { return !(*this == o); }

    float Length() const;
    // From (1, 2) to (4, 6) the difference is (-3, -4) and the distance 5.
    float DistanceTo(const Point& o) const { return (*this - o).Length(); }
};

}  // namespace eng
