# Writes the user timer's service for the prefix being installed into: ExecStart= names
# tnvdb by its full path, as an argument quoted by systemd's rules (backslash and double
# quote escaped, $ and % doubled), so that a home folder named 'Ann "The Gaffer" $HOME'
# runs it too.
set(tnvdb "${CMAKE_INSTALL_PREFIX}/${TNV_INSTALL_BINDIR}/tnvdb")
string(REPLACE "\\" "\\\\" tnvdb "${tnvdb}")
string(REPLACE "\"" "\\\"" tnvdb "${tnvdb}")
string(REPLACE "$" "$$" tnvdb "${tnvdb}")
string(REPLACE "%" "%%" tnvdb "${tnvdb}")
set(TNV_TNVDB_EXEC "\"${tnvdb}\"")
configure_file("${TNV_SERVICE_TEMPLATE}" "${TNV_SERVICE_FILE}" @ONLY)
# Where the user's systemd looks: /usr/lib/systemd/user for the system's package, and
# PREFIX/share/systemd/user otherwise ($XDG_DATA_HOME/systemd/user for ~/.local). Decided
# here, since one build installs for either.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(units "lib/systemd/user")
else()
  set(units "${TNV_INSTALL_DATADIR}/systemd/user")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${units}" TYPE FILE
     FILES "${TNV_SERVICE_FILE}" "${TNV_TIMER_FILE}")
