# Turns a text file into a C++ source defining `const char NAME[]` and its
# length, so data files ship inside the engine library and need no lookup.
# Run with -DIN=<file> -DOUT=<file.cpp> -DNAME=<identifier>.
file(READ ${IN} content HEX)
string(LENGTH "${content}" hexLength)
math(EXPR length "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "// Made at build time from ${IN}; do not edit.\n#include <cstddef>\nnamespace orva {\nextern const char ${NAME}[] = {\n${bytes}0x00};\nextern const std::size_t ${NAME}Size = ${length};\n}  // namespace orva\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
