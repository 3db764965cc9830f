# Run by cpack once the files are staged, before it packs them: the hall's
# configuration file and systemd unit are installed under the prefix (so
# that an install into any prefix keeps them there), and the package puts
# them where the system reads them, /etc and /lib.
file(GLOB staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
foreach(usr IN LISTS staged)
  get_filename_component(root "${usr}" DIRECTORY)
  foreach(top IN ITEMS etc lib/systemd)
    if(EXISTS "${usr}/${top}")
      get_filename_component(parent "${root}/${top}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(RENAME "${usr}/${top}" "${root}/${top}")
    endif()
  endforeach()
  # usr/lib held nothing but the unit.
  file(GLOB left "${usr}/lib/*")
  if(EXISTS "${usr}/lib" AND NOT left)
    file(REMOVE_RECURSE "${usr}/lib")
  endif()
endforeach()
