# Writes the web page's files into one C++ source as byte arrays, so the
# program carries its page and needs no folder beside it.
# Called with -DDIR=<folder> -DOUT=<file>.
file(GLOB names RELATIVE ${DIR} ${DIR}/*)
list(SORT names)
set(arrays "")
set(table "")
foreach(name ${names})
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  string(APPEND arrays "const unsigned char k_${id}[] = {${bytes}};\n")
  string(APPEND table "    {\"/${name}\", k_${id}, ${size}},\n")
endforeach()
file(WRITE ${OUT}.new "// Made by embed_web.cmake from bridge/web/; don't edit.\n#include \"web_files.h\"\n\nnamespace bridge {\nnamespace {\n${arrays}}  // namespace\n\nconst std::vector<WebFile>& webFiles() {\n  static const std::vector<WebFile> files = {\n${table}  };\n  return files;\n}\n\n}  // namespace bridge\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
