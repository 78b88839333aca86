# Creates the run directory's folders and copies the run-time assets into it.
foreach(dir rom save kbd scr set joy cht txt snap disk tape graphics)
  file(MAKE_DIRECTORY ${RUN_DIR}/${dir})
endforeach()
if(EXISTS ${ASSETS_DIR})
  file(COPY ${ASSETS_DIR}/ DESTINATION ${RUN_DIR})
endif()
