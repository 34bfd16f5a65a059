// SceneFactory: the makers of the title scene and the play scene, through which the two reach each
// other without either library naming the other's classes (the title page starts the play scene,
// the play scene fades back to a new title scene). The application object installs both at launch
// (GameApp); a program or test that builds one scene by itself installs what it needs. Main thread.
#pragma once

namespace eng {
class Scene;
}

namespace SceneFactory {

// A new scene, autoreleased, or null when it cannot be built.
using Maker = eng::Scene* (*)();

// Installs the makers (null: none).
void SetTitleScene(Maker maker);
void SetPlayScene(Maker maker);

// A new title or play scene from the installed maker; null when none is installed or the maker
// fails, and the caller keeps its current scene.
eng::Scene* TitleScene();
eng::Scene* PlayScene();

}  // namespace SceneFactory
