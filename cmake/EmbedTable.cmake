# cmake -DIN=file -DOUT=file.cpp -DSYMBOL=name -P EmbedTable.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
if(NOT n EQUAL 512)
  message(FATAL_ERROR "${IN}: a table must hold exactly 256 bytes")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\nextern const unsigned char ${SYMBOL}[256];\nconst unsigned char ${SYMBOL}[256] = {${body}};\n")
