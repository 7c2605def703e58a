# cmake -DPROGRAM=... -DCONVERTER=... -DTEMPLATE=... -DVERSION=... -DDATE=... -DOUTPUT=... -P makePage.cmake
# Writes the manual page OUTPUT from TEMPLATE and `PROGRAM --help`; a page is never half-written.
# The program runs with a home and configuration folder that do not exist, so no setting of the
# person building (a key file, say) reaches the page.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${OUTPUT}.nohome XDG_CONFIG_HOME=${OUTPUT}.nohome ${PROGRAM} --help
  COMMAND ${CONVERTER} ${TEMPLATE} ${VERSION} ${DATE}
  OUTPUT_FILE ${OUTPUT}.part
  RESULTS_VARIABLE results)
if(NOT results STREQUAL "0;0")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "Cannot write ${OUTPUT}: '${PROGRAM} --help' and helpToMan ended with ${results}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
