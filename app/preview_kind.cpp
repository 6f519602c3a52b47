#include "app/preview_kind.h"

#include <algorithm>
#include <string>

#include "app/text_format.h"

namespace app {

PreviewKind PreviewKindOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return PreviewKind::Document;
    const std::string ext = AsciiLower(name.substr(dot + 1));
    for (const char* picture : {"bmp", "gif", "jpg", "jpeg", "png", "tif", "tiff"})
        if (ext == picture) return PreviewKind::Picture;
    if (ext == "ico") return PreviewKind::Icon;
    if (ext == "htm" || ext == "html") return PreviewKind::WebPage;
    for (const char* text : {"txt", "log", "csv", "ini"})
        if (ext == text) return PreviewKind::Text;
    return PreviewKind::Document;
}

uint64_t PreviewCopyBytes(PreviewKind kind, uint64_t size) {
    switch (kind) {
        case PreviewKind::Picture:
        case PreviewKind::Icon:
            return size > PREVIEW_PICTURE_LIMIT ? 0 : size;
        case PreviewKind::WebPage:
        case PreviewKind::Text:
            return std::min(size, PREVIEW_TEXT_LIMIT);
        case PreviewKind::Document:
            return size;
    }
    return size;
}

bool HtmlNestingBounded(std::string_view html) {
    int tables = 0;
    int blocks = 0;
    size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        ++at;
        if (html.substr(at, 3) == "!--") {  // a comment holds no tags
            const size_t end = html.find("-->", at + 3);
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        const bool closing = at < html.size() && html[at] == '/';
        if (closing) ++at;
        std::string name;
        while (at < html.size() && name.size() < 12 &&
               ((html[at] >= 'a' && html[at] <= 'z') || (html[at] >= 'A' && html[at] <= 'Z') ||
                (html[at] >= '0' && html[at] <= '9'))) {
            name += html[at++];
        }
        name = AsciiLower(name);
        int* depth = nullptr;
        if (name == "table") {
            depth = &tables;
        } else {
            for (const char* block : {"div", "blockquote", "ul", "ol", "dl", "form", "fieldset",
                                      "center", "section", "article", "nav", "aside", "main",
                                      "header", "footer", "figure", "details", "pre"}) {
                if (name == block) depth = &blocks;
            }
        }
        if (!depth) continue;
        if (closing) {
            if (*depth > 0) --*depth;
        } else if (++*depth > (depth == &tables ? MAX_TABLE_NESTING : MAX_BLOCK_NESTING)) {
            return false;
        }
    }
    return true;
}

}  // namespace app
