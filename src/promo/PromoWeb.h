// PromoWeb: what the catalogue and ad managers share about the maker's web content: the base URL
// (a build setting, changeable at run time by the desktop program), the check that keeps a name
// taken from a download inside its cache folder, and the write that replaces a cached file only
// with a complete new one. Main thread.
#pragma once

#include <string>

#include "engine/services/PropertyList.h"

namespace PromoWeb {

// The base URL without a trailing '/'; paths such as "/trevanil/app_info/..." are appended.
void SetBaseURL(const std::string& url);
std::string GetBaseURL();

// A plain file name: not empty, at most 128 bytes, no '/', '\\', "..", leading '.', control
// character or NUL. Anything else could leave the folder it is written into.
bool IsSafeFileName(const std::string& name);

// Writes bytes to directory/fileName through a temporary file in the same folder renamed over the
// old one, so a cut-short write never replaces a good copy. Creates the folder (and its parents).
bool ReplaceFile(const std::string& directory, const std::string& fileName, const std::string& bytes);

// The integer under key of a downloaded dictionary: a property-list integer or its decimal text
// (optional sign, digits only), within the range of int. False (out untouched) otherwise.
bool ReadInt(const eng::PlistValue& dict, const std::string& key, int* out);

}  // namespace PromoWeb
