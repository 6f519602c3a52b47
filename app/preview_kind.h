// How the preview page shows a file, by its name, and how much of it it reads.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

enum class PreviewKind {
    Picture,   // decoded and shown as a picture
    Icon,      // an icon file, shown at the icon size
    WebPage,   // shown by a viewer that runs no scripts and fetches nothing
    Text,      // shown as plain text
    Document,  // handed to the desktop's opener
};

// By the name's extension (the text after its last '.'), without regard to letter case:
// bmp gif jpg jpeg png tif tiff pictures; ico icons; htm html web pages; txt log csv ini
// text; anything else a document.
PreviewKind PreviewKindOf(std::string_view name);

// The most bytes a preview reads of a picture or an icon; a larger file is not read.
inline constexpr uint64_t PREVIEW_PICTURE_LIMIT = uint64_t{64} << 20;
// The most bytes of a text or a web page that are read and shown (the start of the file).
inline constexpr uint64_t PREVIEW_TEXT_LIMIT = uint64_t{1} << 20;

// The bytes of a file of `size` that the preview copies out of the volume: pictures whole up
// to their limit (none beyond it), texts their first PREVIEW_TEXT_LIMIT, documents whole.
uint64_t PreviewCopyBytes(PreviewKind kind, uint64_t size);

// Whether a web page's markup is shallow enough to lay out: at most MAX_TABLE_NESTING tables
// inside one another and MAX_BLOCK_NESTING block containers (div, blockquote, lists, forms,
// ...). A page on a disk is outside input, and laying out nested tables takes time that grows
// exponentially with their depth (a 450-byte page of 30 holds a window for minutes); deeper
// pages are shown as their source text.
inline constexpr int MAX_TABLE_NESTING = 8;
inline constexpr int MAX_BLOCK_NESTING = 100;
bool HtmlNestingBounded(std::string_view html);

}  // namespace app
