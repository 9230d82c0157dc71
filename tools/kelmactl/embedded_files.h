// Files built into the program (cmake/EmbedFiles.cmake writes the table).
#pragma once

#include <cstddef>

namespace kelmactl {

struct EmbeddedFile {
  const char* name;  // the path below its folder, with "/"
  const unsigned char* bytes;
  std::size_t size;
};

const EmbeddedFile* EmbeddedFiles(std::size_t& count);

}  // namespace kelmactl
