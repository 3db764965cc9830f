// Decodes a PNG at build time into a C++ source holding its pixels as RGBA
// bytes, row after row, so that the program shows the picture without
// decoding it (or mapping the PNG and compression libraries) at run time.
// Usage: png_pixels INPUT.png OUTPUT.cpp NAME HEADER
// It defines NAME (the bytes), NAME_WIDTH and NAME_HEIGHT in namespace sq,
// declared in HEADER.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: png_pixels INPUT.png OUTPUT.cpp NAME HEADER\n";
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::cerr << "png_pixels: " << argv[1] << ": " << image.message << "\n";
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::cerr << "png_pixels: " << argv[1] << ": " << image.message << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << "// Made by tools/png_pixels from " << argv[1] << "; do not edit.\n"
      << "#include \"" << argv[4] << "\"\n\nnamespace sq {\n\n"
      << "const unsigned char " << argv[3] << "[] = {";
  for (std::size_t i = 0; i < pixels.size(); ++i) out << (i % 16 == 0 ? "\n  " : " ") << int(pixels[i]) << ",";
  out << "\n};\nconst int " << argv[3] << "_WIDTH = " << image.width << ";\n"
      << "const int " << argv[3] << "_HEIGHT = " << image.height << ";\n\n}  // namespace sq\n";
  out.close();
  if (!out) {
    std::cerr << "png_pixels: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
