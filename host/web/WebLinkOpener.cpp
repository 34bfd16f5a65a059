// The web build's link opener: a page starts no programs, it opens the link in a new tab.
#include <emscripten.h>

#include "host/desktop/DesktopLinkOpener.h"

bool OpenWebLink(const std::string& url) {
    EM_ASM({ Module.dhOpenTab(UTF8ToString($0)); }, url.c_str());
    return true;
}
