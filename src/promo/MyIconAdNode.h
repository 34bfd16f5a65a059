// MyIconAdNode: a row of the maker's app icons, picked at random from the app catalogue among the
// apps whose icon is on the device and which are not installed; touching one opens its store page.
// Shown below the cabinet shelf and on the result screen where the host's icon ad view is not
// available. Its owner hands it the touches (GL points). Main thread.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Point.h"
#include "engine/core/Touch.h"
#include "engine/scene/Node.h"

namespace eng {
class Sprite;
}  // namespace eng

struct MyIconAdNodeInfo {
    eng::Sprite* icon = nullptr;  // child of the node
    std::string appID;
    std::string storeURL;
};

class MyIconAdNode : public eng::Node {
public:
    static constexpr float kIconSpacing = 80;
    static constexpr float kRowCentreX = 160;  // from the origin
    static constexpr float kRowY = 28;         // below the origin, UI points

    // Autoreleased; origin is a UI point, count the number of icons wanted.
    static MyIconAdNode* create(const eng::Point& origin, int count);

    bool Init() override;
    void ToucheBegan(const eng::TouchSet& touches);
    // Null cancels a press: the icon gets its colour back and nothing opens.
    void ToucheEnded(const eng::TouchSet* touches);

    // count entries drawn without repetition: each draw takes position trunc(r * remaining) of what
    // is left (r = lrand48() x 2^-31) and removes it. All of them is a full shuffle.
    static std::vector<int> PickAtRandom(std::vector<int> from, size_t count);

    const std::vector<MyIconAdNodeInfo>& GetInfos() const { return m_infos; }
    int GetPressed() const { return m_pressed; }

protected:
    MyIconAdNode(const eng::Point& origin, int count);

private:
    eng::Point m_origin;
    int m_count;
    std::vector<MyIconAdNodeInfo> m_infos;
    int m_pressed;  // entry of m_infos, -1 none
};
