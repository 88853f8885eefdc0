# Runs after the files are installed: the links on the path, the sample team database
# when there is none, and the list of installed files that an uninstall removes.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}${prefix}")
set(folder "${root}/${TNV_INSTALL_PROGRAMDIR}")

file(MAKE_DIRECTORY "${root}/${TNV_INSTALL_BINDIR}")
foreach(program IN LISTS TNV_PROGRAMS)
  set(link "${root}/${TNV_INSTALL_BINDIR}/${program}")
  message(STATUS "Linking: ${link} -> ${TNV_BIN_TO_PROGRAM}/${program}")
  file(CREATE_LINK "${TNV_BIN_TO_PROGRAM}/${program}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
endforeach()

# The team database belongs to the supporter: it is made once, never listed among the
# installed files, and never replaced.
set(database "${folder}/TEAM_DB.mdb")
if(EXISTS "${database}" OR IS_SYMLINK "${database}")
  message(STATUS "Kept the team database as it is: ${database}")
elseif(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "No sample team database in a staged install (DESTDIR): it would become a package file")
elseif(TNV_INSTALL_SAMPLE_DATABASE)
  execute_process(COMMAND "${folder}/tnvdb" create --sample "${database}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The sample team database ${database} could not be made.")
  endif()
endif()

set(listing "${folder}/installed-files.txt")
set(text "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(REPLACE "${root}/" "" file "${file}")
  string(APPEND text "${file}\n")
endforeach()
string(APPEND text "${TNV_INSTALL_PROGRAMDIR}/installed-files.txt\n")
file(WRITE "${listing}" "${text}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${listing}")
