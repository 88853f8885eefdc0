# Writes the menu entry for the prefix being installed into: Exec= and TryExec= name the
# launcher by its full path, quoted and escaped by freedesktop.org's rules for desktop entries,
# so that a home folder named 'Ann "The Gaffer" $HOME' starts the program too.

# A value of type string: backslash and the control characters escaped, a leading blank
# as \s.
function(tnv_desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  if(value MATCHES "^ ")
    string(REGEX REPLACE "^ " "\\\\s" value "${value}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# One argument of Exec=: in double quotes, with ", `, $ and \ escaped by a backslash inside
# them, % doubled as a literal percent; then escaped as any string value, so that a
# backslash inside the quotes is written as four.
function(tnv_desktop_exec_argument out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "`" "\\`" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  tnv_desktop_string(value "\"${value}\"")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(launcher "${CMAKE_INSTALL_PREFIX}/${TNV_INSTALL_BINDIR}/tnvclock")
tnv_desktop_exec_argument(TNV_DESKTOP_EXEC "${launcher}")
tnv_desktop_string(TNV_DESKTOP_TRYEXEC "${launcher}")
configure_file("${TNV_DESKTOP_TEMPLATE}" "${TNV_DESKTOP_FILE}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TNV_INSTALL_DATADIR}/applications" TYPE FILE
     FILES "${TNV_DESKTOP_FILE}")
