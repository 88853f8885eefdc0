# Runs before anything is installed: refuses an install that would leave the program's
# two windows on different files, or replace a file of the user's own on the path.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT prefix STREQUAL TNV_CONFIGURED_PREFIX)
  message(FATAL_ERROR
    "This build was configured for the prefix ${TNV_CONFIGURED_PREFIX}, and the program keeps "
    "its paths from then. To install into ${prefix}, configure the build with "
    "-DCMAKE_INSTALL_PREFIX=${prefix} first (scripts/install.sh does so). Nothing was installed.")
endif()
set(database "${prefix}/${TNV_INSTALL_PROGRAMDIR}/TEAM_DB.mdb")
if(NOT TNV_PHONES_PATH STREQUAL database)
  message(WARNING
    "The phone list of this build opens ${TNV_PHONES_PATH}, while the fixtures diary of the "
    "installed program opens ${database}.")
endif()
foreach(program IN LISTS TNV_PROGRAMS)
  set(link "$ENV{DESTDIR}${prefix}/${TNV_INSTALL_BINDIR}/${program}")
  if((EXISTS "${link}" OR IS_SYMLINK "${link}") AND NOT IS_SYMLINK "${link}")
    message(FATAL_ERROR
      "${link} exists and is not a link to tnvClock's folder; it was left alone and nothing was "
      "installed. Move it away and install again.")
  endif()
endforeach()
