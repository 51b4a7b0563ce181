// Text in the picture through FreeType: a line rendered into coverage, drawn
// across or upwards, and fitted to the room it has.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "utf8.h"

namespace ds2d {

// A line of text rendered into a coverage map, the baseline at `ascent`.
struct TextBitmap {
  int width = 0, height = 0, ascent = 0;
  std::vector<std::uint8_t> alpha;
};

class Font {
 public:
  explicit Font(const std::string& path) {
    if (path.empty() || FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~Font() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  bool ok() const { return face_ != nullptr; }

  // UTF-8 `text`, `size` pixels high.
  TextBitmap render(const std::string& text, int size) {
    TextBitmap b;
    if (!ok() || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size)) != 0) return b;
    b.ascent = static_cast<int>(face_->size->metrics.ascender >> 6);
    b.height = b.ascent - static_cast<int>(face_->size->metrics.descender >> 6);
    const std::vector<std::uint32_t> chars = decode_utf8(text);
    int pen = 0;
    for (std::uint32_t ch : chars) {
      if (FT_Load_Char(face_, ch, FT_LOAD_DEFAULT) != 0) continue;
      pen += static_cast<int>(face_->glyph->advance.x >> 6);
    }
    b.width = pen;
    b.alpha.assign(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height), 0);
    pen = 0;
    for (std::uint32_t ch : chars) {
      if (FT_Load_Char(face_, ch, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face_->glyph;
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const int x = pen + g->bitmap_left + static_cast<int>(col);
          const int y = b.ascent - g->bitmap_top + static_cast<int>(row);
          if (x < 0 || y < 0 || x >= b.width || y >= b.height) continue;
          std::uint8_t& a =
              b.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(b.width) +
                      static_cast<std::size_t>(x)];
          a = std::max(a,
                       g->bitmap.buffer[static_cast<std::ptrdiff_t>(row) * g->bitmap.pitch + col]);
        }
      }
      pen += static_cast<int>(g->advance.x >> 6);
    }
    return b;
  }
  // The width `text` takes at `size`.
  int width(const std::string& text, int size) {
    if (!ok() || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size)) != 0) return 0;
    int pen = 0;
    for (std::uint32_t ch : decode_utf8(text))
      if (FT_Load_Char(face_, ch, FT_LOAD_DEFAULT) == 0)
        pen += static_cast<int>(face_->glyph->advance.x >> 6);
    return pen;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

enum class Anchor { Left, Centre, Right };

// Draws `text` with its box's vertical middle at y; horizontally by anchor.
// Returns the text's width.
int draw_text(Image& img, Font& font, const std::string& text, int size, int x, int y,
              Anchor anchor, Rgb colour = kInk);
// Draws `text` turned a quarter left (reading upwards), centred on (x, y).
void draw_text_up(Image& img, Font& font, const std::string& text, int size, int x, int y);
// The text and size at which `text` fits `room` pixels: the size as asked,
// else smaller down to `least`, else cut with an ellipsis at `least`.
std::pair<std::string, int> fitted(Font& font, const std::string& text, int size, int least,
                                   int room);

}  // namespace ds2d
