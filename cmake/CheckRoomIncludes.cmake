# cmake -DSOURCE_DIR=<src folder> -P CheckRoomIncludes.cmake
#
# The rooms of src/ are layers: a file may include its own room and the rooms
# below it, never one above. Fails listing every include that goes upward.
# A room missing from the list counts as a top room (nothing may include it).

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# Bottom first; rooms on one line share a level and may include each other.
set(levels
    "photo"
    "geo"
    "annotation"
    "processing"
    "journal altitude"
    "undo photolog map"
    "annex"
    "app preview")

set(level 0)
foreach(rooms IN LISTS levels)
    string(REPLACE " " ";" rooms "${rooms}")
    foreach(room IN LISTS rooms)
        set(level_${room} ${level})
    endforeach()
    math(EXPR level "${level} + 1")
endforeach()
set(top_level 1000)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(upward "")
foreach(file IN LISTS files)
    string(REGEX MATCH "^[^/]+" room "${file}")
    if(room STREQUAL file)
        continue()
    endif()
    if(DEFINED level_${room})
        set(room_level ${level_${room}})
    else()
        set(room_level ${top_level})
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
        if(DEFINED level_${target})
            set(target_level ${level_${target}})
        elseif(IS_DIRECTORY "${SOURCE_DIR}/${target}")
            set(target_level ${top_level})
        else()
            continue()
        endif()
        if(target_level GREATER room_level)
            string(STRIP "${line}" line)
            list(APPEND upward "${file}: ${line}")
        endif()
    endforeach()
endforeach()

if(upward)
    list(JOIN upward "\n  " text)
    message(FATAL_ERROR "Includes that reach a higher room:\n  ${text}")
endif()
list(LENGTH files count)
if(count EQUAL 0)
    message(FATAL_ERROR "No source files below ${SOURCE_DIR}")
endif()
message(STATUS "${count} files, every include goes to the same room or a lower one")
