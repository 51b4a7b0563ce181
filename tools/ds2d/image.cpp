// A picture encoded as PNG through libpng.
#include "image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace ds2d {

// Streams the pixels to libpng row by row, without copying them first. libpng reports errors by
// jumping back to the setjmp point, so every failure after it ends in one cleanup block that frees
// the structs, closes the file and removes the partial output.
std::string write_png(const Image& img, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::string("cannot write: ") + std::strerror(errno);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return "cannot set up the PNG writer";
  }
  // Built before setjmp, because a longjmp must not skip the vector's destructor. Each entry
  // points into img.pixels; the const_cast only satisfies libpng's signature.
  std::vector<png_bytep> rows(static_cast<std::size_t>(img.height));
  for (int y = 0; y < img.height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(
        &img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width)]));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    return "writing the PNG failed";
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only here, so a full disk can first show up at this call.
  if (std::fclose(f) != 0) {
    std::remove(path.c_str());
    return std::string("cannot write: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace ds2d
