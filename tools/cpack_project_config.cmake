# Read by cpack before it packs: the package's times are the date of the
# changelog's last entry, unless SOURCE_DATE_EPOCH already says otherwise.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_SQ_CHANGELOG_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SQ_CHANGELOG_EPOCH}")
endif()
