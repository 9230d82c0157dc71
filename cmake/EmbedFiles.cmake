# Writes a C++ source that holds files as byte arrays, for a program that serves them itself.
# cmake -DOUTPUT=out.cpp -DNAMESPACE=ns -DFILES="a;b" -DBASE=folder -P EmbedFiles.cmake
# The source defines `const EmbeddedFile* ns::EmbeddedFiles(std::size_t& count)`, each entry
# with its name (the path below BASE, with "/"), its bytes and their size.
set(body "")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(RELATIVE_PATH name ${BASE} ${file})
  string(APPEND body "const unsigned char kFile${index}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${name}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
  "// Made by cmake/EmbedFiles.cmake from the files it names; do not edit.\n"
  "#include <cstddef>\n\n"
  "#include \"embedded_files.h\"\n\n"
  "namespace ${NAMESPACE} {\nnamespace {\n${body}\n"
  "const EmbeddedFile kFiles[] = {\n${table}};\n}  // namespace\n\n"
  "const EmbeddedFile* EmbeddedFiles(std::size_t& count) {\n"
  "  count = sizeof(kFiles) / sizeof(kFiles[0]);\n  return kFiles;\n}\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
