# Run by cpack after it has made the .deb: adds the Built-Using field (the
# font compiled into the program, CPACK_SQ_BUILT_USING), which cpack has no
# setting for, and packs the package again with dpkg-deb. Every time in it
# stays SOURCE_DATE_EPOCH, so the same build gives the same file.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "(\nDepends: [^\n]*\n)" "\\1Built-Using: ${CPACK_SQ_BUILT_USING}\n" control "${control}")
  if(NOT control MATCHES "\nBuilt-Using: ")
    message(FATAL_ERROR "${deb}: no Depends line to put Built-Using after")
  endif()
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  if(epoch)
    execute_process(COMMAND find "${tree}" -exec touch -h -d "@${epoch}" {} + COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
