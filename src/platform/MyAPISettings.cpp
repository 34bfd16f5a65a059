#include "platform/MyAPISettings.h"

namespace MyAPI::settings {

namespace {

Reader g_reader = nullptr;

bool Read(Setting setting) {
    if (g_reader) return g_reader(setting);
    // The settings object's own defaults, before it exists.
    return setting != Setting::kPopupAd;
}

}  // namespace

void SetReader(Reader reader) {
    g_reader = reader;
}

bool SoundOn() {
    return Read(Setting::kSound);
}
bool MusicOn() {
    return Read(Setting::kMusic);
}
bool EnableIconAd() {
    return Read(Setting::kIconAd);
}
bool EnablePopupAd() {
    return Read(Setting::kPopupAd);
}

}  // namespace MyAPI::settings
