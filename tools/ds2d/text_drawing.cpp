// Drawing text into the picture.
#include "text_drawing.h"

namespace ds2d {

// Renders a line through Font and blends its coverage map pixel by pixel into the image, across or
// turned upwards. The fitting step draws nothing: it measures with the same font and returns a
// text and size to draw with. A font that failed to load yields an empty bitmap, so nothing is
// drawn and the width is 0.
int draw_text(Image& img, Font& font, const std::string& text, int size, int x, int y,
              Anchor anchor, Rgb colour) {
  const TextBitmap b = font.render(text, size);
  int left = anchor == Anchor::Left ? x : anchor == Anchor::Centre ? x - b.width / 2 : x - b.width;
  const int top = y - b.height / 2;
  for (int r = 0; r < b.height; ++r)
    for (int c = 0; c < b.width; ++c)
      img.blend(left + c, top + r, colour,
                b.alpha[static_cast<std::size_t>(r) * static_cast<std::size_t>(b.width) +
                        static_cast<std::size_t>(c)]);
  return b.width;
}

void draw_text_up(Image& img, Font& font, const std::string& text, int size, int x, int y) {
  const TextBitmap b = font.render(text, size);
  // Bitmap rows run rightwards and columns upwards: text 40 wide and 12 high centred on (100, 100)
  // fills x 94 to 105 and y 120 up to 81.
  const int left = x - b.height / 2, bottom = y + b.width / 2;
  for (int r = 0; r < b.height; ++r)
    for (int c = 0; c < b.width; ++c)
      img.blend(left + r, bottom - c, kInk,
                b.alpha[static_cast<std::size_t>(r) * static_cast<std::size_t>(b.width) +
                        static_cast<std::size_t>(c)]);
}

std::pair<std::string, int> fitted(Font& font, const std::string& text, int size, int least,
                                   int room) {
  for (int s = size; s >= least; --s)
    if (font.width(text, s) <= room) return {text, s};
  const std::size_t chars = decode_utf8(text).size();
  // `keep` counts the ellipsis too: five characters are first tried as four plus the ellipsis, and
  // at last as the ellipsis alone.
  for (std::size_t keep = chars; keep > 0; --keep) {
    const std::string cut = cut_with_ellipsis(text, keep - 1);
    if (font.width(cut, least) <= room) return {cut, least};
  }
  return {"", least};
}

}  // namespace ds2d
