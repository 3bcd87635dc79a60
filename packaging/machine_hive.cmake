# The machine hive's folder of an installation made without the package:
# made with mode 2770 (and the installation's group, when run as root and
# the group exists) where it is missing. An existing folder is left as it
# is: what differs from root:<group> 2770 is said, never loosened.
# tekra_hive and tekra_group are set by the install rule before this runs.
set(folder "$ENV{DESTDIR}${tekra_hive}")
if(IS_SYMLINK "${folder}")
  message(FATAL_ERROR "${folder} is a link: the machine hive must be a folder of its own")
endif()
if(EXISTS "${folder}")
  execute_process(COMMAND stat -c "%a %U:%G" "${folder}" OUTPUT_VARIABLE found
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT found STREQUAL "2770 root:${tekra_group}")
    message(WARNING "${folder} is ${found}, not 2770 root:${tekra_group}: left as it is "
                    "(tekra-setup says what to mend)")
  endif()
  return()
endif()
get_filename_component(parent "${folder}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
# Made closed, then given the group, then opened to it.
file(MAKE_DIRECTORY "${folder}")
file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND getent group "${tekra_group}" RESULT_VARIABLE no_group OUTPUT_QUIET)
if(uid STREQUAL "0" AND no_group EQUAL 0)
  execute_process(COMMAND chgrp "${tekra_group}" "${folder}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot give ${folder} the group ${tekra_group}")
  endif()
else()
  message(WARNING "${folder} keeps the installing user's group: as root, run "
                  "chown root:${tekra_group} ${folder} (groupadd --system ${tekra_group} first)")
endif()
file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_WRITE GROUP_EXECUTE SETGID)
message(STATUS "Made the machine hive's folder: ${folder} (2770)")
