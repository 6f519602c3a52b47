#include "app/preview_kind.h"

#include <algorithm>
#include <string>

namespace app {

PreviewKind PreviewKindOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return PreviewKind::Document;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

}  // namespace app
