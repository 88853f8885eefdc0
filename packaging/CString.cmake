# tnv_c_string(OUT VALUE): VALUE as a C and C++ string literal, quotes included: a
# backslash, a double quote and the control characters a path can hold are escaped, so
# that a folder named 'Ann "The Gaffer" $HOME' is written as it is.
function(tnv_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
