# Writes several text files into one C++ source as a table of {file name,
# text}, so that the program carries them without reading anything at run
# time. The declaration is hall_shipped_texts.h's ShippedText.
# Usage: cmake "-DINPUTS=A|B" -DOUTPUT=FILE.cpp -DNAME=IDENTIFIER -DHEADER=path/to/decl.h -P embed_texts.cmake
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(arrays "")
set(entries "")
set(n 0)
foreach(input IN LISTS INPUTS)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  get_filename_component(from "${input}" NAME)
  string(APPEND arrays "const unsigned char TEXT_${n}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${from}\", std::string_view(reinterpret_cast<const char*>(TEXT_${n}), ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Made by tools/embed_texts.cmake; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace sq::hall {\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
  "const std::vector<ShippedText>& ${NAME}() {\n"
  "  static const std::vector<ShippedText> texts = {\n${entries}  };\n"
  "  return texts;\n}\n\n"
  "}  // namespace sq::hall\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
