// The four user settings the bridge consults. The bridge sits below the save store, so it does not
// read the settings object itself: the settings object installs a reader when it is created, and
// until then the bridge answers with the settings' defaults (sound and music on, icon ads on,
// popup ads off). Main thread.
#pragma once

namespace MyAPI::settings {

enum class Setting { kSound, kMusic, kIconAd, kPopupAd };
using Reader = bool (*)(Setting setting);

// Installs the reader the four calls below answer from; null restores the defaults.
void SetReader(Reader reader);

bool SoundOn();        // m_settingSound
bool MusicOn();        // m_settingMusic
bool EnableIconAd();   // m_enableIconAd
bool EnablePopupAd();  // m_enablePopupAd

}  // namespace MyAPI::settings
