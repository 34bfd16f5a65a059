/*
 * Chooses a font file for a name and text, opens it at a pixel size and breaks text into lines.
 * FileForText takes the named font's file and turns to the Japanese fallback when glyphs are
 * lacking; its result goes to GetFont, whose font LayoutLines measures with. File searches and
 * opened fonts are remembered, failures included. The library owns the fonts, so pointers from
 * GetFont are dead after Clear.
 */
#include "engine/gfx/SdlFontLibrary.h"

#include <SDL_ttf.h>
#include <sys/stat.h>

#include "engine/base/Log.h"
#include "engine/core/ResourcePath.h"

namespace eng {

namespace {

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Decodes the code point at text[i] and advances i past it; broken bytes count as one
// character each (U+FFFD), so layout never stalls on bad text.
uint32_t NextCodePoint(const std::string& text, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The lead byte's high bits give the number of bytes that follow: 0xE3 >> 4 is 0xE, so 2. A
    // stray continuation byte matches no pattern and gives -1.
    const int extra = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits, then each following byte adds six. E3 81 82 goes 0x3,
    // 0xC1, 0x3042.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + size_t(k)]);
        if ((cc & 0xC0) != 0x80) {
            // Skips the lead byte only, so a valid character right after a broken sequence is
            // still decoded.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += size_t(extra) + 1;
    return cp;
}

// Byte offset of the first `characters` characters of the text.
size_t ByteOffsetOfCharacters(const std::string& text, int characters) {
    size_t i = 0;
    for (int n = 0; n < characters && i < text.size(); ++n) NextCodePoint(text, i);
    return i;
}

const std::vector<std::string>& LatinDirs() {
    static const std::vector<std::string> dirs = {
        "/usr/share/fonts/truetype/liberation/",
        "/usr/share/fonts/truetype/liberation2/",
    };
    return dirs;
}

const std::vector<std::string>& JapaneseDirs() {
    static const std::vector<std::string> dirs = {
        "/usr/share/fonts/opentype/ipafont-gothic/",
        "/usr/share/fonts/truetype/ipafont-gothic/",
        "/usr/share/fonts/truetype/",
    };
    return dirs;
}

}  // namespace

SdlFontLibrary& SdlFontLibrary::Get() {
    // Never destroyed: fonts stay open until the process ends (Clear closes them earlier).
    static SdlFontLibrary* library = new SdlFontLibrary();
    return *library;
}

std::string SdlFontLibrary::FindFile(const std::vector<std::string>& names,
                                     const std::vector<std::string>& dirs) {
    // Name order outranks folder order: the first name is tried everywhere before the second. The
    // folders must end in a slash, since the name is appended directly.
    for (const std::string& name : names) {
        // The content folder first, so the app can bring its own fonts.
        std::string path = FullPathForFilename(name);
        if (FileExists(path)) return path;
        for (const std::string& dir : dirs) {
            if (FileExists(dir + name)) return dir + name;
        }
    }
    return std::string();
}

std::string SdlFontLibrary::FileForName(const std::string& fontName) {
    auto it = m_nameToFile.find(fontName);
    if (it != m_nameToFile.end()) return it->second;
    std::string file;
    const bool isFile = fontName.size() > 4 && (fontName.compare(fontName.size() - 4, 4, ".ttf") == 0 ||
                                                fontName.compare(fontName.size() - 4, 4, ".otf") == 0);
    // With no folders given, a named font file is looked up through FullPathForFilename alone; if
    // missing, it gets Liberation Sans like any other name.
    if (isFile) file = FindFile({fontName}, {});
    if (file.empty()) {
        const bool bold = fontName.find("Bold") != std::string::npos;
        file = FindFile({bold ? "LiberationSans-Bold.ttf" : "LiberationSans-Regular.ttf"}, LatinDirs());
    }
    if (file.empty()) Log("SdlFontLibrary: no font file for \"%s\"", fontName.c_str());
    // An empty result is stored too, so a missing font is searched for and logged once per name.
    m_nameToFile[fontName] = file;
    return file;
}

std::string SdlFontLibrary::FallbackFile() {
    if (!m_fallbackSearched) {
        // Set before the search, so a failed one is not repeated for each text.
        m_fallbackSearched = true;
        m_fallback = FindFile({"ipag.ttf", "fonts-japanese-gothic.ttf"}, JapaneseDirs());
        if (m_fallback.empty()) Log("SdlFontLibrary: no Japanese font (fonts-ipafont-gothic) installed");
    }
    return m_fallback;
}

std::string SdlFontLibrary::FileForText(const std::string& fontName, const std::string& text) {
    const std::string file = FileForName(fontName);
    bool plain = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain) return file.empty() ? FallbackFile() : file;
    // Which glyphs a font has does not depend on its size, so one fixed size serves every check.
    TTF_Font* font = file.empty() ? nullptr : GetFont(file, 16);
    if (font) {
        bool provided = true;
        for (size_t i = 0; i < text.size() && provided;) {
            const uint32_t cp = NextCodePoint(text, i);
            // ASCII is taken as present. Broken bytes arrive here as U+FFFD, so a font without
            // that glyph sends the text to the fallback.
            if (cp >= 0x80 && !TTF_GlyphIsProvided32(font, cp)) provided = false;
        }
        if (provided) return file;
    }
    const std::string fallback = FallbackFile();
    return fallback.empty() ? file : fallback;
}

TTF_Font* SdlFontLibrary::GetFont(const std::string& file, int pixelSize) {
    if (file.empty() || pixelSize <= 0 || m_initFailed) return nullptr;
    if (!TTF_WasInit() && TTF_Init() != 0) {
        m_initFailed = true;
        Log("SdlFontLibrary: TTF_Init failed: %s", TTF_GetError());
        return nullptr;
    }
    // Huge sizes come only from broken data; keep the glyph caches bounded.
    if (pixelSize > 1024) pixelSize = 1024;
    // The key is built after the clamp, so requests for 2000 and 1024 pixels share one font.
    const auto key = std::make_pair(file, pixelSize);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(file.c_str(), pixelSize);
    if (!font) Log("SdlFontLibrary: cannot open %s: %s", file.c_str(), TTF_GetError());
    m_fonts[key] = font;  // a failure is remembered too, so it is logged once
    return font;
}

std::vector<std::string> SdlFontLibrary::LayoutLines(TTF_Font* font, const std::string& text, int maxWidth) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // Without a width limit or a font, text is split at newlines only.
        if (maxWidth > 0 && font) {
            while (!line.empty()) {
                int extent = 0, count = 0;
                if (TTF_MeasureUTF8(font, line.c_str(), maxWidth, &extent, &count) != 0) break;
                const size_t fit = ByteOffsetOfCharacters(line, count);
                if (fit >= line.size()) break;
                // The search includes the byte at fit, so a space just after the fitting part
                // counts. For "hello world" with 8 characters fitting, it finds 5: "hello" is
                // pushed and "world" is measured next.
                size_t cut = line.rfind(' ', fit);
                size_t next;
                // A space at offset 0 is no break point, as it would push an empty line.
                if (cut != std::string::npos && cut > 0) {
                    next = line.find_first_not_of(' ', cut);
                } else {
                    // No space to break at: break between characters, at least one per line.
                    cut = fit > 0 ? fit : ByteOffsetOfCharacters(line, 1);
                    next = cut;
                }
                lines.push_back(line.substr(0, cut));
                line = next == std::string::npos ? std::string() : line.substr(next);
            }
        }
        // Adds the remainder that fits, or an empty line for an empty paragraph, so the result has
        // at least one entry.
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Also forgets failed opens, so GetFont tries those files again; the name-to-file results stay.
void SdlFontLibrary::Clear() {
    for (auto& entry : m_fonts) {
        if (entry.second) TTF_CloseFont(entry.second);
    }
    m_fonts.clear();
}

}  // namespace eng
