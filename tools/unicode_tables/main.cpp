// Writes the generated Unicode tables to the path given as the only argument.
#include <fstream>
#include <iostream>

#include "unicode_tables/unicode_tables_source.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tawn_unicode_tables OUTPUT\n";
    return 2;
  }
  const std::string text = tawn::tools::render_unicode_tables_source();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::cerr << "tawn_unicode_tables: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
