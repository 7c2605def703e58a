# cmake -DPROGRAM=... -DCONVERTER=... -DTEMPLATE=... -DVERSION=... -DDATE=... -DOUTPUT=... -P makePage.cmake
# Writes the manual page OUTPUT from TEMPLATE and `PROGRAM --help`; a page is never half-written.
execute_process(
  COMMAND ${PROGRAM} --help
  COMMAND ${CONVERTER} ${TEMPLATE} ${VERSION} ${DATE}
  OUTPUT_FILE ${OUTPUT}.part
  RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "Cannot write ${OUTPUT}: '${PROGRAM} --help' and helpToMan ended with ${results}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
