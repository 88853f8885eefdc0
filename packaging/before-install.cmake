# Runs before anything is installed. A build that keeps the team database beside the
# program fixed the phone list's file when it was configured, for its prefix: refuse to
# install it elsewhere, where the two windows would open different files. A build that
# keeps it in each user's data depends on no prefix and installs anywhere.
if(TNV_RECORDS_WHERE STREQUAL "beside-program")
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  if(NOT prefix STREQUAL TNV_CONFIGURED_PREFIX)
    message(FATAL_ERROR
      "This build keeps the team database beside the program and was configured for the prefix "
      "${TNV_CONFIGURED_PREFIX}. To install into ${prefix}, configure it with "
      "-DCMAKE_INSTALL_PREFIX=${prefix} first. Nothing was installed.")
  endif()
  set(database "${prefix}/${TNV_INSTALL_PROGRAMDIR}/TEAM_DB.mdb")
  if(NOT TNV_PHONES_PATH STREQUAL database)
    message(WARNING
      "The phone list of this build opens ${TNV_PHONES_PATH}, while the fixtures diary of the "
      "installed program opens ${database}.")
  endif()
endif()
