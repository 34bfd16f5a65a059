// What the desktop HTTP client (libcurl) and the web one (fetch) share: the URL scheme test, the
// trace line of a completion, and the response target's handle. Main thread only.
#pragma once

#include <string>

#include "engine/services/HttpClient.h"

namespace eng {

bool HasUrlScheme(const std::string& url, const char* scheme);
// The "http" trace event of a completion; `delivered` tells whether its target still lived.
void TraceHttpCompletion(const HttpResponse& response, bool delivered);

}  // namespace eng
