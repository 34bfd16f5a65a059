// SdlFontLibrary: the TrueType fonts behind the label font names, opened through SDL2_ttf and
// kept open per file and pixel size, plus the line layout that labels and their metrics share.
// "Arial" is Liberation Sans, "Helvetica-Bold" Liberation Sans Bold (metric-compatible stand-ins);
// a text with a character the named font lacks (Japanese) is drawn with IPA Gothic instead.
// Fonts in the content folder ("fonts") are found before the system's. Main thread only.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace eng {

class SdlFontLibrary {
public:
    static SdlFontLibrary& Get();

    // The font file that stands for a font name; "" when none is installed.
    std::string FileForName(const std::string& fontName);
    // The file to draw `text` with: the named font's, or the fallback font when the named one
    // lacks one of its characters. "" when neither is installed.
    std::string FileForText(const std::string& fontName, const std::string& text);
    // The fallback font for non-Latin text; "" when it is not installed.
    std::string FallbackFile();

    // The font of the file opened at the pixel size (kept open), or null when it cannot be opened.
    TTF_Font* GetFont(const std::string& file, int pixelSize);

    // The text's lines: split at '\n', and, when maxWidth > 0, wrapped to that many pixels at
    // the last space that fits (anywhere for text without spaces, such as Japanese).
    std::vector<std::string> LayoutLines(TTF_Font* font, const std::string& text, int maxWidth);

    // Closes every open font.
    void Clear();

private:
    SdlFontLibrary() = default;
    ~SdlFontLibrary() = delete;
    std::string FindFile(const std::vector<std::string>& names, const std::vector<std::string>& dirs);

    std::map<std::pair<std::string, int>, TTF_Font*> m_fonts;
    std::map<std::string, std::string> m_nameToFile;
    std::string m_fallback;
    bool m_fallbackSearched = false;
    bool m_initFailed = false;
};

}  // namespace eng
