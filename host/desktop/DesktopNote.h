// DesktopNote: what the desktop host draws into the running scene in place of the device's own
// screens: a short note when a link, a store page or a share screen is not opened, and grey "AD"
// tiles where the host's icon-ad view would stand. Nodes of the running scene, so they leave with
// it. Main thread only (the host posts to it through the director's queue).
#pragma once

#include <string>

namespace DesktopNote {

// Shows a two-line note near the bottom of the screen for a few seconds; a newer note replaces
// an older one. The first line says what would open, the second (may be empty) the address.
void Show(const std::string& what, const std::string& detail);

// The icon-ad view's stand-in: three tiles in a row whose top left corner is the view's UI
// point. A row is made hidden and joins the running scene when it is shown (the view is made
// while the scene that shows it is still being built).
void MakeIconAd(int id, int x, int y);
void ShowIconAd(int id, bool visible);
void DestroyIconAd(int id);
// Forgets every row (the host was reset).
void ForgetIconAds();

}  // namespace DesktopNote
