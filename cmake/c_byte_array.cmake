# c_byte_array(<file> <out_var> <size_var>): the file's bytes as the body of a C array
# initializer ("0x..," 32 a line) and their count, for sources generated at build time.
function(c_byte_array file out_var size_var)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  # CMake's regular expressions have no counted repeats.
  string(REPEAT "[0-9a-f]" 64 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n" body "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${body}")
  set(${out_var} "${body}" PARENT_SCOPE)
  set(${size_var} "${size}" PARENT_SCOPE)
endfunction()
