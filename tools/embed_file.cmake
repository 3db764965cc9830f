# Writes the bytes of a file into a C++ source as an array, so that the
# program carries them without reading anything at run time.
# Usage: cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DNAME=IDENTIFIER -DHEADER=path/to/decl.h -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(from "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Made by tools/embed_file.cmake from ${from}; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace sq {\n\n"
  "const unsigned char ${NAME}[] = {\n  ${bytes}\n};\n"
  "const std::size_t ${NAME}_SIZE = ${size};\n\n"
  "}  // namespace sq\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
