# Records the source revision, the uncommitted-changes flag and the commit
# time in a generated header; run at every build, rewriting the header only
# when something changed. Items that cannot be found are left empty.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SRC}
                OUTPUT_VARIABLE REV OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE R1)
execute_process(COMMAND git status --porcelain WORKING_DIRECTORY ${SRC}
                OUTPUT_VARIABLE STATUS OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE R2)
execute_process(COMMAND git log -1 --format=%cI WORKING_DIRECTORY ${SRC}
                OUTPUT_VARIABLE TIME OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE R3)
set(HAVE_REV 0)
set(HAVE_MOD 0)
set(HAVE_TIME 0)
set(MOD "false")
if(R1 EQUAL 0 AND NOT REV STREQUAL "")
  set(HAVE_REV 1)
endif()
if(R2 EQUAL 0)
  set(HAVE_MOD 1)
  if(NOT STATUS STREQUAL "")
    set(MOD "true")
  endif()
endif()
if(R3 EQUAL 0 AND NOT TIME STREQUAL "")
  set(HAVE_TIME 1)
endif()
set(CONTENT "// Generated at build time. Do not edit.
#pragma once
#define SPRITEDUMP_VERSION \"${VERSION}\"
#define SPRITEDUMP_VCS_HAVE_REVISION ${HAVE_REV}
#define SPRITEDUMP_VCS_REVISION \"${REV}\"
#define SPRITEDUMP_VCS_HAVE_MODIFIED ${HAVE_MOD}
#define SPRITEDUMP_VCS_MODIFIED \"${MOD}\"
#define SPRITEDUMP_VCS_HAVE_TIME ${HAVE_TIME}
#define SPRITEDUMP_VCS_TIME \"${TIME}\"
")
if(EXISTS ${OUT})
  file(READ ${OUT} OLD)
else()
  set(OLD "")
endif()
if(NOT OLD STREQUAL CONTENT)
  file(WRITE ${OUT} "${CONTENT}")
endif()
